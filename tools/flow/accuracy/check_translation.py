#!/usr/bin/python3
"""A test: the translation the CSV's affine parameters recover, against the true one and the accuracy
published in accuracy.json (measure.py).

    check_translation.py --tool DRAVIX_FLOW --ffmpeg FFMPEG

Each translation of the synthetic texture in motion_cases.py goes in twice, as a lossless FFV1 video
that the ffmpeg program encodes and as PGM files; for both temporal filters the mean of p3 (motion to
the right) and p6 (motion upwards) over the measured frames must have the true translation's sign and
lie within the published error of it. Exits 1 on any failure, printing each.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flow_files  # noqa: E402
import motion_cases  # noqa: E402

# Beyond the published error: the figures are printed to three decimals in the README, exactly in
# the JSON; this leaves room for the last digit of a float and nothing more.
TOLERANCE = 1e-4
# A true component this small may come out with either sign.
SIGNED_FROM = 0.05


def recovered(tool, source, temporal, folder):
    records = os.path.join(folder, f"{temporal}.csv")
    subprocess.run([tool, source, "--temporal", temporal, "--quiet", "--csv", records], check=True)
    rows = flow_files.read_records(records)[motion_cases.MEASURED_FROM:]
    fitted = [r for r in rows if r["affine_singular"] == 0]
    return len(rows), [float(np.mean([r[f"affine_p{i}"] for r in fitted])) for i in (3, 6)]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--json", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "accuracy.json"))
    args = parser.parse_args()
    with open(args.json) as f:
        published = {(r["case"], r["temporal"]): r for r in json.load(f)["results"]}
    failures = []
    checked = 0
    for case in motion_cases.CASES:
        if case.kind != "translation" or case.picture != "texture":
            continue
        frames = case.frames()
        true = case.true_affine()
        with tempfile.TemporaryDirectory(prefix="dravix-translation-") as folder:
            video = os.path.join(folder, "in.mkv")
            flow_files.write_ffv1(video, frames, args.ffmpeg)
            for t, frame in enumerate(frames):
                flow_files.write_pgm(os.path.join(folder, f"{t:04d}.pgm"), frame)
            for temporal in ("recursive", "batch"):
                figures = published[(case.name, temporal)]
                for source in (video, os.path.join(folder, "%04d.pgm")):
                    count, (p3, p6) = recovered(args.tool, source, temporal, folder)
                    label = f"{case.name}, {temporal}, {'video' if source == video else 'PGM files'}"
                    if count != figures["frames"]:
                        failures.append(f"{label}: {count} measured frames, {figures['frames']} published")
                    for name, value, index in (("p3", p3, 2), ("p6", p6, 5)):
                        error = abs(value - true[index])
                        bound = figures["affine_error"][index] + TOLERANCE
                        if error > bound:
                            failures.append(f"{label}: {name} {value:.5f}, true {true[index]:.5f}: error {error:.5f} "
                                            f"above the published {figures['affine_error'][index]:.5f}")
                        if abs(true[index]) >= SIGNED_FROM and np.sign(value) != np.sign(true[index]):
                            failures.append(f"{label}: {name} {value:.5f} has the wrong sign (true {true[index]:.5f})")
                    checked += 1
    for failure in failures:
        print("FAILED:", failure)
    print(f"{checked} runs checked, {len(failures)} failures")
    return 1 if failures or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
