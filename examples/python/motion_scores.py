#!/usr/bin/env python3
"""Motion summaries of many videos, computed on a Dask cluster: one task per video, one CSV row each.

    python3 motion_scores.py [--scheduler tcp://HOST:8786 | --workers N] [--output scores.csv] VIDEO...

Each task reads its video with dravix.read_video, runs every frame through a FlowEngine (mode "all")
and reduces the frames after the temporal filter's warm-up (WARM_UP) to the summary in COLUMNS: the
share of valid pixels, the mean flow, the flow magnitude over the valid pixels and the affine model's
translation, each averaged over those frames (the magnitude's largest value too). Every direction is
named in its column, in one convention: right and down, in pixels per frame. The batch filter is the
default, as for dravix-flow: the recursive one measures about three quarters of the motion. A video that cannot be read gives a row with its
error, is reported on standard error, and makes the exit status 1 once the table is written.

Without --scheduler the tasks run on a LocalCluster of --workers processes on this machine; with it,
on the cluster of that scheduler, whose workers must have the dravix module and see the videos under
the same paths (the paths are made absolute here).
"""

import argparse
import csv
import logging
import math
import os
import sys
import time

import numpy as np

import dravix

COLUMNS = [
    "video",
    "frames",
    "columns",
    "lines",
    "frame_rate",
    "valid_share",
    "flow_mean_right",
    "flow_mean_down",
    "magnitude_mean",
    "magnitude_max",
    "translation_right",
    "translation_down",
    "singular_fits",
    "seconds",
    "worker",
    "error",
]


# The frames whose statistics describe no motion yet, as in dravix-flow's records: the recursive
# filter's first frame only seeds it; the batch filter's time derivative is 0 until its five-frame
# window is full.
WARM_UP = {"recursive": 1, "batch": 4}


def mean(values):
    return float(np.mean(values)) if values else math.nan


def score_video(path, temporal="batch", minvalidtimederiv=2.0, minvalidgrad=10.0, minvalidflowmag=0.1):
    """The summary row of one video (a dict with the keys of COLUMNS). Runs on a worker."""
    began = time.perf_counter()
    row = dict.fromkeys(COLUMNS, "")
    row["video"] = path
    try:
        from distributed import get_worker

        row["worker"] = get_worker().address
    except (ImportError, ValueError):
        row["worker"] = "local"
    valid, flow_h, flow_v, magnitude, peak, shift_x, shift_y = [], [], [], [], [], [], []
    singular = 0
    dravix.show_ffmpeg_messages(False)  # a video's failure goes into its row, not onto the worker's log
    try:
        video = dravix.read_video(path)
        engine = dravix.FlowEngine(video.width, video.height, "all", temporal, minvalidtimederiv, minvalidgrad,
                                   minvalidflowmag)
        pixels = video.width * video.height
        for index, frame in enumerate(video):
            engine.process(frame)
            if index < WARM_UP[temporal]:
                continue
            mask = engine.validdatamask != 0
            count = int(np.count_nonzero(mask))
            valid.append(count / pixels)
            mean_flow = engine.flow_mean()
            flow_h.append(mean_flow.horizontal)
            flow_v.append(mean_flow.vertical)
            if count:
                values = engine.flowmagnitude[mask]
                magnitude.append(float(values.mean()))
                peak.append(float(values.max()))
            try:
                model = engine.fit_affine()
                shift_x.append(model.p3)
                shift_y.append(-model.p6)  # the model's y' points up
            except dravix.SingularFitError:
                singular += 1
        row.update(frames=engine.framecount, columns=video.width, lines=video.height,
                   frame_rate=video.frame_rate if video.frame_rate is not None else "")
    except OSError as error:  # dravix.VideoError: the file cannot be opened or a frame cannot be decoded
        row["error"] = str(error)
        row["seconds"] = round(time.perf_counter() - began, 3)
        return row
    row.update(valid_share=mean(valid), flow_mean_right=mean(flow_h), flow_mean_down=mean(flow_v),
               magnitude_mean=mean(magnitude), magnitude_max=max(peak) if peak else math.nan,
               translation_right=mean(shift_x), translation_down=mean(shift_y), singular_fits=singular,
               seconds=round(time.perf_counter() - began, 3))
    return row


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        description="Motion summaries of many videos on a Dask cluster, one CSV row per video.",
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("videos", nargs="+", metavar="VIDEO", help="video files (anything FFmpeg reads)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running scheduler, such as tcp://host:8786; without it a LocalCluster is started")
    parser.add_argument("--workers", type=int, default=2, metavar="N", help="worker processes of the LocalCluster")
    parser.add_argument("--threads-per-worker", type=int, default=1, metavar="N",
                        help="threads of each LocalCluster worker")
    parser.add_argument("--output", "-o", default="-", metavar="CSV", help="the table; - for standard output")
    parser.add_argument("--temporal", choices=dravix.TEMPORAL_FILTERS, default="batch", help="temporal filter")
    parser.add_argument("--minvalidtimederiv", type=float, metavar="X", default=2.0, help="engine threshold")
    parser.add_argument("--minvalidgrad", type=float, metavar="X", default=10.0, help="engine threshold")
    parser.add_argument("--minvalidflowmag", type=float, metavar="X", default=0.1, help="engine threshold")
    arguments = parser.parse_args(argv)
    if arguments.workers < 1 or arguments.threads_per_worker < 1:
        parser.error("--workers and --threads-per-worker must be at least 1")
    try:  # refuse bad thresholds here, not once per task
        dravix.FlowEngine(4, 4, "all", arguments.temporal, arguments.minvalidtimederiv, arguments.minvalidgrad,
                          arguments.minvalidflowmag)
    except ValueError as error:
        parser.error(str(error))
    return arguments


def connect(arguments):
    from distributed import Client, LocalCluster

    if arguments.scheduler:
        return Client(arguments.scheduler), None
    cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=arguments.threads_per_worker,
                           processes=True, dashboard_address=None, silence_logs=logging.ERROR)
    return Client(cluster), cluster


def write_table(rows, destination):
    def write(out):
        writer = csv.DictWriter(out, fieldnames=COLUMNS, lineterminator="\n")
        writer.writeheader()
        writer.writerows(rows)

    if destination == "-":
        write(sys.stdout)
        sys.stdout.flush()
    else:
        with open(destination, "w", newline="") as out:
            write(out)


def main(argv=None):
    arguments = parse_arguments(argv)
    from distributed import as_completed

    paths = [os.path.abspath(video) for video in arguments.videos]
    client, cluster = connect(arguments)
    try:
        futures = client.map(score_video, paths, pure=False, temporal=arguments.temporal,
                             minvalidtimederiv=arguments.minvalidtimederiv, minvalidgrad=arguments.minvalidgrad,
                             minvalidflowmag=arguments.minvalidflowmag)
        index = {future.key: i for i, future in enumerate(futures)}
        rows = [None] * len(futures)
        progress = sys.stderr.isatty()
        for done, future in enumerate(as_completed(futures), 1):
            rows[index[future.key]] = future.result()
            if progress:
                print(f"\r{done}/{len(futures)} videos", end="", file=sys.stderr, flush=True)
        if progress:
            print(file=sys.stderr)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    write_table(rows, arguments.output)
    failed = [row for row in rows if row["error"]]
    for row in failed:
        print(f"motion_scores: {row['error']}", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
