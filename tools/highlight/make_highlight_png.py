#!/usr/bin/env python3
"""Writes "highlight.png", the tile the view's highlighter paints over a
marked element: 16 x 16 RGBA, diagonal stripes rising from lower left to
upper right, 7 pixels of black at alpha 61 alternating with 9 pixels of
amber (243, 172, 0) at alpha 102, so that the tile repeats seamlessly.

Usage: make_highlight_png.py OUTPUT.png
The engine archive carries the result (html/css/resources/highlight.png).
"""
import struct
import sys
import zlib

SIZE = 16
BLACK = (0, 0, 0, 61)
AMBER = (243, 172, 0, 102)
BLACK_WIDTH = 7


def pixel(x, y):
    # Stripes run along x + y = constant: they rise to the right.
    return BLACK if (x + y) % SIZE < BLACK_WIDTH else AMBER


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png_bytes():
    rows = b"".join(b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y)) for y in range(SIZE))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_highlight_png.py OUTPUT.png\n")
        return 2
    with open(sys.argv[1], "wb") as out:
        out.write(png_bytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
