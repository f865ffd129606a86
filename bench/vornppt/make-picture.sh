#!/bin/sh
# The benchmark's pictures: 3840 x 2160, drawn with texture, edges and text,
# encoded with cjpeg as uhd420.jpg (4:2:0, quality 85), uhd444.jpg (4:4:4,
# quality 95), uhdgrey.jpg (grey, quality 85) and uhdprog.jpg (progressive
# 4:2:0, quality 85).
# usage: make-picture.sh OUTPUT_FOLDER
set -eu
magick=/usr/bin/convert
[ -x "$magick" ] || magick=convert
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$magick" -size 3840x2160 -seed 9 plasma:tomato-steelblue -blur 0x0.7 \
    -fill '#f0e060' -stroke '#202020' -strokewidth 8 -draw 'circle 1200,1080 1200,400' \
    -fill '#2050c0' -draw 'rectangle 2000,300 3500,900' \
    -stroke none -fill white -font DejaVu-Sans -pointsize 260 -draw "text 2000,1800 'Vorn 3840'" \
    "$work/picture.ppm"
cjpeg -quality 85 -sample 2x2 -outfile "$out/uhd420.jpg" "$work/picture.ppm"
cjpeg -quality 95 -sample 1x1 -outfile "$out/uhd444.jpg" "$work/picture.ppm"
cjpeg -quality 85 -grayscale -outfile "$out/uhdgrey.jpg" "$work/picture.ppm"
cjpeg -quality 85 -progressive -outfile "$out/uhdprog.jpg" "$work/picture.ppm"
