#!/bin/bash
# The KAZ decoder beside ffmpeg's msvideo1 decoder, in one run, on the same
# 640 x 480 frames of the three contents:
#   1. frames/s of our six output variants and of parse-and-rebuild (nothing
#      drawn), default quality and "+++", one thread pinned to one core;
#   2. frames/s of msvideo1 decoding and of its route to 5-6-5, one thread
#      (-threads 1 -filter_threads 1: otherwise the colour conversion runs on
#      several threads);
#   3. instructions per frame counted by callgrind, ours and msvideo1's
#      (photograph pan; every content with ALL_CONTENTS=1);
#   4. frame-parallel decoding, one thread against four.
# Hardware counters do not work everywhere; callgrind counts on any machine.
#   BUILD_DIR=... CORE=N [PARALLEL_CORES=A-B] bench/decoder_vs_msvideo1.sh [frames]
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
BENCH="$BUILD_DIR/bench/decoder_bench"
FRAMES="${1:-16}"  # the benchmark decodes the first 16 frames of each content
CORE="${CORE:-2}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

if [ ! -x "$BENCH" ]; then
    echo "decoder_bench not found in $BUILD_DIR/bench; build it first" >&2
    exit 1
fi
for tool in ffmpeg valgrind taskset; do
    if ! command -v "$tool" >/dev/null; then
        echo "$tool is not installed (apt-get install ffmpeg valgrind util-linux)" >&2
        exit 1
    fi
done
PIN=(taskset -c "$CORE")
contents=("photograph pan" "gradients with detail" "bars and text")
variants=(palette grey high_colour palette_x2 grey_x2 high_colour_x2)

# A counter as Google Benchmark prints it ("1.61k/s") as a plain number.
plain_rate() {
    awk '{ v = $0; sub(/\/s$/, "", v); s = 1;
           if (v ~ /k$/) s = 1e3; else if (v ~ /M$/) s = 1e6; else if (v ~ /G$/) s = 1e9;
           sub(/[kMG]$/, "", v); printf "%.0f", v * s }'
}

# --- ffmpeg's side: the same frames as msvideo1 files.
for c in 0 1 2; do
    mkdir -p "$WORK/c$c"
    "$BENCH" --write_frames="$WORK/c$c" --content=$c --frames="$FRAMES"
    ffmpeg -loglevel error -y -framerate 25 -i "$WORK/c$c/frame%04d.bmp" -c:v msvideo1 -pix_fmt rgb555le \
        "$WORK/c$c.avi"
done
LOOPS=49
# Frames per second from the user time of ffmpeg's -benchmark line, best of three.
ffmpeg_fps() {  # content [output options]
    local c=$1 best=0 utime fps
    shift
    for _ in 1 2 3; do
        utime=$("${PIN[@]}" ffmpeg -hide_banner -benchmark -threads 1 -filter_threads 1 -stream_loop "$LOOPS" \
            -i "$WORK/c$c.avi" "$@" -f null - 2>&1 | sed -n 's/.*utime=\([0-9.]*\)s.*/\1/p' | tail -1)
        fps=$(awk -v n="$((FRAMES * (LOOPS + 1)))" -v t="$utime" 'BEGIN { printf "%.0f", (t > 0 ? n / t : 0) }')
        [ "$fps" -gt "$best" ] && best=$fps
    done
    echo "$best"
}

# --- Our side: every variant and parse-and-rebuild, best of five repetitions.
# The repetitions of all benchmarks run in a shuffled order, so a busy moment
# of a shared machine spreads over all of them instead of lowering one
# figure, and the ratios between figures hold from run to run.
echo "== frames per second, one thread on core $CORE (best of 5, interleaved) =="
"${PIN[@]}" "$BENCH" --benchmark_filter='BM_DecodeFrame(Paired)?/|BM_ParseAndRebuild(Paired)?/' --benchmark_min_time=0.3s \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true 2>/dev/null >"$WORK/ours.txt"
ours_fps() {  # name prefix
    grep "^$1" "$WORK/ours.txt" | grep -o 'frames_per_second=[^ ]*' | sed 's/.*=//' |
        while read -r v; do echo "$v" | plain_rate; echo; done | sort -n | tail -1
}
declare -A fps pairs
for c in 0 1 2; do
    for finer in 0 3; do
        for v in 0 1 2 3 4 5; do
            fps[$c,$finer,$v]=$(ours_fps "BM_DecodeFrame/content:$c/finer:$finer/variant:$v ")
        done
        fps[$c,$finer,6]=$(ours_fps "BM_ParseAndRebuild/content:$c/finer:$finer ")
        for v in 0 1 2 3 4 5; do
            pairs[$c,$finer,$v]=$(ours_fps "BM_DecodeFramePaired/content:$c/finer:$finer/variant:$v ")
        done
        pairs[$c,$finer,6]=$(ours_fps "BM_ParseAndRebuildPaired/content:$c/finer:$finer ")
    done
    fps[$c,ms]=$(ffmpeg_fps $c)
    fps[$c,565]=$(ffmpeg_fps $c -pix_fmt rgb565le)
done
printf '%-24s %-8s' content quality
for v in "${variants[@]}" parse_rebuild; do printf ' %14s' "$v"; done
printf ' %14s %14s\n' msvideo1 msvideo1_565
for c in 0 1 2; do
    for finer in 0 3; do
        printf '%-24s %-8s' "${contents[$c]}" "$([ $finer = 0 ] && echo default || echo +++)"
        for v in 0 1 2 3 4 5 6; do printf ' %14s' "${fps[$c,$finer,$v]}"; done
        if [ $finer = 0 ]; then printf ' %14s %14s' "${fps[$c,ms]}" "${fps[$c,565]}"; fi
        echo
    done
done
echo
echo "Two frames at a time (FrameDecoder::decode_two), frames/s counting both:"
for c in 0 1 2; do
    for finer in 0 3; do
        printf '%-24s %-8s' "${contents[$c]}" "$([ $finer = 0 ] && echo default || echo +++)"
        for v in 0 1 2 3 4 5 6; do printf ' %14s' "${pairs[$c,$finer,$v]}"; done
        echo
    done
done
echo
echo "Ratios, photograph pan, default quality (one at a time; two at a time):"
pr=${fps[0,0,6]}
for v in 0 1 2 3 4 5; do
    awk -v n="${variants[$v]}" -v a="${fps[0,0,$v]}" -v p="$pr" -v m="${fps[0,565]}" -v t="${pairs[0,0,$v]}" \
        'BEGIN { printf "  %-16s %.2f of parse-and-rebuild, %.2f of msvideo1 to 5-6-5; two at a time %.2f of it\n", n, a / p, a / m, t / m }'
done
awk -v p="$pr" -v t="${pairs[0,0,6]}" 'BEGIN { printf "  %-16s %.2f of one at a time\n", "parse_rebuild", t / p }'

# --- Instructions per frame, callgrind.
echo
echo "== instructions per frame (callgrind) =="
ir_ours() {  # content finer variant
    local out="$WORK/cg.out"
    valgrind --tool=callgrind --callgrind-out-file="$out" \
        '--toggle-collect=kaz::decoder::FrameDecoder::decode(*' \
        "$BENCH" --decode_frames="$FRAMES" --content="$1" --finer="$2" --variant="$3" >/dev/null 2>&1
    awk -v n="$FRAMES" '/^summary:/ { printf "%.0f", $2 / n }' "$out"
}
ir_ffmpeg() {  # content [output options]: the cost of FRAMES x 4 more frames
    local c=$1 a b
    shift
    valgrind --tool=callgrind --callgrind-out-file="$WORK/ff1.out" \
        ffmpeg -hide_banner -loglevel error -threads 1 -filter_threads 1 -i "$WORK/c$c.avi" "$@" -f null - \
        >/dev/null 2>&1
    valgrind --tool=callgrind --callgrind-out-file="$WORK/ff5.out" \
        ffmpeg -hide_banner -loglevel error -threads 1 -filter_threads 1 -stream_loop 4 -i "$WORK/c$c.avi" "$@" \
        -f null - >/dev/null 2>&1
    a=$(sed -n 's/^summary: //p' "$WORK/ff1.out")
    b=$(sed -n 's/^summary: //p' "$WORK/ff5.out")
    awk -v a="$a" -v b="$b" -v n="$((FRAMES * 4))" 'BEGIN { printf "%.0f", (b - a) / n }'
}
blocks=$((640 / 4 * 480 / 4))
ir_contents=(0)
[ "${ALL_CONTENTS:-0}" = 1 ] && ir_contents=(0 1 2)
for c in "${ir_contents[@]}"; do
    for finer in 0 3; do
        echo "${contents[$c]}, $([ $finer = 0 ] && echo default || echo +++):"
        for v in 6 0 1 2 3 4 5; do
            name=$([ $v = 6 ] && echo parse_rebuild || echo "${variants[$v]}")
            ir=$(ir_ours $c $finer $v)
            awk -v n="$name" -v i="$ir" -v b="$blocks" \
                'BEGIN { printf "  %-16s %10.0f per frame %6.1f per block\n", n, i, i / b }'
        done
    done
    awk -v i="$(ir_ffmpeg $c)" 'BEGIN { printf "  %-16s %10.0f per frame (ffmpeg, whole process)\n", "msvideo1", i }'
    awk -v i="$(ir_ffmpeg $c -pix_fmt rgb565le)" \
        'BEGIN { printf "  %-16s %10.0f per frame (ffmpeg, whole process)\n", "msvideo1_565", i }'
done

# --- Frame-parallel decoding.
echo
echo "== frame-parallel decoding, photograph pan, default quality (frames/s, wall time) =="
taskset -c "${PARALLEL_CORES:-$CORE-$((CORE + 3))}" "$BENCH" --benchmark_filter='BM_DecodeFramesParallel' --benchmark_min_time=0.3s 2>/dev/null |
    awk '/^BM_DecodeFramesParallel/ {
        for (i = 2; i <= NF; ++i) if ($i ~ /frames_per_second=/) { r = $i; sub(/.*=/, "", r) }
        printf "  %-72s %s\n", $1, r }'
