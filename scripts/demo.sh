#!/bin/bash
# Builds the toolkit, makes a sample bitmap sequence, converts it with kazmake and plays it with
# kazshow in a window (Q or Escape ends it).  Without a display, the decoded frames are written
# as PNG files instead.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

kaz_install "${kaz_packages[@]}"
kaz_build "$BUILD_DIR"

DEMO_DIR="${DEMO_DIR:-$ROOT/demo}"
mkdir -p "$DEMO_DIR"
cd "$DEMO_DIR"
"$BUILD_DIR/tools/kazsample" . 120 320 240
"$BUILD_DIR/converter/kazmake" FRAMES.LST 40
write_pngs() {
    mkdir -p frames
    "$BUILD_DIR/tools/kazframes" FRAMES.KAZ frames
    echo "Decoded frames are in $DEMO_DIR/frames"
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Playing FRAMES.KAZ: press Q or Escape to stop."
    set +e
    "$BUILD_DIR/player/kazshow" FRAMES.KAZ
    status=$?
    set -e
    # 0 is Q, 2 is Escape; 1 means the window could not be shown (kazshow said why).
    if [ "$status" -eq 1 ]; then
        echo "No window could be opened: writing the decoded frames as PNG instead."
        write_pngs
    elif [ "$status" -ne 0 ] && [ "$status" -ne 2 ]; then
        exit "$status"
    fi
else
    echo "No display found (DISPLAY is not set): writing the decoded frames as PNG instead."
    write_pngs
fi
