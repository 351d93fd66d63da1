#!/usr/bin/env python3
"""Turns the benchmark JSON into the performance table: per case the engine, the reference pipeline,
the memory floor (the faster of memset and streaming stores) and OpenCV, with engine/floor and
OpenCV/engine ratios; then the statistics as a share of one frame of mode "all", by passes over the
images and from the sums the frame accumulated, and frames followed by all six either way. With
repetitions, each case takes its fastest repetition: on a shared machine that is the run least
disturbed by others."""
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

    # The six operations, by passes over the images and from the sums the frame accumulated; each as a
    # share of one frame of mode "all", recursive, that accumulates nothing.
    stats = {}
    for name, t in times.items():
        family = name.split("/")[0]
        if family in ("statistics", "statistics_summed"):
            _, op, size = name.split("/")
            stats.setdefault((size, family), {})[op] = t
    totals = {}
    if stats:
        ops = ["flow_mean", "flow_variance", "spatial_mean", "spatial_variance", "energy_statistics", "fit_affine_model"]
        paths = {"statistics": "passes", "statistics_summed": "frame sums"}
        print()
        print("| size | from | " + " | ".join(f"{op} us" for op in ops) + " | all six us | share of one frame |")
        print("|---|---|" + "---:|" * (len(ops) + 2))
        for (size, family), row in stats.items():
            total = sum(row.get(op, 0.0) for op in ops)
            totals[(size, family)] = total
            share = f"{100.0 * total / frame_all[size]:.2f}%" if size in frame_all else "-"
            cells = [f"{row[op]:.2f}" if op in row else "-" for op in ops]
            print(f"| {size} | {paths[family]} | " + " | ".join(cells) + f" | {total:.2f} | {share} |")

    # Frames of mode "all" each followed by all six operations: by passes over the images, or from the
    # sums the frame accumulated for them. What the six add to a frame, accumulation included, as a
    # share of the frame alone.
    followed = {}
    for name, t in times.items():
        family = name.split("/")[0]
        if family in ("six_by_passes", "six_from_sums"):
            _, mode, temporal, size = name.split("/")
            followed.setdefault((temporal, size), {})[family] = t
    if followed:
        print()
        print("| temporal | size | frame us | frame + six by passes us | frame + six from sums us | "
              "six by passes, share | six from sums, share |")
        print("|---|---|---:|---:|---:|---:|---:|")
        for (temporal, size), row in followed.items():
            plain = times.get(f"engine/all/{temporal}/{size}")
            if plain is None:
                continue
            passes = row.get("six_by_passes")
            sums = row.get("six_from_sums")
            cells = [temporal, size, f"{plain:.0f}",
                     f"{passes:.0f}" if passes else "-", f"{sums:.0f}" if sums else "-",
                     f"{100.0 * (passes - plain) / plain:.1f}%" if passes else "-",
                     f"{100.0 * (sums - plain) / plain:.1f}%" if sums else "-"]
            print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main(sys.argv[1])
