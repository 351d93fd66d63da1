"""The statistics: served by the modes of the statistics table, refused by the others with the
component's message; a singular fit raises SingularFitError; results are named tuples."""

import numpy as np
import pytest

import dravix
from frames import moving_texture

RESULT_TYPES = {
    "fit_affine": dravix.AffineModel,
    "flow_mean": dravix.FlowMean,
    "flow_variance": dravix.FlowVariance,
    "spatial_mean": dravix.SpatialMean,
    "spatial_variance": dravix.SpatialVariance,
    "energy_statistics": dravix.EnergyStatistics,
}


def engine_after_motion(mode, columns=48, lines=32):
    engine = dravix.FlowEngine(columns, lines, mode)
    for frame in moving_texture(columns, lines, 5):
        engine.process(frame)
    return engine


@pytest.mark.parametrize("mode", dravix.COMPUTATION_MODES)
def test_each_mode_serves_or_refuses_each_statistic(mode):
    engine = engine_after_motion(mode)
    for name, result_type in RESULT_TYPES.items():
        method = getattr(engine, name)
        if mode in dravix.STATISTICS[name]:
            try:
                result = method()
            except dravix.SingularFitError:
                assert name == "fit_affine" and mode == "changedetection"
                continue
            assert type(result) is result_type and all(np.isfinite(result))
        else:
            with pytest.raises(dravix.ModeError, match=r"^Computation mode does not allow "):
                method()


# Spot checks of the component's rules and wording.
@pytest.mark.parametrize(
    "mode, statistic, message",
    [
        ("flowmagnitude", "flow_mean", "Computation mode does not allow flow mean computation."),
        ("dravix", "spatial_variance", "Computation mode does not allow spatial variance computation."),
        ("crossproducts", "energy_statistics", "Computation mode does not allow energy statistics."),
        ("spacetimederivatives", "fit_affine", "Computation mode does not allow affine model adjustment."),
    ],
)
def test_refusals_carry_the_component_message(mode, statistic, message):
    engine = engine_after_motion(mode)
    with pytest.raises(dravix.ModeError) as raised:
        getattr(engine, statistic)()
    assert str(raised.value) == message
    assert isinstance(raised.value, RuntimeError)


@pytest.mark.parametrize("mode, frames", [("all", "still"), ("changedetection", "moving")])
def test_a_singular_fit_raises(mode, frames):
    """No motion leaves the normal equations singular; "changedetection" writes no product at all."""
    engine = dravix.FlowEngine(40, 30, mode)
    sequence = [np.full((30, 40), 90, np.uint8)] * 4 if frames == "still" else moving_texture(40, 30, 4)
    for frame in sequence:
        engine.process(frame)
    with pytest.raises(dravix.SingularFitError, match="^Affine model cannot be determined for this frame.$") as raised:
        engine.fit_affine()
    assert isinstance(raised.value, ValueError)


def test_the_fit_sees_the_motion_of_the_texture():
    """The texture moves right and down by (0.8, 0.35) pixels a frame; y' points up."""
    model = engine_after_motion("all", 96, 64).fit_affine()
    u, w = model.translation
    assert (u, w) == (model.p3, model.p6)
    assert 0.4 < u < 1.0 and -0.5 < w < -0.15
