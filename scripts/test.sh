#!/bin/sh
# Builds everything twice (plain, and with ASan + UBSan) and runs all tests.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
for config in "build" "build-asan -DVORN_SANITIZE=ON"; do
    set -- $config
    dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
echo "all tests passed (plain and sanitizer builds)"
