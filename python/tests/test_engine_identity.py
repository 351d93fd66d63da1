"""The module gives exactly what the C++ engine gives: every served image and every served
statistic, after every frame, in every computation mode with both temporal filters."""

import math
import struct

import numpy as np
import pytest

import dravix
from conftest import STATISTIC_ORDER
from frames import moving_texture
from images import first_difference


def module_statistics(engine):
    """The served statistics in the statistics table's order, laid out as the reference program
    writes them."""
    results = {}
    for name in STATISTIC_ORDER:
        if engine.mode not in dravix.STATISTICS[name]:
            continue
        if name == "fit_affine":
            try:
                results[name] = (*engine.fit_affine(), 1)
            except dravix.SingularFitError:
                results[name] = None  # the parameters of a singular fit are not handed out
        else:
            results[name] = tuple(getattr(engine, name)())
    return results


def compare_run(engine, frames, thresholds, native):
    for index, (frame, values, (images, statistics)) in enumerate(zip(frames, thresholds, native)):
        engine.minvalidtimederiv, engine.minvalidgrad, engine.minvalidflowmag = values
        engine.process(frame)
        differences = [first_difference(name, getattr(engine, name), images[name]) for name in dravix.IMAGES]
        differences = [d for d in differences if d]
        assert not differences, f"frame {index}: " + "; ".join(differences)
        ours = module_statistics(engine)
        for name, expected in statistics.items():
            if name == "fit_affine" and (ours[name] is None or expected[6] == 0):
                assert ours[name] is None and expected[6] == 0, f"frame {index}: fit_affine {ours[name]} {expected}"
                continue
            layout = "<6fi" if name == "fit_affine" else f"<{len(expected)}d"
            assert struct.pack(layout, *ours[name]) == struct.pack(layout, *expected), (
                f"frame {index}: {name} {ours[name]} against {expected}"
            )


# Thresholds change at the fourth frame and again at the sixth and eighth, to show they act from the
# next frame; an infinite one (which the component's rule, > 0, lets through) included.
THRESHOLDS = [(2.0, 10.0, 0.1)] * 3 + [(4.0, 30.0, 0.25)] * 2 + [(1.0, 5.0, 0.05)] * 2 + [(2.0, math.inf, 0.1)]


@pytest.mark.parametrize("temporal", dravix.TEMPORAL_FILTERS)
@pytest.mark.parametrize("mode", dravix.COMPUTATION_MODES)
def test_every_mode_matches_the_engine(native_engine, mode, temporal):
    columns, lines = 45, 31  # odd sizes: rows that are not whole 32-bit words
    frames = moving_texture(columns, lines, len(THRESHOLDS))
    native = native_engine(columns, lines, mode, temporal, frames, THRESHOLDS)
    compare_run(dravix.FlowEngine(columns, lines, mode, temporal), frames, THRESHOLDS, native)


@pytest.mark.parametrize(
    "columns, lines, temporal, decay",
    [(4, 1, "recursive", 0.5), (1, 6, "batch", 0.5), (130, 70, "recursive", 0.2), (64, 48, "batch", 0.9)],
)
def test_sizes_and_decay_match_the_engine(native_engine, columns, lines, temporal, decay):
    frames = moving_texture(columns, lines, 6, step=(1.3, -0.6), seed=columns)
    thresholds = [(2.0, 10.0, 0.1)] * len(frames)
    native = native_engine(columns, lines, "all", temporal, frames, thresholds, timesmoothdecay=decay)
    engine = dravix.FlowEngine(columns, lines, "all", temporal, timesmoothdecay=decay)
    compare_run(engine, frames, thresholds, native)


def test_restart_applies_timesmoothdecay(native_engine):
    """A restart begins a new sequence with the decay set since: the same as a new engine with it."""
    columns, lines = 40, 24
    frames = moving_texture(columns, lines, 5)
    thresholds = [(2.0, 10.0, 0.1)] * len(frames)
    engine = dravix.FlowEngine(columns, lines)
    for frame in frames:
        engine.process(frame)
    engine.timesmoothdecay = 0.3
    engine.restart()
    assert engine.framecount == 0
    native = native_engine(columns, lines, "all", "recursive", frames, thresholds, timesmoothdecay=0.3)
    compare_run(engine, frames, thresholds, native)
