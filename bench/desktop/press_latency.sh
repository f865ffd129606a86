#!/bin/sh
# A press into the desktop's host window to the pixels it repaints, read back
# from an X server of its own; with STRESS=1 under stress-ng on every core.
# Usage: press_latency.sh [BUILD] [PRESSES]
set -eu
build=${1:-build}
presses=${2:-100}
session=$(mktemp -d /tmp/vorn-press-XXXXXX)
displayfile=$session.display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
desktop=
stress=
cleanup() {
    [ -n "$stress" ] && kill "$stress" 2>/dev/null
    [ -n "$desktop" ] && kill "$desktop" 2>/dev/null && wait "$desktop" 2>/dev/null
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$session" "$displayfile"
}
trap cleanup EXIT
while [ ! -s "$displayfile" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$displayfile")" VORN_SESSION="$session" VORN_GUI=
"$build/bin/vorn" desktop --no-launcher >/dev/null &
desktop=$!
until [ -S "$session/desktop.sock" ]; do sleep 0.05; done
if [ "${STRESS:-0}" = 1 ]; then
    stress-ng --cpu "$(nproc)" --quiet &
    stress=$!
fi
"$build/bench/desktop/desktop_press_latency" "$presses"
