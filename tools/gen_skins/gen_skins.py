#!/usr/bin/env python3
"""Draws the program's own skins and packs them as skin archives.

Run from the repository's top folder:  python3 tools/gen_skins/gen_skins.py
It writes data/skins/book/Classic.zip (an open book: two cream pages on a
dark cover, one text column per page) and data/skins/scroll/Paper.zip (a
paper strip whose rows repeat without a seam). Both pictures are 24-bit
BMP files computed here from gradients only, so the archives are the same
on every run (fixed member dates, no randomness).
"""
import math
import os
import struct
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def bmp24(width, height, pixel):
    """A bottom-up 24-bit BMP; pixel(x, y) gives (r, g, b) with y from the top."""
    stride = (3 * width + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - 3 * width)
        rows.append(bytes(row))
    data = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + data


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(clamp(a[i] + (b[i] - a[i]) * t) for i in range(3))


PAPER = (243, 233, 210)
SHADE = (196, 178, 146)
COVER = (92, 58, 34)
COVER_EDGE = (58, 36, 22)

BOOK_W, BOOK_H = 1024, 720
PAGE_L, PAGE_T, PAGE_R, PAGE_B = 24, 24, 1000, 696
SPINE = BOOK_W // 2


def book_pixel(x, y):
    if x < PAGE_L or x >= PAGE_R or y < PAGE_T or y >= PAGE_B:
        # The cover darkens towards its outer edge.
        d = min(x, y, BOOK_W - 1 - x, BOOK_H - 1 - y) / PAGE_L
        return mix(COVER_EDGE, COVER, min(1.0, d))
    # The paper falls into shadow near the spine and a little at the edges.
    to_spine = abs(x - SPINE) / (SPINE - PAGE_L)
    spine_shadow = math.exp(-to_spine * 14.0)
    edge = min(x - PAGE_L, PAGE_R - 1 - x, y - PAGE_T, PAGE_B - 1 - y)
    edge_shadow = math.exp(-edge / 6.0) * 0.5
    c = mix(PAPER, SHADE, min(1.0, spine_shadow + edge_shadow))
    if x in (SPINE - 1, SPINE):
        c = mix(c, COVER_EDGE, 0.6)
    return c


STRIP_W, STRIP_H = 800, 256


def strip_pixel(x, y):
    # Shadow towards both long edges; a slow wave down the strip whose
    # period is the picture's height, so the repeated rows meet seamlessly.
    edge = min(x, STRIP_W - 1 - x)
    t = math.exp(-edge / 18.0) * 0.8
    wave = 0.04 * (1 + math.sin(2 * math.pi * y / STRIP_H)) / 2
    return mix(PAPER, SHADE, min(1.0, t + wave))


BOOK_INI = """; Classic: an open book, one text column on each page.
Mode=0
Image[0]
{
FileName=classic.bmp
}
ImageWidth=1024
ImageHeight=720
TextWidth=400
Column[0]
{
Left=68
Top=64
Height=592
}
Column[1]
{
Left=556
Top=64
Height=592
}
Font
{
Color
{
Text=2A1E14
FirstLetter=8B1A1A
Marked=5A3A22
Selected=E8D08C
}
}
"""

SCROLL_INI = """; Paper: a cream strip with shaded edges.
Mode=1
Image[0]
{
FileName=paper.bmp
FontWidth=Proportional
}
ImageWidth=800
Margins=40
FontProp
{
Color
{
Background=F3E9D2
Text=2A1E14
FirstLetter=8B1A1A
Marked=5A3A22
Selected=E8D08C
}
}
FontMono
{
Color
{
Background=F3E9D2
Text=2A1E14
FirstLetter=8B1A1A
Marked=5A3A22
Selected=E8D08C
}
}
"""


def pack(path, members):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            z.writestr(info, data)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "data", "skins")
    pack(os.path.join(out, "book", "Classic.zip"),
         [("CONFIG.INI", BOOK_INI.replace("\n", "\r\n").encode("ascii")),
          ("classic.bmp", bmp24(BOOK_W, BOOK_H, book_pixel))])
    pack(os.path.join(out, "scroll", "Paper.zip"),
         [("CONFIG.INI", SCROLL_INI.replace("\n", "\r\n").encode("ascii")),
          ("paper.bmp", bmp24(STRIP_W, STRIP_H, strip_pixel))])


if __name__ == "__main__":
    main()
