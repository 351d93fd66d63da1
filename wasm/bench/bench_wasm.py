#!/usr/bin/env python3
"""Times the engine in WebAssembly against the native build, and the page's own frame times: a
benchmark, not a test.

1. The frame timing program (bench/frame_timing.cpp) on the same synthetic frames three ways: native
   with the SSE2 kernels, under node with the SSE2 kernels on SIMD128, under node scalar. A round runs
   every case on the three runners, starting one further along each time, so that the runs of a case lie
   seconds apart; each runner keeps its fastest round. Equal digests show equal work.
2. The page in headless Chromium on a fake 640x480 camera at 30 frames a second: frames processed a
   second, and per frame the engine's time (process and statistics) and the page's (gray, engine,
   pictures, plots), against the 33 ms a frame such a camera allows.

  bench_wasm.py --native PROGRAM --wasm PROGRAM.js --page index.html [--filter TEXT] [--rounds N]
                [--page-frames N] [--parts engine,page]
"""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "web" / "tests"))
from chromium import HEADLESS_SHELL, Chromium  # noqa: E402


def run_cases(command, simd, case_filter):
    out = subprocess.run([*command, "--simd", simd, "--filter", case_filter], check=True, capture_output=True,
                         text=True, timeout=600).stdout
    results = {}
    for line in out.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        case, _target, best, median, level, _stores, _valid, digest = line.split()
        results[case] = (float(best), float(median), level, digest)
    return results


def engine_rounds(args):
    runners = [("native sse2", [args.native], "sse2"), ("wasm sse2", ["node", args.wasm], "sse2"),
               ("wasm scalar", ["node", args.wasm], "scalar")]
    best = {}
    for round_index in range(args.rounds):
        for k in range(len(runners)):
            name, command, simd = runners[(round_index + k) % len(runners)]
            for case, (fastest, _median, level, digest) in run_cases(command, simd, args.filter).items():
                key = (case, name)
                if key not in best or fastest < best[key][0]:
                    best[key] = (fastest, level, digest)
    cases = sorted({case for case, _ in best})
    print(f"Engine, microseconds a frame (fastest of {args.rounds} interleaved rounds):")
    print("| case | native SSE2 | wasm SSE2 on SIMD128 | wasm scalar | wasm SSE2 / native | scalar / SSE2 (wasm) | same digest |")
    print("|---|---:|---:|---:|---:|---:|---|")
    for case in cases:
        native, wasm, scalar = (best[(case, n)] for n, _, _ in runners)
        same = native[2] == wasm[2] == scalar[2]
        print(f"| {case} | {native[0]:.0f} | {wasm[0]:.0f} | {scalar[0]:.0f} | {wasm[0] / native[0]:.2f} | "
              f"{scalar[0] / wasm[0]:.2f} | {'yes' if same else 'NO'} |")


def page_timing(args):
    with tempfile.TemporaryDirectory(prefix="dravix-page-bench-") as work:
        clip = pathlib.Path(work) / "camera.y4m"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "nullsrc=s=960x720,format=gray,geq=lum='random(1)*255',gblur=sigma=2",
                        "-frames:v", "1", f"{work}/still.png"], check=True, timeout=60)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-loop", "1", "-framerate", "30", "-i", f"{work}/still.png",
                        "-vf", "crop=640:480:x='200-n':y='100',format=yuv420p", "-frames:v", "150", clip],
                       check=True, timeout=120)
        flags = ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                 f"--use-file-for-fake-video-capture={clip}"]
        with Chromium(flags, binary=args.chromium) as browser:
            page = browser.new_page(pathlib.Path(args.page).resolve().as_uri() + "?source=camera&mode=all")
            page.wait_for("dravixPage.records.length >= 30", 60, "the first camera frames")
            start_count = page.evaluate("dravixPage.records.length")
            start = time.monotonic()
            page.wait_for(f"dravixPage.records.length >= {start_count + args.page_frames}", 120,
                          f"{args.page_frames} more camera frames")
            elapsed = time.monotonic() - start
            count = page.evaluate("dravixPage.records.length") - start_count
            timings = page.evaluate(f"dravixPage.timings.slice({start_count})")
            size = page.evaluate("[dravixPage.columns, dravixPage.lines]")
    engine = sorted(t["engine"] for t in timings)
    total = sorted(t["total"] for t in timings)
    q = lambda values, f: values[min(len(values) - 1, int(f * len(values)))]  # noqa: E731
    print(f"\nThe page on a fake {size[0]}x{size[1]} camera at 30 frames/s (headless Chromium, no GPU):")
    print(f"  {count / elapsed:.1f} frames processed a second over {count} frames")
    print(f"  engine (process and statistics): median {q(engine, 0.5):.2f} ms, 90th percentile {q(engine, 0.9):.2f} ms")
    print(f"  whole frame (gray, engine, pictures, plots): median {q(total, 0.5):.2f} ms, "
          f"90th percentile {q(total, 0.9):.2f} ms, of the 33.3 ms a frame "
          f"({100 * q(total, 0.5) / 33.33:.0f} % of one core's budget at the median)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True)
    parser.add_argument("--wasm", required=True)
    parser.add_argument("--page", required=True)
    parser.add_argument("--chromium", default=HEADLESS_SHELL)
    parser.add_argument("--filter", default="640x480")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--page-frames", type=int, default=150)
    parser.add_argument("--parts", default="engine,page", help="engine, page or both (engine,page)")
    args = parser.parse_args()
    parts = args.parts.split(",")
    if "engine" in parts:
        engine_rounds(args)
    if "page" in parts:
        page_timing(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
