#!/usr/bin/env python3
"""How much of a damaged MPEG-1 stream survives: mpeg1dec against ffmpeg.

Makes clean streams with ffmpeg's mpeg1video encoder, then damaged copies of
each at random positions (seeded, not chosen): one byte flipped, the file cut
short, or one start code lost (its four bytes zeroed); decodes
every file with both decoders and counts, for each decoder, the share of
pictures within 45 dB of that decoder's own decode of the clean stream
(ffmpeg's psnr filter over all three planes). A picture a decoder does not
give at all counts as lost.

Usage: bench/vornpeg/damaged_streams.py [build dir] [files per stream and kind] [seed]
Needs ffmpeg; prints one row per clean stream and kind of damage, and the
totals. VERBOSE=1 prints every file's figures.
"""
import os
import random
import subprocess
import sys
import tempfile

THRESHOLD_DB = 45.0

# name, ffmpeg source, size, seconds, encoder options, container
STREAMS = [
    ("cif_ipb", "testsrc2=size=352x288:rate=25", "352x288", 4, ["-b:v", "1000k", "-bf", "2", "-g", "15"], "m1v"),
    ("qvga_p", "mandelbrot=size=320x240:rate=25", "320x240", 3, ["-q:v", "6", "-bf", "0", "-g", "30"], "m1v"),
    ("life_ipb", "life=size=200x152:rate=25:mold=10:seed=1", "200x152", 3, ["-q:v", "5", "-bf", "1", "-g", "12"], "m1v"),
    ("vcd", "testsrc2=size=352x288:rate=25", "352x288", 3, ["-target", "pal-vcd"], "mpg"),
]


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)


def decode_ours(mpeg1dec, stream, out):
    run([mpeg1dec, stream, out])
    return out


def decode_ffmpeg(stream, out):
    run(["ffmpeg", "-v", "quiet", "-y", "-threads", "1", "-i", stream, "-fps_mode", "passthrough", "-f",
         "rawvideo", "-pix_fmt", "yuv420p", out])
    return out


def frame_count(path, size):
    w, h = (int(v) for v in size.split("x"))
    frame = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    return os.path.getsize(path) // frame if os.path.exists(path) else 0


def pictures_kept(reference, damaged, size):
    """Pictures of damaged within THRESHOLD_DB of reference, and the pictures of reference."""
    total = frame_count(reference, size)
    if frame_count(damaged, size) == 0:
        return 0, total
    raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size]
    result = run(["ffmpeg", "-v", "quiet", *raw, "-i", reference, *raw, "-i", damaged, "-lavfi",
                  "psnr=stats_file=-", "-f", "null", "-"])
    kept = 0
    for line in result.stdout.decode().splitlines():
        fields = dict(f.split(":", 1) for f in line.split() if ":" in f)
        value = fields.get("psnr_avg")
        if value is not None and (value == "inf" or float(value) >= THRESHOLD_DB):
            kept += 1
    return kept, total


def flipped(data, rng):
    damaged = bytearray(data)
    position = rng.randrange(len(damaged))
    damaged[position] ^= rng.randrange(1, 256)
    return damaged, position


def cut(data, rng):
    position = rng.randrange(len(data))
    return bytearray(data[:position]), position


def start_code_lost(data, rng):
    codes = [i for i in range(len(data) - 3) if data[i] == 0 and data[i + 1] == 0 and data[i + 2] == 1]
    position = rng.choice(codes)
    damaged = bytearray(data)
    damaged[position:position + 4] = bytes(4)
    return damaged, position


DAMAGE = [("flip", flipped), ("cut", cut), ("lost code", start_code_lost)]


def share(kept_total):
    kept, total = kept_total
    return f"{100.0 * kept / total:15.1f}%"


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    per_stream = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    mpeg1dec = os.path.join(build, "bin", "mpeg1dec")
    if not os.access(mpeg1dec, os.X_OK):
        sys.exit(f"build mpeg1dec first: ninja -C {build} mpeg1dec")
    rng = random.Random(seed)
    totals = {kind: {"ours": [0, 0], "ffmpeg": [0, 0]} for kind, _ in DAMAGE}
    print(f"{'stream':10} {'damage':10} {'files':>5} {'ours >= 45 dB':>16} {'ffmpeg >= 45 dB':>16}")
    with tempfile.TemporaryDirectory() as work:
        for name, source, size, seconds, options, container in STREAMS:
            clean = os.path.join(work, f"{name}.{container}")
            encoder = ["-c:v", "mpeg1video"] if container == "m1v" else []
            run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t", str(seconds), *encoder, *options,
                 "-an", clean])
            data = open(clean, "rb").read()
            references = {
                "ours": decode_ours(mpeg1dec, clean, os.path.join(work, "ours.clean.yuv")),
                "ffmpeg": decode_ffmpeg(clean, os.path.join(work, "ffmpeg.clean.yuv")),
            }
            for kind, damage in DAMAGE:
                row = {"ours": [0, 0], "ffmpeg": [0, 0]}
                for _ in range(per_stream):
                    damaged, position = damage(data, rng)
                    path = os.path.join(work, f"damaged.{container}")
                    open(path, "wb").write(damaged)
                    outputs = {
                        "ours": decode_ours(mpeg1dec, path, os.path.join(work, "ours.yuv")),
                        "ffmpeg": decode_ffmpeg(path, os.path.join(work, "ffmpeg.yuv")),
                    }
                    for decoder, output in outputs.items():
                        kept, total = pictures_kept(references[decoder], output, size)
                        row[decoder][0] += kept
                        row[decoder][1] += total
                        totals[kind][decoder][0] += kept
                        totals[kind][decoder][1] += total
                        if os.environ.get("VERBOSE"):
                            print(f"  {name} {kind} at byte {position}: {decoder} {kept}/{total}")
                        if os.path.exists(output):
                            os.remove(output)
                print(f"{name:10} {kind:10} {per_stream:5} {share(row['ours'])} {share(row['ffmpeg'])}")
    for kind, _ in DAMAGE:
        print(f"{'all':10} {kind:10} {per_stream * len(STREAMS):5} {share(totals[kind]['ours'])} "
              f"{share(totals[kind]['ffmpeg'])}")


if __name__ == "__main__":
    main()
