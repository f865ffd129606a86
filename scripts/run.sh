#!/bin/sh
# The main job: install what is missing, build, then open the thread viewer
# with its ten bundled threads in a real window. Without a display the viewer
# is rendered offscreen instead, into PNG pictures whose paths are printed.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
# The programs and tools; scripts/test.sh builds the tests and benchmarks.
cmake --build build --target vorn_system

viewer=/APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "opening $viewer (close its window to end)"
    if [ -x build/bin/vorn ]; then
        exec build/bin/vorn run "$viewer"
    fi
    exec "build/root$viewer"
fi

out=build/shots
mkdir -p "$out"
echo "no display (DISPLAY and WAYLAND_DISPLAY are unset): rendering the viewer offscreen into $out/"
build/bin/vorndat-shots "$out"
