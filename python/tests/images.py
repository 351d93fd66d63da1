"""Bit-for-bit comparison of images, reporting the first difference."""

import numpy as np


def first_difference(name, actual, expected):
    """None when the two arrays hold the same bytes; otherwise the first differing pixel, as
    'name: difference at (x, y): actual expected'."""
    assert actual.dtype == expected.dtype and actual.shape == expected.shape, (
        f"{name}: {actual.dtype}{actual.shape} against {expected.dtype}{expected.shape}"
    )
    raw = np.dtype(f"u{actual.dtype.itemsize}")
    differs = np.ascontiguousarray(actual).view(raw) != np.ascontiguousarray(expected).view(raw)
    if not differs.any():
        return None
    y, x = np.argwhere(differs)[0]
    return f"{name}: difference at ({x}, {y}): {actual[y, x]!r} {expected[y, x]!r}"
