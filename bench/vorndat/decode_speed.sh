#!/bin/sh
# dt2 decode of two board dat files against iconv from CP932 to UTF-8, as
# whole processes writing to /dev/null, both pinned to one core in the same
# hyperfine run: Japanese prose, and dat lines as boards write them today
# (mark-up and ASCII with a quarter Japanese in the bodies). Then the
# decoder in-process against iconv to UTF-32 on the prose.
# Usage: bench/vorndat/decode_speed.sh [build dir]   (needs hyperfine; CORE=n
# picks the core, RUNS=n the runs per command, POSTS=n the samples' size)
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
"$build/bench/vorndat/vorndat_sample_thread" "$posts" > "$work/prose.dat"
"$build/bench/vorndat/vorndat_sample_thread" --dat-lines "$posts" > "$work/lines.dat"
for kind in prose lines; do
    sample="$work/$kind.dat"
    echo "sample $kind: $posts posts, $(wc -c < "$sample") bytes"
    # Same output on valid text, but for the references the viewer decodes.
    iconv -f CP932 -t UTF-8 "$sample" | sed 's/&gt;/>/g; s/&lt;/</g; s/&nbsp;/ /g; s/&amp;/\&/g' > "$work/iconv.txt"
    "$build/bin/dt2" decode "$sample" > "$work/dt2.txt"
    cmp "$work/iconv.txt" "$work/dt2.txt" || { echo "dt2 decode and iconv differ on $kind" >&2; exit 1; }
    hyperfine -N -w 2 -r "$runs" --output=null \
        "taskset -c $core iconv -f CP932 -t UTF-8 $sample" \
        "taskset -c $core $build/bin/dt2 decode $sample"
done
taskset -c "$core" "$build/bench/vorndat/vorndat_decode_bench" --benchmark_filter='/3$' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
