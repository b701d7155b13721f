#!/usr/bin/env python3
"""Draws the message box's four 70 x 70 icons into html/css/resources.

Each icon is a filled sign (circle or triangle) with a symbol cut in a
second colour, sampled 5 x 5 per pixel for smooth edges."""
import math
import os
import struct
import sys
import zlib

SIZE = 70
SAMPLES = 5


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring_arc(cx, cy, r_in, r_out, start_deg, end_deg):
    def test(x, y):
        d2 = (x - cx) ** 2 + (y - cy) ** 2
        if not (r_in * r_in <= d2 <= r_out * r_out):
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return start_deg <= a <= end_deg if start_deg <= end_deg else (a >= start_deg or a <= end_deg)
    return test


def rect(left, top, right, bottom):
    return lambda x, y: left <= x <= right and top <= y <= bottom


def rounded_bar(x0, y0, x1, y1, half_width):
    """A segment with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def test(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= half_width * half_width
    return test


def triangle(ax, ay, bx, by, cx, cy):
    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    def test(x, y):
        s1 = side(ax, ay, bx, by, x, y)
        s2 = side(bx, by, cx, cy, x, y)
        s3 = side(cx, cy, ax, ay, x, y)
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)
    return test


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def draw(sign, sign_color, symbol, symbol_color):
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        for px in range(SIZE):
            sign_hits = symbol_hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    if sign(x, y):
                        sign_hits += 1
                        if symbol(x, y):
                            symbol_hits += 1
            total = SAMPLES * SAMPLES
            alpha = sign_hits / total
            if sign_hits:
                mix = symbol_hits / sign_hits
                color = [round(sign_color[i] * (1 - mix) + symbol_color[i] * mix) for i in range(3)]
            else:
                color = [0, 0, 0]
            row += bytes(color + [round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + \
        chunk(b"IEND", b"")


def icons():
    c = SIZE / 2
    disc = circle(c, c, 33)
    white = (255, 255, 255)
    yield "icon-information.png", disc, (38, 110, 200), union(circle(c, 19, 4.5), rounded_bar(c, 30, c, 52, 4)), white
    yield "icon-error.png", disc, (200, 48, 48), union(rounded_bar(22, 22, 48, 48, 4.5), rounded_bar(48, 22, 22, 48, 4.5)), white
    yield "icon-question.png", disc, (46, 140, 110), union(ring_arc(c, 25, 6, 14.5, 180, 90), rounded_bar(c, 35, c, 41, 4.25),
                                                           circle(c, 51, 4.5)), white
    yield "icon-alert.png", triangle(c, 3, 67, 64, 3, 64), (232, 170, 30), union(rounded_bar(c, 22, c, 44, 4),
                                                                                  circle(c, 54, 4.5)), (40, 30, 10)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "html", "css",
                                                                  "resources")
    for name, sign, sign_color, symbol, symbol_color in icons():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png(draw(sign, sign_color, symbol, symbol_color)))


if __name__ == "__main__":
    main()
