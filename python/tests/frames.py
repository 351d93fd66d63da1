"""Test frames: a textured scene that drifts by a fraction of a pixel per frame, so that every step of
the engine sees real motion and a good share of the pixels pass validation."""

import numpy as np


def moving_texture(columns, lines, count, *, step=(0.8, 0.35), seed=7):
    """`count` uint8 frames of shape (lines, columns): smooth waves and fine grain moving by `step`
    (columns, lines) pixels per frame, sampled with bilinear interpolation."""
    rng = np.random.default_rng(seed)
    margin = int(np.ceil(max(abs(step[0]), abs(step[1])) * count)) + 2
    grain = rng.integers(0, 256, (lines + 2 * margin, columns + 2 * margin)).astype(np.float64)
    y, x = np.mgrid[0 : grain.shape[0], 0 : grain.shape[1]].astype(np.float64)
    scene = 0.5 * grain + 60.0 * np.sin(0.35 * x) * np.cos(0.22 * y) + 64.0
    frames = []
    for t in range(count):
        dx, dy = step[0] * t, step[1] * t
        ix, iy = int(np.floor(dx)), int(np.floor(dy))
        fx, fy = dx - ix, dy - iy
        a = scene[margin - iy : margin - iy + lines + 1, margin - ix : margin - ix + columns + 1]
        # The scene moves right and down: each frame samples it `t * step` further up and left.
        shifted = (
            (1 - fx) * (1 - fy) * a[1:, 1:]
            + fx * (1 - fy) * a[1:, :-1]
            + (1 - fx) * fy * a[:-1, 1:]
            + fx * fy * a[:-1, :-1]
        )
        frames.append(np.clip(np.rint(shifted), 0, 255).astype(np.uint8))
    return frames
