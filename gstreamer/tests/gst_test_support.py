"""What the element's tests share: the environment ctest gives them, frames of our own, dravix-flow run
on the same frames, its records and pictures read back, and a pipeline driven to its end."""

import csv
import os
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np

# ctest sets these (gstreamer/tests/CMakeLists.txt); GST_PLUGIN_PATH and GST_REGISTRY point GStreamer
# at the build tree's plugin and a registry of the tests' own.
TOOL = os.environ.get("DRAVIX_FLOW_TOOL", "")
FFMPEG = os.environ.get("DRAVIX_FFMPEG", "")
README = os.environ.get("DRAVIX_README", "")
WORK = Path(os.environ.get("DRAVIX_GST_WORK", tempfile.gettempdir()))

# The exit status ctest reads as "skipped".
SKIP = 77


def import_gst():
    """Gst and GstApp, or a skip with the reason when python3-gst-1.0 is missing."""
    try:
        import gi

        gi.require_version("Gst", "1.0")
        gi.require_version("GstApp", "1.0")
        from gi.repository import Gst, GstApp  # noqa: F401
    except (ImportError, ValueError) as error:
        print(f"skipped: python3-gst-1.0 is not installed ({error})")
        sys.exit(SKIP)
    Gst.init(None)
    return Gst


def work_dir(name):
    path = WORK / name
    path.mkdir(parents=True, exist_ok=True)
    return path


def texture_frames(width, height, count, shift=(0.6, -0.35), seed=1):
    """`count` gray frames of a smooth texture moving by `shift` pixels a frame (right, down)."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    frames = []
    waves = [(rng.uniform(0.05, 0.4), rng.uniform(0.05, 0.4), rng.uniform(0, 6.3)) for _ in range(6)]
    for k in range(count):
        xs, ys = x - shift[0] * k, y - shift[1] * k
        value = sum(np.sin(fx * xs + fy * ys + phase) for fx, fy, phase in waves)
        frames.append(np.clip(128 + 20 * value, 0, 255).astype(np.uint8))
    return frames


def gst_stride(width, channels=1):
    """GStreamer's row stride of GRAY8 and RGB frames: whole 32-bit words."""
    return (width * channels + 3) // 4 * 4


def gst_bytes(frame, padding_byte=0xA5):
    """A frame in GStreamer's GRAY8 layout, the bytes past each row's end set to `padding_byte`."""
    height, width = frame.shape
    rows = np.full((height, gst_stride(width)), padding_byte, np.uint8)
    rows[:, :width] = frame
    return rows.tobytes()


def run_tool(frames, out, *options):
    """dravix-flow on the frames as raw input; returns its CSV records and its pictures' folder."""
    images = out / "pictures"
    return run_tool_records(frames, out, "--images", str(images), "--image-format", "bmp", *options), images


def run_tool_records(frames, out, *options):
    """dravix-flow's CSV records of the frames, and nothing else."""
    out.mkdir(parents=True, exist_ok=True)
    height, width = frames[0].shape
    raw = out / "frames.raw"
    raw.write_bytes(b"".join(f.tobytes() for f in frames))
    csv_path = out / "records.csv"
    subprocess.run([TOOL, str(raw), "--size", f"{width}x{height}", "--csv", str(csv_path), *options],
                   check=True, capture_output=True)
    return read_records(csv_path)


def read_records(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def read_bmp(path):
    """An uncompressed 8-bit or 24-bit BMP as dravix-flow writes it: rows top first, RGB order."""
    data = Path(path).read_bytes()
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _, bits = struct.unpack_from("<iiHH", data, 18)
    channels = bits // 8
    stride = (width * channels + 3) // 4 * 4
    rows = np.frombuffer(data, np.uint8, stride * abs(height), offset).reshape(abs(height), stride)
    picture = rows[:, : width * channels].reshape(abs(height), width, channels)
    if height > 0:
        picture = picture[::-1]
    if channels == 3:
        picture = picture[:, :, ::-1]
    return picture.squeeze()


def differences(messages, records, skip=("timestamp",)):
    """Every difference between the messages' fields and the records' cells, as text: the same names
    (a field is absent where the cell is empty), every value exact."""
    found = []
    if len(messages) != len(records):
        return [f"{len(messages)} messages, {len(records)} records"]
    for number, (message, record) in enumerate(zip(messages, records)):
        names = [name for name, text in record.items() if text != "" and name not in skip]
        fields = [name for name in message if name not in skip]
        if sorted(names) != sorted(fields):
            found.append(f"frame {number}: fields {sorted(fields)}, columns {sorted(names)}")
            continue
        for name in names:
            text, value = record[name], message[name]
            if name in ("affine_singular", "dense_affine_singular"):
                expected = text == "1"
            elif name.startswith(("affine_p", "dense_affine_p")):
                # The fit's parameters are floats: the record holds the float's shortest text.
                expected = float(np.float32(text))
            elif name in ("index", "motion_index", "valid_pixels"):
                expected = int(text)
            else:
                expected = float(text)
            if value != expected or type(value) is not type(expected):
                found.append(f"frame {number}: {name} {value!r}, record {text}")
    return found


def renumbered(records, offset):
    """The records with their index and motion_index moved by `offset`: a run of the tool on part of
    the frames, numbered as the element counts them."""
    for record in records:
        record["index"] = str(int(record["index"]) + offset)
        if record["motion_index"] != "":
            record["motion_index"] = str(int(record["motion_index"]) + offset)
    return records


def structure_fields(structure):
    """A GstStructure's fields as a dict of Python values."""
    return {structure.nth_field_name(i): structure.get_value(structure.nth_field_name(i))
            for i in range(structure.n_fields())}


def run_to_end(Gst, pipeline, feed=None, sink=None, timeout_s=60):
    """Plays the pipeline to its end, after `feed()` once it plays. Returns the fields of every
    "dravix" message in order, and what the appsink `sink` received: (width, height, format, bytes,
    pts) a buffer. Raises on an error message."""
    messages, samples = [], []

    # appsink holds back its end of stream until every buffer has been taken: taken as they come.
    def take(appsink):
        sample = appsink.emit("pull-sample")
        caps = sample.get_caps().get_structure(0)
        buffer = sample.get_buffer()
        samples.append((caps.get_value("width"), caps.get_value("height"), caps.get_value("format"),
                        buffer.extract_dup(0, buffer.get_size()), buffer.pts))
        return Gst.FlowReturn.OK

    if sink is not None:
        sink.set_property("emit-signals", True)
        sink.connect("new-sample", take)
    bus = pipeline.get_bus()
    pipeline.set_state(Gst.State.PLAYING)
    try:
        if feed is not None:
            feed()
        while True:
            message = bus.timed_pop_filtered(
                timeout_s * Gst.SECOND,
                Gst.MessageType.ELEMENT | Gst.MessageType.EOS | Gst.MessageType.ERROR)
            if message is None:
                raise RuntimeError("the pipeline did not end in time")
            if message.type == Gst.MessageType.ERROR:
                error, debug = message.parse_error()
                raise RuntimeError(f"{error.message} ({debug})")
            if message.type == Gst.MessageType.EOS:
                break
            structure = message.get_structure()
            if structure is not None and structure.get_name() == "dravix":
                messages.append(structure_fields(structure))
    finally:
        pipeline.set_state(Gst.State.NULL)
    return messages, samples
