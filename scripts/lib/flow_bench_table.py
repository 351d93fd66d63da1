#!/usr/bin/env python3
"""Runs dravix-flow's benchmark in interleaved rounds and prints its table.

    flow_bench_table.py <dravix_flow_bench>

Each round runs every case once, each in a process of its own and in an order that turns with the
round, so that a busy minute on a shared machine falls on all of them; a case's time is one pass over
the 300-frame video. The table gives each case's best frames per second and milliseconds per frame,
and its time over decoding plus the engine (the median, lowest and highest of the per-round ratios).

Environment: DRAVIX_BENCH_ROUNDS (3)."""
import json
import os
import statistics
import subprocess
import sys

FRAMES = 300
BASELINE = "BM_Read/decode_engine"
LABELS = {
    "BM_Read/decode": "decoding alone",
    "BM_Read/decode_engine": "decoding + engine",
    "BM_Read/decode_engine_statistics": "decoding + engine + the CSV's statistics",
    "BM_Tool/no_output": "dravix-flow, no output",
    "BM_Tool/csv": "dravix-flow --csv",
    "BM_Tool/images": "dravix-flow --images",
    "BM_Tool/flo": "dravix-flow --flo",
    "BM_Tool/video": "dravix-flow --video (.mp4, H.264)",
}


def seconds(binary, name):
    out = subprocess.run([binary, f"--benchmark_filter=^{name}/", "--benchmark_format=json"], check=True,
                         capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b["name"].startswith(name + "/")]
    if not runs or runs[0].get("error_occurred"):
        sys.exit(f"{name}: {runs[0].get('error_message') if runs else 'did not run'}")
    return runs[0]["real_time"] / 1000.0  # milliseconds


def main():
    binary = sys.argv[1]
    rounds = int(os.environ.get("DRAVIX_BENCH_ROUNDS", "3"))
    names = list(LABELS)
    times = {name: [] for name in names}
    for r in range(rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            times[name].append(seconds(binary, name))
        print(f"round {r + 1} of {rounds} done", file=sys.stderr)
    print("| case | frames/s | ms per frame | time / (decoding + engine): median (range) |")
    print("|---|---:|---:|---|")
    for name in names:
        best = min(times[name])
        ratios = [t / b for t, b in zip(times[name], times[BASELINE])]
        print(f"| {LABELS[name]} | {FRAMES / best:.1f} | {1000 * best / FRAMES:.2f} | "
              f"{statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f}) |")


if __name__ == "__main__":
    main()
