#!/usr/bin/env python3
"""How much of a damaged JPEG file survives: jpegdec against djpeg.

Makes clean pictures (ffmpeg's test sources, encoded by cjpeg in several
codings: baseline 4:2:0, 4:2:2, 4:4:4, grey, progressive, with and without
restart markers), then damaged copies of each: cut at several lengths, one
or three bytes changed at random positions of the entropy-coded data
(seeded, not chosen), a restart marker removed, a segment length made
wrong, stray bytes between segments. Every file is decoded by both
decoders; for each decoder it counts, against that decoder's own decode of
the clean file, the share of rows that match exactly, the share of
pictures at 45 dB or better, and the mean PSNR. A picture a decoder does not give at all
counts as lost (no rows, 0 dB).

Usage: bench/vornppt/damaged_jpegs.py [build dir] [seed]
Needs ffmpeg, cjpeg and djpeg; prints one row per kind of damage and the total.
"""
import math
import os
import random
import subprocess
import sys
import tempfile

THRESHOLD_DB = 45.0

# name, ffmpeg source, cjpeg options
PICTURES = [
    ("b420", "mandelbrot=size=320x240", []),
    ("b422", "testsrc2=size=320x240", ["-sample", "2x1"]),
    ("b444", "mandelbrot=size=320x240", ["-sample", "1x1", "-quality", "95"]),
    ("grey", "testsrc2=size=320x240", ["-grayscale"]),
    ("rst420", "mandelbrot=size=320x240", ["-restart", "1"]),
    ("rst444", "testsrc2=size=320x240", ["-sample", "1x1", "-restart", "4B"]),
    ("prog420", "mandelbrot=size=320x240", ["-progressive"]),
    ("prog444", "testsrc2=size=320x240", ["-progressive", "-sample", "1x1"]),
    ("progrst", "mandelbrot=size=320x240", ["-progressive", "-restart", "1"]),
]


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, **kwargs)


def read_ppm(path):
    """(width, height, rows of R, G, B) of a binary PPM or PGM, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    fields, at = [], 0
    while len(fields) < 4 and at < len(data):
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if len(fields) < 4 or fields[0] not in (b"P5", b"P6"):
        return None
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at + 1:]
    if fields[0] == b"P5":  # grey, widened to R = G = B
        pixels = bytes(v for v in pixels[:width * height] for _ in range(3))
    row = 3 * width
    if len(pixels) < row * height:
        return None
    return width, height, [pixels[y * row:(y + 1) * row] for y in range(height)]


def decode(decoder, jpeg, ppm, build):
    if os.path.exists(ppm):
        os.remove(ppm)
    if decoder == "ours":
        run([os.path.join(build, "bin", "jpegdec"), jpeg, ppm])
    else:
        run(["djpeg", "-pnm", "-outfile", ppm, jpeg])
    return read_ppm(ppm)


def compare(clean, damaged):
    """(rows matching, rows, PSNR in dB) of a decode against the clean one."""
    width, height, rows = clean
    if damaged is None or damaged[0] != width or damaged[1] != height:
        return 0, height, 0.0
    matching = sum(1 for a, b in zip(rows, damaged[2]) if a == b)
    squares = 0
    for a, b in zip(rows, damaged[2]):
        if a != b:
            squares += sum((x - y) * (x - y) for x, y in zip(a, b))
    if squares == 0:
        return matching, height, 99.0
    return matching, height, 10 * math.log10(255.0 * 255.0 * 3 * width * height / squares)


def markers(data):
    """(position, code) of every marker."""
    return [(i, data[i + 1]) for i in range(len(data) - 1) if data[i] == 0xFF and data[i + 1] not in (0x00, 0xFF)]


def entropy_ranges(data):
    """The entropy-coded data of each scan: (start, end)."""
    found = markers(data)
    ranges = []
    for i, (at, code) in enumerate(found):
        if code != 0xDA:
            continue
        start = at + 2 + (data[at + 2] << 8 | data[at + 3])
        end = next((p for p, c in found[i + 1:] if not 0xD0 <= c <= 0xD7 and p >= start), len(data))
        ranges.append((start, end))
    return ranges


def damaged_copies(data, rng):
    """(kind, bytes) for every damage made to one clean file."""
    out = []
    for share in (25, 50, 75, 90):
        out.append((f"cut at {share}%", data[:len(data) * share // 100]))
    ranges = entropy_ranges(data)
    inside = [p for s, e in ranges for p in range(s, e)]
    for count in (1, 1, 1, 3, 3):
        changed = bytearray(data)
        for _ in range(count):
            at = rng.choice(inside)
            changed[at] ^= 1 << rng.randrange(8)
        out.append((f"{count} byte(s) changed", bytes(changed)))
    restarts = [p for p, c in markers(data) if 0xD0 <= c <= 0xD7]
    if restarts:
        at = rng.choice(restarts)
        out.append(("restart marker removed", data[:at] + data[at + 2:]))
    # The first segment after the start of the file: its length 2 too short.
    length_at = 4
    short = bytearray(data)
    length = short[length_at] << 8 | short[length_at + 1]
    short[length_at:length_at + 2] = bytes([(length - 2) >> 8, (length - 2) & 0xFF])
    out.append(("segment length 2 short", bytes(short)))
    dqt = next(p for p, c in markers(data) if c == 0xDB)
    out.append(("stray bytes before a segment", data[:dqt] + b"\x00\x13\x37" + data[dqt:]))
    return out


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    totals = {}  # kind -> per decoder [rows matching, rows, pictures >= 45 dB, pictures, sum of dB]
    files = 0
    with tempfile.TemporaryDirectory(prefix="damaged-jpegs-") as folder:
        for name, source, options in PICTURES:
            source_ppm = os.path.join(folder, name + ".ppm")
            run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-frames:v", "1", source_ppm], check=True)
            clean_jpeg = os.path.join(folder, name + ".jpg")
            run(["cjpeg", *options, "-outfile", clean_jpeg, source_ppm], check=True)
            with open(clean_jpeg, "rb") as f:
                data = f.read()
            clean = {d: decode(d, clean_jpeg, os.path.join(folder, f"{name}-{d}.ppm"), build) for d in ("ours", "djpeg")}
            for kind, damaged in damaged_copies(data, rng):
                files += 1
                path = os.path.join(folder, "damaged.jpg")
                with open(path, "wb") as f:
                    f.write(damaged)
                for d in ("ours", "djpeg"):
                    matching, rows, db = compare(clean[d], decode(d, path, os.path.join(folder, "damaged.ppm"), build))
                    entry = totals.setdefault(kind, {}).setdefault(d, [0, 0, 0, 0, 0.0])
                    entry[0] += matching
                    entry[1] += rows
                    entry[2] += 1 if db >= THRESHOLD_DB else 0
                    entry[3] += 1
                    entry[4] += db
    print(f"{files} damaged files from {len(PICTURES)} pictures")
    print(f"{'damage':32} {'rows matching ours / djpeg':>28} {'pictures >= 45 dB ours / djpeg':>32}"
          f" {'mean dB ours / djpeg':>22}")
    overall = {d: [0, 0, 0, 0, 0.0] for d in ("ours", "djpeg")}
    for kind, entry in totals.items():
        ours, djpeg = entry["ours"], entry["djpeg"]
        for d in overall:
            overall[d] = [a + b for a, b in zip(overall[d], entry[d])]
        print(f"{kind:32} {100 * ours[0] / ours[1]:12.1f}% / {100 * djpeg[0] / djpeg[1]:5.1f}%"
              f" {ours[2]:16d}/{ours[3]} / {djpeg[2]}/{djpeg[3]}"
              f" {ours[4] / ours[3]:14.1f} / {djpeg[4] / djpeg[3]:.1f}")
    ours, djpeg = overall["ours"], overall["djpeg"]
    print(f"{'all':32} {100 * ours[0] / ours[1]:12.1f}% / {100 * djpeg[0] / djpeg[1]:5.1f}%"
          f" {ours[2]:16d}/{ours[3]} / {djpeg[2]}/{djpeg[3]}"
          f" {ours[4] / ours[3]:14.1f} / {djpeg[4] / djpeg[3]:.1f}")


if __name__ == "__main__":
    main()
