#!/bin/bash
# kazconvert against ffmpeg's rpza and msvideo1 encoders on the same source,
# in the same run: a 640 x 480 video of 300 frames in YUV4MPEG2 (so that
# reading the source costs next to nothing, for us and for the peers), default
# quality, kazconvert with -j 1 and with every core, the peers with
# -threads 1 -filter_threads 1; then the same as an H.264 mp4, where decoding
# the source is part of the cost.
#
# Each figure is the best of ROUNDS runs (and a line of medians), the
# programs taking turns; the one-thread runs are pinned to one core (CORE),
# kazconvert -j 8 to eight (CORES8, when given).  Each kazconvert run writes
# a new stream (the one before is removed untimed: the peers write nothing).
# Goals: kazconvert -j 1 at least 8 times rpza's frames per second; on 8
# threads at least 6 times its own -j 1.
#   BUILD_DIR=... ROUNDS=3 CORE=5 CORES8=5-12 bench/kazconvert_bench.sh
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
KAZCONVERT="$BUILD_DIR/tools/kazconvert/kazconvert"
ROUNDS="${ROUNDS:-3}"
FRAMES=300
CORE="${CORE:-1}"
CORES8="${CORES8:-}"
CORES="$(nproc)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT

if [ ! -x "$KAZCONVERT" ]; then
    echo "kazconvert not found in $BUILD_DIR/tools/kazconvert; build it first" >&2
    exit 1
fi
if ! command -v ffmpeg >/dev/null; then
    echo "ffmpeg is not installed (apt-get install ffmpeg)" >&2
    exit 1
fi

# A moving test scene with some grain, so that no encoder meets only flat blocks.
ffmpeg -nostdin -loglevel error -y -f lavfi -i "testsrc2=size=640x480:rate=30" -frames:v "$FRAMES" \
    -vf "noise=alls=6:allf=t" -pix_fmt yuv420p -f yuv4mpegpipe "$WORK/source.y4m"
ffmpeg -nostdin -loglevel error -y -i "$WORK/source.y4m" -c:v libx264 -preset medium -crf 20 \
    -pix_fmt yuv420p "$WORK/source.mp4"

# The clock without starting a process.
now() { echo "${EPOCHREALTIME/,/.}"; }

# Seconds of the fastest of ROUNDS runs of a command, on CORES (all when
# empty): best_seconds CORES COMMAND...  The shell that becomes the program
# is pinned before the clock starts, so the time is the program's own from
# its start to its end: starting taskset too cost 2.2 ms of every run.
best_seconds() {
    local cores="$1" best="" start end t
    shift
    for _ in $(seq "$ROUNDS"); do
        rm -f "$WORK/out.kaz"
        (
            if [ -n "$cores" ]; then taskset -p -c "$cores" "$BASHPID" >/dev/null; fi
            now >"$WORK/start"
            "$@"
        ) >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(now)
        start=$(<"$WORK/start")
        t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    echo "$best"
}

fps() { awk -v n="$FRAMES" -v t="$1" 'BEGIN { printf "%.1f", n / t }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

# YUV4MPEG2 goes in on standard input, as a pipe would give it; other
# sources by name.
# Each run is the last thing its shell does, so the shell becomes the program.
kaz() {
    local source="$1"; shift
    if [[ "$source" == *.y4m ]]; then
        exec "$@" - -o "$WORK/out.kaz" --quiet <"$source"
    else
        exec "$@" "$source" -o "$WORK/out.kaz" --quiet
    fi
}
# Pinned by best_seconds: -j 1 to CORE, -j 8 to CORES8.
kaz_j1() { kaz "$1" "$KAZCONVERT" -j 1; }
kaz_all() { kaz "$1" "$KAZCONVERT"; }
kaz_j8() {
    local source="$1"; shift
    kaz "$source" "$KAZCONVERT" -j 8 "$@"
}
kaz_j8_pinned() {
    local source="$1"; shift
    if [ -n "$CORES8" ]; then
        kaz "$source" taskset -c "$CORES8" "$KAZCONVERT" -j 8 "$@"
    else
        kaz "$source" "$KAZCONVERT" -j 8 "$@"
    fi
}

# kazconvert's own time of a run (its --json "seconds": from the first frame
# read to the stream renamed, without loading the libraries), best of ROUNDS.
inner_seconds() {
    local best="" t
    for _ in $(seq "$ROUNDS"); do
        rm -f "$WORK/out.kaz"
        t=$("$@" --json | sed -n 's/.*"seconds": \([0-9.]*\).*/\1/p')
        if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
    done
    echo "$best"
}
peer() { exec ffmpeg -nostdin -loglevel error -threads 1 -filter_threads 1 -i "$1" -c:v "$2" -f null -; }

# The best and the median of a list of seconds, one a line.
best_of() { grep . | sort -g | head -1; }
median_of() { grep . | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

run_source() {
    local source="$1" label="$2"
    local j1="" j8="" all="" rpza="" msv="" t r
    # Rounds alternate between the programs, so that a busy moment of the
    # machine hits all of them alike.
    for r in $(seq "$ROUNDS"); do
        t=$(ROUNDS=1 best_seconds "$CORE" kaz_j1 "$source"); j1+="$t"$'\n'
        t=$(ROUNDS=1 best_seconds "$CORE" peer "$source" rpza); rpza+="$t"$'\n'
        t=$(ROUNDS=1 best_seconds "$CORES8" kaz_j8 "$source"); j8+="$t"$'\n'
        t=$(ROUNDS=1 best_seconds "$CORE" peer "$source" msvideo1); msv+="$t"$'\n'
        t=$(ROUNDS=1 best_seconds "" kaz_all "$source"); all+="$t"$'\n'
    done
    local t_j1 t_j8 t_all t_rpza t_msv
    t_j1=$(best_of <<<"$j1"); t_j8=$(best_of <<<"$j8"); t_all=$(best_of <<<"$all")
    t_rpza=$(best_of <<<"$rpza"); t_msv=$(best_of <<<"$msv")
    echo "$label: $FRAMES frames of 640 x 480, default quality, best of $ROUNDS, wall time of the whole program"
    printf '  %-34s %8s frames per second\n' "kazconvert -j 1 (one core)" "$(fps "$t_j1")"
    printf '  %-34s %8s frames per second   (%sx -j 1)\n' "kazconvert -j 8${CORES8:+ (cores $CORES8)}" "$(fps "$t_j8")" "$(ratio "$t_j8" "$t_j1")"
    printf '  %-34s %8s frames per second   (%sx -j 1)\n' "kazconvert, every core ($CORES)" "$(fps "$t_all")" \
        "$(ratio "$t_all" "$t_j1")"
    printf '  %-34s %8s frames per second   (kazconvert -j 1: %sx)\n' "ffmpeg rpza, 1 thread" "$(fps "$t_rpza")" \
        "$(ratio "$t_j1" "$t_rpza")"
    printf '  %-34s %8s frames per second   (kazconvert -j 1: %sx)\n' "ffmpeg msvideo1, 1 thread" "$(fps "$t_msv")" \
        "$(ratio "$t_j1" "$t_msv")"
    # The medians show how much a busy machine moves the figures.
    local m_j1 m_j8
    m_j1=$(median_of <<<"$j1"); m_j8=$(median_of <<<"$j8")
    printf '  medians: kazconvert -j 1 %s, -j 8 %s frames per second (%sx), rpza %s (-j 1: %sx)\n' \
        "$(fps "$m_j1")" "$(fps "$m_j8")" "$(ratio "$m_j8" "$m_j1")" "$(fps "$(median_of <<<"$rpza")")" \
        "$(ratio "$m_j1" "$(median_of <<<"$rpza")")"
    local i_j1 i_j8
    i_j1=$(inner_seconds kaz "$source" taskset -c "$CORE" "$KAZCONVERT" -j 1)
    i_j8=$(inner_seconds kaz_j8_pinned "$source")
    printf '  kazconvert by its own clock (no start-up): -j 1 %s, -j 8 %s frames per second (%sx)\n' \
        "$(fps "$i_j1")" "$(fps "$i_j8")" "$(ratio "$i_j8" "$i_j1")"
}

# The stream kazconvert writes is the same for every number of jobs; check it
# before any figure is printed.
"$KAZCONVERT" "$WORK/source.y4m" -o "$WORK/j1.kaz" -j 1 --quiet
"$KAZCONVERT" "$WORK/source.y4m" -o "$WORK/jn.kaz" --quiet
cmp -s "$WORK/j1.kaz" "$WORK/jn.kaz" || { echo "-j 1 and -j $CORES streams differ" >&2; exit 1; }
echo "stream: $(stat -c %s "$WORK/j1.kaz") bytes, the same for -j 1 and -j $CORES"
# What every run pays before its first frame (loading FFmpeg's libraries):
# a run of one frame.
head -c "$(( $(head -1 "$WORK/source.y4m" | wc -c) + 6 + 640 * 480 * 3 / 2 ))" "$WORK/source.y4m" >"$WORK/one.y4m"
echo "kazconvert start-up and one frame: $(best_seconds "$CORE" kaz_j1 "$WORK/one.y4m") s"
echo

run_source "$WORK/source.y4m" "YUV4MPEG2 source"
echo
run_source "$WORK/source.mp4" "H.264 mp4 source (decoding included)"
echo
echo "goals: kazconvert -j 1 >= 8x rpza; kazconvert -j 8 >= 6x its -j 1 (wall times, start-up included)"
