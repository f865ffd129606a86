#!/bin/sh
# Decode speed of mpeg1dec at every SIMD level against libmpeg2's mpeg2dec
# (with its SIMD code, and plain C: -c) and ffmpeg's decoder on one thread,
# on every stream of the benchmark set (make_streams.sh): all commands of a
# stream pinned to one core and timed in the same hyperfine run. Prints, and
# writes to TABLE, each command's CPU time (user + system, the mean of the
# runs: on a shared machine the wall time also counts the waits for the
# core), the ratios (a peer's time over ours: above 1, we are faster) and
# the peak memory.
# usage: bench/vornpeg/decode_speed.sh [BUILD [TABLE]]   (needs hyperfine,
# ffmpeg, mpeg2dec, mate-backgrounds; CORE=n picks the core, RUNS=n and WARMUP=n the runs,
# STREAMS=folder keeps the set between runs, ONLY=pattern picks streams)
set -eu
build=${1:-build}
table=${2:-$build/bench/vornpeg/decode_speed.txt}
core=${CORE:-2}
runs=${RUNS:-10}
dec="$build/bin/mpeg1dec"
[ -x "$dec" ] || { echo "build mpeg1dec first: ninja -C $build mpeg1dec" >&2; exit 1; }
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
streams=${STREAMS:-$work/streams}
"$here/make_streams.sh" "$streams" >/dev/null
mkdir -p "$(dirname "$table")"

# Peak resident memory in KiB of one decode.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

for stream in "$streams"/*${ONLY:-}*.m1v; do
    name=$(basename "$stream" .m1v)
    pin="taskset -c $core"
    hyperfine -N -w "${WARMUP:-2}" -r "$runs" --style none --export-json "$work/$name.json" \
        "$pin env VORN_SIMD=avx2 $dec --bench $stream" \
        "$pin env VORN_SIMD=sse2 $dec --bench $stream" \
        "$pin env VORN_SIMD=none $dec --bench $stream" \
        "$pin mpeg2dec -o null $stream" \
        "$pin mpeg2dec -c -o null $stream" \
        "$pin ffmpeg -v error -threads 1 -i $stream -f null -" >/dev/null
    printf '%s %s %s\n' "$name" "$(peak_kib "$dec" --bench "$stream")" \
        "$(peak_kib mpeg2dec -o null "$stream")" >>"$work/peaks"
done

python3 - "$work" "$table" <<'PYTHON'
import json, sys
work, table = sys.argv[1], sys.argv[2]
peaks = {n: (o, m) for n, o, m in (line.split() for line in open(f"{work}/peaks"))}
head = ("stream", "avx2 ms", "sse2 ms", "none ms", "m2d ms", "m2d -c ms", "ffmpeg ms",
        "avx2/m2d", "sse2/m2d", "none/m2d-c", "avx2/ffmpeg", "KiB ours", "KiB m2d")
rows = []
for name in sorted(peaks, key=lambda n: (n.rsplit("-", 1)[0], ["cif", "720p", "1080p"].index(n.rsplit("-", 1)[1]))):
    avx2, sse2, none, m2d, m2d_c, ff = (1000 * (r["user"] + r["system"]) for r in json.load(open(f"{work}/{name}.json"))["results"])
    rows.append((name, f"{avx2:.1f}", f"{sse2:.1f}", f"{none:.1f}", f"{m2d:.1f}", f"{m2d_c:.1f}", f"{ff:.1f}",
                 f"{m2d / avx2:.2f}", f"{m2d / sse2:.2f}", f"{m2d_c / none:.2f}", f"{ff / avx2:.2f}", *peaks[name]))
widths = [max(len(str(r[i])) for r in [head] + rows) for i in range(len(head))]
lines = ["  ".join(str(c).rjust(w) for c, w in zip(r, widths)) for r in [head] + rows]
text = "\n".join(lines) + "\n"
open(table, "w").write(text)
print(text, end="")
print(f"(table written to {table}; m2d = mpeg2dec, -c its plain C; times are each command's CPU time (user + system); ratios are the peer's time over ours)")
PYTHON
