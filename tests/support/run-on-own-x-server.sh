#!/bin/sh
# usage: run-on-own-x-server.sh PROGRAM [ARGS...]
# Runs PROGRAM with DISPLAY set to an Xvfb of its own. Xvfb picks a free
# display and says which through -displayfd, so servers started at the same
# time never collide (picking a number first and starting later can). It
# never resets: a reset when the last client leaves refuses the next one.
set -u
dir=$(mktemp -d /tmp/vorn-xserver-XXXXXX) || exit 1
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -rf "$dir"' EXIT INT TERM
# Xvfb writes the number and a newline once it accepts clients.
until grep -q '^[0-9][0-9]*$' "$dir/display" 2>/dev/null; do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    sleep 0.05
done
DISPLAY=":$(cat "$dir/display")" "$@"
