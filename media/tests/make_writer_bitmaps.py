#!/usr/bin/env python3
"""Writes run-length encoded bitmaps with ImageMagick, each beside the same picture written uncompressed.

    make_writer_bitmaps.py DIR

For every picture below, DIR gets NAME.rle.bmp (ImageMagick's RLE8) and NAME.plain.bmp (the same image,
uncompressed), and DIR/index.txt lists the names. The reader must decode the two alike. ImageMagick
writes RLE8 only: asked for RLE it writes 8 bits per pixel even for two colours, so RLE4 files come
from the test's own builder alone. Each file is checked to be what was asked for, so that another
ImageMagick that wrote something else fails here and not as a puzzling difference in the test.
"""
import os
import pathlib
import struct
import subprocess
import sys

# Another convert may come first on PATH.
CONVERT = os.environ.get("DRAVIX_CONVERT", "/usr/bin/convert")

# name, ImageMagick's format (BMP3: 40-byte header; BMP: 124-byte), the picture's arguments.
PICTURES = [
    ("rose", "BMP3", ["rose:", "-colors", "200"]),  # a photograph, 70 columns: padded rows
    ("rose-v5", "BMP", ["rose:", "-colors", "200"]),
    ("checkerboard", "BMP3", ["-size", "37x19", "pattern:checkerboard", "-colors", "2"]),
    ("wide-gradient", "BMP3", ["-size", "600x5", "gradient:black-white", "-colors", "7"]),  # runs of 255
    ("logo", "BMP3", ["logo:", "-resize", "160x120", "-colors", "64"]),
    ("narrow", "BMP3", ["-size", "3x9", "gradient:red-blue", "-colors", "5"]),
]


def header_fields(path):
    data = path.read_bytes()
    header_size, = struct.unpack_from("<I", data, 14)
    bit_count, compression = struct.unpack_from("<HI", data, 28)
    return header_size, bit_count, compression


def write(out, picture, fmt, file_name, compression):
    """Writes one file, named with its format in front so that ImageMagick does not choose the header."""
    subprocess.run([CONVERT, *picture, "-compress", compression, f"{fmt}:{file_name}"], cwd=out, check=True)
    return header_fields(out / file_name)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_writer_bitmaps.py DIR")
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, fmt, picture in PICTURES:
        wanted = (40 if fmt == "BMP3" else 124, 8, 1)
        got = write(out, picture, fmt, f"{name}.rle.bmp", "RLE")
        if got != wanted:
            sys.exit(f"{name}.rle.bmp: ImageMagick wrote (header, bits, compression) {got}, not {wanted}")
        got = write(out, picture, "BMP3", f"{name}.plain.bmp", "None")
        if got[2] != 0:
            sys.exit(f"{name}.plain.bmp: ImageMagick wrote compression {got[2]}, not 0")
    (out / "index.txt").write_text("".join(f"{name}\n" for name, _, _ in PICTURES))


if __name__ == "__main__":
    main()
