"""FlowEngine(..., threads=N): a frame on N threads gives the images and statistics of one thread,
bit for bit; threads outside 1..64 are refused with the reason."""

import numpy as np
import pytest

import dravix
from frames import moving_texture


@pytest.mark.parametrize("threads", [0, -1, 65, 2**40])
def test_threads_out_of_range_are_refused(threads):
    with pytest.raises(ValueError, match="^threads must lie between 1 and 64"):
        dravix.FlowEngine(16, 16, threads=threads)


def statistics_of(engine):
    results = [engine.flow_mean(), engine.flow_variance(), engine.spatial_mean(), engine.spatial_variance(),
               engine.energy_statistics()]
    try:
        results.append(engine.fit_affine())
    except dravix.SingularFitError:
        results.append(None)
    return results


@pytest.mark.parametrize("temporal", dravix.TEMPORAL_FILTERS)
@pytest.mark.parametrize("threads", [2, 3, 7])
def test_threads_give_the_results_of_one(threads, temporal):
    columns, lines = 83, 45  # bands of uneven heights
    one = dravix.FlowEngine(columns, lines, temporal=temporal)
    many = dravix.FlowEngine(columns, lines, temporal=temporal, threads=threads)
    assert (one.threads, many.threads) == (1, threads)
    for frame in moving_texture(columns, lines, 8):
        one.process(frame)
        many.process(frame)
        for name in dravix.IMAGES:
            assert np.array_equal(getattr(one, name), getattr(many, name)), name
        assert repr(statistics_of(one)) == repr(statistics_of(many))
    many.restart()
    assert many.threads == threads
