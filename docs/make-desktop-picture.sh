#!/bin/sh
# Makes docs/desktop.png, the README's picture of the desktop: the launcher,
# the viewer with a reference pop-up open, Halvik and tremobg, as the desktop
# itself draws them (its --shot picture), on an X server of its own so that
# the pointer can rest on a link. Run after a build: docs/make-desktop-picture.sh
set -eu
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/vorn-picture-XXXXXX")
export VORN_SESSION="$work/session" VORN_ROOT="$PWD/build/root"
mkdir -m 700 "$VORN_SESSION"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
until [ -s "$work/display" ]; do sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"

running() { grep -qs "$1" "$VORN_SESSION"/proc-*; }
settle() { until running "$1"; do sleep 0.1; done; sleep 1; }
bar() { xdotool mousemove "$1" "$2" mousedown 1 mousemove "$3" "$4" mouseup 1; }

build/bin/vorn desktop --shot "$work/desktop.png" >/dev/null &
desktop=$!
settle LAUNCHER.EX2
build/root/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2 &
settle VORNDAT.EX2
build/root/APPS/VORNFRMS/TREMOBG.EX2 &
settle TREMOBG.EX2
bar 200 138 700 418          # tremobg's title bar: to the lower right
build/root/APPS/VORNFRMS/HALVIK.EX2 &
settle HALVIK.EX2
bar 230 74 840 204           # Halvik's title bar: below the launcher
xdotool mousemove 84 281     # rest on post 2's ">>1"
sleep 2
kill -TERM "$desktop"
wait "$desktop" || true
cp "$work/desktop.png" docs/desktop.png
echo "docs/desktop.png"
