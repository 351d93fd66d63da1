"""Reading what dravix-flow writes: Middlebury .flo files and its CSV records, as numpy arrays."""
import csv
import subprocess

import numpy as np

FLO_TAG = 202021.25


def read_flo(path):
    """(u, v) as float32 arrays of shape (height, width)."""
    with open(path, "rb") as f:
        tag = np.frombuffer(f.read(4), "<f4")[0]
        width, height = np.frombuffer(f.read(8), "<i4")
        if tag != FLO_TAG:
            raise ValueError(f"{path}: not a .flo file")
        data = np.frombuffer(f.read(), "<f4")
    if data.size != 2 * width * height:
        raise ValueError(f"{path}: {data.size} values for {width}x{height}")
    pairs = data.reshape(height, width, 2)
    return pairs[..., 0], pairs[..., 1]


def read_records(path):
    """The CSV's rows as dictionaries of floats (an empty field is NaN)."""
    with open(path, newline="") as f:
        return [{k: float(v) if v != "" else float("nan") for k, v in row.items()} for row in csv.DictReader(f)]


def write_pgm(path, frame):
    height, width = frame.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (width, height))
        f.write(np.ascontiguousarray(frame, dtype=np.uint8).tobytes())


def write_ffv1(path, frames, ffmpeg="ffmpeg"):
    """The frames as a lossless gray FFV1 video at 25 frames per second, through the ffmpeg program."""
    count, height, width = frames.shape
    subprocess.run([ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "rawvideo",
                    "-pix_fmt", "gray", "-s", f"{width}x{height}", "-r", "25", "-i", "-", "-c:v", "ffv1",
                    "-pix_fmt", "gray", str(path)], input=np.ascontiguousarray(frames).tobytes(), check=True)
