#!/bin/sh
# The main job: build, then open the thread viewer with its bundled threads.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build
echo "programs in build/root:"
find build/root -type f -perm -u+x | sort | sed 's|^build/root||'
echo "running /APPS/TAPEINTERP.EX2:"
build/root/APPS/TAPEINTERP.EX2
echo
