#!/bin/sh
# The main job: install what is missing, build, then open the desktop with
# the launcher and the thread viewer in it. Without a display the desktop
# runs headless and writes a picture of itself, beside the viewer's own
# offscreen pictures, and says where they are.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
# The programs and tools; scripts/test.sh builds the tests and benchmarks.
cmake --build build --target vorn_system

viewer=/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2
out=build/shots
# A session of its own, so that the desktop is the only one in it.
session=$(mktemp -d "${TMPDIR:-/tmp}/vorn-run-XXXXXX")
export VORN_SESSION="$session"

# Starts the desktop (with the launcher) and waits until it takes programs.
start_desktop() {
    build/bin/vorn desktop "$@" &
    desktop=$!
    tries=0
    until [ -S "$session/desktop.sock" ]; do
        if ! kill -0 "$desktop" 2>/dev/null || [ "$tries" -ge 300 ]; then
            echo "vorn desktop did not start; see its message above" >&2
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "opening the desktop with the launcher and $viewer (close the desktop's window to end)"
    start_desktop
    build/bin/vorn run "$viewer" &
    wait "$desktop" || status=$?
    rmdir "$session" 2>/dev/null || true
    exit "${status:-0}"
fi

mkdir -p "$out"
echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): the desktop runs headless"
start_desktop --shot "$out/desktop.png"
# The viewer shows its first thread on the desktop; the desktop is closed
# once the viewer has drawn it, and its picture is written then.
build/bin/vorn run "$viewer" &
tries=0
until grep -qs "VORNDAT.EX2" "$session"/proc-* || [ "$tries" -ge 300 ]; do
    tries=$((tries + 1))
    sleep 0.1
done
sleep 2
kill -TERM "$desktop"
wait "$desktop" || true
rmdir "$session" 2>/dev/null || true
echo "the whole desktop: $out/desktop.png"
echo "the viewer rendered offscreen into $out/:"
build/bin/vorndat-shots "$out"
