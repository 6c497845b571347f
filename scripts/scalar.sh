#!/bin/bash
# Builds the codec with the SSE2 lanes turned off (KAZ_SIMD=OFF) and runs the
# decoder and encoder tests on the plain fallbacks, so they give the same
# planes and pixels as the lanes and cannot rot.
#   BUILD_DIR   build directory (default: build-scalar at the repository root)
set -euo pipefail

chosen_build_dir="${BUILD_DIR:-}"
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
kaz_install "${kaz_packages[@]}"
BUILD_DIR="${chosen_build_dir:-$ROOT/build-scalar}"

cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAZ_SIMD=OFF -DKAZ_BENCH=OFF \
      -DKAZ_FUZZ=OFF >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)" --target test_decoder test_encoder kazframes
"$BUILD_DIR/tests/decoder/test_decoder" --gtest_brief=1
"$BUILD_DIR/tests/encoder/test_encoder" --gtest_brief=1
