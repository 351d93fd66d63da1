#!/usr/bin/env python3
"""Runs the benchmark suite in interleaved rounds and prints its tables.

    bench_rounds.py <dravix_bench> [--compare <other dravix_bench>] [--filter <regex>]

On a shared machine one case can run half again as slow as the same case a minute later, so figures
taken case after case do not compare. Here every round runs, for each case (a mode, a temporal filter
and a frame size), the engine, the reference pipeline, the memory floor and the OpenCV chain of that
case one right after the other, in one process of their own; the ratios are taken within each round
and the tables give their median and spread (lowest to highest) over the rounds, beside the fastest
time of each. The statistics run the same way, per frame size; so do the frames each followed by one
statistic, and, per temporal filter and size, the frames on 1, 2, 4 and 8 threads with the memory
floor stored by as many threads. With --compare, each round also runs
the other binary's engine on the case right beside this one's (before it in every other round), and a
table gives this one's time over the other's, round by round: the figure for a before-and-after
comparison.

Environment: DRAVIX_BENCH_ROUNDS (5), DRAVIX_BENCH_MIN_TIME (0.3 s per benchmark and round)."""
import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile


# The families a --compare run times with both binaries: the engine's own work. The baselines
# (reference, floor, OpenCV) are the same code in both.
COMPARED = ("engine", "six_by_passes", "six_from_sums", "statistics", "statistics_summed", "one_statistic",
            "threads", "threads_six")


def list_benchmarks(binary):
    out = subprocess.run([binary, "--benchmark_list_tests=true"], check=True, capture_output=True, text=True)
    return [line.strip() for line in out.stdout.splitlines() if line.strip()]


def groups_of(names, pattern):
    """The cases: frame groups keyed (mode, temporal, size), statistic groups keyed ('statistics', size)."""
    groups = {}
    for name in names:
        if pattern and not re.search(pattern, name):
            continue
        parts = name.split("/")
        family = parts[0]
        if family in ("engine", "reference", "opencv", "six_by_passes", "six_from_sums"):
            key = (parts[1], parts[2], parts[3])
        elif family == "floor":
            continue  # joined below to every temporal filter of its mode and size
        elif family in ("statistics", "statistics_summed"):
            key = ("statistics", parts[2])
        elif family == "one_statistic":
            key = ("one_statistic", parts[2])
        elif family == "sums_arithmetic":
            key = ("one_statistic", parts[2])  # beside the frame alone, in the same process
        elif family in ("threads", "threads_six"):
            key = ("threads", parts[1], parts[2])
        elif family == "floor_threads":
            continue  # joined below to every temporal filter of its size
        else:
            continue
        groups.setdefault(key, []).append(name)
    for key in list(groups):
        if key[0] == "threads":
            groups[key] += [n for n in names if n.startswith(f"floor_threads/{key[2]}/")]
        elif key[0] not in ("statistics", "one_statistic"):
            mode, _, size = key
            groups[key] += [n for n in names if n.startswith("floor/") and n.endswith(f"/{mode}/{size}")]
    return groups


def run(binary, names, min_time, out_path):
    regex = "^(" + "|".join(re.escape(n) for n in names) + ")$"
    subprocess.run([binary, f"--benchmark_filter={regex}", f"--benchmark_min_time={min_time}",
                    "--benchmark_format=json", f"--benchmark_out={out_path}", "--benchmark_out_format=json"],
                   check=True, stdout=subprocess.DEVNULL)
    with open(out_path) as f:
        data = json.load(f)
    times = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred") or b.get("run_type", "iteration") != "iteration":
            continue
        unit = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
        times[b["name"]] = b["real_time"] * unit
    return times


def spread(values):
    """median [lowest-highest] of a list of ratios."""
    if not values:
        return "-"
    return f"{statistics.median(values):.2f} [{min(values):.2f}-{max(values):.2f}]"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--compare")
    parser.add_argument("--filter")
    args = parser.parse_args()
    rounds = int(os.environ.get("DRAVIX_BENCH_ROUNDS", "5"))
    min_time = os.environ.get("DRAVIX_BENCH_MIN_TIME", "0.3")

    names = list_benchmarks(args.binary)
    groups = groups_of(names, args.filter)
    compare_names = set(list_benchmarks(args.compare)) if args.compare else set()
    # [round][name] -> us; the other binary's under "compare:" names.
    per_round = []
    with tempfile.TemporaryDirectory(prefix="dravix-bench-") as work:
        for r in range(rounds):
            print(f"bench: round {r + 1} of {rounds}", file=sys.stderr)
            times = {}
            for key, members in groups.items():
                mine = [n for n in members if n in compare_names and n.split("/")[0] in COMPARED]
                # The two binaries take turns going first: which one runs first after the other
                # process's work shows in its times.
                other_first = args.compare and mine and r % 2 == 1
                if other_first:
                    other = run(args.compare, mine, min_time, os.path.join(work, "other.json"))
                times.update(run(args.binary, members, min_time, os.path.join(work, "run.json")))
                if args.compare and mine and not other_first:
                    other = run(args.compare, mine, min_time, os.path.join(work, "other.json"))
                if args.compare and mine:
                    times.update({"compare:" + n: t for n, t in other.items()})
            per_round.append(times)

    def fastest(name):
        values = [t[name] for t in per_round if name in t]
        return min(values) if values else None

    def floor_in(t, mode, size):
        values = [v for n, v in t.items() if n.startswith("floor/") and n.endswith(f"/{mode}/{size}")]
        return min(values) if values else None

    frame_keys = [k for k in groups if k[0] not in ("statistics", "one_statistic", "threads")]
    if frame_keys:
        print(f"Fastest of {rounds} interleaved rounds, microseconds per frame; ratios within each round: "
              "median [lowest-highest].")
        print()
        print("| mode | temporal | size | engine | reference | floor | OpenCV | engine/floor | OpenCV/engine |")
        print("|---|---|---|---:|---:|---:|---:|---:|---:|")
        for mode, temporal, size in frame_keys:
            engine = f"engine/{mode}/{temporal}/{size}"
            if fastest(engine) is None:
                continue
            ref = fastest(f"reference/{mode}/{temporal}/{size}")
            cv_name = f"opencv/{mode}/{temporal}/{size}"
            floors = [floor_in(t, mode, size) for t in per_round]
            fl = min([f for f in floors if f is not None], default=None)
            to_floor = [t[engine] / floor_in(t, mode, size) for t in per_round
                        if engine in t and floor_in(t, mode, size)]
            cv_ratio = [t[cv_name] / t[engine] for t in per_round if engine in t and cv_name in t]
            cv = fastest(cv_name)
            cells = [mode, temporal, size, f"{fastest(engine):.0f}", f"{ref:.0f}" if ref else "-",
                     f"{fl:.0f}" if fl else "-", f"{cv:.0f}" if cv else "-", spread(to_floor), spread(cv_ratio)]
            print("| " + " | ".join(cells) + " |")

    if args.compare:
        print()
        print("This build's engine against the other binary's, round by round (time ratio, below 1 is faster):")
        print()
        print("| benchmark | this us | other us | this/other |")
        print("|---|---:|---:|---:|")
        compared = sorted({n[len("compare:"):] for t in per_round for n in t if n.startswith("compare:")})
        for name in compared:
            other = "compare:" + name
            ratios = [t[name] / t[other] for t in per_round if name in t and other in t]
            if ratios:
                print(f"| {name} | {fastest(name):.2f} | {fastest(other):.2f} | {spread(ratios)} |")

    # The six operations by passes and from the frame's sums, as a share of one frame of mode "all",
    # recursive; then frames followed by all six, as what the six add to the frame.
    ops = ["flow_mean", "flow_variance", "spatial_mean", "spatial_variance", "energy_statistics", "fit_affine_model"]
    stat_sizes = [k[1] for k in groups if k[0] == "statistics"]
    if stat_sizes:
        print()
        print("| size | six by passes us | share of a frame | six from sums us | share of a frame |")
        print("|---|---:|---:|---:|---:|")
        for size in stat_sizes:
            frame = f"engine/all/recursive/{size}"
            cells = [size]
            for family in ("statistics", "statistics_summed"):
                totals = []
                shares = []
                for t in per_round:
                    row = [t.get(f"{family}/{op}/{size}") for op in ops]
                    if all(v is not None for v in row):
                        totals.append(sum(row))
                        if frame in t:
                            shares.append(100.0 * sum(row) / t[frame])
                cells.append(f"{min(totals):.2f}" if totals else "-")
                cells.append(f"{statistics.median(shares):.2f}%" if shares else "-")
            print("| " + " | ".join(cells) + " |")
    followed = [k for k in frame_keys if fastest(f"six_from_sums/{k[0]}/{k[1]}/{k[2]}") is not None]
    if followed:
        print()
        print("| temporal | size | frame us | + six by passes, added | + six from sums, added |")
        print("|---|---|---:|---:|---:|")
        for mode, temporal, size in followed:
            frame = f"engine/{mode}/{temporal}/{size}"
            added = {}
            for family in ("six_by_passes", "six_from_sums"):
                name = f"{family}/{mode}/{temporal}/{size}"
                added[family] = [100.0 * (t[name] - t[frame]) / t[frame] for t in per_round if name in t and frame in t]
            def pct(values):
                return f"{statistics.median(values):.0f}% [{min(values):.0f}-{max(values):.0f}]" if values else "-"
            print(f"| {temporal} | {size} | {fastest(frame):.0f} | {pct(added['six_by_passes'])} | "
                  f"{pct(added['six_from_sums'])} |")


    # One statistic after each frame of mode "all", recursive: what each adds to the frame alone.
    one_sizes = [k[1] for k in groups if k[0] == "one_statistic"]
    if one_sizes:
        print()
        print("One statistic after every frame (mode all, recursive), added to the frame alone: "
              "median [lowest-highest] over the rounds.")
        print()
        print("| size | frame us | " + " | ".join(ops) + " |")
        print("|---|---:|" + "---:|" * len(ops))
        for size in one_sizes:
            frame = f"one_statistic/none/{size}"
            if fastest(frame) is None:
                continue
            cells = [size, f"{fastest(frame):.0f}"]
            for op in ops:
                name = f"one_statistic/{op}/{size}"
                added = [100.0 * (t[name] - t[frame]) / t[frame] for t in per_round if name in t and frame in t]
                cells.append(f"{statistics.median(added):.0f}% [{min(added):.0f}-{max(added):.0f}]" if added else "-")
            print("| " + " | ".join(cells) + " |")

    # The sums' arithmetic alone on rows in cache, as a share of the frame alone in the same round.
    arithmetic_sizes = [s for s in one_sizes if fastest(f"sums_arithmetic/float/{s}") is not None]
    if arithmetic_sizes:
        print()
        print("The six statistics' sums, arithmetic alone on rows in cache (sums_arithmetic/), as a share of "
              "the frame alone: median [lowest-highest] over the rounds.")
        print()
        print("| size | frame us | float sums us | share | integer sums us | share | both | flow_mean's sums |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|")
        for size in arithmetic_sizes:
            frame = f"one_statistic/none/{size}"
            parts = {kind: f"sums_arithmetic/{kind}/{size}" for kind in ("float", "integer")}
            def share(names):
                values = [100.0 * sum(t[n] for n in names) / t[frame] for t in per_round
                          if frame in t and all(n in t for n in names)]
                return f"{statistics.median(values):.0f}% [{min(values):.0f}-{max(values):.0f}]" if values else "-"
            cells = [size, f"{fastest(frame):.0f}",
                     f"{fastest(parts['float']):.0f}", share([parts["float"]]),
                     f"{fastest(parts['integer']):.0f}", share([parts["integer"]]),
                     share(list(parts.values())), share([f"sums_arithmetic/flow_mean/{size}"])]
            print("| " + " | ".join(cells) + " |")

    # Frames on several threads: the speed-up over one thread and the multi-core memory floor, each a
    # ratio within each round.
    thread_keys = [k for k in groups if k[0] == "threads"]
    if thread_keys:
        print()
        print("Mode all on N threads (real time per frame): speed-up over 1 thread, the memory floor stored by N "
              "threads, and what all six statistics add; ratios within each round, median [lowest-highest].")
        print()
        print("| temporal | size | threads | frame us | speed-up | floor us | frame/floor | + six, added |")
        print("|---|---|---:|---:|---:|---:|---:|---:|")
        for _, temporal, size in thread_keys:
            counts = sorted({int(n.split("/")[3]) for n in groups[("threads", temporal, size)]
                             if n.startswith("threads/")})
            one = f"threads/{temporal}/{size}/1"
            for count in counts:
                name = f"threads/{temporal}/{size}/{count}"
                six = f"threads_six/{temporal}/{size}/{count}"
                floor = f"floor_threads/{size}/{count}"
                if fastest(name) is None:
                    continue
                speed = [t[one] / t[name] for t in per_round if one in t and name in t]
                to_floor = [t[name] / t[floor] for t in per_round if floor in t and name in t]
                added = [100.0 * (t[six] - t[name]) / t[name] for t in per_round if six in t and name in t]
                cells = [temporal, size, str(count), f"{fastest(name):.0f}", spread(speed),
                         f"{fastest(floor):.0f}" if fastest(floor) else "-", spread(to_floor),
                         f"{statistics.median(added):.0f}% [{min(added):.0f}-{max(added):.0f}]" if added else "-"]
                print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
