#!/bin/bash
# Whether the stand-in's blocks, mappings and memory stay flat over many
# hand-overs: N times a datagram, then a client that pops it; the server's
# count of blocks in the session, of session mappings and its resident
# memory every 20,000 hand-overs.
# usage: bench/netbuftest/handover_flat.sh [BUILD_DIR [N]]   (default: build 100000)
set -eu
build=$(cd "${1:-build}" && pwd)
count=${2:-100000}
export VORN_SESSION
VORN_SESSION=$(mktemp -d /tmp/vorn-handover-XXXXXX)
export VORN_ROOT="$build/root"
log="$VORN_SESSION.log"
"$build/root/SERVERS/NESTO.EX5" > "$log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$VORN_SESSION" "$log"' EXIT
until port=$(sed -n 's/^NESTO.EX5 listening on udp 127.0.0.1://p' "$log") && [ -n "$port" ]; do sleep 0.05; done
report() {
    echo "after $1 hand-overs: $(ls "$VORN_SESSION" | grep -c '^shm-[0-9]*$') blocks," \
         "$(grep -c "$VORN_SESSION" "/proc/$server/maps") session mappings," \
         "resident $(awk '/VmRSS/ {print $2 " " $3}' "/proc/$server/status")"
}
report 0
for ((i = 1; i <= count; i++)); do
    printf 'datagram %d' "$i" > "/dev/udp/127.0.0.1/$port"
    "$build/root/APPS/NETBUFTEST.EX2" > /dev/null || echo "client $i failed"
    if (( i % 20000 == 0 || i == count )); then report "$i"; fi
done
