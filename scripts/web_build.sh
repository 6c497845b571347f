#!/bin/bash
# Builds the web page into build-web/ (or WEB_BUILD_DIR): the decoder's own
# sources compiled to WebAssembly with Emscripten, beside the page's HTML, CSS
# and JavaScript.  Sourced by web.sh, web_test.sh and the web benchmark;
# installs what is missing first (Debian 12).
#
#   WEB_LANES=sse2 (default): the decoder's SSE2 lanes through Emscripten's
#             SSE2 headers over WebAssembly SIMD;
#   WEB_LANES=scalar: the decoder's scalar path.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
WEB_BUILD_DIR="${WEB_BUILD_DIR:-$ROOT/build-web}"
source "$ROOT/scripts/setup.sh"

# node-acorn: the optimiser of Debian's emscripten needs it (found through NODE_PATH).
kaz_web_packages=(emscripten node-acorn python3)
# What the browser tests need besides.
kaz_web_test_packages=(chromium)

web_build() {
    local out="${1:-$WEB_BUILD_DIR}" lanes="${2:-${WEB_LANES:-sse2}}"
    kaz_install "${kaz_web_packages[@]}"
    # Node may come from elsewhere than Debian (with its own npm): install only what is missing.
    command -v node >/dev/null || kaz_install nodejs
    export NODE_PATH=/usr/share/nodejs
    # Emscripten keeps its cache in the home folder; a fresh CI machine fills it once.
    local flags=(-std=c++20 -O3 -DNDEBUG -I"$ROOT")
    case "$lanes" in
        sse2) flags+=(-msimd128 -msse2) ;;
        scalar) ;;
        *) echo "web_build: WEB_LANES must be sse2 or scalar" >&2; return 2 ;;
    esac
    local obj="$out/obj"
    mkdir -p "$obj"
    local sources=("$ROOT"/stream/*.cpp "$ROOT"/decoder/*.cpp "$ROOT/display/palette.cpp"
                   "$ROOT/display/output_tables.cpp" "$ROOT/web/kaz_wasm.cpp")
    echo "Building the web page into $out ($lanes lanes)"
    printf '%s\n' "${sources[@]}" | xargs -P 8 -I{} sh -c \
        'f="{}"; o="'"$obj"'/$(basename "$(dirname "$f")")_$(basename "$f" .cpp).o"; emcc '"${flags[*]}"' -c "$f" -o "$o"'
    local exports=_kaz_create,_kaz_destroy,_kaz_file_buffer,_kaz_set_version,_kaz_read_header,_kaz_decode,_kaz_width,_kaz_height,_kaz_pixels
    emcc "${flags[@]}" "$obj"/*.o -o "$out/kaz_decoder.mjs" \
        -sMODULARIZE=1 -sEXPORT_ES6=1 -sEXPORT_NAME=createKazDecoder -sENVIRONMENT=web,worker \
        -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_FUNCTIONS="$exports" -sFILESYSTEM=0
    cp "$ROOT"/web/*.html "$ROOT"/web/*.css "$ROOT"/web/*.js "$out"/
    echo "Built $out"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    web_build "$@"
fi
