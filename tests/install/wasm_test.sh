#!/bin/bash
# libkaz built for WebAssembly with Emscripten, as the web page builds it,
# and the consumer program run under node: it must code and decode the same
# stream as the native build.  Skipped (77) without em++ or node.
#   wasm_test.sh SOURCE_DIR NATIVE_CONSUMER_OUTPUT_PROGRAM
set -euo pipefail
root="$1"
native="$2"
command -v em++ >/dev/null && command -v node >/dev/null || { echo "em++ or node missing: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$root"
# The library's sources: its own and those of the codec it is built on.
sources=(libkaz/*.cpp stream/*.cpp decoder/*.cpp encoder/*.cpp display/palette.cpp display/output_tables.cpp
         converter/colour_conversion.cpp)
printf '%s\n' "${sources[@]}" |
    xargs -P 4 -I{} sh -c 'em++ -std=c++20 -O2 -Wall -Wextra -Werror -I. -Iinclude -c "$1" -o "$2/$(echo "$1" | tr / _).o"' _ {} "$work"
em++ -std=c++20 -O0 -sSINGLE_FILE=1 -sENVIRONMENT=node -Iinclude tests/install/consumer.cpp "$work"/*.o \
     -o "$work/consumer.js"
wasm_output="$(node "$work/consumer.js")"
native_output="$("$native")"
echo "wasm:   $wasm_output"
echo "native: $native_output"
[ "$wasm_output" = "$native_output" ]
