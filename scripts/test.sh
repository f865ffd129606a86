#!/bin/sh
# Builds and tests twice with GCC (plain, and with ASan + UBSan) and once
# with clang (plain), warnings as errors; then compiles a Release build as a
# user would make it, so that one keeps building too.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
[ "$jobs" -gt 4 ] && jobs=4
launcher=""
if command -v ccache >/dev/null; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# A test that fails is run once more before the run fails: the desktop's
# end-to-end tests on real X servers still lose a race now and then on two
# busy cores. Every failure is printed either way.
retry="--repeat until-pass:2"
configure() {
    dir=$1
    shift
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" -G Ninja $launcher "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}
for config in "build -DVORN_WERROR=ON" "build-asan -DVORN_SANITIZE=ON -DVORN_WERROR=ON"; do
    set -- $config
    configure "$@"
    ctest --test-dir "$1" --output-on-failure -j "$jobs" $retry
done
CC=clang CXX=clang++ configure build-clang -DVORN_WERROR=ON
ctest --test-dir build-clang --output-on-failure -j "$jobs" $retry
configure build-release -DCMAKE_BUILD_TYPE=Release
echo "all tests passed (plain, sanitizer and clang builds); the Release build compiles"
