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

# Files the decoder must refuse.
cjpeg -quality 85 -progressive -outfile progressive.jpg src-base.ppm
cjpeg -quality 85 -arithmetic -outfile arithmetic.jpg src-base.ppm

rm -f src-*.ppm
touch stamp
