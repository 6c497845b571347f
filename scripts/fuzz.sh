#!/bin/bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# then the soak memory check.  Fails on any crash, sanitizer report, leak or
# timeout, and when a run's peak memory grows with its number of frames.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_JOBS     targets run at once (default: the number of cores)
#   FUZZ_TARGETS  targets to run (default: all of them)
#   BUILD_DIR     build directory (default: build-fuzz at the repository root)
#   FUZZ_SEED     libFuzzer seed (default 1)
#   CC / CXX      compilers (default: clang-14 / clang++-14)
# Each target keeps its growing corpus in BUILD_DIR/corpus/<target> (seeded
# from fuzz/corpus/<target> and from fuzz_seeds) and writes crash inputs to
# BUILD_DIR/artifacts/<target>/.
set -euo pipefail

# The packages the build needs (and clang for the fuzzer), as the other
# scripts install them.
chosen_build_dir="${BUILD_DIR:-}"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaz_install "${kaz_packages[@]}" clang-14 libclang-rt-14-dev
BUILD_DIR="${chosen_build_dir:-$ROOT/build-fuzz}"
FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
# A fixed seed makes a bounded run repeat the mutations of an earlier run over the same seeds,
# so a run in CI explores what a longer run before it already explored.
FUZZ_SEED="${FUZZ_SEED:-1}"
FUZZ_TARGETS="${FUZZ_TARGETS:-symbol_reader player converter command_line codec_round_trip rd_round_trip terminal_keys libkaz_stream y4m_reader list_file kazconvert_options stream_walk tools_command_line rd_table frame_pair}"
export CC="${CC:-clang-14}"
export CXX="${CXX:-clang++-14}"

# _GLIBCXX_ASSERTIONS bounds-checks std::array and std::vector indexing, which
# sees overruns from one member of a program object into the next that
# AddressSanitizer cannot.
flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS"
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_FUZZ=ON -DKAZ_BENCH=OFF \
      -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
      -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" >/dev/null
targets=(fuzz_seeds soak_memory)
for t in $FUZZ_TARGETS; do targets+=("${t}_fuzz"); done
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${targets[@]}"

seeds="$BUILD_DIR/seeds"
rm -rf "$seeds"
ASAN_OPTIONS=detect_leaks=0 "$BUILD_DIR/fuzz/fuzz_seeds" "$seeds"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

# The targets run side by side, at most FUZZ_JOBS at a time (default: one per
# core), each for FUZZ_SECONDS; their reports are printed in the list's order.
FUZZ_JOBS="${FUZZ_JOBS:-$(nproc)}"
run_target() {  # run_target TARGET: writes BUILD_DIR/TARGET.log and BUILD_DIR/TARGET.status
    local t="$1" corpus="$BUILD_DIR/corpus/$1" artifacts="$BUILD_DIR/artifacts/$1" extra=()
    mkdir -p "$corpus" "$artifacts"
    [ -d "$ROOT/fuzz/corpus/$t" ] && extra+=("$ROOT/fuzz/corpus/$t")
    [ -d "$seeds/$t" ] && extra+=("$seeds/$t")
    # The player's streams, with the same three bytes of choices in front.
    [ "$t" = libkaz_stream ] && [ -d "$seeds/player" ] && extra+=("$seeds/player")
    if "$BUILD_DIR/fuzz/${t}_fuzz" "$corpus" "${extra[@]}" \
           -max_total_time="$FUZZ_SECONDS" -seed="$FUZZ_SEED" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
           -artifact_prefix="$artifacts/" >"$BUILD_DIR/$t.log" 2>&1; then
        echo 0 >"$BUILD_DIR/$t.status"
    else
        echo 1 >"$BUILD_DIR/$t.status"
    fi
}

running=0
for t in $FUZZ_TARGETS; do
    rm -f "$BUILD_DIR/$t.status"
    if [ "$running" -ge "$FUZZ_JOBS" ]; then wait -n || true; running=$((running - 1)); fi
    run_target "$t" &
    running=$((running + 1))
done
wait

status=0
for t in $FUZZ_TARGETS; do
    echo "== $t: ${FUZZ_SECONDS}s"
    log="$BUILD_DIR/$t.log"
    if [ "$(cat "$BUILD_DIR/$t.status" 2>/dev/null)" = 0 ]; then
        grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)' "$log" || true
    else
        status=1
        echo "!! $t found a fault; input in $BUILD_DIR/artifacts/$t/" >&2
        tail -n 60 "$log" >&2
    fi
done
# Soak: the peak memory of a run must not grow with its number of frames.
# The converter's output is held by the test machine, so its run may grow by
# about the extra records (some 120 KB for 1,800 more tiny frames).
soak_limit_kb=1024
for what in show make; do
    small=$(ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0 "$BUILD_DIR/fuzz/soak_memory" 200 "$what")
    large=$(ASAN_OPTIONS=detect_leaks=0:quarantine_size_mb=0 "$BUILD_DIR/fuzz/soak_memory" 2000 "$what")
    echo "== soak: $small"
    echo "== soak: $large"
    grown_small=$(sed -n 's/.*peak grew by \(-\?[0-9]*\) KB.*/\1/p' <<<"$small")
    grown_large=$(sed -n 's/.*peak grew by \(-\?[0-9]*\) KB.*/\1/p' <<<"$large")
    if [ -z "$grown_small" ] || [ -z "$grown_large" ] || [ $((grown_large - grown_small)) -gt $soak_limit_kb ]; then
        echo "!! soak: the $what run grows with its number of frames" >&2
        status=1
    fi
done
exit $status
