#!/usr/bin/env python3
"""Draws the program icon and writes runner/kavarin.ico (run by hand; standard library only).

A black and a white stone on a rounded square of misty blue-green, at 16, 32, 48, 64, 128
and 256 pixels, 32 bits with alpha: the small sizes as bitmaps, 256 as PNG, as Windows
expects them in an icon group.
"""

import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 32, 48, 64, 128, 256)
SAMPLES = 4  # per axis, for the anti-aliased edges

BACKGROUND = (46, 110, 120)
BLACK_STONE = (24, 24, 28)
WHITE_STONE = (244, 244, 238)
OUTLINE = (20, 40, 44)


def inside_rounded_square(x, y, radius):
    # Unit square [0, 1]², corners rounded by radius.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def colour_at(x, y):
    """Colour (r, g, b, a) of the icon at a point of the unit square."""
    d_black = (x - 0.39) ** 2 + (y - 0.61) ** 2
    d_white = (x - 0.62) ** 2 + (y - 0.38) ** 2
    stone_r = 0.27
    edge = 0.035
    # The black stone lies over the white one.
    if d_black <= stone_r ** 2:
        return BLACK_STONE + (255,)
    if d_black <= (stone_r + edge) ** 2 and inside_rounded_square(x, y, 0.2):
        return OUTLINE + (255,)
    if d_white <= stone_r ** 2:
        return WHITE_STONE + (255,)
    if d_white <= (stone_r + edge) ** 2 and inside_rounded_square(x, y, 0.2):
        return OUTLINE + (255,)
    if inside_rounded_square(x, y, 0.2):
        return BACKGROUND + (255,)
    return (0, 0, 0, 0)


def render(size):
    """Rows of (r, g, b, a), top row first, with premultiplied averaging of the samples."""
    rows = []
    step = 1.0 / (size * SAMPLES)
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    cr, cg, cb, ca = colour_at((px * SAMPLES + sx + 0.5) * step, (py * SAMPLES + sy + 0.5) * step)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(a / SAMPLES ** 2)))
        rows.append(row)
    return rows


def bitmap_entry(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png_entry(rows):
    size = len(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for pixel in row for v in pixel) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "runner" / "kavarin.ico"
    images = [(size, png_entry(render(size)) if size == 256 else bitmap_entry(render(size))) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out.write_bytes(directory + entries + b"".join(data for _, data in images))
    print(f"wrote {out}")


if __name__ == "__main__":
    main()
