#!/bin/bash
# Runs a command on an X server of its own. Xvfb picks a free display and
# says which through -displayfd once it accepts clients, so runs in parallel
# (other test runs on the same machine too) never race for a display number.
set -u
folder=$(mktemp -d)
xvfb=0
end() {
    [ "$xvfb" -gt 0 ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$folder"
}
trap end EXIT
trap "exit 143" TERM INT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>"$folder/log" &
xvfb=$!
# Up to a minute: a loaded machine starts it slowly.
for _ in $(seq 600); do
    [ -s "$folder/display" ] && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
        cat "$folder/log" >&2
        echo "with-own-x-server: Xvfb did not start" >&2
        exit 1
    fi
    sleep 0.1
done
number=$(head -n 1 "$folder/display")
if [ -z "$number" ]; then
    echo "with-own-x-server: Xvfb named no display within a minute" >&2
    exit 1
fi
DISPLAY=":$number" "$@"
