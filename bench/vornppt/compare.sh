#!/bin/sh
# jpegdec against libjpeg-turbo's djpeg, with its SIMD code and without it
# (JSIMD_FORCENONE=1), on each benchmark picture: one hyperfine run per
# picture, every command pinned to the same core; then the ratios (above 1:
# jpegdec is faster).
# usage: bench/vornppt/compare.sh [BUILD_FOLDER [CORE]]   (default: build 2)
set -eu
build=${1:-build}
core=${2:-2}
pictures=$build/bench/vornppt
[ -f "$pictures/uhd420.jpg" ] || { echo "build first: ninja -C $build vornppt_bench" >&2; exit 1; }
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
for kind in 420 444 grey prog; do
    picture=$pictures/uhd$kind.jpg
    hyperfine -N --warmup 3 --runs 30 --export-json "$results/$kind.json" \
        "taskset -c $core $build/bin/jpegdec --bench $picture" \
        "taskset -c $core djpeg -outfile /dev/null $picture" \
        "taskset -c $core env JSIMD_FORCENONE=1 djpeg -outfile /dev/null $picture"
done
python3 - "$results" <<'PYTHON'
import json, sys
print("picture        jpegdec ms  djpeg SIMD ms  no SIMD ms  vs SIMD  vs no SIMD")
for kind in ("420", "444", "grey", "prog"):
    runs = json.load(open(f"{sys.argv[1]}/{kind}.json"))["results"]
    ours, simd, plain = (1000 * r["mean"] for r in runs)
    print(f"uhd{kind:<8} {ours:12.1f} {simd:14.1f} {plain:11.1f} {simd / ours:8.2f} {plain / ours:11.2f}")
PYTHON
