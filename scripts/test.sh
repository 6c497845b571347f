#!/bin/bash
# Builds everything and runs the whole test suite.  Exit status is non-zero when any test fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kaz_install "${kaz_packages[@]}" "${kaz_test_packages[@]}"
kaz_build "$BUILD_DIR"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)"
# The suite above drew with the widest lanes the processor has; the 128-bit
# stages, and the 256-bit ones where 512-bit lanes were used, must give the
# same planes and pixels.
KAZ_LANES=sse2 "$BUILD_DIR/tests/decoder/test_decoder" --gtest_brief=1
KAZ_LANES=avx2 "$BUILD_DIR/tests/decoder/test_decoder" --gtest_brief=1
