#!/bin/sh
# Makes SAMPLE.MPG, the sample video (run by hand; the result is committed):
# three seconds of a synthetic test picture as an MPEG-1 system stream.
set -eu
cd "$(dirname "$0")"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=320x240:rate=25" -t 3 \
    -c:v mpeg1video -q:v 14 -bf 2 -g 12 -an -f mpeg SAMPLE.MPG
ls -l SAMPLE.MPG
