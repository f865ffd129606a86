#!/bin/sh
# Makes the set of real photographs listed in photos.list in OUT: each
# package's file as it is, or re-encoded with cjpeg from its decoded pixels;
# writes OUT/kinds.txt with each picture's size, sampling and coding.
# usage: bench/vornppt/make_photos.sh OUT   (needs the packages of the list,
# libjpeg-turbo-progs and imagemagick)
set -eu
out=${1:?usage: make_photos.sh OUT}
list=$(dirname "$0")/photos.list
backgrounds=/usr/share/backgrounds
mkdir -p "$out"
missing=$(grep -v '^#' "$list" | awk '{print $2}' | sort -u | while read -r package; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || printf ' %s' "$package"
done)
[ -z "$missing" ] || { echo "install the photographs first: apt-get install$missing" >&2; exit 1; }
grep -v '^#' "$list" | while read -r name package file made; do
    target="$out/$name.jpg"
    [ -s "$target" ] && continue
    if [ "$made" = "as is" ]; then
        cp "$backgrounds/$file" "$target"
    else
        # shellcheck disable=SC2086
        djpeg -ppm "$backgrounds/$file" | cjpeg $made -outfile "$target"
    fi
done
for picture in "$out"/*.jpg; do
    identify -format '%t %wx%h sampling %[jpeg:sampling-factor] %[interlace]\n' "$picture"
done | sed 's/ JPEG$/ progressive/; s/ None$/ baseline/' >"$out/kinds.txt"
