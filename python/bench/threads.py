"""Engines on threads: frames per second of N engines on N Python threads against one engine on one
thread, mode "all", recursive, 640x480 unless --size says otherwise. The module runs frames without the GIL, so the threads run in
parallel as far as the machine allows. For the machine's own ceiling the same is measured with the
C++ engine called through ctypes (which also lets go of the GIL), with no module in between.

    build/python/venv/bin/python python/bench/threads.py [--threads 8] [--seconds 4] [--repeat 3] [--size 640x480]

Needs what overhead.py needs.
"""

import argparse
import ctypes
import os
import tempfile
import threading
import time
from pathlib import Path

import numpy as np

import dravix
from bench_frames import drifting_texture
from overhead import build_native



def module_worker(frames):
    lines, columns = frames[0].shape
    engine = dravix.FlowEngine(columns, lines, "all", "recursive")

    def frames_run():
        for frame in frames:
            engine.process(frame)
            engine.horzflow[0, 0]
        return len(frames)

    return frames_run, lambda: None


def native_worker(native, frames):
    lines, columns = frames[0].shape
    handle = native.native_create(columns, lines, b"all", b"recursive")
    pointers = (ctypes.c_void_p * len(frames))(*[frame.ctypes.data for frame in frames])
    order = np.arange(len(frames), dtype=np.int32)

    def frames_run():
        native.native_round(handle, pointers, order.ctypes.data, len(frames))
        return len(frames)

    return frames_run, lambda: native.native_destroy(handle)


def run(threads, make_worker, seconds):
    """Frames per second, all threads together, over `seconds` after a warm-up."""
    counts = [0] * threads
    start = threading.Barrier(threads + 1)
    stop = threading.Event()

    def work(k):
        frames_run, close = make_worker()
        frames_run()  # warm up
        start.wait()
        n = 0
        while not stop.is_set():
            n += frames_run()
        counts[k] = n
        close()

    workers = [threading.Thread(target=work, args=(k,)) for k in range(threads)]
    for worker in workers:
        worker.start()
    start.wait()
    began = time.perf_counter()
    time.sleep(seconds)
    stop.set()
    for worker in workers:
        worker.join()
    return sum(counts) / (time.perf_counter() - began)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--threads", type=int, default=8, help="engines and threads (default 8)")
    parser.add_argument("--seconds", type=float, default=4.0, help="time per measurement (default 4)")
    parser.add_argument("--repeat", type=int, default=3, help="measurements of each, alternating (default 3)")
    parser.add_argument("--size", default="640x480", help="frame size, COLUMNSxLINES (default 640x480)")
    arguments = parser.parse_args()
    columns, lines = (int(n) for n in arguments.size.split("x"))
    frames = drifting_texture(columns, lines)
    n = arguments.threads
    print(f"# {columns}x{lines}; dravix {dravix.__version__}; {os.cpu_count()} cores ({len(os.sched_getaffinity(0))} usable), "
          f"load average before {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as scratch:
        native = build_native(Path(scratch))
        kinds = {"module": lambda: module_worker(frames), "C++ engine": lambda: native_worker(native, frames)}
        best = {}
        for _ in range(arguments.repeat):
            for kind, make in kinds.items():
                for threads in (1, n):
                    fps = run(threads, make, arguments.seconds)
                    best[kind, threads] = max(best.get((kind, threads), 0.0), fps)
    print(f"| engines | 1 thread, frames/s | {n} threads, frames/s | speed-up |")
    print("|---|---:|---:|---:|")
    for kind in kinds:
        one, many = best[kind, 1], best[kind, n]
        print(f"| {kind} | {one:.0f} | {many:.0f} | {many / one:.2f}x |")
    print(f"# best of {arguments.repeat}; load average after {os.getloadavg()[0]:.1f}")


if __name__ == "__main__":
    main()
