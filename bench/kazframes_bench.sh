#!/bin/bash
# kazframes on 2,000 frames of 640 x 480: to PNG files, to y4m on a pipe and
# to an mkv, with one thread and with every core; frames per second (best of
# RUNS) and peak memory of each run.  Beside it, in the same run, the
# kazframes of before the rework (whole file in memory, one core, PNG only),
# built from the repository's history, on the first FIRST frames.
#   BUILD_DIR  build directory with kazsample, kazmake, kazframes and kazprobe (default build/)
#   RUNS       runs per case, the best counted (default 3)
#   FIRST      frames for the earlier kazframes (default 200)
# Goals: y4m at least 1,500 frames/s on every core; PNG on 8 cores at least
# 6 times the earlier rate.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
RUNS="${RUNS:-3}"
FIRST="${FIRST:-200}"
CORES="$(nproc)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

for p in tools/kazsample converter/kazmake tools/kazframes tools/kazprobe; do
    [ -x "$BUILD_DIR/$p" ] || { echo "missing $BUILD_DIR/$p: build first" >&2; exit 1; }
done

# 100 frames of the sample scene, the stream repeated to 2,000 records.
(cd "$WORK" && "$BUILD_DIR/tools/kazsample" . 100 640 480 >/dev/null && "$BUILD_DIR/converter/kazmake" FRAMES.LST 40 >/dev/null)
for _ in $(seq 20); do cat "$WORK/FRAMES.KAZ"; done >"$WORK/s2000.kaz"
# The first FIRST records, for the earlier program: cut where kazprobe finds record FIRST + 1.
cut=$("$BUILD_DIR/tools/kazprobe" "$WORK/s2000.kaz" --frames | sed -n "s/^record $((FIRST + 1)) at offset \([0-9]*\):.*/\1/p")
head -c "$cut" "$WORK/s2000.kaz" >"$WORK/first.kaz"

# The earlier kazframes: its main, from the last commit that had it, built
# against this build's codec libraries.
old=""
if rev="$(git -C "$ROOT" log -1 --format=%H -- tools/kazframes_main.cpp 2>/dev/null)" && [ -n "$rev" ] &&
   git -C "$ROOT" show "$rev^:tools/kazframes_main.cpp" >"$WORK/old_main.cpp" 2>/dev/null; then
    if g++ -O2 -std=c++20 -I"$ROOT" "$WORK/old_main.cpp" -o "$WORK/kazframes_old" \
           "$BUILD_DIR/decoder/libkaz_decoder.a" "$BUILD_DIR/display/libkaz_display.a" \
           "$BUILD_DIR/stream/libkaz_stream.a" -lpng 2>"$WORK/old_build.log"; then
        old="$WORK/kazframes_old"
    else
        echo "(the earlier kazframes did not build here; see its log)" >&2
    fi
fi

# run LABEL FRAMES COMMAND...: best wall time of RUNS, peak memory of the best.
run() {
    local label="$1" frames="$2"; shift 2
    local best="" best_kb=0
    for _ in $(seq "$RUNS"); do
        rm -rf "$WORK/png" "$WORK/o.mkv"
        /usr/bin/time -f "%e %M" -o "$WORK/time" "$@" >/dev/null 2>"$WORK/err" || { cat "$WORK/err" >&2; exit 1; }
        read -r secs kb <"$WORK/time"
        if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then best="$secs"; best_kb="$kb"; fi
    done
    local fps
    fps=$(awk "BEGIN{printf \"%.0f\", $frames / ($best > 0 ? $best : 0.001)}")
    printf '%-34s %7s frames/s  %6.1f MB peak  (%s s for %s frames)\n' "$label" "$fps" "$(awk "BEGIN{print $best_kb/1024}")" "$best" "$frames"
    eval "fps_$(echo "$label" | tr -c 'a-zA-Z0-9\n' '_')=$fps"
}

K="$BUILD_DIR/tools/kazframes"
S="$WORK/s2000.kaz"
echo "kazframes, 2,000 frames of 640 x 480 ($(du -m "$S" | cut -f1) MB stream), $CORES cores, best of $RUNS"
[ -n "$old" ] && run "earlier kazframes, PNG" "$FIRST" "$old" "$WORK/first.kaz" "$WORK/png"
run "PNG files, -j 1" 2000 "$K" "$S" "$WORK/png" -j 1
run "PNG files, -j 8" 2000 taskset -c 0-7 "$K" "$S" "$WORK/png" -j 8
run "PNG files, every core" 2000 "$K" "$S" "$WORK/png"
run "y4m on a pipe, -j 1" 2000 sh -c "\"$K\" \"$S\" - --format y4m -j 1 | cat >/dev/null"
run "y4m on a pipe, every core" 2000 sh -c "\"$K\" \"$S\" - --format y4m | cat >/dev/null"
run "mkv (FFV1), -j 1" 2000 "$K" "$S" "$WORK/o.mkv" -j 1
run "mkv (FFV1), every core" 2000 "$K" "$S" "$WORK/o.mkv"

if [ -n "$old" ]; then
    awk -v new="$fps_PNG_files___j_8" -v old="$fps_earlier_kazframes__PNG" \
        'BEGIN{printf "PNG on 8 cores: %.1f times the earlier rate (goal: 6)\n", new / old}'
fi
awk -v y="$fps_y4m_on_a_pipe__every_core" 'BEGIN{printf "y4m on every core: %d frames/s (goal: 1,500)\n", y}'
