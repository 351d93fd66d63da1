#!/usr/bin/python3
"""dravix-flow.exe under Wine: what a build without FFmpeg and libspng reads and writes.

    windows_flow_test.py --tool EXE --wine-run PATH --prefix DIR --arch win32|win64 --convert CONVERT

A texture moving right by 0.6 pixel a frame goes in as run-length encoded BMP files that ImageMagick
writes (listed), as the same pictures in PGM files (a numbered pattern; ImageMagick decodes its BMP
files to them), and as raw frames on standard input; all three give the same records. Those records
agree with the .flo files written beside them (valid pixels and mean flow), and their affine fit moves
right. With --flow dense the records keep those columns and gain the dense flow's, whose mean agrees with
the dense .flo files (one fewer than the frames: the first has no pair) and moves right. A picture 70
columns wide (72 for the engine) gives BMP pictures and .flo files 70 wide. What
this build cannot do is refused by name: video, PNG, a missing file. Prints each failure; exits 1 on
any.
"""
import argparse
import csv
import io
import math
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "accuracy"))
from flow_files import read_flo, write_pgm  # noqa: E402

WIDTH, HEIGHT, FRAMES = 72, 48, 8
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def frame(t, width=WIDTH):
    y, x = np.mgrid[0:HEIGHT, 0:width].astype(np.float64)
    x = x - 0.6 * t
    value = 128 + 40 * np.sin(2 * math.pi * (x / 13.0 + y / 29.0)) + 30 * np.cos(2 * math.pi * (x / 23.0 - y / 11.0))
    return np.clip(np.rint(value), 0, 255).astype(np.uint8)


def read_pgm(path):
    """The samples of a binary PGM file with maxval 255, as ImageMagick writes it."""
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    check(fields[0] == b"P5" and fields[3] == b"255", f"{path}: not an 8-bit binary PGM file")
    width, height = int(fields[1]), int(fields[2])
    return np.frombuffer(data[len(data) - width * height:], np.uint8).reshape(height, width)


class Tool:
    def __init__(self, args, folder):
        self.command = [args.wine_run, args.prefix, args.arch, args.tool]
        self.folder = folder

    def run(self, *arguments, stdin=b""):
        done = subprocess.run(self.command + list(arguments), cwd=self.folder, input=stdin, capture_output=True,
                              timeout=300)
        # The console's line ends, as Windows writes them.
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace").replace("\r\n", "\n")


def read_csv(path):
    with open(path, newline="") as f:
        text = f.read()
    check("\r" not in text, f"{path}: the records carry carriage returns")
    return list(csv.DictReader(io.StringIO(text)))


def bmp_size(path):
    with open(path, "rb") as f:
        head = f.read(26)
    check(head[:2] == b"BM", f"{path}: not a BMP file")
    return struct.unpack("<ii", head[18:26])


def main():
    parser = argparse.ArgumentParser()
    for name in ("--tool", "--wine-run", "--prefix", "--arch", "--convert"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="dravix-flow-wine-") as folder:
        tool = Tool(args, folder)
        # ImageMagick writes run-length encoded files through a palette of its choosing; the PGM files
        # and the raw frames hold the pictures as it decodes them again.
        frames = []
        bmps = []
        for t in range(FRAMES):
            write_pgm(os.path.join(folder, "made.pgm"), frame(t))
            bmps.append(f"r{t:02d}.bmp")
            subprocess.run([args.convert, "made.pgm", "-type", "Palette", "-compress", "RLE", f"BMP3:{bmps[-1]}"],
                           cwd=folder, check=True)
            subprocess.run([args.convert, bmps[-1], f"f{t:02d}.pgm"], cwd=folder, check=True)
            frames.append(read_pgm(os.path.join(folder, f"f{t:02d}.pgm")))

        status, out, err = tool.run("f%02d.pgm", "--temporal", "recursive", "--csv", "pgm.csv", "--jsonl", "pgm.jsonl", "--flo", "flo",
                                    "--images", "pictures")
        check(status == 0 and err == "", f"PGM pattern: status {status}, {err!r}")
        records = read_csv(os.path.join(folder, "pgm.csv"))
        check(len(records) == FRAMES, f"PGM pattern: {len(records)} records")
        with open(os.path.join(folder, "pgm.jsonl")) as f:
            check(len(f.read().splitlines()) == FRAMES, "PGM pattern: JSON lines")
        for t, record in enumerate(records):
            u, v = read_flo(os.path.join(folder, "flo", f"flow-{t:06d}.flo"))
            check(u.shape == (HEIGHT, WIDTH), f"frame {t}: .flo of {u.shape[1]}x{u.shape[0]}")
            valid = (u != 0) | (v != 0)
            if t == 0:  # the recursive filter's first frame only seeds it: no motion, no statistics
                check(record["motion_index"] == "" and record["valid_pixels"] == "", f"frame 0: {record}")
            else:
                check(record["motion_index"] == str(t), f"frame {t}: motion of frame {record['motion_index']}")
                check(int(record["valid_pixels"]) == int(valid.sum()), f"frame {t}: valid pixels "
                      f"{record['valid_pixels']} in the CSV, {int(valid.sum())} in the .flo file")
            if t > 0 and valid.any():
                mean = float(u[valid].astype(np.float64).mean())
                check(math.isclose(float(record["flow_mean_u"]), mean, rel_tol=1e-6),
                      f"frame {t}: flow_mean_u {record['flow_mean_u']}, the .flo file's {mean}")
            for kind in ("flow", "magnitude", "valid"):
                size = bmp_size(os.path.join(folder, "pictures", f"{kind}-{t:06d}.bmp"))
                check(size == (WIDTH, HEIGHT), f"frame {t}: {kind} picture of {size}")
        check(bmp_size(os.path.join(folder, "pictures", "colour-wheel.bmp")) == (256, 256), "the colour wheel")

        status, _, err = tool.run("f%02d.pgm", "--temporal", "recursive", "--flow", "dense", "--csv", "dense.csv",
                                  "--flo", "dense-flo", "--images", "dense-pictures")
        check(status == 0 and err == "", f"--flow dense: status {status}, {err!r}")
        dense = read_csv(os.path.join(folder, "dense.csv"))
        check(len(dense) == FRAMES, f"--flow dense: {len(dense)} records")
        check(sorted(os.listdir(os.path.join(folder, "dense-flo"))) == [f"flow-{t:06d}.flo" for t in range(1, FRAMES)],
              "--flow dense: a .flo file for every frame but the first")
        for t, record in enumerate(dense):
            normal = {name: value for name, value in record.items() if not name.startswith("dense_")}
            check(normal == records[t], f"--flow dense, frame {t}: the normal flow's columns differ")
            if t == 0:
                check(all(record[name] == "" for name in record if name.startswith("dense_")),
                      f"--flow dense, frame 0: dense cells {record}")
                continue
            u, _ = read_flo(os.path.join(folder, "dense-flo", f"flow-{t:06d}.flo"))
            mean = float(u.astype(np.float64).mean())
            check(math.isclose(float(record["dense_mean_u"]), mean, rel_tol=1e-9, abs_tol=1e-12),
                  f"--flow dense, frame {t}: dense_mean_u {record['dense_mean_u']}, the .flo file's {mean}")
            check(abs(mean - 0.6) < 0.1, f"--flow dense, frame {t}: mean u {mean}, the motion 0.6")
            check(record["dense_affine_singular"] == "0" and abs(float(record["dense_affine_p3"]) - 0.6) < 0.1,
                  f"--flow dense, frame {t}: affine p3 {record['dense_affine_p3']}")
            for kind in ("flow", "magnitude", "confidence"):
                size = bmp_size(os.path.join(folder, "dense-pictures", f"{kind}-{t:06d}.bmp"))
                check(size == (WIDTH, HEIGHT), f"--flow dense, frame {t}: {kind} picture of {size}")

        for t in range(3):
            write_pgm(os.path.join(folder, f"n{t}.pgm"), frame(t, 70))
        status, _, err = tool.run("n%d.pgm", "--flo", "narrow", "--images", "narrow")
        check(status == 0, f"70 columns: status {status}, {err!r}")
        check(bmp_size(os.path.join(folder, "narrow", "flow-000002.bmp")) == (70, HEIGHT), "70 columns: the picture")
        check(read_flo(os.path.join(folder, "narrow", "flow-000002.flo"))[0].shape == (HEIGHT, 70), "70 columns: .flo")
        for record in records[3:]:
            check(float(record["affine_p3"]) > 0.2, f"frame {record['index']}: p3 {record['affine_p3']}, not moving right")

        status, _, err = tool.run(*bmps, "--temporal", "recursive", "--csv", "bmp.csv")
        check(status == 0 and read_csv(os.path.join(folder, "bmp.csv")) == records,
              f"run-length encoded BMP files: status {status}, {err!r}, or other records")
        raw = b"".join(pixels.tobytes() for pixels in frames)
        status, out, err = tool.run("-", "--size", f"{WIDTH}x{HEIGHT}", "--temporal", "recursive", "--csv", "-",
                                  stdin=raw)
        check(status == 0 and list(csv.DictReader(io.StringIO(out))) == records,
              f"raw frames on standard input: status {status}, {err!r}, or other records")

        with open(os.path.join(folder, "clip.mp4"), "wb") as f:
            f.write(b"\0\0\0\x20ftypisom" + bytes(64))
        with open(os.path.join(folder, "p.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + bytes(32))
        for arguments, want_status, message in (
            (("none.pgm",), 1, "dravix-flow: none.pgm: does not exist\n"),
            (("clip.mp4",), 1, "dravix-flow: clip.mp4: is not a BMP, PNG or PGM image (unknown first bytes)\n"),
            (("p.png",), 1, "dravix-flow: p.png: is a PNG image, which this build does not read (it has no libspng)\n"),
            (("f%02d.pgm", "--video", "v.mp4"), 2,
             "dravix-flow: --video: this build has no FFmpeg libraries to encode a video with\n"),
            (("f%02d.pgm", "--image-format", "png"), 2,
             "dravix-flow: --image-format: 'png' is not an image format this build writes (bmp)\n"),
            (("f%02d.pgm", "--mode", "slow"), 2, "dravix-flow: --mode: 'slow' is not a computation mode"),
        ):
            status, _, err = tool.run(*arguments)
            check(status == want_status and err.startswith(message),
                  f"{' '.join(arguments)}: status {status}, {err!r}; wanted {want_status}, {message!r}")
    for failure in failures:
        print("FAILED:", failure)
    print(f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
