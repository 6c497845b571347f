#!/bin/bash
# Rate-distortion curves, in one run, on three 640 x 480 contents (the
# benchmarks' photograph panned, a mandelbrot zoom and testsrc2, made with
# ffmpeg's lavfi sources):
#   - the rd encoder at every quality from -3 to +3 (effort 5), with finer
#     points at the top (quality 2.5 and lambda 1.2 and 0.4, beyond what
#     quality 3 gives), and at a few qualities with efforts 1 and 9;
#   - the converter's choices at kazmake's seven steps ("---" to "+++");
#   - ffmpeg's msvideo1 and cinepak (q 2, 10, 30), -threads 1 -filter_threads 1.
# Bits per pixel of the coded frames, PSNR over R, G and B against the source
# (ours decoded by the player's own code to 5-6-5), averaged over the frames,
# and frames per second of the encoding on one core.  Then the Bjontegaard
# delta rate and delta PSNR of every rd curve against kazmake's steps and
# against cinepak, over the range where the two curves overlap.  Writes
# OUT/rd_curves.md (both tables) and OUT/rd_curves.png (the plot) and prints
# the tables.
# Last, where the rd encoder's bits and error go on testsrc2 at quality 0
# (bench/rd_block_classes: one-colour, unchanged and changed blocks, and
# testsrc2's clock, checkerboard and the two colour edges that cut blocks).
#   BUILD_DIR=... FRAMES=200 CINEPAK_FRAMES=50 bench/rd_curves.sh [OUT]
# FRAMES: frames of every content coded by every encoder but cinepak, which
# codes the first CINEPAK_FRAMES (it runs at about one frame a second); the
# table gives each row's count.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
chosen_build_dir="${BUILD_DIR:-}"
source "$ROOT/scripts/setup.sh"
BUILD_DIR="${chosen_build_dir:-$ROOT/build}"
FRAMES="${FRAMES:-200}"
CINEPAK_FRAMES="${CINEPAK_FRAMES:-$((FRAMES < 50 ? FRAMES : 50))}"
OUT="${1:-$BUILD_DIR/rd_curves}"
POINT="$BUILD_DIR/bench/rd_curve_point"
CLASSES="$BUILD_DIR/bench/rd_block_classes"
CORE="${CORE:-2}"  # the core every encoder is pinned to

kaz_install ffmpeg gnuplot-nox
if [ ! -x "$POINT" ] || [ ! -x "$CLASSES" ]; then
    echo "rd_curve_point or rd_block_classes not found in $BUILD_DIR/bench; build them first" >&2
    exit 1
fi
mkdir -p "$OUT"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
pin=(taskset -c "$CORE")
command -v taskset >/dev/null || pin=()

# The contents, as raw BGR frames.
"$POINT" --write-scene "$WORK/scene.ppm"
raw=(-frames:v "$FRAMES" -pix_fmt bgr24 -f rawvideo)
ffmpeg -loglevel error -y -loop 1 -i "$WORK/scene.ppm" \
    -vf "crop=640:480:x='mod(3*n,640)':y='mod(2*n,480)'" "${raw[@]}" "$WORK/pan.bgr"
ffmpeg -loglevel error -y -f lavfi -i mandelbrot=size=640x480:rate=25 "${raw[@]}" "$WORK/mandelbrot.bgr"
ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=25 "${raw[@]}" "$WORK/testsrc2.bgr"
contents=(pan mandelbrot testsrc2)

results="$OUT/rd_curves.dat"
: >"$results"
# One row: content, curve, setting, bpp, PSNR, frames per second, frames.
add() { echo "$1 $2 $3 ${4:-$FRAMES}" >>"$results"; }

peer() {  # content curve setting frames codec options...
    local content="$1" curve="$2" setting="$3" frames="$4" codec="$5"
    shift 5
    local start end bytes
    start=$(date +%s.%N)
    "${pin[@]}" ffmpeg -loglevel error -y -f rawvideo -pix_fmt bgr24 -s 640x480 -r 25 -i "$WORK/$content.bgr" \
        -frames:v "$frames" -threads 1 -filter_threads 1 -c:v "$codec" "$@" "$WORK/peer.avi"
    end=$(date +%s.%N)
    bytes=$(ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 "$WORK/peer.avi" |
        awk '{ s += $1 } END { print s }')
    ffmpeg -loglevel error -y -i "$WORK/peer.avi" -pix_fmt bgr24 -f rawvideo "$WORK/peer.bgr"
    read -r bpp psnr _ < <("$POINT" --frames "$frames" --compare "$WORK/$content.bgr" "$WORK/peer.bgr" "$bytes")
    add "$content $curve" "$setting" \
        "$bpp $psnr $(awk -v n="$frames" -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", n / (b - a) }')" "$frames"
}

steps=(--- -- - default + ++ +++)
for content in "${contents[@]}"; do
    echo "== $content" >&2
    for i in "${!steps[@]}"; do
        add "$content kazmake" "${steps[$i]}" \
            "$("${pin[@]}" "$POINT" --frames "$FRAMES" --exact $((i - 3)) "$WORK/$content.bgr")"
    done
    for q in -3 -2 -1 0 1 2 2.5 3; do
        add "$content rd-effort-5" "q=$q" "$("${pin[@]}" "$POINT" --frames "$FRAMES" --rd "$q" "$WORK/$content.bgr")"
    done
    for lambda in 1.2 0.4; do
        add "$content rd-effort-5" "lambda=$lambda" \
            "$("${pin[@]}" "$POINT" --frames "$FRAMES" --lambda "$lambda" "$WORK/$content.bgr")"
    done
    for effort in 1 9; do
        for q in -2 0 2; do
            add "$content rd-effort-$effort" "q=$q" \
                "$("${pin[@]}" "$POINT" --frames "$FRAMES" --rd "$q" --effort "$effort" "$WORK/$content.bgr")"
        done
    done
    peer "$content" msvideo1 default "$FRAMES" msvideo1
    for q in 2 10 30; do peer "$content" cinepak "q=$q" "$CINEPAK_FRAMES" cinepak -q:v "$q"; done
done

# The table.
{
    echo "| content | curve | setting | bits/pixel | PSNR dB | frames/s (1 core) | frames |"
    echo "|---|---|---|---|---|---|---|"
    awk '{ printf "| %s | %s | %s | %.3f | %.2f | %s | %s |\n", $1, $2, $3, $4, $5, ($6 > 0 ? $6 : "-"), $7 }' \
        "$results"
    echo
    echo "Bjontegaard deltas (piecewise cubic, over the overlap; negative rate: fewer bits at equal PSNR):"
    echo
    "$POINT" --bd "$results"
    echo
    echo "Where the bits and the error go, testsrc2, rd quality 0 (blocks of 4 x 4; error per pixel over R, G, B):"
    echo
    "${pin[@]}" "$CLASSES" --frames "$FRAMES" --rd 0 --region clock:0,26,0,10 --region checkerboard:98,141,73,104 \
        --region edges:53,54,0,120 --region edges:133,134,0,120 "$WORK/testsrc2.bgr"
} >"$OUT/rd_curves.md"
cat "$OUT/rd_curves.md"

# The plot: one panel per content, one line per curve.
plot="$WORK/plot.gp"
{
    echo "set terminal pngcairo size 1500,500 font ',9'"
    echo "set output '$OUT/rd_curves.png'"
    echo "set multiplot layout 1,3"
    echo "set xlabel 'bits per pixel'; set ylabel 'PSNR (dB, R G B, 5-6-5)'; set key bottom right; set grid"
    for content in "${contents[@]}"; do
        echo "set title '$content'"
        line="plot"
        for curve in kazmake rd-effort-5 rd-effort-1 rd-effort-9 msvideo1 cinepak; do
            line+=" '$results' using (strcol(1) eq '$content' && strcol(2) eq '$curve' ? \$4 : 1/0):5 with linespoints title '$curve',"
        done
        echo "${line%,}"
    done
    echo "unset multiplot"
} >"$plot"
if gnuplot -e "set terminal pngcairo" -e "quit" 2>/dev/null; then
    gnuplot "$plot"
else
    sed -i "s/pngcairo size 1500,500 font ',9'/png size 1500,500/" "$plot"
    gnuplot "$plot"
fi
echo "table: $OUT/rd_curves.md  plot: $OUT/rd_curves.png" >&2
