#!/usr/bin/env python3
"""compare_pictures.py GOLDEN ACTUAL

Compares two 8-bit RGB(A) PNGs of a real-font picture: the sizes must agree
and at most 0.5 % of the pixels may differ by more than 32 in a channel.
Prints what differs; the exit status is 1 when they do not match."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png_rows  # noqa: E402

THRESHOLD = 32
ALLOWED_SHARE = 0.005


def main():
    golden_path, actual_path = sys.argv[1:3]
    if not os.path.exists(golden_path):
        print(f"no golden picture at {golden_path}")
        return 1
    golden, actual = png_rows.read_colour_png(golden_path), png_rows.read_colour_png(actual_path)
    if golden[:2] != actual[:2]:
        print(f"{actual_path}: {actual[0]}x{actual[1]}, golden {golden[0]}x{golden[1]}")
        return 1
    width, height, bpp_g, rows_g = golden
    _, _, bpp_a, rows_a = actual
    channels = min(bpp_g, bpp_a)
    differing = 0
    for y in range(height):
        row_g, row_a = rows_g[y], rows_a[y]
        for x in range(width):
            pg, pa = x * bpp_g, x * bpp_a
            if max(abs(row_g[pg + k] - row_a[pa + k]) for k in range(channels)) > THRESHOLD:
                differing += 1
    allowed = int(width * height * ALLOWED_SHARE)
    if differing > allowed:
        print(f"{actual_path}: {differing} pixels differ from {golden_path} (at most {allowed})")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
