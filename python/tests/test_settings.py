"""The constructor's and the settings' refusals: ValueError (TypeError for a wrong type) with the
reason, and nothing changed."""

import math

import pytest

import dravix

THRESHOLDS = ("minvalidtimederiv", "minvalidgrad", "minvalidflowmag")
# Refused for every threshold: not above 0, as the component has it, once rounded to a 32-bit float.
BAD_THRESHOLDS = [0, 0.0, -0.0, -1, math.nan, -math.inf, 1e-60]
# timesmoothdecay lies strictly between 0 and 1, as a 32-bit float.
BAD_DECAYS = [0, 1, 1.0, -0.25, 1.5, math.nan, math.inf, 1e-60, 0.99999999]


@pytest.mark.parametrize("name", THRESHOLDS)
@pytest.mark.parametrize("value", BAD_THRESHOLDS)
def test_a_refused_threshold_leaves_the_setting(name, value):
    engine = dravix.FlowEngine(8, 4)
    before = getattr(engine, name)
    with pytest.raises(ValueError, match=f"^{name} must be a positive number"):
        setattr(engine, name, value)
    assert getattr(engine, name) == before
    with pytest.raises(ValueError, match=f"^{name} must be"):
        dravix.FlowEngine(8, 4, **{name: value})


@pytest.mark.parametrize("value", BAD_DECAYS)
def test_a_refused_decay_leaves_the_setting(value):
    engine = dravix.FlowEngine(8, 4)
    with pytest.raises(ValueError, match="^timesmoothdecay must lie strictly between 0 and 1"):
        engine.timesmoothdecay = value
    assert engine.timesmoothdecay == 0.5
    with pytest.raises(ValueError, match="^timesmoothdecay must"):
        dravix.FlowEngine(8, 4, timesmoothdecay=value)


def test_settings_read_back_as_set():
    engine = dravix.FlowEngine(8, 4, minvalidgrad=12, timesmoothdecay=0.75)
    assert (engine.minvalidtimederiv, engine.minvalidgrad, engine.minvalidflowmag) == (2.0, 12.0, 0.1)
    engine.minvalidflowmag = 0.3  # stored as a 32-bit float, shown as its shortest decimal
    engine.minvalidtimederiv = 3
    assert (engine.minvalidflowmag, engine.minvalidtimederiv, engine.timesmoothdecay) == (0.3, 3.0, 0.75)
    engine.minvalidgrad = 1e60  # infinite as a float: no pixel passes
    assert engine.minvalidgrad == math.inf
    with pytest.raises(TypeError):
        engine.minvalidgrad = "12"


@pytest.mark.parametrize(
    "arguments, error, text",
    [
        ((0, 4), ValueError, "columns must be a positive number of pixels, got 0"),
        ((8, -3), ValueError, "lines must be a positive number of pixels, got -3"),
        ((1 << 40, 1), ValueError, "a frame of 1099511627776x1 pixels is larger than the engine takes"),
        ((1 << 20, 1 << 20), ValueError, "larger than the engine takes"),
        ((1 << 15, 1 << 14), ValueError, "larger than the engine takes (268435456 pixels)"),
        ((8, 4, "ALL"), ValueError, "mode must be one of 'spacetimederivatives', "),
        ((8, 4, "all", "Batch"), ValueError, "temporal must be 'recursive' or 'batch', got 'Batch'"),
        ((8, 4, 3), TypeError, "incompatible constructor arguments"),
        ((8.5, 4), TypeError, "incompatible constructor arguments"),
    ],
)
def test_a_refused_engine(arguments, error, text):
    with pytest.raises(error) as raised:
        dravix.FlowEngine(*arguments)
    assert text in str(raised.value)


def test_engine_describes_itself():
    engine = dravix.FlowEngine(13, 5, "dravix", "batch")
    assert (engine.columns, engine.lines, engine.shape) == (13, 5, (5, 13))
    assert (engine.mode, engine.temporal, engine.framecount) == ("dravix", "batch", 0)
    assert repr(engine) == "dravix.FlowEngine(13, 5, mode='dravix', temporal='batch')"
