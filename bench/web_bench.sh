#!/bin/bash
# The web page's WebAssembly decoder beside the native build, on the same
# 640 x 480 photograph pan (the decoder benchmark's frames, converted by
# kazmake at 16 ms a frame, above 60 frames per second): frames per second in
# each look, with the decoder's SSE2 lanes (through Emscripten's SSE2 headers)
# and with its scalar path, and a play at the frame times counting late frames.
#
#   bash bench/web_bench.sh
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/web_build.sh"

kaz_install "${kaz_packages[@]}" "${kaz_web_test_packages[@]}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
kaz_build "$BUILD_DIR" >/dev/null
web_build "$WEB_BUILD_DIR" sse2 >/dev/null
web_build "$WEB_BUILD_DIR/scalar" scalar >/dev/null
export PUPPETEER_SKIP_DOWNLOAD=1
(cd "$ROOT/web/tests" && npm ci --no-audit --no-fund --silent)

work="$WEB_BUILD_DIR/bench-frames"
rm -rf "$work"
mkdir -p "$work"
"$BUILD_DIR/bench/decoder_bench" --write_frames="$work" --content=0 --frames=16
(
    cd "$work"
    # The converter reads DOS names.
    for f in frame*.bmp; do n="${f#frame}"; mv "$f" "P${n%.bmp}.BMP"; done
    for f in P*.BMP; do printf '%s\r\n' "$f"; done > PHOTO.LST
    "$BUILD_DIR/converter/kazmake" PHOTO.LST 16 </dev/null >/dev/null
)
# The native bench runs on BENCH_CPU (2), the browser on the cores beside it.
taskset -c "${BENCH_BROWSER_CPUS:-3-6}" node "$ROOT/web/tests/web_bench.mjs" "$WEB_BUILD_DIR" "$work/PHOTO.KAZ" "$BUILD_DIR/bench/stream_file_bench" . scalar
