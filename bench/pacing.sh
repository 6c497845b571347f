#!/bin/bash
# Measures frame pacing on the real clock: a stream of 50 frames of 40 ms is played once in a
# window (under Xvfb when no display is set) and timed from outside.  Expected: about 2.0 s.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

cd "$WORK"
"$BUILD_DIR/tools/kazsample" . 50 160 120 >/dev/null
"$BUILD_DIR/converter/kazmake" FRAMES.LST 40 >/dev/null

play() {
    local start end
    start=$(date +%s.%N)
    "$BUILD_DIR/player/kazshow" FRAMES.KAZ O >/dev/null
    end=$(date +%s.%N)
    echo "$start $end"
}

runs=5
total=0
for i in $(seq $runs); do
    if [ -n "${DISPLAY:-}" ]; then
        read -r s e < <(play)
    else
        read -r s e < <(xvfb-run -a -s "-screen 0 1280x1024x24" bash -c "$(declare -f play); BUILD_DIR='$BUILD_DIR' play")
    fi
    t=$(awk -v a="$s" -v b="$e" "BEGIN{print b-a}")
    printf "run %d: %.3f s for 50 frames of 40 ms\n" "$i" "$t"
    total=$(awk -v a="$total" -v b="$t" "BEGIN{print a+b}")
done
printf "mean: %.3f s (expected 2.000 s; includes start-up and the window)\n" "$(awk -v a="$total" -v n="$runs" "BEGIN{print a/n}")"
