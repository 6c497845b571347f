#!/bin/bash
# CPU time over wall time while the programs wait, measured from outside:
#  - kazshow playing a paced stream of 320 x 240 frames at 25 frames per second
#    for 10 s (250 frames of 40 ms, played once) in a window under Xvfb;
#  - kazmake's closing pause (kazmake without arguments: the title lines, then
#    the half-second pause).
# Goal: at most 5 % of one core each.  BASE_BUILD=... names a second build
# (another commit) to measure beside this one.
#   BUILD_DIR=... [BASE_BUILD=...] [RUNS=3] bench/idle_cpu.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
source "$ROOT/scripts/setup.sh"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-3}"

if [ -z "${DISPLAY:-}" ] && [ -z "${KAZ_IDLE_INNER:-}" ]; then
    kaz_install "${kaz_bench_packages[@]}"
    export KAZ_IDLE_INNER=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

builds=("$BUILD_DIR")
[ -n "${BASE_BUILD:-}" ] && builds+=("$BASE_BUILD")

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
"$BUILD_DIR/tools/kazsample" . 250 320 240 >/dev/null
"$BUILD_DIR/converter/kazmake" FRAMES.LST 40 >/dev/null

# cpu_share COMMAND...: "user+system wall percent" of one run.
cpu_share() {
    local out
    out=$( { TIMEFORMAT='%U %S %R'; time "$@" >/dev/null 2>&1; } 2>&1 | tail -1)
    awk -v t="$out" 'BEGIN { split(t, f, " "); printf "%.3f %.3f %.1f", f[1] + f[2], f[3], (f[1] + f[2]) / f[3] * 100 }'
}

for build in "${builds[@]}"; do
    echo "build: $build"
    for i in $(seq "$RUNS"); do
        read -r cpu wall share <<<"$(cpu_share "$build/player/kazshow" FRAMES.KAZ O)"
        printf "  kazshow, 250 frames of 40 ms in a window: %6.3f s CPU in %6.3f s: %5.1f %% of one core\n" \
            "$cpu" "$wall" "$share"
    done
    for i in $(seq "$RUNS"); do
        read -r cpu wall share <<<"$(cpu_share "$build/converter/kazmake")"
        printf "  kazmake, title lines and closing pause:   %6.3f s CPU in %6.3f s: %5.1f %% of one core\n" \
            "$cpu" "$wall" "$share"
    done
done
echo "(whole processes, start-up included; goal: at most 5 % each)"
