#!/bin/sh
# Draws the sample deck and encodes it: JPEG slides with cjpeg, the video
# slide with ffmpeg's test source. The results are committed beside this
# script; run it again after changing a slide.
set -eu
cd "$(dirname "$0")"
magick=/usr/bin/convert
[ -x "$magick" ] || magick=convert
font=DejaVu-Sans
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

jpeg() {  # jpeg NAME cjpeg-options...: encodes $work/NAME.ppm
    name=$1
    shift
    cjpeg "$@" -outfile "$name.jpg" "$work/$name.ppm"
}

"$magick" -size 640x480 gradient:'#102040'-'#3060a0' \
    -font "$font-Bold" -fill white -pointsize 72 -gravity center -annotate +0-90 'VORNPPT' \
    -font "$font" -pointsize 28 -annotate +0+0 'a slide show of our own' \
    -fill '#f0d060' -pointsize 20 -annotate +0+120 'Enter: next    Backspace: back    Esc: end' \
    "$work/title.ppm"
jpeg title -quality 85

"$magick" -size 800x600 xc:'#f4f0e8' \
    -fill '#d04030' -stroke '#301010' -strokewidth 4 -draw 'circle 200,220 200,80' \
    -fill '#3070c0' -draw 'rectangle 380,100 740,300' \
    -fill '#40a050' -draw 'polygon 120,560 300,380 480,560' \
    -stroke none -fill '#202020' -font "$font" -pointsize 26 \
    -draw "text 500,420 'This slide is 800 x 600:'" -draw "text 500,460 'a 640 x 480 screen'" \
    -draw "text 500,500 'shows its top-left part.'" -draw "text 660,590 'cut off'" \
    "$work/shapes.ppm"
jpeg shapes -quality 85 -sample 2x1

"$magick" -size 640x480 -define gradient:angle=90 gradient:'#ff2020'-'#2040ff' \
    \( -size 640x240 gradient:white-black \) -gravity south -compose multiply -composite \
    -font "$font-Bold" -fill white -stroke black -strokewidth 1 -pointsize 40 -gravity north -annotate +0+30 'Colours' \
    "$work/colours.ppm"
jpeg colours -quality 90 -sample 1x1

"$magick" -size 640x480 -seed 4 plasma:grey50-grey80 -blur 0x2 \
    -font "$font-Bold" -fill black -pointsize 44 -gravity center -annotate +0+0 'Grey scale' \
    "$work/grey.ppm"
jpeg grey -quality 85 -grayscale

"$magick" -size 320x240 xc:'#fff4c0' -fill '#c03060' -draw 'roundrectangle 20,20 300,220 24,24' \
    -font "$font" -fill white -pointsize 24 -gravity center -annotate +0-20 'A 320 x 240 slide' \
    -pointsize 18 -annotate +0+20 'the rest stays as it was' \
    "$work/small.ppm"
jpeg small -quality 85

"$magick" -size 640x480 xc:black -font "$font-Bold" -fill white -pointsize 60 -gravity center \
    -annotate +0-20 'The end' -font "$font" -pointsize 22 -fill '#a0a0a0' -annotate +0+50 'Esc ends the show' \
    "$work/end.ppm"
jpeg end -quality 85

ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x240:rate=25:duration=2 \
    -c:v mpeg1video -b:v 250k -f mpeg1video video.mpg

printf 'title.jpg\r\nshapes.jpg\r\ncolours.jpg\r\nvideo.mpg\r\ngrey.jpg\r\nsmall.jpg\r\nend.jpg\r\n' > VORNPPT.INI
