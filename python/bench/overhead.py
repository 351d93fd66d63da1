"""Per-frame cost of the Python module against the C++ engine on the same frames: `process` plus
reading one result view, at 640x480 and 1920x1080, mode "all", both filters.

    build/python/venv/bin/python python/bench/overhead.py [--seconds 8]

Needs the module installed (python/install-and-test) and the engine package on PKG_CONFIG_PATH (it is
under build/python/prefix). The C++ loop is native_timing.cpp, built here against the installed engine
as a shared object and called through ctypes, so that both run in this process on the same frames.
Short rounds of the two alternate, in two sessions that make the two engines in either order; the
table shows each side's fastest round and the median of the ratios of the rounds paired in time
(the geometric mean of the two sessions' medians), which a busy machine disturbs least.
"""

import argparse
import ctypes
import os
import shlex
import statistics
import subprocess
import tempfile
import time
from pathlib import Path

import numpy as np

import dravix
from bench_frames import drifting_texture

HERE = Path(__file__).resolve().parent


def build_native(folder):
    def pkg_config(*args):
        return subprocess.run(["pkg-config", *args, "dravix"], check=True, capture_output=True, text=True).stdout

    library = folder / "native_timing.so"
    libdir = Path(pkg_config("--variable=libdir").strip())
    command = ["c++", "-std=c++20", "-O2", "-shared", "-fPIC", "-fvisibility=hidden",
               *shlex.split(pkg_config("--cflags")), str(HERE / "native_timing.cpp"), str(libdir / "libdravix.a"),
               "-o", str(library)]
    subprocess.run(command, check=True)
    native = ctypes.CDLL(str(library))
    native.native_create.restype = ctypes.c_void_p
    native.native_create.argtypes = [ctypes.c_int32, ctypes.c_int32, ctypes.c_char_p, ctypes.c_char_p]
    native.native_destroy.argtypes = [ctypes.c_void_p]
    native.native_round.restype = ctypes.c_double
    native.native_round.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int64]
    return native


def python_round(engine, frames, order):
    process = engine.process
    began = time.perf_counter()
    for k in order:
        process(frames[k])
        engine.horzflow[0, 0]
    return (time.perf_counter() - began) / len(order) * 1e6


def session(native, frames, temporal, per_round, seconds, native_first):
    """Alternating rounds of one engine of each kind for `seconds`: their times per frame, paired."""
    columns, lines = frames[0].shape[1], frames[0].shape[0]
    pointers = (ctypes.c_void_p * len(frames))(*[frame.ctypes.data for frame in frames])
    count = len(frames)
    period = 2 * count - 2  # forward and back, so that the texture never jumps
    sequence = np.array([k if k < count else period - k for k in range(period)], np.int32)
    # Where each engine's images land depends on which is made first (the first is faster by several
    # per cent at 1920x1080), so each case runs once in each order.
    if native_first:
        handle = native.native_create(columns, lines, b"all", temporal.encode())
        engine = dravix.FlowEngine(columns, lines, "all", temporal)
    else:
        engine = dravix.FlowEngine(columns, lines, "all", temporal)
        handle = native.native_create(columns, lines, b"all", temporal.encode())
    ours, theirs = [], []
    start = 0
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline or len(ours) < 10:
        order = np.take(sequence, np.arange(start, start + per_round) % period)
        start += per_round
        sides = [lambda: theirs.append(native.native_round(handle, pointers, order.ctypes.data, per_round)),
                 lambda: ours.append(python_round(engine, frames, order.tolist()))]
        for side in sides if len(ours) % 2 == 0 else sides[::-1]:
            side()
    native.native_destroy(handle)
    valid = 0
    for k in sequence:
        engine.process(frames[k])
        valid += np.count_nonzero(engine.validdatamask)
    return ours[1:], theirs[1:], valid / (len(sequence) * columns * lines)  # the first round warms up


def measure(native, columns, lines, temporal, seconds):
    frames = drifting_texture(columns, lines)
    per_round = max(4, 16 * 640 * 480 // (columns * lines))  # about 10 ms of frames
    ours, theirs, ratios = [], [], []
    for native_first in (True, False):
        o, t, valid = session(native, frames, temporal, per_round, seconds / 2, native_first)
        ours += o
        theirs += t
        ratios.append(statistics.median(a / b for a, b in zip(o, t)))
    return min(theirs), min(ours), statistics.geometric_mean(ratios), len(ours), valid


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=8.0, help="time per case (default 8)")
    arguments = parser.parse_args()
    print(f"# dravix {dravix.__version__}; {os.cpu_count()} cores, load average {os.getloadavg()[0]:.1f}")
    print("| size | temporal | valid | C++ best us | Python best us | best ratio | paired ratio | rounds |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    with tempfile.TemporaryDirectory() as scratch:
        native = build_native(Path(scratch))
        for columns, lines in ((640, 480), (1920, 1080)):
            for temporal in dravix.TEMPORAL_FILTERS:
                theirs, ours, ratio, rounds, valid = measure(native, columns, lines, temporal, arguments.seconds)
                print(f"| {columns}x{lines} | {temporal} | {valid:.2f} | {theirs:.0f} | {ours:.0f} | "
                      f"{ours / theirs:.3f} | {ratio:.3f} | {rounds} |", flush=True)


if __name__ == "__main__":
    main()
