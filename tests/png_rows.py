"""Reads an 8-bit PNG into rows of unfiltered bytes, for test scripts that
compare pictures without an imaging library."""
import struct
import zlib

# Bytes per pixel of an 8-bit picture by colour type.
_BYTES_PER_PIXEL = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def read_png(path):
    """(width, height, bit depth, colour type, rows of bytes) of a PNG whose
    samples are 8 bits; raises ValueError for anything else."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG")
    width = height = depth = colour = 0
    compressed = b""
    at = 8
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            compressed += body
    if depth != 8 or colour not in _BYTES_PER_PIXEL:
        raise ValueError(f"{path}: depth {depth}, colour type {colour}")
    size = _BYTES_PER_PIXEL[colour]
    packed = zlib.decompress(compressed)
    stride = width * size
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind_of_filter = packed[start]
        row = bytearray(packed[start + 1:start + 1 + stride])
        for i in range(stride):
            a = row[i - size] if i >= size else 0
            b = previous[i]
            c = previous[i - size] if i >= size else 0
            if kind_of_filter == 1:
                row[i] = (row[i] + a) & 255
            elif kind_of_filter == 2:
                row[i] = (row[i] + b) & 255
            elif kind_of_filter == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind_of_filter == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(row))
        previous = row
    return width, height, depth, colour, rows


def read_colour_png(path):
    """(width, height, bytes per pixel, rows of bytes) of an 8-bit RGB or
    RGBA PNG; raises ValueError for any other kind."""
    width, height, _, colour, rows = read_png(path)
    if colour not in (2, 6):
        raise ValueError(f"{path}: colour type {colour}")
    return width, height, 4 if colour == 6 else 3, rows
