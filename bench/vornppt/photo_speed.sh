#!/bin/sh
# jpegdec at every SIMD level against libjpeg-turbo's djpeg at the same
# level (its own choice, JSIMD_FORCESSE2=1, JSIMD_FORCENONE=1) on every
# real photograph of the set (make_photos.sh): all six commands of a picture
# pinned to one core in the same hyperfine run. Prints, and writes to TABLE,
# each command's CPU time (user + system, the mean of the runs: on a shared
# machine the wall time also counts the waits for the core), the ratios
# (djpeg's time over ours: above 1, we are faster), their geometric means
# and the peak memory.
# usage: bench/vornppt/photo_speed.sh [BUILD [TABLE]]   (CORE=n picks the
# core, RUNS=n and WARMUP=n the runs, PHOTOS=folder keeps the set, ONLY=pattern picks)
set -eu
build=${1:-build}
table=${2:-$build/bench/vornppt/photo_speed.txt}
core=${CORE:-2}
runs=${RUNS:-10}
dec="$build/bin/jpegdec"
[ -x "$dec" ] || { echo "build jpegdec first: ninja -C $build jpegdec" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
photos=${PHOTOS:-$work/photos}
"$(dirname "$0")/make_photos.sh" "$photos"
mkdir -p "$(dirname "$table")"

# Peak resident memory in KiB of one decode.
peak_kib() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }

for picture in "$photos"/*${ONLY:-}*.jpg; do
    name=$(basename "$picture" .jpg)
    pin="taskset -c $core"
    hyperfine -N -w "${WARMUP:-2}" -r "$runs" --style none --export-json "$work/$name.json" \
        "$pin env VORN_SIMD=avx2 $dec --bench $picture" \
        "$pin env VORN_SIMD=sse2 $dec --bench $picture" \
        "$pin env VORN_SIMD=none $dec --bench $picture" \
        "$pin djpeg -outfile /dev/null $picture" \
        "$pin env JSIMD_FORCESSE2=1 djpeg -outfile /dev/null $picture" \
        "$pin env JSIMD_FORCENONE=1 djpeg -outfile /dev/null $picture" >/dev/null
    printf '%s %s %s\n' "$name" "$(peak_kib "$dec" --bench "$picture")" \
        "$(peak_kib djpeg -outfile /dev/null "$picture")" >>"$work/peaks"
done

python3 - "$work" "$table" "$photos/kinds.txt" <<'PYTHON'
import json, math, sys
work, table, kinds_file = sys.argv[1:4]
kinds = {}
for line in open(kinds_file):
    name, size, _, sampling, coding = line.split()
    kinds[name] = f"{size} {sampling.split(',')[0]} {coding[:4]}"
peaks = {n: (o, d) for n, o, d in (line.split() for line in open(f"{work}/peaks"))}
head = ("picture", "kind", "avx2 ms", "sse2 ms", "none ms", "djpeg ms", "d-sse2 ms", "d-none ms",
        "vs djpeg", "sse2 vs", "none vs", "KiB ours", "KiB djpeg")
rows, logs = [], [[], [], []]
for name in sorted(peaks):
    t = [1000 * (r["user"] + r["system"]) for r in json.load(open(f"{work}/{name}.json"))["results"]]
    ratios = [t[3] / t[0], t[4] / t[1], t[5] / t[2]]
    for log, r in zip(logs, ratios):
        log.append(math.log(r))
    rows.append((name, kinds.get(name, "?"), *(f"{v:.1f}" for v in t), *(f"{r:.2f}" for r in ratios), *peaks[name]))
mean = [f"{math.exp(sum(l) / len(l)):.2f}" for l in logs]
rows.append(("geometric mean", "", "", "", "", "", "", "", *mean, "", ""))
widths = [max(len(str(r[i])) for r in [head] + rows) for i in range(len(head))]
text = "\n".join("  ".join(str(c).rjust(w) for c, w in zip(r, widths)) for r in [head] + rows) + "\n"
open(table, "w").write(text)
print(text, end="")
print(f"(table written to {table}; times are each command's CPU time (user + system); vs djpeg: djpeg's over ours at avx2; sse2 vs: "
      "JSIMD_FORCESSE2=1 djpeg over ours at sse2; none vs: JSIMD_FORCENONE=1 djpeg over ours at none)")
PYTHON
