#!/usr/bin/env python3
"""Turns the runs of scripts/bench-wine into its tables.

    bench_wine_table.py <runs folder>                      prints the tables
    bench_wine_table.py --stable <tolerance> <runs folder>  exit 0 when the minima are stable

Each run file is <runner>.<round>.txt, as printed by the frame timing program: '#' lines describe the
run, every other line is "case target best-us median-us simd stores valid digest". Per case and
runner the table keeps the fastest round; the spread says how far the second-fastest round and the
median round were above it, which shows whether the minimum is stable. The minima are stable when,
for every case and runner, the two fastest rounds agree within the tolerance.

As a check on the ratios of minima, the second table also gives the median over rounds of each
round's own ratio: the runs of one case in one round lie seconds apart, so a slow change of the
machine's load cancels out of them.

Exits non-zero when a run failed, when the component was loaded from another file than the one just
built, or when two runners disagree on the images of a case: the comparison is only meaningful when
every runner did the same work and got the same result."""
import glob
import os
import platform
import re
import statistics
import subprocess
import sys

RUNNERS = ["native", "native32", "wine32-engine", "wine32-com", "wine64-engine", "wine64-com"]
HEADINGS = {
    "native": "native engine",
    "native32": "native i686 engine",
    "wine32-engine": "wine32 engine",
    "wine32-com": "wine32 COM raw",
    "wine64-engine": "wine64 engine",
    "wine64-com": "wine64 COM raw",
}


def read_runs(folder):
    """{case: {runner: [row per round]}}, the failures, and the module each COM run loaded."""
    cases = {}
    failures = []
    modules = {}
    for path in sorted(glob.glob(os.path.join(folder, "*.*.txt"))):
        runner, round_, _ = os.path.basename(path).rsplit(".", 2)
        with open(path) as f:
            for line in f:
                line = line.strip()
                if line.startswith("# module "):
                    modules.setdefault(runner, set()).add(line[len("# module "):])
                elif line.startswith("# failed"):
                    failures.append(f"{runner} round {round_}: {line[2:]}")
                elif line and not line.startswith("#"):
                    fields = line.split()
                    if len(fields) != 8:
                        failures.append(f"{runner} round {round_}: {line}")
                        continue
                    case, _, best, median, simd, stores, valid, digest = fields
                    cases.setdefault(case, {}).setdefault(runner, []).append(
                        {"round": int(round_), "best": float(best), "median": float(median),
                         "path": f"{simd}/{stores}", "valid": float(valid), "digest": digest})
    return cases, failures, modules


def machine():
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            match = re.search(r"^model name\s*:\s*(.+)$", f.read(), re.M)
            cpu = match.group(1) if match else cpu
    except OSError:
        pass

    def version(command):
        try:
            return subprocess.run(command, capture_output=True, text=True, timeout=30).stdout.splitlines()[0]
        except (OSError, IndexError, subprocess.SubprocessError):
            return "?"

    return (f"{cpu}, {os.cpu_count()} logical processors, {platform.system()} {platform.release()}; "
            f"{version(['wine', '--version'])}; {version(['g++', '--version'])}; "
            f"{version(['i686-w64-mingw32-g++-posix', '--version'])}")


def unstable(cases, tolerance):
    """The (case, runner) pairs whose two fastest rounds differ by more than the tolerance."""
    found = []
    for case, per_runner in cases.items():
        for runner in RUNNERS:
            times = sorted(row["best"] for row in per_runner.get(runner, []))
            if len(times) < 2 or times[1] > times[0] * (1.0 + tolerance):
                found.append((case, runner))
    return found


# Each Windows build against the native build of its own instruction set, the two paths under Wine
# against each other, and what 32-bit code costs natively.
RATIOS = [("wine32-com", "native32", "COM32/native32"), ("wine32-engine", "native32", "engine32/native32"),
          ("wine64-com", "native", "COM64/native"), ("wine64-engine", "native", "engine64/native"),
          ("wine32-com", "wine32-engine", "COM32/engine32"), ("wine64-com", "wine64-engine", "COM64/engine64"),
          ("native32", "native", "native32/native")]


def paired_ratio(per_runner, top, bottom):
    """Median and range over rounds of top/bottom within the same round, as text."""
    tops = {row["round"]: row["best"] for row in per_runner.get(top, [])}
    bottoms = {row["round"]: row["best"] for row in per_runner.get(bottom, [])}
    ratios = sorted(tops[r] / bottoms[r] for r in tops if r in bottoms)
    if not ratios:
        return "-"
    return f"{statistics.median(ratios):.3f} ({ratios[0]:.2f}-{ratios[-1]:.2f})"


def main(folder):
    cases, failures, modules = read_runs(folder)
    problems = list(failures)

    for arch in ("win32", "win64"):
        expected_file = os.path.join(folder, f"module-{arch}")
        if not os.path.exists(expected_file):
            continue
        with open(expected_file) as f:
            expected = f.read().strip().lower()
        runner = f"wine{arch[3:]}-com"
        for loaded in modules.get(runner, set()):
            if loaded.lower() != expected:
                problems.append(f"{runner} loaded {loaded}, not the DLL just built ({expected})")

    rounds = max((len(rows) for per_runner in cases.values() for rows in per_runner.values()), default=0)
    print(f"Machine: {machine()}")
    print(f"Fastest of {rounds} interleaved rounds per runner; microseconds per frame.")
    print()
    print("| case | " + " | ".join(HEADINGS[r] for r in RUNNERS) + " | " +
          " | ".join(name for _, _, name in RATIOS) + " | path | valid |")
    print("|---|" + "---:|" * (len(RUNNERS) + len(RATIOS)) + "---|---:|")
    best = {}
    for case, per_runner in cases.items():
        best[case] = {r: min(row["best"] for row in rows) for r, rows in per_runner.items()}
        b = best[case]

        def cell(runner):
            return f"{b[runner]:.0f}" if runner in b else "-"

        def ratio(top, bottom):
            return f"{b[top] / b[bottom]:.3f}" if top in b and bottom in b else "-"

        paths = sorted({row["path"] for rows in per_runner.values() for row in rows})
        valid = sorted({row["valid"] for rows in per_runner.values() for row in rows})
        print(f"| {case} | " + " | ".join(cell(r) for r in RUNNERS) + " | " +
              " | ".join(ratio(top, bottom) for top, bottom, _ in RATIOS) +
              f" | {' '.join(paths)} | {' '.join(f'{v:.3f}' for v in valid)} |")

        digests = {row["digest"] for rows in per_runner.values() for row in rows}
        if len(digests) != 1:
            by_runner = {r: sorted({row["digest"] for row in rows}) for r, rows in per_runner.items()}
            problems.append(f"{case}: the runners' images differ: {by_runner}")

    print()
    print("Spread of the rounds above the fastest, per runner: second-fastest round / median round, in %.")
    print()
    print("| case | " + " | ".join(HEADINGS[r] for r in RUNNERS) + " |")
    print("|---|" + "---:|" * len(RUNNERS))
    for case, per_runner in cases.items():
        cells = []
        for runner in RUNNERS:
            times = sorted(row["best"] for row in per_runner.get(runner, []))
            if len(times) < 2:
                cells.append("-")
                continue
            second = 100.0 * (times[1] / times[0] - 1.0)
            median = 100.0 * (statistics.median(times) / times[0] - 1.0)
            cells.append(f"+{second:.1f} / +{median:.1f}")
        print(f"| {case} | " + " | ".join(cells) + " |")

    print()
    print("Ratios paired within each round: median over rounds (lowest-highest).")
    print()
    print("| case | " + " | ".join(name for _, _, name in RATIOS) + " |")
    print("|---|" + "---:|" * len(RATIOS))
    for case, per_runner in cases.items():
        print(f"| {case} | " + " | ".join(paired_ratio(per_runner, t, b) for t, b, _ in RATIOS) + " |")

    if problems:
        print()
        for problem in problems:
            print(f"PROBLEM: {problem}")
        return 1
    print()
    print("Every runner of a case produced the same sixteen images (equal digests).")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--stable":
        cases, _, _ = read_runs(sys.argv[3])
        left = unstable(cases, float(sys.argv[2]))
        rounds = max((len(rows) for per in cases.values() for rows in per.values()), default=0)
        print(f"bench-wine: after {rounds} rounds, {len(left)} of {len(cases) * len(RUNNERS)} minima not yet stable"
              + (f" (e.g. {left[0][1]} {left[0][0]})" if left else ""))
        sys.exit(1 if left else 0)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
