#!/bin/bash
# Tests of the web page in a real browser (Debian's chromium, headless, driven by
# puppeteer-core): installs what is missing, builds the toolkit and the page,
# makes the test streams with kazsample and kazmake and their expected pictures
# with kazframes, then runs web/tests/browser_test.mjs.  Ends with "N passed, N
# failed" and a non-zero status on any failure.  The screenshot of the page
# playing is kept in build-web/test-artefacts/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/web_build.sh"

kaz_install "${kaz_packages[@]}"
kaz_install "${kaz_web_test_packages[@]}"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
kaz_build "$BUILD_DIR" >/dev/null
web_build

# puppeteer-core as pinned in the lock file; the browser is Debian's, never downloaded.
export PUPPETEER_SKIP_DOWNLOAD=1
(cd "$ROOT/web/tests" && npm ci --no-audit --no-fund --silent)

data="$WEB_BUILD_DIR/test-data"
rm -rf "$data"
mkdir -p "$data" "$WEB_BUILD_DIR/test-artefacts"
# make_stream NAME FRAMES WIDTH HEIGHT MSEC [KAZMAKE OPTIONS]
make_stream() {
    local name="$1" frames="$2" width="$3" height="$4" msec="$5"; shift 5
    local dir="$data/$name.src"
    mkdir -p "$dir"
    (cd "$dir" && "$BUILD_DIR/tools/kazsample" . "$frames" "$width" "$height" >/dev/null &&
        "$BUILD_DIR/converter/kazmake" FRAMES.LST "$msec" "$@" </dev/null >/dev/null)
    mv "$dir/FRAMES.KAZ" "$data/$name.kaz"
    rm -rf "$dir"
}
make_stream sample 6 160 120 40
make_stream sample_bw 3 96 64 40 B
make_stream tall 3 96 480 40
make_stream timing 50 64 48 40
# The pictures kazframes writes for every look, normal and doubled.
for stream in sample sample_bw; do
    for look in palette grey high_colour; do
        case "$look" in
            palette) options=(--mode 101) ;;
            grey) options=(--mode 101 --grey) ;;
            high_colour) options=(--mode 111) ;;
        esac
        "$BUILD_DIR/tools/kazframes" "$data/$stream.kaz" "$data/$stream-$look" "${options[@]}" >/dev/null
        "$BUILD_DIR/tools/kazframes" "$data/$stream.kaz" "$data/$stream-$look-x2" "${options[@]}" --xpand >/dev/null
    done
done

node "$ROOT/web/tests/browser_test.mjs" "$WEB_BUILD_DIR"
