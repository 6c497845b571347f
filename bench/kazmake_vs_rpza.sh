#!/bin/bash
# Whole kazmake over a list of 200 bitmaps of 640 x 480 (24 bits, default
# quality) beside ffmpeg's rpza encoder on the same frames, in the same run,
# each pinned to one core, alternating, best of RUNS.  kazmake's closing pause
# (half a second of waiting, by design) is left out of its time.
#   BUILD_DIR=... [BASE_COMMIT=7c5a047 | BASE_BUILD=...] [RUNS=5] [CORE=2] bench/kazmake_vs_rpza.sh
# BASE_COMMIT builds that commit's kazmake in a temporary folder and times it
# beside; BASE_BUILD names such a build.  Goal: at least 10 times rpza.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-5}"
CORE="${CORE:-2}"
FRAMES=200
PAUSE=0.5
kaz_install "${kaz_bench_packages[@]}"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

BASE="${BASE_BUILD:-}"
if [ -n "${BASE_COMMIT:-}" ]; then
    echo "building kazmake of $BASE_COMMIT ..."
    mkdir -p "$WORK/base"
    git -C "$ROOT" archive "$BASE_COMMIT" | tar -x -C "$WORK/base"
    cmake -S "$WORK/base" -B "$WORK/base/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_BENCH=OFF >/dev/null
    cmake --build "$WORK/base/build" -j8 --target kazmake >/dev/null
    BASE="$WORK/base/build"
fi

mkdir -p "$WORK/frames"
cd "$WORK/frames"
"$BUILD_DIR/tools/kazsample" . "$FRAMES" 640 480 >/dev/null

# seconds COMMAND...: wall time of one run on the pinned core.
seconds() {
    local start end
    start=$(date +%s.%N)
    taskset -c "$CORE" "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
kazmake_run() { seconds "$1/converter/kazmake" FRAMES.LST; }
rpza_run() {
    seconds ffmpeg -y -loglevel error -threads 1 -filter_threads 1 -framerate 25 -i FRAME%03d.BMP \
        -c:v rpza -f mov "$WORK/rpza.mov"
}
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }'; }

best_ours="" best_base="" best_rpza=""
for i in $(seq "$RUNS"); do
    ours=$(kazmake_run "$BUILD_DIR")
    rpza=$(rpza_run)
    best_ours=$(min "$best_ours" "$ours")
    best_rpza=$(min "$best_rpza" "$rpza")
    line="run $i: kazmake $ours s (pause included), rpza $rpza s"
    if [ -n "$BASE" ]; then
        base=$(kazmake_run "$BASE")
        best_base=$(min "$best_base" "$base")
        line="$line, base kazmake $base s"
    fi
    echo "$line"
done

awk -v o="$best_ours" -v r="$best_rpza" -v b="$best_base" -v p="$PAUSE" -v n="$FRAMES" 'BEGIN {
    ours = o - p
    printf "best of runs, %d bitmaps of 640 x 480, 24 bits:\n", n
    printf "  kazmake:          %.3f s without its closing pause: %6.0f frames per second\n", ours, n / ours
    printf "  ffmpeg rpza:      %.3f s:                            %6.0f frames per second\n", r, n / r
    printf "  kazmake / rpza:   %.1f times (goal: at least 10)\n", r / ours
    if (b != "") {
        base = b - p
        printf "  base kazmake:     %.3f s without its closing pause: %6.0f frames per second\n", base, n / base
        printf "  kazmake / base:   %.2f times (goal: at least 1.4)\n", base / ours
    }
}'
