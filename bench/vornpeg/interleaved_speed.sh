#!/bin/sh
# Decode speed of mpeg1dec at every SIMD level against mpeg2dec (its SIMD
# code, and plain C: -c), with the commands of a stream taken in turn round
# by round rather than each run after run: on a shared machine the load
# changes within seconds, and a command timed later than its peer would
# carry the difference. Each time is a command's CPU time (perf stat's
# task-clock), pinned to one core; the table gives each command's median
# over the rounds and the ratios (a peer's time over ours: above 1, we are
# faster). BEFORE=path/to/another/mpeg1dec adds its avx2 time and the
# ratio of ours to it (below 1, ours is faster), for a change's effect.
# usage: bench/vornpeg/interleaved_speed.sh [BUILD [TABLE]]   (needs perf,
# mpeg2dec, ffmpeg and mate-backgrounds for the streams; CORE=n, ROUNDS=n,
# STREAMS=folder keeps the set between runs, ONLY=pattern picks streams)
set -eu
build=${1:-build}
table=${2:-$build/bench/vornpeg/interleaved_speed.txt}
core=${CORE:-2}
rounds=${ROUNDS:-7}
dec="$build/bin/mpeg1dec"
[ -x "$dec" ] || { echo "build mpeg1dec first: ninja -C $build mpeg1dec" >&2; exit 1; }
before=${BEFORE:-}
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
streams=${STREAMS:-$work/streams}
"$here/make_streams.sh" "$streams" >/dev/null
mkdir -p "$(dirname "$table")"

# CPU milliseconds of one command.
cpu_ms() { perf stat -x, -e task-clock taskset -c "$core" "$@" 2>&1 >/dev/null | grep task-clock | cut -d, -f1; }

# Command k (0 ... 5, 6 with BEFORE) of the stream in $1.
run() {
    case $2 in
        0) cpu_ms env VORN_SIMD=avx2 "$dec" --bench "$1" ;;
        1) cpu_ms env VORN_SIMD=sse2 "$dec" --bench "$1" ;;
        2) cpu_ms env VORN_SIMD=none "$dec" --bench "$1" ;;
        3) cpu_ms mpeg2dec -o null "$1" ;;
        4) cpu_ms mpeg2dec -c -o null "$1" ;;
        5) cpu_ms env VORN_SIMD=avx2 "$before" --bench "$1" ;;
    esac
}

commands=4
[ -n "$before" ] && commands=5
for stream in "$streams"/*"${ONLY:-}"*.m1v; do
    name=$(basename "$stream" .m1v)
    round=0
    while [ "$round" -lt "$rounds" ]; do
        # Each round starts one command further on, so that none is always first.
        k=0
        while [ "$k" -le "$commands" ]; do
            c=$(((k + round) % (commands + 1)))
            printf '%s %s %s\n' "$name" "$c" "$(run "$stream" "$c")" >>"$work/times"
            k=$((k + 1))
        done
        round=$((round + 1))
    done
done

python3 - "$work/times" "$table" "$before" <<'PYTHON'
import statistics, sys
times, table, before = sys.argv[1], sys.argv[2], sys.argv[3]
runs = {}
for line in open(times):
    name, k, ms = line.split()
    runs.setdefault(name, {}).setdefault(int(k), []).append(float(ms))
head = ["stream", "avx2 ms", "sse2 ms", "none ms", "m2d ms", "m2d -c ms", "avx2/m2d", "sse2/m2d", "none/m2d-c"]
if before:
    head += ["before ms", "avx2/before"]
rows = []
for name in sorted(runs, key=lambda n: (n.rsplit("-", 1)[0], ["cif", "720p", "1080p"].index(n.rsplit("-", 1)[1]))):
    m = {k: statistics.median(v) for k, v in runs[name].items()}
    row = [name] + [f"{m[k]:.1f}" for k in range(5)] + [f"{m[3] / m[0]:.2f}", f"{m[3] / m[1]:.2f}", f"{m[4] / m[2]:.2f}"]
    if before:
        row += [f"{m[5]:.1f}", f"{m[0] / m[5]:.3f}"]
    rows.append(row)
widths = [max(len(r[i]) for r in [head] + rows) for i in range(len(head))]
text = "\n".join("  ".join(c.rjust(w) for c, w in zip(r, widths)) for r in [head] + rows) + "\n"
open(table, "w").write(text)
print(text, end="")
print(f"(table written to {table}; medians of CPU time over the rounds; m2d = mpeg2dec, -c its plain C)")
PYTHON
