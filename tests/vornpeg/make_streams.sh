#!/bin/sh
# Makes the test streams in streams/ from synthetic sources (run by hand;
# the streams are committed). Needs ffmpeg with its mpeg1video encoder.
set -eu
cd "$(dirname "$0")/streams"
enc() { ffmpeg -v error -y "$@"; }
src="testsrc=size=176x144:rate=25"

# I, P and B pictures, the common case.
enc -f lavfi -i "$src" -t 1.2 -c:v mpeg1video -q:v 4 -bf 2 -g 12 ipb.m1v
# A size that is not a multiple of 16, B pictures.
enc -f lavfi -i "testsrc=size=200x120:rate=25" -t 1 -c:v mpeg1video -q:v 5 -bf 2 -g 9 odd_size.m1v
# No B pictures, coarse quantiser, one long group of pictures (drift shows here).
enc -f lavfi -i "$src" -t 2 -c:v mpeg1video -q:v 24 -bf 0 -g 50 p_coarse.m1v
# Fine quantiser, one B picture between references.
enc -f lavfi -i "$src" -t 0.5 -c:v mpeg1video -q:v 1 -bf 1 -g 10 fine.m1v
# User quantiser matrices in the sequence header.
intra="8,12,14,16,18,20,22,24,12,14,16,18,20,22,24,26,14,16,18,20,22,24,26,28,16,18,20,22,24,26,28,30,18,20,22,24,26,28,30,32,20,22,24,26,28,30,32,34,22,24,26,28,30,32,34,36,24,26,28,30,32,34,36,38"
inter="16,17,18,19,20,21,22,23,17,18,19,20,21,22,23,24,18,19,20,21,22,23,24,25,19,20,21,22,23,24,25,26,20,21,22,23,24,25,26,27,21,22,23,24,25,26,27,28,22,23,24,25,26,27,28,29,23,24,25,26,27,28,29,30"
enc -f lavfi -i "$src" -t 1 -c:v mpeg1video -q:v 6 -bf 2 -g 12 -intra_matrix "$intra" -inter_matrix "$inter" matrices.m1v
# Fast motion: large vectors need large f_codes.
enc -f lavfi -i "$src,scroll=h=0.1:v=0.02" -t 0.6 -c:v mpeg1video -q:v 8 -bf 2 -g 15 -me_range 128 fast_motion.m1v
# A system stream of 2048-byte packs with an audio stream interleaved.
enc -f lavfi -i "$src" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 1.2 \
    -c:v mpeg1video -q:v 5 -bf 2 -g 12 -c:a mp2 -b:a 64k -f mpeg system.mpg
# Two sequences of different sizes in one file: with a sequence end code
# between them, and without (the size changes inside a run).
enc -f lavfi -i "$src" -t 0.6 -c:v mpeg1video -q:v 5 -bf 2 -g 12 part1.tmp.m1v
enc -f lavfi -i "testsrc=size=96x64:rate=25" -t 0.6 -c:v mpeg1video -q:v 5 -bf 1 -g 6 part2.tmp.m1v
printf '\000\000\001\267' > end.tmp
cat part1.tmp.m1v end.tmp part2.tmp.m1v end.tmp > two_sizes.m1v
cat part1.tmp.m1v part2.tmp.m1v > size_change.m1v
rm part1.tmp.m1v part2.tmp.m1v end.tmp

# Vertical motion at a size that is not a multiple of 16: vectors reach into
# the padding rows of the decoded pictures.
enc -f lavfi -i "testsrc=size=200x120:rate=25,scroll=v=0.03" -t 0.6 -c:v mpeg1video -q:v 5 -bf 2 -g 15 padding_motion.m1v
# One picture alone.
enc -f lavfi -i "$src" -frames:v 1 -c:v mpeg1video -q:v 5 single.m1v
# A system stream of 512-byte packets.
enc -f lavfi -i "$src" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 0.6 \
    -c:v mpeg1video -q:v 5 -bf 2 -g 12 -c:a mp2 -b:a 64k -f mpeg -packetsize 512 small_packets.mpg
# Video CD packs of 2324 bytes with padding packets.
enc -f lavfi -i "$src" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 0.4 -target pal-vcd -s 176x144 vcd.mpg
# A stream that starts with an open group: its first B pictures refer to a
# picture that is not in the file. Cut at the second sequence header.
enc -f lavfi -i "$src" -t 1 -c:v mpeg1video -q:v 5 -bf 2 -g 12 gops.tmp.m1v
second=$(od -An -v -tx1 gops.tmp.m1v | tr -s ' ' '\n' | grep -v '^$' |
    awk '{b0=b1; b1=b2; b2=b3; b3=$1} b0=="00" && b1=="00" && b2=="01" && b3=="b3" {n++; if (n == 2) {print NR - 4; exit}}')
tail -c +$((second + 1)) gops.tmp.m1v > open_gop.m1v
rm gops.tmp.m1v
# Two system streams joined with the end code of the first between them.
enc -f lavfi -i "$src" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 0.4 \
    -c:v mpeg1video -q:v 5 -bf 2 -g 12 -c:a mp2 -b:a 64k -f mpeg first.tmp.mpg
enc -f lavfi -i "smptebars=size=176x144:rate=25" -f lavfi -i "sine=frequency=440:sample_rate=44100" -t 0.4 \
    -c:v mpeg1video -q:v 5 -bf 2 -g 12 -c:a mp2 -b:a 64k -f mpeg second.tmp.mpg
printf '\000\000\001\271' > end.tmp
cat first.tmp.mpg end.tmp second.tmp.mpg > end_code_then_more.mpg
rm first.tmp.mpg second.tmp.mpg end.tmp
# A picture size whose buffers are large (over a mebibyte each), with motion
# that reaches their last rows and columns.
enc -f lavfi -i "testsrc2=size=1280x720:rate=25,scroll=h=0.01:v=0.02" -t 0.28 -c:v mpeg1video -q:v 24 -bf 2 -g 7 large.m1v
ls -l
