#!/usr/bin/env python3
"""The CSS 2.1 page verdict on small pictures made here: a shift within
8 px matches, a missing small box and a share of 0.5 % do not.

Usage: css21_compare_check.py CSS21-COMPARE SCRATCH-FOLDER
"""
import os
import struct
import subprocess
import sys
import zlib

W, H = 200, 150


def write_png(path, pixels):
    """pixels: rows of (r, g, b) tuples."""
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(pixels[0]), len(pixels), 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def picture(boxes, width=W, height=H):
    """White, with (left, top, right, bottom, colour) boxes painted in order."""
    rows = [[(255, 255, 255)] * width for _ in range(height)]
    for left, top, right, bottom, colour in boxes:
        for y in range(top, bottom):
            for x in range(left, right):
                rows[y][x] = colour
    return rows


GREEN = (0, 128, 0)
BOX = (20, 30, 80, 90, GREEN)
# 0.5 % of 200 x 150 is 150 pixels: thin lines one pixel high stay below the
# solid-region test, so only the share decides.
CASES = [
    # name, engine boxes, reference boxes, engine size, expected verdict
    ("same picture", [BOX], [BOX], (W, H), "match"),
    ("engine 8 px lower", [(20, 38, 80, 98, GREEN)], [BOX], (W, H), "match"),
    ("engine 12 px lower", [(20, 42, 80, 102, GREEN)], [BOX], (W, H), "differ"),
    ("engine higher", [(20, 25, 80, 85, GREEN)], [BOX], (W, H), "differ"),
    ("a missing 15 px box", [BOX], [BOX, (120, 30, 135, 45, GREEN)], (W, H), "differ"),
    ("a missing 9 px box", [BOX], [BOX, (120, 30, 129, 39, GREEN)], (W, H), "match"),
    ("149 stray pixels", [BOX], [BOX] + [(100, y, 101, y + 1, GREEN) for y in range(0, 149)], (W, H), "match"),
    ("150 stray pixels", [BOX], [BOX] + [(100, y, 101, y + 1, GREEN) for y in range(0, 150)], (W, H), "differ"),
    ("a slight colour change", [(20, 30, 80, 90, (40, 160, 40))], [BOX], (W, H), "match"),
    ("wrong size", [BOX], [BOX], (W, H - 10), "differ"),
]


def main():
    compare, scratch = sys.argv[1], sys.argv[2]
    os.makedirs(scratch, exist_ok=True)
    failed = 0
    for name, engine, reference, size, expected in CASES:
        a = os.path.join(scratch, "engine.png")
        b = os.path.join(scratch, "reference.png")
        write_png(a, picture(engine, *size))
        write_png(b, picture(reference))
        done = subprocess.run([compare, a, b], capture_output=True, text=True)
        verdict = {0: "match", 1: "differ"}.get(done.returncode, "error")
        if verdict != expected:
            failed += 1
            print("FAIL %s: %s, expected %s (%s%s)" % (name, verdict, expected, done.stdout.strip(), done.stderr.strip()))
    bad = subprocess.run([compare, os.path.join(scratch, "none.png"), b], capture_output=True, text=True)
    if bad.returncode != 2 or "cannot read" not in bad.stderr:
        failed += 1
        print("FAIL a missing picture: status %d %s" % (bad.returncode, bad.stderr.strip()))
    print("%d of %d cases failed" % (failed, len(CASES) + 1))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
