#!/bin/bash
# Times the KAZ decoder (decoder_bench) and ffmpeg's msvideo1 decoder, one
# thread each, on the same 640 x 480 frames of the photograph pan, in the same
# run, and prints both.
#   BUILD_DIR=... bench/decoder_vs_msvideo1.sh [frames]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BENCH="$BUILD_DIR/bench/decoder_bench"
FRAMES="${1:-16}"  # the benchmark decodes the first 16 frames of the pan
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

if [ ! -x "$BENCH" ]; then
    echo "decoder_bench not found in $BUILD_DIR/bench; build it first" >&2
    exit 1
fi
if ! command -v ffmpeg >/dev/null; then
    echo "ffmpeg is not installed (apt-get install ffmpeg)" >&2
    exit 1
fi

"$BENCH" --write_frames="$WORK" --content=0 --frames="$FRAMES"
ffmpeg -loglevel error -y -framerate 25 -i "$WORK/frame%04d.bmp" -c:v msvideo1 -pix_fmt rgb555le "$WORK/pan.avi"

# Frames per second of one ffmpeg run over the clip played LOOPS + 1 times,
# from the user time of its -benchmark line.
LOOPS=49
ffmpeg_fps() {
    local utime
    utime=$(ffmpeg -hide_banner -benchmark -threads 1 -stream_loop "$LOOPS" -i "$WORK/pan.avi" "$@" -f null - 2>&1 |
        sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p' | tail -1)
    awk -v n="$((FRAMES * (LOOPS + 1)))" -v t="$utime" 'BEGIN { if (t > 0) printf "%.0f", n / t; else print "n/a" }'
}

echo "msvideo1 (ffmpeg, 1 thread), $FRAMES frames of 640 x 480, photograph pan:"
echo "  decode only:            $(ffmpeg_fps) frames per second"
echo "  to 5-6-5:               $(ffmpeg_fps -pix_fmt rgb565le) frames per second"
echo "  to 256 colours (pal8):  $(ffmpeg_fps -pix_fmt pal8) frames per second"
echo "  (user time of the whole ffmpeg process, file reading included)"
echo
echo "KAZ decoder, the same pictures coded by the converter, default quality and +++:"
"$BENCH" --benchmark_filter='BM_DecodeFrame/content:0/' --benchmark_min_time=0.5s \
    2>/dev/null |
    awk '
    # A counter as Google Benchmark prints it, e.g. "1.61k/s", as a plain number.
    function plain(v,    scale) {
        sub(/.*=/, "", v); sub(/\/s$/, "", v); scale = 1;
        if (v ~ /k$/) scale = 1e3; else if (v ~ /M$/) scale = 1e6; else if (v ~ /G$/) scale = 1e9;
        sub(/[kMG]$/, "", v);
        return v * scale
    }
    /^BM_DecodeFrame/ {
        name = $1; fps = ""; mbs = ""; bpp = "";
        for (i = 2; i <= NF; ++i) {
            if ($i ~ /frames_per_second=/) fps = plain($i)
            if ($i ~ /output_MB_per_second=/) mbs = plain($i)
            if ($i ~ /bits_per_pixel=/) { bpp = $i; sub(/.*=/, "", bpp) }
        }
        if (fps == "") { print; next }
        printf "  %-44s %5.2f bits/pixel %8.0f frames/s %8.0f MB/s\n", name, bpp, fps, mbs
    }'
