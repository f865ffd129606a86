#!/bin/sh
# The idle desktop's share of a core: vorn desktop with the launcher and the
# viewer (still windows) on an X server of its own, its CPU time from /proc
# over SECONDS seconds once they are up. Usage: idle_cpu.sh [BUILD] [SECONDS]
set -eu
build=${1:-build}
seconds=${2:-10}
session=$(mktemp -d /tmp/vorn-idle-XXXXXX)
displayfile=$session.display
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" 2>/dev/null &
xvfb=$!
cleanup() {
    kill "$desktop" 2>/dev/null || true
    wait "$desktop" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
    rm -rf "$session" "$displayfile"
}
desktop=
trap cleanup EXIT
while [ ! -s "$displayfile" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$displayfile")" VORN_SESSION="$session" VORN_GUI=
"$build/bin/vorn" desktop >/dev/null &
desktop=$!
until "$build/bin/vorn" ps | grep -q LAUNCHER.EX2; do sleep 0.1; done
"$build/root/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2" >/dev/null &
until "$build/bin/vorn" ps | grep -q VORNDAT.EX2; do sleep 0.1; done
sleep 2  # the viewer's threads loaded and drawn
ticks() { awk '{ print $14 + $15 }' "/proc/$desktop/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
echo "vorn desktop, idle with the launcher and the viewer: $((after - before)) ticks of 1/$hz s in $seconds s" \
     "= $(awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * t / hz / s }')% of a core"
