"""What process takes: every layout of a uint8 frame gives the result of the same pixels in rows,
and every other input is refused with an error that names what was expected, changing nothing."""

import numpy as np
import pytest

import dravix
from frames import moving_texture
from images import first_difference

COLUMNS, LINES = 37, 23


def run(frames):
    engine = dravix.FlowEngine(COLUMNS, LINES, "all", "batch")
    for frame in frames:
        engine.process(frame)
    return {name: getattr(engine, name).copy() for name in dravix.IMAGES}


def crop(frame):
    """Rows in place, further apart than a row: read without a copy."""
    big = np.zeros((LINES + 4, COLUMNS + 9), np.uint8)
    big[2 : 2 + LINES, 5 : 5 + COLUMNS] = frame
    return big[2 : 2 + LINES, 5 : 5 + COLUMNS]


def column_strided(frame):
    big = np.zeros((LINES, 2 * COLUMNS), np.uint8)
    big[:, ::2] = frame
    return big[:, ::2]


def fortran_order(frame):
    return np.asfortranarray(frame)


def flipped_twice(frame):
    """Negative strides in both dimensions."""
    return np.ascontiguousarray(frame[::-1, ::-1])[::-1, ::-1]


def memoryview_of_bytes(frame):
    return memoryview(frame.tobytes()).cast("B", (LINES, COLUMNS))


def readonly(frame):
    copy = frame.copy()
    copy.flags.writeable = False
    return copy


@pytest.mark.parametrize(
    "layout", [crop, column_strided, fortran_order, flipped_twice, memoryview_of_bytes, readonly]
)
def test_every_layout_gives_the_same_images(layout):
    frames = moving_texture(COLUMNS, LINES, 6)
    expected = run(frames)
    actual = run([layout(frame) for frame in frames])
    differences = [first_difference(n, actual[n], expected[n]) for n in dravix.IMAGES]
    assert not [d for d in differences if d]


def test_a_broadcast_frame_is_its_rows():
    row = np.arange(COLUMNS, dtype=np.uint8) * 7
    expected = run([np.tile(row, (LINES, 1))] * 3)
    actual = run([np.broadcast_to(row, (LINES, COLUMNS))] * 3)  # rows 0 bytes apart
    assert all(first_difference(n, actual[n], expected[n]) is None for n in dravix.IMAGES)


REFUSED = [
    (np.zeros((LINES, COLUMNS), np.float32), TypeError, "dtype float32"),
    (np.zeros((LINES, COLUMNS), np.int8), TypeError, "dtype int8"),
    (np.zeros((LINES, COLUMNS), np.uint16), TypeError, "dtype uint16"),
    (np.zeros((LINES, COLUMNS), bool), TypeError, "dtype bool"),
    (np.zeros((LINES, COLUMNS), object), TypeError, "dtype object"),
    (memoryview(bytes(LINES * COLUMNS * 2)).cast("H", (LINES, COLUMNS)), TypeError, "format 'H'"),
    ([[0] * COLUMNS] * LINES, TypeError, "got list"),
    (None, TypeError, "got NoneType"),
    ("frame", TypeError, "got str"),
    (np.zeros((LINES, COLUMNS, 1), np.uint8), ValueError, "2 dimensions (lines, columns), got 3"),
    (np.zeros(LINES * COLUMNS, np.uint8), ValueError, "got 1 with shape (851,)"),
    (np.uint8(3), ValueError, "got 0"),
    (bytes(LINES * COLUMNS), ValueError, "got 1"),
    (np.zeros((COLUMNS, LINES), np.uint8), ValueError, "shape (lines, columns) = (23, 37), got (37, 23)"),
    (np.zeros((LINES, COLUMNS + 1), np.uint8), ValueError, "got (23, 38)"),
    (np.zeros((0, 0), np.uint8), ValueError, "got (0, 0)"),
]


@pytest.mark.parametrize("frame, error, text", REFUSED, ids=[text for _, _, text in REFUSED])
def test_a_refused_frame_names_what_was_expected_and_changes_nothing(frame, error, text):
    engine = dravix.FlowEngine(COLUMNS, LINES)
    for good in moving_texture(COLUMNS, LINES, 3):
        engine.process(good)
    before = {name: getattr(engine, name).copy() for name in dravix.IMAGES}
    with pytest.raises(error) as raised:
        engine.process(frame)
    assert text in str(raised.value)
    if error is TypeError:
        assert "uint8" in str(raised.value)
    assert engine.framecount == 3
    assert all(first_difference(n, getattr(engine, n), before[n]) is None for n in dravix.IMAGES)
