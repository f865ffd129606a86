#!/usr/bin/env python3
"""Draws the viewer's logo and writes it as a bzip2-compressed 24-bit BMP.

usage: make_logo.py OUT.BM2
"""
import bz2
import struct
import sys

WIDTH, HEIGHT = 400, 48

# 5 x 7 pixel letters, one string per row, '#' set.
GLYPHS = {
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "n": [".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "t": [".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"],
    " ": ["...", "...", "...", "...", "...", "...", "..."],
}


class Canvas:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [[(0, 0, 0)] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def fill(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def text(self, x, y, text, scale, colour, spacing=1):
        for ch in text:
            glyph = GLYPHS[ch]
            for row, bits in enumerate(glyph):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        self.fill(x + col * scale, y + row * scale, scale, scale, colour)
            x += (len(glyph[0]) + spacing) * scale
        return x

    def bmp(self):
        stride = (self.width * 3 + 3) & ~3
        rows = []
        for y in range(self.height - 1, -1, -1):  # bottom-up, as BMP stores it
            row = bytearray()
            for r, g, b in self.pixels[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - self.width * 3)
            rows.append(bytes(row))
        image = b"".join(rows)
        header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.width, self.height, 1, 24, 0,
                           len(image), 2835, 2835, 0, 0)
        return header + info + image


def blend(a, b, t, steps):
    return tuple(a[i] + (b[i] - a[i]) * t // steps for i in range(3))


def draw():
    c = Canvas(WIDTH, HEIGHT)
    # A soft band that starts in the logo row's own blue-grey.
    left, right = (0x99, 0xB3, 0xCC), (0xE4, 0xEC, 0xF4)
    for x in range(WIDTH):
        c.fill(x, 0, 1, HEIGHT, blend(left, right, x, WIDTH - 1))
    c.fill(0, HEIGHT - 2, WIDTH, 2, (0x33, 0x66, 0x99))

    # Speech bubble with three text lines: a thread of posts.
    ink, paper = (0x33, 0x66, 0x99), (0xFF, 0xFF, 0xFF)
    c.fill(8, 7, 36, 26, ink)
    c.fill(10, 9, 32, 22, paper)
    for i, w in enumerate((24, 18, 21)):
        c.fill(14, 13 + i * 6, w, 2, (0x22, 0x8B, 0x22) if i == 0 else ink)
    for i in range(6):  # the bubble's tail
        c.fill(14 + i, 33 + i, 6 - i, 1, ink)
    c.put(13, 38, ink)

    # Title with a one-pixel shadow, then the tagline.
    c.text(55, 9, "VornDat", 4, (0xFF, 0xFF, 0xFF))
    end = c.text(54, 8, "VornDat", 4, (0x1A, 0x33, 0x55))
    c.text(end + 10, 22, "THREAD VIEWER", 2, (0x33, 0x66, 0x99))
    return c


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_logo.py OUT.BM2")
    with open(sys.argv[1], "wb") as f:
        f.write(bz2.compress(draw().bmp(), 9))


if __name__ == "__main__":
    main()
