#!/bin/bash
# Clean builds of two commits side by side: each is built from scratch ROUNDS
# times, the two alternating, on the same cores with the same -j; prints every
# wall time, the best of each and their ratio.  Then the slowest translation
# units of the second commit, each compiled alone at -O2.
#   bash bench/build_time.sh [BASE [HEAD]]     (default: 7c5a047 and HEAD)
#   ROUNDS      clean builds of each commit (default 3; 0 times only the files)
#   CORES       cores to pin the builds to, a taskset list (default 0-3)
#   JOBS        parallel jobs of the timed builds (default 4)
#   BUILD_TYPE  of the timed builds (default Release)
#   BASE_GENERATOR, HEAD_GENERATOR  CMake generator of each commit's builds
#               (default: the one the commit's own scripts/setup.sh picks,
#               CMake's default where it picks none)
#   TU_FLAGS    compile flags of the per-file pass (default "-O2 -DNDEBUG";
#               "-O2 -g -DNDEBUG" for what RelWithDebInfo compiles)
#   TU_JOBS     files compiled at once in that pass (default 1: alone)
#   TU_COUNT    slowest files listed (default 15; 0 skips the pass)
# Commits are checked out into temporary worktrees (removed at the end), so
# uncommitted changes are not measured.  A build's time is its configure and
# its build, both from nothing.  Times are wall clock for the builds
# and user time for single files; the machine should be otherwise quiet, and
# the ratio is the figure to compare.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BASE="${1:-7c5a047}"
HEAD="${2:-HEAD}"
ROUNDS="${ROUNDS:-3}"
CORES="${CORES:-0-3}"
JOBS="${JOBS:-4}"
BUILD_TYPE="${BUILD_TYPE:-Release}"
TU_FLAGS="${TU_FLAGS:--O2 -DNDEBUG}"
TU_JOBS="${TU_JOBS:-1}"
TU_COUNT="${TU_COUNT:-15}"

work="$(mktemp -d)"
cleanup() {
    git -C "$ROOT" worktree remove --force "$work/base" 2>/dev/null || true
    git -C "$ROOT" worktree remove --force "$work/head" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
git -C "$ROOT" worktree add --detach "$work/base" "$BASE" >/dev/null 2>&1
git -C "$ROOT" worktree add --detach "$work/head" "$HEAD" >/dev/null 2>&1
# generator_of TREE: the generator that TREE's setup script builds with.
generator_of() {
    local picked
    picked=$(sed -n 's/^kaz_generator="\([^"]*\)".*/\1/p' "$1/scripts/setup.sh" 2>/dev/null | head -1)
    echo "${picked:-Unix Makefiles}"
}
declare -A generator
generator[base]="${BASE_GENERATOR:-$(generator_of "$work/base")}"
generator[head]="${HEAD_GENERATOR:-$(generator_of "$work/head")}"
echo "base $(git -C "$work/base" log --oneline -1) (${generator[base]})"
echo "head $(git -C "$work/head" log --oneline -1) (${generator[head]})"
echo "$BUILD_TYPE, -j$JOBS on cores $CORES, $ROUNDS rounds"

# clean_build WHICH: configures and builds the tree of WHICH (base or head)
# from nothing; prints the wall time of both steps in seconds.
clean_build() {
    local tree="$work/$1" start end
    rm -rf "$tree/build"
    start=$(date +%s.%N)
    taskset -c "$CORES" cmake -G "${generator[$1]}" -S "$tree" -B "$tree/build" \
        -DCMAKE_BUILD_TYPE="$BUILD_TYPE" >"$tree/build.log" 2>&1 &&
    taskset -c "$CORES" cmake --build "$tree/build" -j"$JOBS" >>"$tree/build.log" 2>&1 ||
        { echo "build of $tree failed, see $tree/build.log" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f", e - s }'
}

best_base="" best_head=""
for ((round = 1; round <= ROUNDS; round++)); do
    # Alternate which goes first, so that neither always meets the same load.
    if ((round % 2)); then order=(base head); else order=(head base); fi
    for which in "${order[@]}"; do
        t=$(clean_build "$which")
        echo "round $round $which ${t} s"
        if [ "$which" = base ]; then
            best_base=$(awk -v a="$t" -v b="$best_base" 'BEGIN { print (b == "" || a < b) ? a : b }')
        else
            best_head=$(awk -v a="$t" -v b="$best_head" 'BEGIN { print (b == "" || a < b) ? a : b }')
        fi
    done
done
if ((ROUNDS > 0)); then
    echo "best: base ${best_base} s, head ${best_head} s, head / base $(awk -v a="$best_head" -v b="$best_base" \
        'BEGIN { printf "%.2f", a / b }')"
fi

[ "$TU_COUNT" -gt 0 ] || exit 0
# Every file of HEAD compiled through a launcher that logs its user time.
# The build type is one whose flags are exactly TU_FLAGS (test files too).
launcher="$work/time_compile.sh"
cat >"$launcher" <<'EOF'
#!/bin/bash
source=""; previous=""
for a in "$@"; do [ "$previous" = "-c" ] && source="$a"; previous="$a"; done
TIMEFORMAT=%U
{ time "$@" 2>&3; } 3>&2 2>"$TU_LOG.$$"; status=$?
echo "$(tail -1 "$TU_LOG.$$") $source" >>"$TU_LOG"
rm -f "$TU_LOG.$$"
exit $status
EOF
chmod +x "$launcher"
export TU_LOG="$work/tu.log"
rm -rf "$work/head/build"
cmake -G "${generator[head]}" -S "$work/head" -B "$work/head/build" -DCMAKE_BUILD_TYPE=TimedFiles -DCMAKE_CXX_FLAGS_TIMEDFILES="$TU_FLAGS" \
      -DCMAKE_C_FLAGS_TIMEDFILES="$TU_FLAGS" -DCMAKE_CXX_COMPILER_LAUNCHER="$launcher" >/dev/null
taskset -c "$CORES" cmake --build "$work/head/build" -j"$TU_JOBS" >"$work/head/build.log" 2>&1 ||
    { echo "per-file build failed" >&2; exit 1; }
echo "slowest translation units of head at $TU_FLAGS ($TU_JOBS at a time), user seconds:"
sort -rn "$TU_LOG" | head -n "$TU_COUNT" | sed -e "s|$work/head/build/||" -e "s|$work/head/||"
echo "files: $(wc -l <"$TU_LOG"), total $(awk '{ s += $1 } END { printf "%.1f", s }' "$TU_LOG") s"
