#!/bin/bash
# kazshow in a real window under Xvfb: the window's picture must equal the decoder's own output
# for the shown frame, X must double the next frame, Q must end with 0 and Escape with 2.
# Usage: window_test.sh KAZSHOW KAZMAKE KAZFRAMES KAZSAMPLE
set -euo pipefail
KAZSHOW="$1" KAZMAKE="$2" KAZFRAMES="$3" KAZSAMPLE="$4"

for tool in Xvfb xdotool import compare convert; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

WORK="$(mktemp -d)"
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && { kill "$XVFB_PID" 2>/dev/null; wait "$XVFB_PID" 2>/dev/null; }; rm -rf "$WORK"' EXIT
cd "$WORK"

# A screen of our own: Xvfb picks a free display itself and writes its
# number (xvfb-run -a can pick the same one as another run started at the
# same moment, and then one of them fails).
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display.txt 2>xvfb.log &
XVFB_PID=$!
for _ in $(seq 100); do
    [ -s display.txt ] && break
    sleep 0.1
done
[ -s display.txt ] || { echo "Xvfb did not start"; cat xvfb.log; exit 1; }
export DISPLAY=":$(head -1 display.txt)"
# One 320 x 240 frame, shown for 5 s at a time: the picture is still while we look at it.
"$KAZSAMPLE" . 1 320 240 >/dev/null
"$KAZMAKE" FRAME001.BMP >/dev/null
export SDL_RENDER_DRIVER=software

failures=0
check() { if "$@"; then echo "ok: $*"; else echo "FAILED: $*"; failures=$((failures + 1)); fi; }

# The player's own window, found by its process: SDL may replace the window it
# first made (a renderer of another visual), and an ended player's window may
# still be listed for a moment.
# Every X client call has a time limit, so that a stuck call fails the test
# instead of hanging it.
player_window() { timeout 10 xdotool search --pid "$PID" --name KAZSHOW 2>/dev/null | tail -1 || true; }

start_player() {  # start_player OUT ARGS...: starts kazshow, sets PID and WID
    local out="$1"; shift
    "$KAZSHOW" FRAME001.KAZ "$@" >"$out" 2>"$out.err" &
    PID=$!
    WID=""
    for _ in $(seq 300); do
        WID=$(player_window)
        [ -n "$WID" ] && break
        sleep 0.1
    done
    [ -n "$WID" ] || { echo "no window appeared"; cat "$out.err"; exit 1; }
}

press() {  # press KEY: sends KEY to the player's window as it is now
    WID=$(player_window)
    [ -n "$WID" ] && timeout 10 xdotool key --window "$WID" "$1" 2>/dev/null
}

end_player() {  # end_player KEY: presses KEY until the player ends, sets RC
    for _ in $(seq 100); do
        press "$1" || true
        for _ in $(seq 10); do
            kill -0 "$PID" 2>/dev/null || break 2
            sleep 0.1
        done
    done
    if kill -0 "$PID" 2>/dev/null; then
        echo "the player did not end on $1"
        kill -9 "$PID" 2>/dev/null || true
    fi
    set +e; wait "$PID"; RC=$?; set -e
}

# same_picture SHOT REFERENCE X Y: the reference lies at X,Y in the shot and everything else is black.
same_picture() {
    local shot="$1" ref="$2" x="$3" y="$4" w h diff rest
    w=$(identify -format %w "$ref"); h=$(identify -format %h "$ref")
    convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage crop.png
    diff=$(compare -metric AE crop.png "$ref" null: 2>&1 || true)
    rest=$(convert "$shot" -fill black -draw "rectangle $x,$y $((x + w - 1)),$((y + h - 1))" \
           -format "%[fx:maxima]" info:)
    LAST="differing pixels: $diff, brightest outside the frame: $rest"
    [ "$diff" = "0" ] && [ "$rest" = "0" ]
}

# shows SHOT REFERENCE X Y: takes screenshots of the window until it shows the reference
# (the picture may take a moment on a busy machine), for at most 30 seconds.
shows() {
    local shot="$1"; shift
    for _ in $(seq 60); do
        WID=$(player_window)
        timeout 20 import -window "$WID" "$shot" 2>/dev/null || { sleep 0.5; continue; }
        if same_picture "$shot" "$@"; then echo "  $LAST"; return 0; fi
        sleep 0.5
    done
    echo "  $LAST"
    return 1
}

banner_printed() {
    printf 'KAZ player for VESA mode 101, 103, 105, 111, 114 or 117, version 3.0\r\n\r\nusage: KAZSHOW filename [mode] [B&w] [Free] [Once] [Xpand] [Single]\r\n' > expected.txt
    cmp -s "$1" expected.txt
}

for mode in 101 111; do
    mkdir -p "ref$mode" "refx$mode"
    "$KAZFRAMES" FRAME001.KAZ "ref$mode" --mode "$mode" >/dev/null
    "$KAZFRAMES" FRAME001.KAZ "refx$mode" --mode "$mode" --xpand >/dev/null

    start_player "out$mode.txt" "$mode"
    check shows "shot$mode.png" "ref$mode/frame0001.png" 160 120
    press x
    check shows "shotx$mode.png" "refx$mode/frame0001.png" 0 0
    end_player q
    check test "$RC" -eq 0
    check banner_printed "out$mode.txt"
done

start_player out_escape.txt
end_player Escape
check test "$RC" -eq 2
check banner_printed out_escape.txt

echo "$failures failed"
[ "$failures" -eq 0 ]
