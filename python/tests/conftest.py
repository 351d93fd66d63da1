"""Shared fixtures: the C++ engine itself, built from reference_engine.cpp against the installed
engine package (pkg-config dravix, found through PKG_CONFIG_PATH), for comparisons with the module."""

import os
import shlex
import struct
import subprocess
from pathlib import Path

import numpy as np
import pytest

import dravix

HERE = Path(__file__).resolve().parent


def _pkg_config(*args):
    try:
        out = subprocess.run(["pkg-config", *args, "dravix"], check=True, capture_output=True, text=True)
    except (OSError, subprocess.CalledProcessError) as error:
        pytest.fail(
            "the installed engine is needed for the comparisons: put the folder of dravix.pc on "
            f"PKG_CONFIG_PATH ({error})"
        )
    return out.stdout.strip()


@pytest.fixture(scope="session")
def reference_program(tmp_path_factory):
    """The path of reference_engine, linked with the installed static engine."""
    program = tmp_path_factory.mktemp("reference") / "reference_engine"
    cflags = shlex.split(_pkg_config("--cflags"))
    libdir = Path(_pkg_config("--variable=libdir"))
    compiler = os.environ.get("CXX", "c++")
    command = [compiler, "-std=c++20", "-O2", *cflags, str(HERE / "reference_engine.cpp"),
               str(libdir / "libdravix.a"), "-o", str(program)]
    subprocess.run(command, check=True)
    return program


_STATISTIC_LAYOUT = {
    "fit_affine": "<6fi",
    "energy_statistics": "<6d",
    "flow_mean": "<2d",
    "flow_variance": "<2d",
    "spatial_mean": "<2d",
    "spatial_variance": "<2d",
}
# The statistics table's order, which the reference program follows.
STATISTIC_ORDER = tuple(dravix.STATISTICS)


@pytest.fixture(scope="session")
def native_engine(reference_program, tmp_path_factory):
    """run(columns, lines, mode, temporal, frames, thresholds=None, timesmoothdecay=0.5) -> a list,
    per frame, of (images, statistics): the C++ engine's results as dicts by name."""
    folder = tmp_path_factory.mktemp("native")

    def run(columns, lines, mode, temporal, frames, thresholds=None, timesmoothdecay=0.5):
        thresholds = thresholds or [(2.0, 10.0, 0.1)] * len(frames)
        source, result = folder / "input", folder / "output"
        with open(source, "wb") as out:
            decay = repr(float(np.float32(timesmoothdecay)))
            out.write(f"{columns} {lines} {mode} {temporal} {decay} {len(frames)}\n".encode())
            for frame, values in zip(frames, thresholds):
                out.write(np.asarray(values, np.float32).tobytes())
                out.write(np.ascontiguousarray(frame, np.uint8).tobytes())
        subprocess.run([str(reference_program), str(source), str(result)], check=True)
        data = memoryview(result.read_bytes())
        offset = 0
        runs = []
        for _ in frames:
            images = {}
            for name, dtype in dravix.IMAGES.items():
                size = columns * lines * dtype.itemsize
                images[name] = np.frombuffer(data[offset : offset + size], dtype).reshape(lines, columns)
                offset += size
            statistics = {}
            for name in STATISTIC_ORDER:
                if mode in dravix.STATISTICS[name]:
                    layout = _STATISTIC_LAYOUT[name]
                    statistics[name] = struct.unpack_from(layout, data, offset)
                    offset += struct.calcsize(layout)
            runs.append((images, statistics))
        assert offset == len(data)
        return runs

    return run
