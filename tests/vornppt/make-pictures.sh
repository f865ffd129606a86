#!/bin/sh
# Draws the decoder's test pictures and encodes them with cjpeg, with every
# sampling and option the tests need; djpeg's decoding of each goes beside
# it as the reference (.ppm, or .pgm for grey).
# usage: make-pictures.sh OUTPUT_FOLDER
set -eu
out=$1
mkdir -p "$out"
cd "$out"
magick=/usr/bin/convert
[ -x "$magick" ] || magick=convert

# A picture with smooth areas, texture, hard edges and text; the small
# ones are cut from it, so that they keep its mix of detail.
draw() {  # draw WIDTH HEIGHT FILE
    "$magick" -size "$1x$2" -seed 7 plasma:tomato-steelblue -blur 0x1 -font DejaVu-Sans \
        -fill '#f0e060' -stroke '#202020' -strokewidth 3 \
        -draw "circle $(($1 / 3)),$(($2 / 2)) $(($1 / 3)),$(($2 / 5))" \
        -fill '#2050c0' -draw "rectangle $(($1 / 2)),$(($2 / 8)) $(($1 * 7 / 8)),$(($2 * 3 / 8))" \
        -stroke none -fill white -pointsize $(($2 / 8 + 1)) -draw "text $(($1 / 10)),$(($2 * 7 / 8)) 'Vorn 42'" \
        "$3"
}

draw 640 480 src-base.ppm
draw 4000 3000 src-large.ppm
draw 800 600 src-wide.ppm
"$magick" src-base.ppm -crop 101x77+180+60 +repage src-odd.ppm
"$magick" src-base.ppm -crop 17x9+300+200 +repage src-tiny.ppm
"$magick" src-base.ppm -resize '1x1!' src-one.ppm
"$magick" src-base.ppm -crop 112x48+40+360 +repage src-restart7.ppm
"$magick" src-base.ppm -crop 320x240+200+120 +repage src-quarter.ppm

encode() {  # encode NAME SOURCE cjpeg-options...
    name=$1
    source=$2
    shift 2
    cjpeg "$@" -outfile "$name.jpg" "$source"
    if [ "${grey:-}" ]; then
        djpeg -pnm -outfile "$name.pgm" "$name.jpg"
    else
        djpeg -pnm -outfile "$name.ppm" "$name.jpg"
    fi
}

encode s444 src-base.ppm -quality 90 -sample 1x1
encode s422 src-base.ppm -quality 90 -sample 2x1
encode s420 src-base.ppm -quality 90 -sample 2x2
encode s440 src-base.ppm -quality 90 -sample 1x2
encode q50 src-base.ppm -quality 50
encode optimised src-base.ppm -quality 85 -optimize
encode restart-rows src-base.ppm -quality 85 -restart 1
encode restart-blocks src-base.ppm -quality 85 -sample 1x1 -restart 5B
encode restart-across-rows src-restart7.ppm -quality 85 -restart 4B
encode odd420 src-odd.ppm -quality 90
encode odd444 src-odd.ppm -quality 90 -sample 1x1
encode tiny src-tiny.ppm -quality 90
encode one src-one.ppm -quality 90
encode large src-large.ppm -quality 85
encode wide src-wide.ppm -quality 85
encode quarter src-quarter.ppm -quality 85 -sample 1x1
grey=1 encode grey src-base.ppm -quality 90 -grayscale
grey=1 encode grey-odd src-odd.ppm -quality 90 -grayscale

# The other codings, on smooth content; each beside djpeg's RGB decoding.
ffmpeg -loglevel error -y -f lavfi -i mandelbrot=size=320x240 -frames:v 1 src-smooth.ppm
"$magick" src-smooth.ppm -crop 101x77+219+163 +repage src-smooth-odd.ppm
printf '0: 0 63 0 0;\n1 2: 0 63 0 0;\n' > y-then-cbcr.scans
printf '0: 0 63 0 0;\n1: 0 63 0 0;\n2: 0 63 0 0;\n' > each-component.scans
coding() {  # coding NAME SOURCE cjpeg-options...
    name=$1
    source=$2
    shift 2
    cjpeg "$@" -outfile "$name.jpg" "$source" 2>/dev/null
    djpeg -rgb -pnm -outfile "$name.ppm" "$name.jpg"
}
coding smooth420 src-smooth.ppm -quality 90
coding smooth444 src-smooth.ppm -quality 90 -sample 1x1
coding smooth-grey src-smooth.ppm -quality 90 -grayscale
coding smooth-odd src-smooth-odd.ppm -quality 90 -sample 2x1
coding progressive420 src-smooth.ppm -quality 90 -progressive
coding progressive444 src-smooth.ppm -quality 90 -progressive -sample 1x1
coding progressive-grey src-smooth.ppm -quality 90 -progressive -grayscale
coding progressive-odd src-smooth-odd.ppm -quality 90 -progressive -sample 2x1
coding progressive-restart src-smooth.ppm -quality 90 -progressive -restart 3B
coding progressive-base src-base.ppm -quality 85 -progressive
coding extended src-smooth.ppm -quality 4
coding y-then-cbcr src-smooth.ppm -quality 90 -scans y-then-cbcr.scans
coding each-component src-smooth.ppm -quality 90 -scans each-component.scans
coding each-component-restart src-smooth.ppm -quality 90 -scans each-component.scans -restart 2B
coding grey-2x2 src-smooth.ppm -quality 90 -grayscale -sample 2x2
coding rgb src-smooth.ppm -quality 90 -rgb
coding rgb-progressive src-smooth.ppm -quality 90 -rgb -progressive
"$magick" src-smooth.ppm -quality 90 -interlace Plane magick-progressive.jpg
djpeg -rgb -pnm -outfile magick-progressive.ppm magick-progressive.jpg
# 9000 x 8000: more pixels than 2^26.
python3 -c '
import sys
out = sys.stdout.buffer
out.write(b"P5\n9000 8000\n255\n")
for y in range(8000):
    out.write(bytes(20 + x * 160 // 9000 + y * 70 // 8000 for x in range(9000)))
' > src-huge.pgm
cjpeg -quality 75 -grayscale -outfile huge.jpg src-huge.pgm
djpeg -pnm -outfile huge.pgm huge.jpg

# Files the decoder must refuse.
cjpeg -quality 85 -arithmetic -outfile arithmetic.jpg src-base.ppm
cjpeg -quality 85 -arithmetic -progressive -outfile arithmetic-progressive.jpg src-base.ppm
"$magick" src-smooth.ppm -colorspace CMYK -quality 90 ycck.jpg

rm -f src-*.ppm src-*.pgm *.scans
touch stamp
