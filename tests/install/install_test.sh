#!/bin/bash
# Installs the build into a temporary prefix, then builds and runs the
# consumer program against the installed copy: through find_package(kaz) and
# through pkg-config (skipped when pkg-config is missing).
#   install_test.sh BUILD_DIR CXX [CXX_FLAGS]
set -euo pipefail
build_dir="$1"
cxx="$2"
cxx_flags="${3:-}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

echo "== find_package(kaz)"
cmake -S "$here" -B "$work/consumer" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" \
      -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$cxx_flags" >/dev/null
cmake --build "$work/consumer" >/dev/null
"$work/consumer/kaz_consumer"

if command -v pkg-config >/dev/null; then
    echo "== pkg-config kaz"
    pc_dir="$(dirname "$(find "$work/prefix" -name kaz.pc | head -n 1)")"
    read -r -a cflags <<<"$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags kaz)"
    read -r -a libs <<<"$(PKG_CONFIG_PATH="$pc_dir" pkg-config --libs kaz)"
    read -r -a extra <<<"$cxx_flags"
    "$cxx" -std=c++20 "${extra[@]}" "${cflags[@]}" "$here/consumer.cpp" -o "$work/kaz_consumer_pc" "${libs[@]}"
    "$work/kaz_consumer_pc"
else
    echo "== pkg-config not found: that half skipped"
fi
