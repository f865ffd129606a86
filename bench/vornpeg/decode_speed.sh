#!/bin/sh
# Decode speed of mpeg1dec against libmpeg2's mpeg2dec and ffmpeg's
# mpeg1video decoder (one thread) at CIF, 720p and 1080p: all three pinned
# to one core and timed in the same hyperfine run, size by size. Prints, for
# each size, our median time over each peer's (below 1 is faster), and peak
# memory.
# Usage: bench/vornpeg/decode_speed.sh [build dir]   (needs hyperfine, ffmpeg,
# mpeg2dec; CORE=n picks the core, RUNS=n the runs per command)
set -eu
build=${1:-build}
core=${CORE:-2}
runs=${RUNS:-20}
dec="$build/bin/mpeg1dec"
[ -x "$dec" ] || { echo "build mpeg1dec first: ninja -C $build mpeg1dec" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A zooming fractal: detail everywhere and motion in every picture.
make_stream() {  # name size seconds bitrate
    ffmpeg -v error -f lavfi -i "mandelbrot=size=$2:rate=25" -t "$3" \
        -c:v mpeg1video -b:v "$4" -bf 2 -g 15 "$work/$1.m1v"
}
make_stream cif 352x288 20 1150k
make_stream 720p 1280x720 8 6000k
make_stream 1080p 1920x1080 5 12000k

# Peak resident memory in KiB of one decode.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

printf '%-6s %18s %18s %14s %14s\n' size "ours/mpeg2dec" "ours/ffmpeg" "peak ours KiB" "mpeg2dec KiB"
for size in cif 720p 1080p; do
    stream="$work/$size.m1v"
    ours="taskset -c $core $dec --bench $stream"
    libmpeg2="taskset -c $core mpeg2dec -o null $stream"
    ffmpeg1="taskset -c $core ffmpeg -v error -threads 1 -i $stream -f null -"
    hyperfine -N -w 3 -r "$runs" --style none --export-csv "$work/$size.csv" "$ours" "$libmpeg2" "$ffmpeg1" >/dev/null
    # Rows 2 ... 4 are the three commands in order; column 4 is the median,
    # which the other loads of a shared machine move least.
    ratios=$(awk -F, 'NR == 2 {o = $4} NR == 3 {m = $4} NR == 4 {f = $4}
        END {printf "%18.3f %18.3f", o / m, o / f}' "$work/$size.csv")
    printf '%-6s %s %14s %14s\n' "$size" "$ratios" "$(peak_kib "$dec" --bench "$stream")" \
        "$(peak_kib mpeg2dec -o null "$stream")"
done
