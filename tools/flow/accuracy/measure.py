#!/usr/bin/python3
"""Measures how well dravix-flow's normal flow and affine fit match known motion, and publishes it.

    measure.py --tool build/native/tools/flow/dravix-flow [--json accuracy.json] [--readme README.md]

For every case of motion_cases.py and both temporal filters, the tool runs on the case's frames (PGM
files) with the engine's defaults and writes .flo files and a CSV; over frames MEASURED_FROM and later,
and over the valid pixels at least MARGIN pixels inside the frame, this measures:

- valid: the share of pixels the engine marks valid;
- normal-flow error: the mean length of n - t_n, where n is the engine's normal flow and t_n the true
  motion projected on the gradient direction g of the picture (t_n = (t . g) g, g the unit gradient of
  the frame the images describe, smoothed with a Gaussian of sigma 1), in pixels per frame; beside it
  the mean true normal speed |t . g|, for scale;
- gain: the least-squares slope of the measured normal speed n . g against the true one t . g (1 would
  be no bias);
- angular error: the mean angle between (n, 1) and (t_n, 1), in degrees (Barron, Fleet and Beauchemin's
  measure);
- the affine fit: the mean of each of the six parameters over the frames, against the true ones.

The figures go to the JSON file (which the tests read) and, with --readme, into the README's table
between its two marker lines.
"""
import argparse
import json
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import ndimage

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flow_files  # noqa: E402
import motion_cases  # noqa: E402

MARGIN = 4
FILTERS = ("recursive", "batch")
# The batch filter's images describe the centre of its five-frame window.
DESCRIBED_FRAME = {"recursive": 0, "batch": -2}
BEGIN = "<!-- accuracy table: written by tools/flow/accuracy/measure.py -->"
END = "<!-- end of accuracy table -->"


def run_tool(tool, case, frames, folder, temporal):
    """Runs the tool on the frames; returns the .flo fields and the CSV records by frame."""
    inputs = os.path.join(folder, "in")
    os.makedirs(inputs, exist_ok=True)
    for t, frame in enumerate(frames):
        flow_files.write_pgm(os.path.join(inputs, f"{t:04d}.pgm"), frame)
    flo = os.path.join(folder, f"flo-{temporal}")
    records = os.path.join(folder, f"{temporal}.csv")
    subprocess.run([tool, os.path.join(inputs, "%04d.pgm"), "--temporal", temporal, "--quiet", "--flo", flo,
                    "--csv", records], check=True)
    fields = [flow_files.read_flo(os.path.join(flo, f"flow-{t:06d}.flo")) for t in range(len(frames))]
    return fields, flow_files.read_records(records)


def unit_gradient(frame):
    f = frame.astype(np.float64)
    gx = ndimage.gaussian_filter(f, 1.0, order=(0, 1))
    gy = ndimage.gaussian_filter(f, 1.0, order=(1, 0))
    norm = np.hypot(gx, gy)
    norm[norm == 0] = 1.0
    return gx / norm, gy / norm


def measure(case, frames, fields, records, temporal):
    tu, tv = case.true_flow()
    inner = np.zeros(tu.shape, bool)
    inner[MARGIN:-MARGIN, MARGIN:-MARGIN] = True
    epe, speed, angle = [], [], []
    valid_count = inner_count = 0
    dot_nt = dot_tt = 0.0
    for t in range(motion_cases.MEASURED_FROM, len(frames)):
        u, v = fields[t]
        valid = ((u != 0) | (v != 0)) & inner  # the engine gives invalid pixels no flow at all
        valid_count += int(valid.sum())
        inner_count += int(inner.sum())
        gx, gy = unit_gradient(frames[t + DESCRIBED_FRAME[temporal]])
        gx, gy = gx[valid], gy[valid]
        n_u, n_v = u[valid].astype(np.float64), v[valid].astype(np.float64)
        true_normal = tu[valid] * gx + tv[valid] * gy
        tn_u, tn_v = true_normal * gx, true_normal * gy
        epe.append(np.hypot(n_u - tn_u, n_v - tn_v))
        speed.append(np.abs(true_normal))
        measured_normal = n_u * gx + n_v * gy
        dot_nt += float(np.sum(measured_normal * true_normal))
        dot_tt += float(np.sum(true_normal * true_normal))
        cosine = (n_u * tn_u + n_v * tn_v + 1.0) / np.sqrt((n_u ** 2 + n_v ** 2 + 1.0) * (tn_u ** 2 + tn_v ** 2 + 1.0))
        angle.append(np.degrees(np.arccos(np.clip(cosine, -1.0, 1.0))))
    fitted = [r for r in records[motion_cases.MEASURED_FROM:] if r["affine_singular"] == 0]
    affine = [float(np.mean([r[f"affine_p{i}"] for r in fitted])) if fitted else float("nan") for i in range(1, 7)]
    true = list(case.true_affine())
    epe, speed, angle = np.concatenate(epe), np.concatenate(speed), np.concatenate(angle)
    return {
        "case": case.name,
        "kind": case.kind,
        "temporal": temporal,
        "frames": len(frames) - motion_cases.MEASURED_FROM,
        "valid_share": valid_count / inner_count,
        "normal_flow_error": float(epe.mean()) if epe.size else float("nan"),
        "true_normal_speed": float(speed.mean()) if speed.size else float("nan"),
        "gain": dot_nt / dot_tt if dot_tt > 0 else float("nan"),
        "angular_error_degrees": float(angle.mean()) if angle.size else float("nan"),
        "fitted_frames": len(fitted),
        "affine": affine,
        "true_affine": true,
        "affine_error": [abs(a - b) for a, b in zip(affine, true)],
    }


# The parameters each kind of motion is about, shown in the table.
SHOWN = {"translation": (2, 5), "rotation": (1, 3), "zoom": (0, 4), "similarity": (0, 1, 3, 4)}


def number(value, digits=3):
    if not math.isfinite(value):
        return "-"
    text = f"{value:.{digits}f}"
    # A value that rounds to zero is written without a sign.
    return text[1:] if text.startswith("-") and float(text) == 0 else text


def table(results):
    lines = ["| motion | temporal | valid | normal-flow error (px/frame) | true normal speed | gain | angular error |"
             " affine fit | true |",
             "|---|---|---:|---:|---:|---:|---:|---|---|"]
    for r in results:
        shown = SHOWN[r["kind"]]
        digits = 3 if r["kind"] == "translation" else 5
        fit = ", ".join(f"p{i + 1} {number(r['affine'][i], digits)}" for i in shown)
        true = ", ".join(f"{number(r['true_affine'][i], digits)}" for i in shown)
        lines.append(f"| {r['case']} | {r['temporal']} | {100 * r['valid_share']:.1f}% | {number(r['normal_flow_error'])} |"
                     f" {number(r['true_normal_speed'])} | {number(r['gain'])} |"
                     f" {number(r['angular_error_degrees'], 2)}° | {fit} | {true} |")
    return "\n".join(lines)


def update_readme(path, text):
    with open(path) as f:
        content = f.read()
    start, end = content.index(BEGIN), content.index(END)
    content = content[:start + len(BEGIN)] + "\n" + text + "\n" + content[end:]
    with open(path, "w") as f:
        f.write(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--json", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "accuracy.json"))
    parser.add_argument("--readme")
    args = parser.parse_args()
    results = []
    for case in motion_cases.CASES:
        frames = case.frames()
        with tempfile.TemporaryDirectory(prefix="dravix-accuracy-") as folder:
            for temporal in FILTERS:
                fields, records = run_tool(args.tool, case, frames, folder, temporal)
                results.append(measure(case, frames, fields, records, temporal))
                print(f"{case.name} / {temporal}: error {results[-1]['normal_flow_error']:.3f}, "
                      f"gain {results[-1]['gain']:.3f}", file=sys.stderr)
    with open(args.json, "w") as f:
        json.dump({"margin": MARGIN, "measured_from": motion_cases.MEASURED_FROM, "frames": motion_cases.FRAMES,
                   "results": results}, f, indent=1)
        f.write("\n")
    text = table(results)
    print(text)
    if args.readme:
        update_readme(args.readme, text)


if __name__ == "__main__":
    main()
