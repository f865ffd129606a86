#!/bin/sh
# Makes the MPEG-1 benchmark set in OUT: every source at 352x288, 720p and
# 1080p. Synthetic sources of ffmpeg's lavfi (a zooming fractal, Conway's
# life, the test card, coloured noise) and camera-like ones: a real
# photograph (Debian's mate-backgrounds) panned by a shaking hand and
# zoomed into, with sensor noise that changes every picture.
# usage: bench/vornpeg/make_streams.sh OUT
set -eu
out=${1:?usage: make_streams.sh OUT}
mkdir -p "$out"
photo=/usr/share/backgrounds/mate/nature/Garden.jpg
[ -f "$photo" ] || { echo "$photo is missing: apt-get install mate-backgrounds" >&2; exit 1; }

# name input filters seconds: one stream per size, bit rates as broadcast
# and disc encoders use them (1150k at CIF); busy sources take more.
make() {
    name=$1 input=$2 filters=$3 seconds=$4
    for size in cif:352x288:1150k 720p:1280x720:6000k 1080p:1920x1080:12000k; do
        label=${size%%:*}
        rest=${size#*:}
        dims=${rest%%:*}
        rate=${rest#*:}
        w=${dims%x*}
        h=${dims#*x}
        file="$out/$name-$label.m1v"
        [ -s "$file" ] && continue
        source=$(printf '%s' "$input" | sed "s/WIDTH/$w/g; s/HEIGHT/$h/g")
        # shellcheck disable=SC2086
        ffmpeg -v error -y $source -t "$seconds" -vf "${filters}scale=$w:$h,format=yuv420p" \
            -c:v mpeg1video -b:v "$rate" -bf 2 -g 15 "$file"
    done
}

make mandelbrot "-f lavfi -i mandelbrot=size=WIDTHxHEIGHT:rate=25" "" 6
make life "-f lavfi -i life=size=WIDTHxHEIGHT:rate=25:mold=10:ratio=0.2:seed=7:life_color=#00ff00:mold_color=#aa5500" "" 6
make testsrc "-f lavfi -i testsrc2=size=WIDTHxHEIGHT:rate=25" "" 6
make noise "-f lavfi -i color=c=gray:size=WIDTHxHEIGHT:rate=25" "noise=alls=40:allf=t+u," 4
# A hand-held pan over the photograph: a slow sweep, a tremor, noise.
make pan "-loop 1 -framerate 25 -i $photo" \
    "scale=2560:1600,crop=1920:1080:x='320+300*sin(t*0.7)+6*sin(t*13)':y='260+50*t+5*cos(t*11)',noise=alls=6:allf=t," 6
# A slow zoom into it, every pixel moving by a fraction each picture.
make zoom "-loop 1 -framerate 25 -i $photo" \
    "scale=2560:1600,zoompan=z='1+0.004*on':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=1920x1080:fps=25,noise=alls=4:allf=t," 6
ls "$out"
