#!/bin/sh
# dt2 decode of a board's plain Shift_JIS dat file against iconv from CP932 to
# UTF-8, as whole processes writing to /dev/null, both pinned to one core in
# the same hyperfine run; then the decoder in-process against iconv to
# UTF-32 on the same 50 MB.
# Usage: bench/vorndat/decode_speed.sh [build dir]   (needs hyperfine; CORE=n
# picks the core, RUNS=n the runs per command, POSTS=n the sample's size)
set -eu
build=${1:-build}
core=${CORE:-2}
runs=${RUNS:-10}
posts=${POSTS:-200000}
for tool in "$build/bin/dt2" "$build/bench/vorndat/vorndat_sample_thread" "$build/bench/vorndat/vorndat_decode_bench"; do
    [ -x "$tool" ] || { echo "build $tool first: ninja -C $build dt2 vorndat_sample_thread vorndat_decode_bench" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sample="$work/board.dat"
"$build/bench/vorndat/vorndat_sample_thread" "$posts" > "$sample"
echo "sample: $posts posts, $(wc -c < "$sample") bytes"
# Same output on valid text, but for the references the viewer decodes.
iconv -f CP932 -t UTF-8 "$sample" | sed 's/&gt;/>/g; s/&lt;/</g; s/&nbsp;/ /g; s/&amp;/\&/g' > "$work/iconv.txt"
"$build/bin/dt2" decode "$sample" > "$work/dt2.txt"
cmp "$work/iconv.txt" "$work/dt2.txt" || { echo "dt2 decode and iconv differ" >&2; exit 1; }
hyperfine -N -w 2 -r "$runs" --output=null \
    "taskset -c $core iconv -f CP932 -t UTF-8 $sample" \
    "taskset -c $core $build/bin/dt2 decode $sample"
taskset -c "$core" "$build/bench/vorndat/vorndat_decode_bench" --benchmark_filter='/3$' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
