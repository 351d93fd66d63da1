"""The dense flow from Python: the layout and convention of cv2.calcOpticalFlowFarneback's result, a
sequence object that gives the same flows as the pairs, the confidence, the affine model, and the
refusals of frames that are not 2-D uint8 arrays of one shape; threads=N gives the flow of one thread
bit for bit."""

import warnings

import numpy as np
import pytest
import scipy.misc
import scipy.ndimage

import dravix


def photograph():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return scipy.misc.face(gray=True).astype(np.float64)[200:440, 300:620]


def moved(image, dx, dy):
    """The picture moved right by dx and down by dy (cubic splines), as uint8."""
    out = scipy.ndimage.shift(image, (dy, dx), order=3, mode="reflect")
    return np.clip(np.rint(out), 0, 255).astype(np.uint8)


def interior(flow, margin=16):
    return flow[margin:-margin, margin:-margin]


def test_the_flow_goes_from_prev_to_next_at_the_pixels_of_prev():
    scene = photograph()
    prev, nxt = moved(scene, 0, 0), moved(scene, 2.5, -1.25)
    flow = dravix.dense_flow(prev, nxt)
    assert flow.dtype == np.float32 and flow.shape == prev.shape + (2,)
    u, v = interior(flow)[..., 0], interior(flow)[..., 1]
    assert abs(np.mean(u) - 2.5) < 0.05 and abs(np.mean(v) + 1.25) < 0.05
    # The frames the other way round: the motion the other way.
    back = interior(dravix.dense_flow(nxt, prev))
    assert abs(np.mean(back[..., 0]) + 2.5) < 0.05


def test_the_layout_is_farnebacks():
    cv2 = pytest.importorskip("cv2")
    scene = photograph()
    prev, nxt = moved(scene, 0, 0), moved(scene, 1.0, 0.5)
    ours = dravix.dense_flow(prev, nxt)
    theirs = cv2.calcOpticalFlowFarneback(prev, nxt, None, 0.5, 3, 15, 3, 5, 1.2, 0)
    assert ours.shape == theirs.shape and ours.dtype == theirs.dtype
    assert np.mean(np.hypot(*(interior(ours) - interior(theirs)).transpose(2, 0, 1))) < 0.1


def test_a_sequence_gives_the_flows_of_its_pairs():
    scene = photograph()
    frames = [moved(scene, 0.7 * t, 0.3 * t) for t in range(3)]
    sequence = dravix.DenseFlow(finest_level=0)
    assert sequence.flow is None and sequence.confidence is None
    assert sequence.push(frames[0]) is False
    for t in (1, 2):
        assert sequence.push(frames[t]) is True
        pair = dravix.dense_flow(frames[t - 1], frames[t], finest_level=0)
        np.testing.assert_array_equal(sequence.flow, pair)
    confidence = sequence.confidence
    assert confidence.shape == frames[0].shape and confidence.dtype == np.float32
    assert 0.0 <= confidence.min() and confidence.max() <= 1.0
    sequence.reset()
    assert sequence.push(frames[0][:100, :100]) is False  # a new sequence may have another size


def test_the_affine_model_of_a_zoom():
    scene = photograph()
    lines, columns = scene.shape
    zoom = 1.02
    centre = np.array([(lines - 1) / 2.0, (columns - 1) / 2.0])
    # Output pixel p shows input at centre + (p - centre) / zoom: the picture grows about the centre.
    nxt = scipy.ndimage.affine_transform(scene, np.eye(2) / zoom, offset=centre - centre / zoom, order=3,
                                         mode="reflect")
    flow = dravix.DenseFlow()
    flow.compute(moved(scene, 0, 0), np.clip(np.rint(nxt), 0, 255).astype(np.uint8))
    model = flow.fit_affine()
    assert isinstance(model, dravix.AffineModel)
    assert model.p1 == pytest.approx(zoom - 1, abs=0.002) and model.p5 == pytest.approx(zoom - 1, abs=0.002)
    assert abs(model.p2) < 0.002 and abs(model.p4) < 0.002
    # A flat picture gives nothing to fit.
    flat = np.full((64, 64), 90, np.uint8)
    flow.compute(flat, flat)
    with pytest.raises(dravix.SingularFitError, match="singular"):
        flow.fit_affine()
    with pytest.raises(ValueError, match="no flow"):
        dravix.DenseFlow().fit_affine()


@pytest.mark.parametrize(
    "prev, nxt, error, message",
    [
        (np.zeros((32, 32), np.float32), np.zeros((32, 32), np.uint8), TypeError, "uint8"),
        (np.zeros((32, 32), np.uint8), np.zeros((32, 32), np.int16), TypeError, "uint8"),
        (np.zeros((32, 32, 3), np.uint8), np.zeros((32, 32, 3), np.uint8), ValueError, "2 dimensions"),
        (np.zeros((32, 32), np.uint8), np.zeros((32, 31), np.uint8), ValueError, r"\(32, 32\)"),
        (np.zeros((0, 32), np.uint8), np.zeros((0, 32), np.uint8), ValueError, "empty"),
        ("frame", np.zeros((32, 32), np.uint8), TypeError, "uint8"),
    ],
)
def test_bad_frames_are_refused(prev, nxt, error, message):
    with pytest.raises(error, match=message):
        dravix.dense_flow(prev, nxt)


def test_a_refusal_changes_nothing():
    scene = photograph()
    sequence = dravix.DenseFlow()
    sequence.push(moved(scene, 0, 0))
    sequence.push(moved(scene, 1, 0))
    before = sequence.flow
    with pytest.raises(ValueError):
        sequence.push(np.zeros((10, 10), np.uint8))
    np.testing.assert_array_equal(sequence.flow, before)
    assert sequence.push(moved(scene, 2, 0)) is True


@pytest.mark.parametrize(
    "option",
    [{"finest_level": 9}, {"patch_stride": 0}, {"iterations": 65}, {"smoothing": 17}],
)
def test_options_out_of_range_are_refused(option):
    with pytest.raises(ValueError, match=next(iter(option))):
        dravix.DenseFlow(**option)


@pytest.mark.parametrize("threads", [0, -1, 65, 2**40])
def test_threads_out_of_range_are_refused(threads):
    with pytest.raises(ValueError, match="^threads must lie between 1 and 64, got " + str(threads)):
        dravix.DenseFlow(threads=threads)
    with pytest.raises(ValueError, match="^threads must lie between 1 and 64"):
        dravix.dense_flow(np.zeros((16, 16), np.uint8), np.zeros((16, 16), np.uint8), threads=threads)


@pytest.mark.parametrize("threads", [2, 3, 7])
def test_threads_give_the_flow_of_one_thread(threads):
    scene = photograph()
    # An odd height: bands of unequal heights.
    frames = [moved(scene, 0.9 * t, -0.4 * t)[:203] for t in range(3)]
    np.testing.assert_array_equal(dravix.dense_flow(frames[0], frames[1], threads=threads),
                                  dravix.dense_flow(frames[0], frames[1]))
    one, many = dravix.DenseFlow(finest_level=0), dravix.DenseFlow(finest_level=0, threads=threads)
    assert many.threads == threads and one.threads == 1
    for frame in frames:
        assert one.push(frame) == many.push(frame)
        if one.flow is not None:
            np.testing.assert_array_equal(many.flow, one.flow)
            np.testing.assert_array_equal(many.confidence, one.confidence)
            assert many.fit_affine() == one.fit_affine()
