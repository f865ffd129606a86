#!/bin/sh
# Time and peak memory of the thread viewer and of `dt2 cat` on a bzip2 bomb:
# a thread file of under a kilobyte that unpacks to 1.1 GB. Both must refuse
# it as soon as the output passes the 64 MiB limit. The viewer's figures with
# its own threads are printed beside them for comparison.
# Usage: bench/vorndat/bzip2_bomb.sh [build dir]   (needs bzip2 and GNU time)
set -eu
build=$(cd "${1:-build}" && pwd)
viewer=APPS/VORNFRMS/VORNDAT.APP
[ -x "$build/root/$viewer/VORNDAT.EX2" ] || { echo "build the viewer first: ninja -C $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c 1100000000 /dev/zero | tr '\0' a | bzip2 -9 > "$work/bomb.DT2"
echo "bomb: $(wc -c < "$work/bomb.DT2") bytes, 1100000000 once unpacked"

# A copy of the disk whose 05.DT2 is the bomb.
cp -a "$build/root" "$work/root"
mkdir -m 700 "$work/session"

# Wall-clock seconds and peak resident KiB of one run.
measure() {  # label command...
    label=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || true
    read -r seconds kib <<END
$(tail -n 1 "$work/time")
END
    printf '%-26s %8s s %10s KiB\n' "$label" "$seconds" "$kib"
}
viewer() {
    measure "$1" env VORN_ROOT="$work/root" VORN_SESSION="$work/session" VORN_GUI=headless \
        VORN_GUI_RUN_MS=1 "$work/root/$viewer/VORNDAT.EX2"
}
viewer "viewer, own threads"
cp "$work/bomb.DT2" "$work/root/$viewer/05.DT2"
viewer "viewer, 05.DT2 the bomb"
measure "dt2 cat on the bomb" "$build/bin/dt2" cat "$work/bomb.DT2"
