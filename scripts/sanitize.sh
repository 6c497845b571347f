#!/bin/bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehaviorSanitizer
# (no recovery) and runs it.  Any finding aborts the test that made it, so the
# script fails; leaks count as findings.
#   BUILD_DIR   build directory (default: build-asan at the repository root)
#   CXX / CC    compilers (default: the system's gcc)
set -euo pipefail

# The packages the build needs, as the other scripts install them.
chosen_build_dir="${BUILD_DIR:-}"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaz_install "${kaz_packages[@]}"
BUILD_DIR="${chosen_build_dir:-$ROOT/build-asan}"

# _GLIBCXX_ASSERTIONS adds bounds checks to std::array and std::vector
# indexing: an overrun from one member of a program object into the next is
# inside the object, where AddressSanitizer cannot see it.
cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_SANITIZE=ON \
      -DCMAKE_CXX_FLAGS="-D_GLIBCXX_ASSERTIONS" -DKAZ_BENCH=OFF -DKAZ_FUZZ=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"

# halt_on_error and abort_on_error make the first report end the test with a
# failure; detect_leaks makes LeakSanitizer report at exit.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1:print_summary=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1:report_error_type=1"
export LSAN_OPTIONS="report_objects=1"

cd "$BUILD_DIR"
# The tests that open the SDL window (in the test program, or kazshow itself
# under a virtual X server) load the system's graphics drivers, which keep
# allocations to the end of the process and unload before LeakSanitizer can
# name them; those tests run with every check but the leak check.
window_tests='^(HostWindow|window)\.'
status=0
ctest --output-on-failure -j"$(nproc)" -E "$window_tests" || status=1
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ctest --output-on-failure -j"$(nproc)" -R "$window_tests" \
    --no-tests=ignore || status=1
exit $status
