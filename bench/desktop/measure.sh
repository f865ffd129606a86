#!/bin/sh
# The desktop as a user's machine sees it: vorn desktop on an X server of its
# own, measured from outside. CPU time comes from /proc, pictures are read
# back from the X server and keys pressed by desktop_probe; the pointer moves
# by xdotool. Prints each figure beside its goal.
# usage: bench/desktop/measure.sh [BUILD_DIR]   (default: build)
set -eu
build=$(cd "${1:-build}" && pwd)
vorn="$build/bin/vorn"
probe="$build/bench/desktop/desktop_probe"
composite="$build/bench/desktop/desktop_composite_bench"
[ -x "$probe" ] || { echo "$probe is missing: build the benchmarks (cmake --build $build)" >&2; exit 1; }
work=$(mktemp -d /tmp/vorn-measure-XXXXXX)
export VORN_SESSION="$work/session" VORN_GUI=
mkdir -m 700 "$VORN_SESSION"
hz=$(getconf CLK_TCK)
xvfb="" desktop="" stress="" reader=""
finish() {
    set +e
    for helper in $stress $reader; do kill "$helper" 2>/dev/null; done
    # Closing the desktop ends every program in it.
    if [ -n "$desktop" ]; then kill "$desktop" 2>/dev/null; wait "$desktop" 2>/dev/null; fi
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
    rm -rf "$work"
}
trap finish EXIT
trap 'exit 1' HUP INT PIPE TERM

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# share TICKS SECONDS: the part of one core, in per cent
share() { awk -v t="$1" -v hz="$hz" -v s="$2" 'BEGIN { printf "%.2f", 100 * t / hz / s }'; }
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
program_pid() { "$vorn" ps | awk -v name="$1" '$2 == name { print $1; exit }'; }
wait_program() {
    tries=0
    until [ -n "$(program_pid "$1")" ]; do
        tries=$((tries + 1))
        [ $tries -le 300 ] || { echo "$1 did not start in 30 s" >&2; exit 1; }
        sleep 0.1
    done
}
# Until a whole second passes with the host window's pixels unchanged.
wait_still() {
    tries=0
    until "$probe" changes "$host" 1 | grep -q ' changes 0$'; do
        tries=$((tries + 1))
        [ $tries -le 30 ] || { echo "the desktop did not come to rest in 30 s" >&2; exit 1; }
    done
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
until grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; do
    kill -0 "$xvfb" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
    sleep 0.05
done
export DISPLAY=":$(cat "$work/display")"

echo "source at $(git -C "$build/.." rev-parse --short HEAD 2>/dev/null || echo "?"); $(nproc) cores"
"$vorn" desktop >"$work/desktop.log" 2>&1 &
desktop=$!
host=$("$probe" window "$desktop")
wait_program LAUNCHER.EX2
"$vorn" run /APPS/VORNFRMS/VORNDAT.APP/VORNDAT.EX2 >"$work/viewer.log" 2>&1 &
wait_program VORNDAT.EX2
wait_still

# 1. Idle with still windows: the launcher and the viewer.
before=$(ticks "$desktop")
sleep 10
spent=$(($(ticks "$desktop") - before))
echo "idle, launcher and viewer: $spent ticks of 1/$hz s in 10 s = $(share "$spent" 10)% of a core (goal <= 1%)"

# 2. The pointer moved over still windows, 200 steps 20 ms apart: what the
# desktop spends, and whether the host window's pixels change at all.
move_along() {  # NAME X0 Y0 X1 Y1
    steps="" i=0
    while [ $i -lt 200 ]; do
        steps="$steps mousemove --window $host $(($2 + ($4 - $2) * i / 199)) $(($3 + ($5 - $3) * i / 199)) sleep 0.02"
        i=$((i + 1))
    done
    "$probe" changes "$host" 6 >"$work/changes" &
    reader=$!
    started=$(now)
    before=$(ticks "$desktop")
    # shellcheck disable=SC2086
    xdotool $steps
    spent=$(($(ticks "$desktop") - before))
    took=$(since "$started")
    wait "$reader"
    reader=""
    echo "pointer over $1: 200 moves in $took s, desktop $spent ticks = $(share "$spent" "$took")% of a core;" \
         "host window pixels $(cat "$work/changes") (goal: no composite, changes 0)"
}
move_along "the background" 600 480 1000 740
move_along "the viewer" 60 120 540 400
move_along "the launcher" 900 30 1015 98

# 3. A key press to its repainted pixels: Page Down and Page Up in turn in
# the viewer (focused by a click on its title bar), read from its client area.
xdotool mousemove --window "$host" 300 26 click 1
xdotool windowfocus --sync "$host"
wait_still
echo "press to pixels, idle: $("$probe" latency "$host" 52 120 488 290 40 Next Prior) (goal: median <= 16 ms)"
stress-ng --cpu "$(nproc)" --quiet >/dev/null 2>&1 &
stress=$!
sleep 2
echo "press to pixels, stress-ng --cpu $(nproc): $("$probe" latency "$host" 52 120 488 290 40 Next Prior)"
kill "$stress"
wait "$stress" 2>/dev/null || true
stress=""

# 4. A video of numbered pictures (its number in its top rows, see
# desktop_probe): which pictures reach the host window, and when. 320x240 at
# 25 pictures a second, centred on the screen.
bit='mod(floor(N/pow(2,floor(X*10/W))),2)'
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25" -t 10 \
    -vf "geq=lum='if(lt(Y/H,32/240),255*$bit,if(lt(Y/H,64/240),255-255*$bit,lum(X,Y)))':cb='if(lt(Y/H,64/240),128,cb(X,Y))':cr='if(lt(Y/H,64/240),128,cr(X,Y))',format=yuv420p" \
    -c:v mpeg1video -q:v 2 -bf 0 -g 12 -an -f mpeg "$work/numbered.mpg"
play_numbered() {  # WHILE
    "$probe" frames "$host" $(((1024 - 320) / 2)) $(((768 - 240) / 2)) 40 250 >"$work/frames" &
    reader=$!
    before=$(ticks "$desktop")
    started=$(now)
    "$vorn" play "$work/numbered.mpg" >"$work/play.log" 2>&1 || echo "vorn play failed: $(cat "$work/play.log")"
    spent=$(($(ticks "$desktop") - before))
    took=$(since "$started")
    wait "$reader" || true
    reader=""
    echo "video of 250 numbered pictures $1 (goal: all, each within 16 ms of its time);" \
         "desktop $(share "$spent" "$took")% of a core over the $took s of the player:"
    sed 's/^/    /' "$work/frames"
}
play_numbered "over still windows"

# 5. tremobg animating: the desktop's CPU and how many pictures a second
# reach the host window; then the video again over it.
"$vorn" run /APPS/VORNFRMS/TREMOBG.EX2 >"$work/tremobg.log" 2>&1 &
wait_program TREMOBG.EX2
sleep 2
before=$(ticks "$desktop")
tremobg=$(program_pid TREMOBG.EX2)
tremobg_before=$(ticks "$tremobg")
shown=$("$probe" changes "$host" 10)
spent=$(($(ticks "$desktop") - before))
tremobg_spent=$(($(ticks "$tremobg") - tremobg_before))
echo "tremobg animating: desktop $spent ticks in 10 s = $(share "$spent" 10)% of a core, tremobg" \
     "$(share "$tremobg_spent" 10)%; host window pixels $shown in 10 s"
# A key press while tremobg animates: its window dragged by its title bar
# off the viewer's page, the viewer focused again by its title bar.
xdotool mousemove --window "$host" 200 139 mousedown 1 mousemove --window "$host" 500 300 \
    mousemove --window "$host" 812 491 mouseup 1
xdotool mousemove --window "$host" 300 26 click 1
echo "press to pixels while tremobg animates: $("$probe" latency "$host" 52 120 488 290 40 Next Prior)"
play_numbered "while tremobg animates"

# 6. One full frame composed, with the copy to a host window, on one core.
# The last core this script may run on.
core=$(taskset -pc $$ | sed 's/.*[:,-] *//')
if [ -x "$composite" ]; then
    echo "full-frame composite, taskset -c $core (goal <= 2 ms with the copy):"
    taskset -c "$core" "$composite" --benchmark_filter='FullFrame' 2>/dev/null | grep '^BM_' | sed 's/^/    /'
else
    echo "no $composite in this build: no full-frame figure"
fi
