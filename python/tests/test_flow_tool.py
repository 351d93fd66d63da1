"""dravix-flow and the module agree: the tool's CSV holds, value for value, the statistics the module
gives on the same frames, for any width (the engine takes each row with its stride; a width that is not
a multiple of 4 is not padded). The program is the build tree's, named by DRAVIX_FLOW_PROGRAM
(python/install-and-test sets it)."""

import csv
import io
import math
import os
import subprocess

import numpy as np
import pytest

import dravix
from frames import moving_texture

LINES = 24
FRAMES = 8
# The frames before the filter has its window: their records leave every statistic empty.
WARM_UP = {"recursive": 1, "batch": 4}


@pytest.fixture(scope="module")
def flow_program():
    program = os.environ.get("DRAVIX_FLOW_PROGRAM", "")
    if not program or not os.access(program, os.X_OK):
        pytest.fail(f"DRAVIX_FLOW_PROGRAM must name the built dravix-flow (it is {program!r})")
    return program


def tool_records(program, frames, temporal):
    lines, columns = frames[0].shape
    raw = b"".join(np.ascontiguousarray(frame).tobytes() for frame in frames)
    result = subprocess.run(
        [program, "-", "--size", f"{columns}x{lines}", "--temporal", temporal, "--csv", "-"],
        input=raw,
        capture_output=True,
        check=False,
    )
    assert result.returncode == 0, result.stderr.decode()
    return list(csv.DictReader(io.StringIO(result.stdout.decode())))


def module_records(frames, temporal):
    """The tool's columns, from the module, each statistic asked in the order the tool asks it (the
    variance takes the count and means of the flow_mean before it)."""
    lines, columns = frames[0].shape
    engine = dravix.FlowEngine(columns, lines, "all", temporal)
    records = []
    for frame in frames:
        engine.process(frame)
        r = {}
        r["flow_mean_u"], r["flow_mean_v"] = engine.flow_mean()
        # The mask holds 255 at the valid pixels; the engine counts them as its sum over 255.
        r["valid_pixels"] = float(np.sum(engine.validdatamask, dtype=np.float64)) / 255.0
        r["flow_variance_u"], r["flow_variance_v"] = engine.flow_variance()
        r["spatial_mean_x"], r["spatial_mean_y"] = engine.spatial_mean()
        r["spatial_variance_x"], r["spatial_variance_y"] = engine.spatial_variance()
        names = ("energy", "energy_x", "energy_y", "energy_mu20", "energy_mu02", "energy_mu11")
        r.update(zip(names, engine.energy_statistics()))
        try:
            model = engine.fit_affine()
            r.update((f"affine_p{i + 1}", p) for i, p in enumerate(model))
            r["affine_singular"] = 0.0
        except dravix.SingularFitError:
            r.update((f"affine_p{i + 1}", math.nan) for i in range(6))
            r["affine_singular"] = 1.0
        records.append(r)
    return records


def number(text):
    return math.nan if text in ("", "nan") else float(text)


def same(tool_text, value, single):
    got = number(tool_text)
    if math.isnan(value):
        return math.isnan(got)
    # The affine parameters are the engine's 32-bit floats, written as the shortest text that reads
    # back as that float; the rest are doubles written exactly.
    return np.float32(got) == np.float32(value) if single else got == value


@pytest.mark.parametrize("temporal", ["recursive", "batch"])
@pytest.mark.parametrize("columns", [1, 30, 37, 64, 641])
def test_the_tool_writes_the_module_statistics_at_any_width(flow_program, columns, temporal):
    frames = moving_texture(columns, LINES, FRAMES)
    tool = tool_records(flow_program, frames, temporal)
    module = module_records(frames, temporal)
    assert len(tool) == len(module) == FRAMES
    for index, (row, expected) in enumerate(zip(tool, module)):
        assert int(row["index"]) == index
        assert set(row) - {"index", "timestamp", "motion_index"} == set(expected)
        if index < WARM_UP[temporal]:
            assert all(row[name] == "" for name in expected), f"warm-up frame {index}: {row}"
            continue
        # Without a valid pixel the flow's mean and variance are unknown: empty cells.
        unknown = set()
        if expected["valid_pixels"] == 0:
            unknown = {"flow_mean_u", "flow_mean_v", "flow_variance_u", "flow_variance_v"}
        differ = {
            name: (row[name], value)
            for name, value in expected.items()
            if not (row[name] == "" if name in unknown else same(row[name], value, name.startswith("affine_p")))
        }
        assert not differ, f"frame {index}: tool's value, module's value: {differ}"
    # Real motion reaches the statistics: the flow is valid somewhere once the filter has frames.
    if columns > 1:
        assert float(tool[-1]["valid_pixels"]) > 0
