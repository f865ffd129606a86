#!/bin/sh
# The benchmark's picture: 3840 x 2160, drawn with texture, edges and text,
# encoded 4:2:0 at quality 85 with cjpeg.
# usage: make-picture.sh OUT.jpg
set -eu
magick=/usr/bin/convert
[ -x "$magick" ] || magick=convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$magick" -size 3840x2160 -seed 9 plasma:tomato-steelblue -blur 0x0.7 \
    -fill '#f0e060' -stroke '#202020' -strokewidth 8 -draw 'circle 1200,1080 1200,400' \
    -fill '#2050c0' -draw 'rectangle 2000,300 3500,900' \
    -stroke none -fill white -font DejaVu-Sans -pointsize 260 -draw "text 2000,1800 'Vorn 3840'" \
    "$work/picture.ppm"
cjpeg -quality 85 -sample 2x2 -outfile "$1" "$work/picture.ppm"
