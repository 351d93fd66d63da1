#!/usr/bin/env python3
"""Turns the benchmark JSON into the performance table: per case the engine, the reference pipeline,
the memory floor (the faster of memset and streaming stores) and OpenCV, with engine/floor and
OpenCV/engine ratios; then the statistics as a share of one frame of mode "all". With repetitions, each
case takes its fastest repetition: on a shared machine that is the run least disturbed by others."""
import json
import sys


def main(path):
    with open(path) as f:
        data = json.load(f)
    times = {}
    valid = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred") or b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"])
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        times[name] = min(times.get(name, float("inf")), b["real_time"] * unit)
        if "valid" in b:
            valid[name] = b["valid"]
    floor = {}
    for name, t in times.items():
        if name.startswith("floor/"):
            _, _, mode, size = name.split("/")
            floor[(mode, size)] = min(floor.get((mode, size), float("inf")), t)

    print("| mode | temporal | size | engine us | reference us | floor us | OpenCV us | engine/floor | OpenCV/engine | valid |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|")
    frame_all = {}
    for name, t in times.items():
        if not name.startswith("engine/"):
            continue
        _, mode, temporal, size = name.split("/")
        ref = times.get(f"reference/{mode}/{temporal}/{size}")
        cv = times.get(f"opencv/{mode}/{temporal}/{size}")
        fl = floor.get((mode, size))
        if mode == "all" and temporal == "recursive":
            frame_all[size] = t
        cells = [mode, temporal, size, f"{t:.0f}", f"{ref:.0f}" if ref else "-", f"{fl:.0f}" if fl else "-",
                 f"{cv:.0f}" if cv else "-", f"{t / fl:.2f}" if fl else "-", f"{cv / t:.2f}" if cv else "-",
                 f"{valid[name]:.2f}" if name in valid else "-"]
        print("| " + " | ".join(cells) + " |")

    stats = {}
    for name, t in times.items():
        if name.startswith("statistics/"):
            _, op, size = name.split("/")
            stats.setdefault(size, {})[op] = t
    if stats:
        ops = ["flow_mean", "flow_variance", "spatial_mean", "spatial_variance", "energy_statistics", "fit_affine_model"]
        print()
        print("| size | " + " | ".join(f"{op} us" for op in ops) + " | all six us | share of one frame |")
        print("|---|" + "---:|" * (len(ops) + 2))
        for size, row in stats.items():
            total = sum(row.get(op, 0.0) for op in ops)
            share = f"{100.0 * total / frame_all[size]:.1f}%" if size in frame_all else "-"
            print(f"| {size} | " + " | ".join(f"{row[op]:.1f}" if op in row else "-" for op in ops) +
                  f" | {total:.1f} | {share} |")


if __name__ == "__main__":
    main(sys.argv[1])
