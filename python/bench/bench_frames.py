"""Frames for the benchmarks: smooth structure and fine grain drifting by (1.25, 0.5) pixels a frame,
so that about a third of the pixels pass validation, as in the engine's own benchmarks."""

import numpy as np
from scipy import ndimage


def drifting_texture(columns, lines, count=8, seed=3):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:lines, 0:columns].astype(np.float64)
    layers = []
    for scale, weight in ((24.0, 160.0), (6.0, 105.0)):
        lattice = rng.random((int(lines / scale) + 8, int(columns / scale) + 8))
        layers.append((lattice, scale, weight))
    frames = []
    for t in range(count):
        level = np.full((lines, columns), 128.0)
        for lattice, scale, weight in layers:
            u = (x - 1.25 * t) / scale + 4.0
            v = (y - 0.5 * t) / scale + 4.0
            level += weight * (ndimage.map_coordinates(lattice, [v, u], order=3, mode="nearest") - 0.5)
        frames.append(np.clip(level, 0, 255).astype(np.uint8))
    return frames
