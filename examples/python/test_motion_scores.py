"""motion_scores.py end to end: videos made by ffmpeg, scored on a LocalCluster of two workers
started by the script and, through --scheduler, on one started here; the table against the same
scores computed in this process."""

import csv
import logging
import math
import runpy
import subprocess
import sys
import types
from pathlib import Path

import numpy as np
import pytest

SCRIPT = Path(__file__).resolve().parent / "motion_scores.py"
COLUMNS, LINES, COUNT = 96, 64, 10


def load_example():
    # The script's names, without running its command line.
    return types.SimpleNamespace(**runpy.run_path(str(SCRIPT)))


def texture(seed):
    rng = np.random.default_rng(seed)
    coarse = rng.random((LINES // 8 + 2, COLUMNS // 8 + 2))
    y, x = np.mgrid[0 : LINES + 2 * COUNT, 0 : COLUMNS + 2 * COUNT] / 8.0
    from scipy import ndimage

    smooth = ndimage.map_coordinates(coarse, [y % coarse.shape[0], x % coarse.shape[1]], order=3, mode="wrap")
    return np.clip(40 + 180 * smooth + rng.normal(0, 6, smooth.shape), 0, 255).astype(np.uint8)


def encode(path, step, flat=False):
    """COUNT frames of a texture moving `step` (columns, lines) whole pixels a frame, as FFV1; a flat
    gray picture instead of the texture with `flat`."""
    scene = np.full((LINES + 2 * COUNT, COLUMNS + 2 * COUNT), 128, np.uint8) if flat else texture(len(path.name))
    dx, dy = step
    frames = [scene[COUNT - dy * t : COUNT - dy * t + LINES, COUNT - dx * t : COUNT - dx * t + COLUMNS] for t in range(COUNT)]
    command = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s", f"{COLUMNS}x{LINES}",
               "-r", "25", "-i", "-", "-c:v", "ffv1", str(path)]
    subprocess.run(command, input=b"".join(f.tobytes() for f in frames), check=True)
    return path


@pytest.fixture(scope="module")
def videos(tmp_path_factory):
    folder = tmp_path_factory.mktemp("videos")
    broken = folder / "broken.mkv"
    broken.write_text("not a video\n")
    return [encode(folder / "right.mkv", (1, 0)), encode(folder / "down.mkv", (0, 1)),
            encode(folder / "still.mkv", (0, 0)), encode(folder / "flat.mkv", (0, 0), flat=True), broken]


def run_example(*arguments):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, arguments)], capture_output=True, text=True,
                          timeout=300)


def read_table(path):
    with open(path, newline="") as table:
        return list(csv.DictReader(table))


def check_scores(rows, videos):
    example = load_example()
    assert list(rows[0]) == example.COLUMNS
    assert [row["video"] for row in rows] == [str(v) for v in videos]
    right, down, still, flat, broken = rows
    for row in (right, down, still, flat):
        assert (int(row["frames"]), int(row["columns"]), int(row["lines"])) == (COUNT, COLUMNS, LINES)
        assert float(row["frame_rate"]) == 25.0 and row["error"] == ""
    # One convention, right and down, named in the columns (the affine model's y' points up).
    assert float(right["translation_right"]) > 0.3 and abs(float(right["translation_down"])) < 0.15
    assert float(down["translation_down"]) > 0.3 and abs(float(down["translation_right"])) < 0.15
    assert float(right["flow_mean_right"]) > 0.1 and float(down["flow_mean_down"]) > 0.1
    assert float(right["valid_share"]) > 0.05 and float(right["magnitude_max"]) >= float(right["magnitude_mean"]) > 0
    # No motion: nothing valid, a fit of no motion; no structure: every fit singular.
    assert float(still["valid_share"]) == 0.0 and math.isnan(float(still["magnitude_mean"]))
    assert abs(float(still["translation_right"])) < 1e-6 and int(still["singular_fits"]) == 0
    warm_up = example.WARM_UP["batch"]
    assert int(flat["singular_fits"]) == COUNT - warm_up and math.isnan(float(flat["translation_right"]))
    assert "broken.mkv: is not a media file FFmpeg can read" in broken["error"] and broken["frames"] == ""
    # What the workers computed is what this process computes.
    for row, video in zip(rows, videos):
        local = example.score_video(str(video))
        for column in example.COLUMNS:
            if column not in ("seconds", "worker"):
                expected = "" if local[column] == "" else str(local[column])
                assert row[column] == expected, (video.name, column)


def test_the_translation_is_the_motion_without_the_warm_up(tmp_path):
    """Half a pixel a frame to the right and down: the warm-up frames, which describe no motion, are
    left out of the mean (they once pulled it to 0.444)."""
    from scipy import ndimage

    scene = texture(7).astype(np.float64)
    frames = [np.clip(ndimage.shift(scene, (0.5 * t, 0.5 * t), order=3), 0, 255)[COUNT : COUNT + LINES,
                                                                                 COUNT : COUNT + COLUMNS]
              for t in range(COUNT)]
    path = tmp_path / "half.mkv"
    command = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s", f"{COLUMNS}x{LINES}",
               "-r", "25", "-i", "-", "-c:v", "ffv1", str(path)]
    subprocess.run(command, input=b"".join(f.astype(np.uint8).tobytes() for f in frames), check=True)
    row = load_example().score_video(str(path))
    assert row["error"] == ""
    assert abs(row["translation_right"] - 0.5) < 0.03 and abs(row["translation_down"] - 0.5) < 0.03, row


def test_on_a_local_cluster_of_two_workers(videos, tmp_path):
    table = tmp_path / "scores.csv"
    result = run_example("--workers", 2, "--output", table, *videos)
    assert result.returncode == 1, result.stderr  # the broken video
    assert "motion_scores: " in result.stderr and "broken.mkv" in result.stderr
    rows = read_table(table)
    check_scores(rows, videos)
    assert all(row["worker"].startswith("tcp://") for row in rows)


@pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")
def test_on_a_running_scheduler(videos):
    from distributed import LocalCluster

    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster:
        result = run_example("--scheduler", cluster.scheduler_address, *videos[:3])
        worker_addresses = set(cluster.scheduler_info["workers"])
    assert result.returncode == 0, result.stderr
    rows = list(csv.DictReader(result.stdout.splitlines()))  # the table on standard output
    assert [row["video"] for row in rows] == [str(v) for v in videos[:3]]
    assert {row["worker"] for row in rows} <= worker_addresses


def test_refusals_on_the_command_line(tmp_path):
    for arguments, text in [(["--workers", "0", "x.mkv"], "--workers and --threads-per-worker must be at least 1"),
                            (["--minvalidgrad", "0", "x.mkv"], "minvalidgrad must be a positive number"),
                            ([], "the following arguments are required: VIDEO")]:
        result = run_example(*arguments)
        assert result.returncode == 2 and text in result.stderr
