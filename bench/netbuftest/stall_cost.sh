#!/bin/sh
# How long a client waits for its reply while another program of the session
# has sent the server 20 registrations and reads none of the replies.
# usage: bench/netbuftest/stall_cost.sh [BUILD_DIR]   (default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d /tmp/vorn-stall-XXXXXX)
export VORN_SESSION="$work/session" VORN_ROOT="$build/root"
mkdir -m 700 "$VORN_SESSION"
server="" peer=""
finish() {
    [ -n "$peer" ] && kill "$peer" 2>/dev/null
    [ -n "$server" ] && kill "$server" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap finish EXIT

"$build/root/SERVERS/NESTO.EX5" > "$work/server.log" & server=$!
until grep -q listening "$work/server.log"; do sleep 0.05; done
"$build/tests/netbuftest/STALLPEER.EX2" 20 > "$work/peer.log" & peer=$!
until grep -q "sent 20" "$work/peer.log"; do sleep 0.05; done

start=$(date +%s%N)
"$build/root/APPS/NETBUFTEST.EX2" > "$work/client.log"
end=$(date +%s%N)
echo "client's last line: $(tail -1 "$work/client.log")"
echo "the client waited $(( (end - start) / 1000000 )) ms"
