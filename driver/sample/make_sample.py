#!/usr/bin/env python3
"""Writes the shipped sample frame, image1.bmp: a 320 x 240 textured gray scene.

Every value comes from integer arithmetic, so the file is the same byte for byte on every machine.
The file is an 8-bit bitmap with a 256-entry gray palette, bottom-up rows, 40-byte header.

    make_sample.py OUTPUT          write the sample
    make_sample.py --check FILE    exit 1 unless FILE is exactly what this script writes
"""
import math
import struct
import sys

WIDTH, HEIGHT = 320, 240


def mix(x, y, seed):
    """A 32-bit integer hash of a lattice point."""
    h = (x * 0x27D4EB2D + y * 0x165667B1 + seed * 0x9E3779B1) & 0xFFFFFFFF
    h ^= h >> 15
    h = (h * 0x85EBCA6B) & 0xFFFFFFFF
    h ^= h >> 13
    h = (h * 0xC2B2AE35) & 0xFFFFFFFF
    h ^= h >> 16
    return h


def value_noise(x, y, cell, seed):
    """Smooth noise in 0..255: lattice values every `cell` pixels, blended bilinearly."""
    cx, fx = divmod(x, cell)
    cy, fy = divmod(y, cell)
    v00 = mix(cx, cy, seed) & 255
    v10 = mix(cx + 1, cy, seed) & 255
    v01 = mix(cx, cy + 1, seed) & 255
    v11 = mix(cx + 1, cy + 1, seed) & 255
    top = v00 * (cell - fx) + v10 * fx
    bottom = v01 * (cell - fx) + v11 * fx
    return (top * (cell - fy) + bottom * fy) // (cell * cell)


def distance(x, y, cx, cy):
    return math.isqrt((x - cx) ** 2 + (y - cy) ** 2)


def pixel(x, y):
    # Background: a diagonal gradient under two octaves of noise.
    v = 60 + (x + y) * 80 // (WIDTH + HEIGHT)
    v += (value_noise(x, y, 16, 1) - 128) * 3 // 8 + (value_noise(x, y, 4, 2) - 128) // 8

    # A brick wall in the lower left: bricks 24 x 12, every other course shifted by half a brick.
    if x < 140 and y >= 150:
        course = (y - 150) // 12
        bx = (x + (12 if course % 2 else 0)) % 24
        by = (y - 150) % 12
        v = 40 if bx < 2 or by < 2 else 120 + (mix(x // 24, course, 3) & 31) + (value_noise(x, y, 3, 4) - 128) // 10

    # A ringed disc.
    d = distance(x, y, 80, 75)
    if d < 48:
        v = (205 if (d // 6) % 2 else 150) + (value_noise(x, y, 5, 5) - 128) // 12

    # A checkerboard.
    if 180 <= x < 290 and 25 <= y < 105:
        v = 215 if ((x - 180) // 11 + (y - 25) // 10) % 2 else 35

    # A striped triangle with corners (150, 230), (200, 120) and (250, 230): inside both slanted edges.
    rise = 230 - y
    if 120 <= y < 230 and 110 * (x - 150) >= 50 * rise and 110 * (250 - x) >= 50 * rise:
        v = 90 if ((x + y) // 4) % 2 else 175

    # A shaded ball, in front of the triangle.
    d = distance(x, y, 235, 170)
    if d < 42:
        v = 235 - d * 4 + (value_noise(x, y, 7, 6) - 128) // 16

    return max(0, min(255, v))


def bitmap_bytes():
    palette = b"".join(bytes((g, g, g, 0)) for g in range(256))
    rows = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up
        rows.extend(pixel(x, y) for x in range(WIDTH))  # 320 bytes: no row padding
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    return header + info + palette + bytes(rows)


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as f:
            shipped = f.read()
        if shipped != bitmap_bytes():
            print(f"{argv[2]} differs from what {argv[0]} writes; regenerate it if the change was intended")
            return 1
        return 0
    if len(argv) == 2:
        with open(argv[1], "wb") as f:
            f.write(bitmap_bytes())
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
