#!/bin/bash
# Measures frame pacing on the real clock: a stream of 50 frames of 40 ms is played once in a
# window (under Xvfb when no display is set) and timed from outside.  Expected: 2.0 s.
# A one-frame stream with frame time 0 is timed the same way, so that the program's start-up
# (window, mode set) can be told apart from the paced time.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-5}"

if [ -z "${DISPLAY:-}" ] && [ -z "${KAZ_PACING_INNER:-}" ]; then
    export KAZ_PACING_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
export SDL_RENDER_DRIVER="${SDL_RENDER_DRIVER:-software}"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD_DIR/tools/kazsample" . 50 160 120 >/dev/null
"$BUILD_DIR/converter/kazmake" FRAMES.LST 40 >/dev/null
"$BUILD_DIR/converter/kazmake" FRAME001.BMP 0 >/dev/null

seconds() {  # seconds STREAM: wall time of one play with the O option
    local start end
    start=$(date +%s.%N)
    "$BUILD_DIR/player/kazshow" "$1" O >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

paced_total=0
base_total=0
for i in $(seq "$RUNS"); do
    paced=$(seconds FRAMES.KAZ)
    base=$(seconds FRAME001.KAZ)
    printf "run %d: 50 frames of 40 ms: %s s; start-up and end alone: %s s\n" "$i" "$paced" "$base"
    paced_total=$(awk -v a="$paced_total" -v b="$paced" 'BEGIN { print a + b }')
    base_total=$(awk -v a="$base_total" -v b="$base" 'BEGIN { print a + b }')
done
awk -v p="$paced_total" -v b="$base_total" -v n="$RUNS" 'BEGIN {
    printf "mean over %d runs: %.3f s in all, %.3f s of start-up and end, %.3f s paced (expected 2.000 s, %+.1f %%)\n",
           n, p / n, b / n, (p - b) / n, ((p - b) / n / 2 - 1) * 100
    printf "each frame of 40 ms lasted %.2f ms on average (goal: within 2 ms of 40)\n", (p - b) / n / 50 * 1000 }'
