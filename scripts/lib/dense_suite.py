#!/usr/bin/env python3
"""Writes the dense-flow benchmark's suite: pairs of frames cut from scipy's `face` and `ascent`
photographs, the later frame the earlier one moved by a known motion, and the exact flow of each pair.

    dense_suite.py <folder> [--sizes 640x480,1920x1080]

For each size and case: <name>-a.pgm, <name>-b.pgm (8-bit gray) and <name>.flo (the true flow from a to
b at a's pixels: the point at x in a is at x + (u, v) in b), and one line of manifest.txt:
"<name> <width> <height> <margin>", the margin being the border left out of the mean endpoint error.

Both frames are sampled from the photograph by cubic splines through the inverse of their own mapping,
so the truth is exact: a shows S(A(x)), b shows S(A(T^-1(y))) for a base mapping A (scale and offset)
and the motion T; the flow is T(x) - x. Motions are given for 640x480 and scaled with the width. Two
layers: a window of the other photograph moves by its own motion over the background."""
import argparse
import os
import sys

import numpy as np
import scipy.misc
import scipy.ndimage
import warnings


def photographs():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return {"face": scipy.misc.face(gray=True).astype(np.float64),
                "ascent": scipy.misc.ascent().astype(np.float64)}


def affine(tx=0.0, ty=0.0, degrees=0.0, zoom=1.0, centre=(0.0, 0.0)):
    """T(p) = c + zoom R (p - c) + t as a 3x3 matrix on (x, y, 1)."""
    a = np.deg2rad(degrees)
    r = zoom * np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])
    c = np.array(centre)
    m = np.eye(3)
    m[:2, :2] = r
    m[:2, 2] = c - r @ c + np.array([tx, ty])
    return m


def sample(photo, width, height, motion, base_scale, base_offset):
    """The photograph seen through the base mapping after the motion: value at y = S(A(T^-1 y))."""
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)
    inv = np.linalg.inv(motion)
    px = inv[0, 0] * xs + inv[0, 1] * ys + inv[0, 2]
    py = inv[1, 0] * xs + inv[1, 1] * ys + inv[1, 2]
    sx = px / base_scale + base_offset[0]
    sy = py / base_scale + base_offset[1]
    return scipy.ndimage.map_coordinates(photo, [sy, sx], order=3, mode="reflect")


def flow_of(motion, width, height):
    ys, xs = np.mgrid[0:height, 0:width].astype(np.float64)
    u = motion[0, 0] * xs + motion[0, 1] * ys + motion[0, 2] - xs
    v = motion[1, 0] * xs + motion[1, 1] * ys + motion[1, 2] - ys
    return u, v


def to_gray(values):
    return np.clip(np.rint(values), 0, 255).astype(np.uint8)


def write_pgm(path, image):
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (image.shape[1], image.shape[0]))
        f.write(image.tobytes())


def write_flo(path, u, v):
    h, w = u.shape
    with open(path, "wb") as f:
        f.write(b"PIEH")
        np.array([w, h], dtype="<i4").tofile(f)
        np.dstack([u, v]).astype("<f4").tofile(f)


def cases(width, height):
    """(name, photograph, background motion, window motion or None), motions scaled from 640x480."""
    k = width / 640.0
    c = ((width - 1) / 2.0, (height - 1) / 2.0)
    out = []
    for photo in ("face", "ascent"):
        for tx, ty in ((0.3, 0.0), (0.8, -0.6), (1.5, 1.0), (2.5, -1.5), (4.0, 3.0), (8.0, 0.0), (-5.6, 5.6)):
            out.append((f"{photo}-shift-{np.hypot(tx, ty):.1f}", photo, affine(k * tx, k * ty), None))
        out.append((f"{photo}-rotate", photo, affine(degrees=1.5, centre=c), None))
        out.append((f"{photo}-zoom", photo, affine(zoom=1.03, centre=c), None))
        out.append((f"{photo}-combined", photo, affine(k * 2.0, k * 1.0, degrees=1.0, zoom=1.02, centre=c), None))
        out.append((f"{photo}-layers", photo, affine(k * 1.5, k * 0.5), affine(k * -4.0, k * 3.0)))
    return out


def base_mapping(photo, width, height):
    """Scale so the frame sees the photograph's middle, upsampled as little as the size needs."""
    ph, pw = photo.shape
    scale = max(width / (pw * 0.9), height / (ph * 0.9), 1.0)
    offset = ((pw - width / scale) / 2.0, (ph - height / scale) / 2.0)
    return scale, offset


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--sizes", default="640x480,1920x1080")
    args = parser.parse_args()
    os.makedirs(args.folder, exist_ok=True)
    photos = photographs()
    lines = []
    for size in args.sizes.split(","):
        width, height = (int(s) for s in size.split("x"))
        margin = int(round(16 * width / 640.0))
        for name, photo_name, motion, window_motion in cases(width, height):
            photo = photos[photo_name]
            other = photos["ascent" if photo_name == "face" else "face"]
            scale, offset = base_mapping(photo, width, height)
            a = sample(photo, width, height, np.eye(3), scale, offset)
            b = sample(photo, width, height, motion, scale, offset)
            u, v = flow_of(motion, width, height)
            if window_motion is not None:
                # The window: a third of each side, left of centre, showing the other photograph.
                x0, y0 = width // 4, height // 3
                x1, y1 = x0 + width // 3, y0 + height // 3
                oscale, ooffset = base_mapping(other, width, height)
                wa = sample(other, width, height, np.eye(3), oscale, ooffset)
                wb = sample(other, width, height, window_motion, oscale, ooffset)
                ys, xs = np.mgrid[0:height, 0:width]
                inside_a = (xs >= x0) & (xs < x1) & (ys >= y0) & (ys < y1)
                inv = np.linalg.inv(window_motion)
                bx = inv[0, 0] * xs + inv[0, 1] * ys + inv[0, 2]
                by = inv[1, 0] * xs + inv[1, 1] * ys + inv[1, 2]
                inside_b = (bx >= x0 - 0.5) & (bx < x1 - 0.5) & (by >= y0 - 0.5) & (by < y1 - 0.5)
                a = np.where(inside_a, wa, a)
                b = np.where(inside_b, wb, b)
                wu, wv = flow_of(window_motion, width, height)
                u = np.where(inside_a, wu, u)
                v = np.where(inside_a, wv, v)
            full = f"{name}-{width}x{height}"
            write_pgm(os.path.join(args.folder, full + "-a.pgm"), to_gray(a))
            write_pgm(os.path.join(args.folder, full + "-b.pgm"), to_gray(b))
            write_flo(os.path.join(args.folder, full + ".flo"), u, v)
            lines.append(f"{full} {width} {height} {margin}\n")
    with open(os.path.join(args.folder, "manifest.txt"), "w") as f:
        f.writelines(lines)
    print(f"{len(lines)} pairs in {args.folder}", file=sys.stderr)


if __name__ == "__main__":
    main()
