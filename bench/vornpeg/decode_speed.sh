#!/bin/sh
# Decode speed of mpeg1dec against ffmpeg's mpeg1video decoder (one thread)
# and libmpeg2's mpeg2dec on the same 20-second CIF stream, in one run.
# Usage: bench/vornpeg/decode_speed.sh [build dir]   (needs hyperfine, ffmpeg, mpeg2dec)
set -eu
build=${1:-build}
dec="$build/bin/mpeg1dec"
[ -x "$dec" ] || { echo "build mpeg1dec first: ninja -C $build mpeg1dec" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stream="$work/cif20.m1v"
# A zooming fractal: detail everywhere and motion in every picture.
ffmpeg -v error -f lavfi -i "mandelbrot=size=352x288:rate=25" -t 20 \
    -c:v mpeg1video -b:v 1150k -bf 2 -g 15 "$stream"
"$dec" --bench "$stream"
hyperfine -N -w 5 -r 40 --export-markdown "$work/result.md" \
    "$dec --bench $stream" \
    "ffmpeg -v error -threads 1 -i $stream -f null -" \
    "mpeg2dec -o null $stream"
cat "$work/result.md"
