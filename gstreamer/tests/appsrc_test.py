"""dravixflow between appsrc and appsink, on frames of our own: the frames passed through unchanged,
the messages and pictures equal to dravix-flow's records and pictures of the same frames (at any
width), the batch filter by default and its warm-up, another size
mid-stream, a discontinuity, the statistics turned off, the engine's threads, the dense flow (flow=dense)
against dravix-flow's --flow dense, and bad property values."""

import json
import subprocess
import sys
import unittest

import numpy as np

import gst_test_support as support

Gst = support.import_gst()

FRAME_NS = Gst.SECOND // 25


def pipeline_with(properties=""):
    pipeline = Gst.parse_launch(
        f"appsrc name=src format=time ! dravixflow name=flow {properties} ! appsink name=sink sync=false")
    return pipeline, pipeline.get_by_name("src"), pipeline.get_by_name("sink")


def run(segments, properties="", discont=(), padding_byte=0xA5):
    """Pushes each segment's frames (a list of frame lists; each segment sets its size's caps) with
    timestamps 1/25 s apart; `discont` holds the numbers of the frames flagged as discontinuities."""
    pipeline, src, sink = pipeline_with(properties)

    def feed():
        number = 0
        for frames in segments:
            height, width = frames[0].shape
            src.set_property("caps", Gst.Caps.from_string(
                f"video/x-raw,format=GRAY8,width={width},height={height},framerate=25/1"))
            for frame in frames:
                buffer = Gst.Buffer.new_wrapped(support.gst_bytes(frame, padding_byte))
                buffer.pts = number * FRAME_NS
                buffer.duration = FRAME_NS
                if number in discont:
                    buffer.set_flags(Gst.BufferFlags.DISCONT)
                if src.emit("push-buffer", buffer) != Gst.FlowReturn.OK:
                    raise RuntimeError("appsrc refused a buffer")
                number += 1
        src.emit("end-of-stream")

    return support.run_to_end(Gst, pipeline, feed, sink)


def gray_of(sample):
    """An appsink sample's picture without GStreamer's row padding."""
    width, height, fmt, data, _ = sample
    channels = 3 if fmt == "RGB" else 1
    rows = np.frombuffer(data, np.uint8).reshape(height, support.gst_stride(width, channels))
    return rows[:, : width * channels].reshape(height, width, channels).squeeze()


def differences_from(sample, bmp):
    """The (row, column) of every pixel where a sample's picture differs from dravix-flow's BMP."""
    return np.argwhere(gray_of(sample) != support.read_bmp(bmp))


class PassThrough(unittest.TestCase):
    def test_frames_pass_unchanged_at_any_width(self):
        for width, height in [(96, 64), (90, 50), (33, 17)]:
            with self.subTest(size=f"{width}x{height}"):
                frames = support.texture_frames(width, height, 4)
                messages, samples = run([frames])
                self.assertEqual(len(samples), len(frames))
                for number, (frame, sample) in enumerate(zip(frames, samples)):
                    self.assertEqual(sample[:3], (width, height, "GRAY8"))
                    # Passed through: the very bytes, row padding included, and the timing.
                    self.assertEqual(sample[3], support.gst_bytes(frame))
                    self.assertEqual(sample[4], number * FRAME_NS)
                self.assertEqual([m["timestamp"] for m in messages], [n * FRAME_NS for n in range(4)])
                self.assertEqual([m["index"] for m in messages], list(range(4)))

    def test_row_padding_is_never_read(self):
        # Widths whose GStreamer rows are longer than the frame: the bytes past each row change
        # nothing the element measures or draws.
        for width in (90, 33):
            frames = support.texture_frames(width, 40, 5)
            for show in ("input", "flow", "magnitude", "mask", "flow flow=dense", "mask flow=dense"):
                with self.subTest(width=width, show=show):
                    first = run([frames], f"show={show}", padding_byte=0x00)
                    second = run([frames], f"show={show}", padding_byte=0xFF)
                    self.assertEqual(first[0], second[0])
                    if not show.startswith("input"):
                        for a, b in zip(first[1], second[1]):
                            np.testing.assert_array_equal(gray_of(a), gray_of(b))


class AgainstDravixFlow(unittest.TestCase):
    """The element and dravix-flow on the same frames, at widths of whole 32-bit words and at widths
    whose GStreamer rows are padded (neither pads the picture: both measure the frame itself): the same
    records, every value exact, and the same pictures."""

    sizes = [(96, 64), (90, 50), (33, 17)]
    frames = support.texture_frames(96, 64, 10)

    # Columns: the element's properties, dravix-flow's options for the same.
    cases = [
        ("", ()),
        ("flow=normal", ("--flow", "normal")),
        ("temporal=recursive", ("--temporal", "recursive")),
        ("mode=dravix", ("--mode", "dravix")),
        ("mode=flowmagnitude", ("--mode", "flowmagnitude")),
        ("mode=changedetection", ("--mode", "changedetection")),
        ("mode=crossproducts", ("--mode", "crossproducts")),
        ("mode=squaredgradient", ("--mode", "squaredgradient")),
        ("mode=flowvalidation", ("--mode", "flowvalidation")),
        ("mode=spacetimederivatives", ("--mode", "spacetimederivatives")),
        ("temporal=recursive mode=dravix", ("--temporal", "recursive", "--mode", "dravix")),
        ("minvalidtimederiv=4 minvalidgrad=30 minvalidflowmag=0.25 timesmoothdecay=0.7 temporal=recursive",
         ("--minvalidtimederiv", "4", "--minvalidgrad", "30", "--minvalidflowmag", "0.25",
          "--timesmoothdecay", "0.7", "--temporal", "recursive")),
        # Thresholds no pixel passes: a flow without a valid pixel has no mean nor variance.
        ("minvalidgrad=1e30", ("--minvalidgrad", "1e30")),
    ]

    def test_messages_equal_the_records(self):
        for width, height in self.sizes:
            frames = support.texture_frames(width, height, 10)
            for number, (properties, options) in enumerate(self.cases):
                with self.subTest(size=f"{width}x{height}", properties=properties or "defaults"):
                    records = support.run_tool_records(
                        frames, support.work_dir(f"records-{width}-{number}"), *options)
                    messages, _ = run([frames], properties)
                    self.assertEqual(support.differences(messages, records), [])
                    self.assertEqual([m["timestamp"] for m in messages],
                                     [n * FRAME_NS for n in range(len(frames))])

    def test_the_defaults_are_the_batch_filter_and_its_warm_up(self):
        messages, _ = run([self.frames])
        # Four frames fill the window: their messages hold the frame's place only; from then on
        # the motion is that of two frames earlier.
        self.assertEqual([sorted(m) for m in messages[:4]], [["index", "timestamp"]] * 4)
        self.assertEqual([m["motion_index"] for m in messages[4:]], list(range(2, 8)))
        self.assertTrue(all(m["valid_pixels"] > 0 for m in messages[4:]))

    def test_pictures_equal_the_tool_pictures(self):
        # Columns: the element's properties, dravix-flow's options.
        for width, height in self.sizes:
            frames = support.texture_frames(width, height, 10)
            for properties, options in [("", ()), ("max-flow=0.5", ("--max-flow", "0.5")),
                                        ("temporal=recursive", ("--temporal", "recursive"))]:
                _, pictures = support.run_tool(
                    frames, support.work_dir(f"pictures-{width}-{properties}"), *options)
                for show, prefix in [("flow", "flow"), ("magnitude", "magnitude"), ("mask", "valid")]:
                    with self.subTest(size=f"{width}x{height}", properties=properties or "defaults", show=show):
                        _, samples = run([frames], f"show={show} {properties}")
                        self.assertEqual(len(samples), len(frames))
                        for number, sample in enumerate(samples):
                            self.assertEqual(sample[:2], (width, height))
                            mismatch = differences_from(sample, pictures / f"{prefix}-{number:06d}.bmp")
                            self.assertEqual(len(mismatch), 0,
                                             f"frame {number}: first difference at {mismatch[:1].tolist()}")

    def test_another_size_mid_stream_starts_afresh(self):
        small = support.texture_frames(64, 48, 5, shift=(-0.4, 0.3), seed=7)
        records = support.run_tool_records(small, support.work_dir("renegotiation"))
        messages, samples = run([self.frames[:5], small])
        self.assertEqual([s[:2] for s in samples], [(96, 64)] * 5 + [(64, 48)] * 5)
        # The count goes on; the statistics are those of a sequence that starts with the new size.
        self.assertEqual([m["index"] for m in messages], list(range(10)))
        self.assertEqual(support.differences(messages[5:], support.renumbered(records, 5)), [])

    def test_a_discontinuity_restarts_the_sequence(self):
        records = support.run_tool_records(self.frames[3:], support.work_dir("discont"))
        messages, _ = run([self.frames], discont={3})
        self.assertEqual(support.differences(messages[3:], support.renumbered(records, 3)), [])

    def test_engine_threads_give_the_messages_and_pictures_of_one(self):
        # Frames cut into three bands of rows (of five and six rows at 33x17), at padded widths too:
        # every message and picture of threads=1, value for value; the dense flow's pairs too.
        for width, height in self.sizes:
            frames = support.texture_frames(width, height, 10)
            for temporal in ("batch", "recursive"):
                for show in ("input", "flow", "magnitude", "mask", "flow flow=dense", "mask flow=dense"):
                    with self.subTest(size=f"{width}x{height}", temporal=temporal, show=show):
                        properties = f"show={show} temporal={temporal}"
                        one_messages, one_samples = run([frames], properties + " threads=1")
                        messages, samples = run([frames], properties + " threads=3")
                        self.assertEqual(len(messages), len(frames))
                        self.assertEqual(messages, one_messages)
                        self.assertEqual(len(samples), len(one_samples))
                        for number, (sample, one) in enumerate(zip(samples, one_samples)):
                            self.assertEqual(sample[:3] + sample[4:], one[:3] + one[4:])
                            np.testing.assert_array_equal(gray_of(sample), gray_of(one), f"frame {number}")

    def test_no_statistics_without_messages(self):
        messages, samples = run([self.frames], "post-messages=false")
        self.assertEqual(messages, [])
        self.assertEqual(len(samples), len(self.frames))


class DenseAgainstDravixFlow(unittest.TestCase):
    """flow=dense and dravix-flow's --flow dense on the same frames: the engine's fields and the dense
    ones equal its records exactly (the first frame without the dense ones: it has no pair), its
    pictures those of the tool (the first frame, of which the tool writes none, black), and the dense
    flow restarted with the engine."""

    sizes = [(96, 64), (90, 50), (33, 17)]
    frames = support.texture_frames(96, 64, 8, seed=5)

    # Columns: the element's properties, dravix-flow's options for the same.
    cases = [
        ("flow=dense", ("--flow", "dense")),
        ("flow=dense temporal=recursive mode=dravix", ("--flow", "dense", "--temporal", "recursive", "--mode", "dravix")),
        # A mode that computes no flow: the dense flow is the element's own.
        ("flow=dense mode=spacetimederivatives", ("--flow", "dense", "--mode", "spacetimederivatives")),
    ]

    def test_messages_equal_the_records(self):
        for width, height in self.sizes:
            frames = support.texture_frames(width, height, 6)
            for number, (properties, options) in enumerate(self.cases):
                with self.subTest(size=f"{width}x{height}", properties=properties):
                    records = support.run_tool_records(
                        frames, support.work_dir(f"dense-records-{width}-{number}"), *options)
                    messages, _ = run([frames], properties)
                    self.assertEqual(support.differences(messages, records), [])
                    self.assertNotIn("dense_mean_u", messages[0])
                    self.assertTrue(all("dense_mean_u" in m for m in messages[1:]))

    def test_pictures_equal_the_tool_pictures(self):
        for width, height in self.sizes:
            frames = support.texture_frames(width, height, 5)
            for properties, options in [("", ()), ("max-flow=0.5", ("--max-flow", "0.5"))]:
                _, pictures = support.run_tool(
                    frames, support.work_dir(f"dense-pictures-{width}-{properties}"), "--flow", "dense", *options)
                for show, prefix in [("flow", "flow"), ("magnitude", "magnitude"), ("mask", "confidence")]:
                    with self.subTest(size=f"{width}x{height}", properties=properties or "defaults", show=show):
                        _, samples = run([frames], f"flow=dense show={show} {properties}")
                        self.assertEqual(len(samples), len(frames))
                        self.assertFalse((pictures / f"{prefix}-000000.bmp").exists())
                        self.assertFalse(gray_of(samples[0]).any(), "the first frame is black")
                        for number, sample in enumerate(samples[1:], 1):
                            mismatch = differences_from(sample, pictures / f"{prefix}-{number:06d}.bmp")
                            self.assertEqual(len(mismatch), 0,
                                             f"frame {number}: first difference at {mismatch[:1].tolist()}")

    def test_the_dense_flow_restarts_with_the_engine(self):
        small = support.texture_frames(64, 48, 4, shift=(-0.4, 0.3), seed=7)
        # A discontinuity, then another size: each starts a sequence whose first frame has no pair.
        first = support.run_tool_records(self.frames[:3], support.work_dir("dense-restart-a"), "--flow", "dense")
        second = support.run_tool_records(self.frames[3:], support.work_dir("dense-restart-b"), "--flow", "dense")
        third = support.run_tool_records(small, support.work_dir("dense-restart-c"), "--flow", "dense")
        messages, _ = run([self.frames, small], "flow=dense", discont={3})
        expected = first + support.renumbered(second, 3) + support.renumbered(third, len(self.frames))
        self.assertEqual(support.differences(messages, expected), [])

    def test_normal_messages_have_no_dense_fields(self):
        messages, _ = run([self.frames], "flow=normal")
        self.assertFalse(any(name.startswith("dense_") for m in messages for name in m))


class ModeChanges(unittest.TestCase):
    """The engine's properties changed while the frames flow: the next frame starts a new sequence
    with them."""

    frames = support.texture_frames(96, 64, 8, seed=3)

    def run_changing(self, properties, *changes):
        """The eight frames, with each change (frame number, name, value) made before that frame,
        once the messages of the frames before it are posted."""
        pipeline, src, sink = pipeline_with(properties)
        flow = pipeline.get_by_name("flow")
        early = []
        changes = changes if isinstance(changes[0][0], int) else [(4, *change) for change in changes]

        def push(numbers):
            for number in numbers:
                buffer = Gst.Buffer.new_wrapped(support.gst_bytes(self.frames[number]))
                buffer.pts = number * FRAME_NS
                src.emit("push-buffer", buffer)

        def feed():
            src.set_property("caps", Gst.Caps.from_string(
                "video/x-raw,format=GRAY8,width=96,height=64,framerate=25/1"))
            start = 0
            bus = pipeline.get_bus()
            for at, name, value in changes:
                push(range(start, at))
                while len(early) < at:
                    message = bus.timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.ELEMENT)
                    self.assertIsNotNone(message)
                    early.append(support.structure_fields(message.get_structure()))
                Gst.util_set_object_arg(flow, name, value)
                start = at
            push(range(start, len(self.frames)))
            src.emit("end-of-stream")

        messages, _ = support.run_to_end(Gst, pipeline, feed, sink)
        return early + messages

    def test_a_new_mode_starts_afresh(self):
        # The recursive filter, whose one frame of warm-up leaves three measured frames each side.
        messages = self.run_changing("temporal=recursive", ("mode", "dravix"))
        before = support.run_tool_records(self.frames[:4], support.work_dir("mode-before"), "--temporal", "recursive")
        after = support.run_tool_records(self.frames[4:], support.work_dir("mode-after"), "--mode", "dravix",
                                         "--temporal", "recursive")
        self.assertEqual(support.differences(messages, before + support.renumbered(after, 4)), [])

    def test_new_engine_threads_start_afresh(self):
        # The results of one thread on either side; the sequence starts again with the new count.
        messages = self.run_changing("temporal=recursive", ("threads", "3"))
        before = support.run_tool_records(self.frames[:4], support.work_dir("threads-before"), "--temporal", "recursive")
        after = support.run_tool_records(self.frames[4:], support.work_dir("threads-after"), "--temporal", "recursive")
        self.assertEqual(support.differences(messages, before + support.renumbered(after, 4)), [])

    def test_the_dense_flow_turned_on_starts_its_pairs(self):
        # The engine goes on (flow is not one of its properties); each time the dense flow is turned
        # on, its first frame has no pair and its fields are then those of a run starting there.
        records = support.run_tool_records(self.frames, support.work_dir("flow-on-engine"), "--temporal", "recursive")
        # Columns: the changes, the first frame of each dense run.
        cases = [
            ([(4, "flow", "dense")], [4]),
            # Dense, off for two frames, on again: the pairs start afresh, not from the frame before it.
            ([(0, "flow", "dense"), (3, "flow", "normal"), (5, "flow", "dense")], [0, 5]),
        ]
        for changes, starts in cases:
            with self.subTest(changes=changes):
                expected = [dict(r) for r in records]
                ends = [at for at, _, value in changes if value == "normal"] + [len(self.frames)]
                for start in starts:
                    end = min(e for e in ends if e > start)
                    dense = support.run_tool_records(self.frames[start:end], support.work_dir(f"flow-on-{start}-{end}"),
                                                     "--temporal", "recursive", "--flow", "dense")
                    for record, later in zip(expected[start:end], dense):
                        record.update({name: text for name, text in later.items() if name.startswith("dense_")})
                messages = self.run_changing("temporal=recursive", *changes)
                self.assertEqual(support.differences(messages, expected), [])

    def test_a_mode_without_the_shown_image_is_an_error(self):
        with self.assertRaisesRegex(RuntimeError, "show=mask needs a mode that computes its image"):
            self.run_changing("show=mask", ("mode", "spacetimederivatives"))


# Run in a child process of its own: the threads named after the source's streaming thread once the
# element has measured its first frame, while the pipeline plays. A thread takes the name of the one
# that starts it, and the streaming thread configures the engine, which starts the engine's threads.
THREAD_COUNT = r"""
import os, sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
pipeline = Gst.parse_launch("videotestsrc num-buffers=100 ! video/x-raw,format=GRAY8,width=96,height=64,"
                            f"framerate=25/1 ! dravixflow threads={sys.argv[1]} ! fakesink sync=true")
pipeline.set_state(Gst.State.PLAYING)
message = pipeline.get_bus().timed_pop_filtered(10 * Gst.SECOND, Gst.MessageType.ELEMENT)
names = [open(f"/proc/self/task/{task}/comm").read() for task in os.listdir("/proc/self/task")]
count = sum(name.startswith("videotestsrc") for name in names)
pipeline.set_state(Gst.State.NULL)
print(count if message is not None else "no message")
"""


class EngineThreads(unittest.TestCase):
    def test_the_property_reaches_the_engine(self):
        # The streaming thread takes one band, a thread of the engine's pool each other one.
        counts = {}
        for threads in (1, 4):
            child = subprocess.run([sys.executable, "-c", THREAD_COUNT, str(threads)], capture_output=True,
                                   text=True, timeout=60)
            self.assertEqual(child.returncode, 0, child.stderr)
            counts[threads] = int(child.stdout)
        self.assertEqual(counts, {1: 1, 4: 4})


# Run in a child process, whose standard error holds GLib's warnings: sets each property to a good
# value, then to a bad one, and prints what the element holds.
BAD_VALUES = r"""
import json, sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
element = Gst.ElementFactory.make("dravixflow")
held = []
for name, good, bad in json.loads(sys.argv[1]):
    Gst.util_set_object_arg(element, name, good)
    # Set as a value, not parsed from text: a number out of range, or one no enumeration holds.
    element.set_property(name, float(bad) if isinstance(bad, str) else bad)
    value = element.get_property(name)
    held.append(value.value_nick if hasattr(value, "value_nick") else value)
# show changes the output's format: refused once the element streams.
pipeline = Gst.parse_launch("videotestsrc num-buffers=1000 ! dravixflow name=flow ! fakesink")
flow = pipeline.get_by_name("flow")
pipeline.set_state(Gst.State.PAUSED)
pipeline.get_state(Gst.CLOCK_TIME_NONE)
Gst.util_set_object_arg(flow, "show", "flow")
paused = flow.get_property("show").value_nick
pipeline.set_state(Gst.State.NULL)
print(json.dumps({"held": held, "show while paused": paused}))
"""


class BadPropertyValues(unittest.TestCase):
    # Columns: property, a good value, a bad one, the value kept.
    cases = [
        ("minvalidgrad", "5", -1.0, 5.0),
        # Positive, but 0 as the engine's 32-bit float.
        ("minvalidgrad", "5", 1e-46, 5.0),
        ("minvalidtimederiv", "3", 0.0, 3.0),
        ("minvalidflowmag", "0.5", "inf", 0.5),
        ("minvalidflowmag", "0.5", "nan", 0.5),
        ("timesmoothdecay", "0.25", 1.0, 0.25),
        ("max-flow", "2", -0.5, 2.0),
        ("mode", "dravix", 3, "dravix"),
        ("temporal", "recursive", 7, "recursive"),
        ("show", "mask", 9, "mask"),
        ("threads", "3", 0, 3),
        ("threads", "3", 65, 3),
        ("flow", "dense", 2, "dense"),
    ]

    def test_a_bad_value_warns_and_keeps_the_old(self):
        args = json.dumps([case[:3] for case in self.cases])
        child = subprocess.run([sys.executable, "-c", BAD_VALUES, args], capture_output=True, text=True,
                               timeout=60)
        self.assertEqual(child.returncode, 0, child.stderr)
        result = json.loads(child.stdout)
        for (name, _, bad, kept), held in zip(self.cases, result["held"]):
            with self.subTest(property=name, value=bad):
                self.assertEqual(held, kept)
                self.assertIn(f"'{name}'", child.stderr)
        self.assertEqual(result["show while paused"], "input")
        self.assertIn("NULL or READY state only", child.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
