#!/bin/sh
# jpegdec against libjpeg-turbo's djpeg, with and without its SIMD code, on
# the benchmark picture, in one hyperfine run.
# usage: bench/vornppt/compare.sh [BUILD_FOLDER]   (default: build)
set -eu
build=${1:-build}
picture=$build/bench/vornppt/uhd420.jpg
[ -f "$picture" ] || { echo "build first: ninja -C $build vornppt_bench" >&2; exit 1; }
hyperfine -N --warmup 3 --runs 30 \
    "$build/bin/jpegdec --bench $picture" \
    "env JSIMD_FORCENONE=1 djpeg -outfile /dev/null $picture" \
    "djpeg -outfile /dev/null $picture"
