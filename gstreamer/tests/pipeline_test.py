"""dravixflow in gst-launch-1.0 pipelines: the element documented, videotestsrc (live) with each show,
a video of known motion made by ffmpeg (its messages equal to dravix-flow's records of the same file),
README's pipelines and Python code as they stand, the refusals, and the installed plugin."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import numpy as np

import gst_test_support as support

support.import_gst()
for program in ("gst-launch-1.0", "gst-inspect-1.0"):
    if shutil.which(program) is None:
        print(f"skipped: {program} is not installed (gstreamer1.0-tools)")
        sys.exit(support.SKIP)

WIDTH, HEIGHT, FRAMES = 640, 480, 24


def launch(description, cwd=None, env=None):
    """gst-launch-1.0 with -m (every message printed) on a pipeline description."""
    return subprocess.run(["gst-launch-1.0", "-m", *description.split()], capture_output=True, text=True,
                          cwd=cwd, env=env, timeout=300)


# A field of a printed message: name=(type)value.
FIELD = re.compile(r"(\w+)=\((\w+)\)([^,;]+)")
PARSE = {"gint64": int, "guint64": int, "double": float, "float": float,
         "boolean": lambda text: text in ("true", "TRUE", "1")}


def dravix_messages(output):
    """The fields of every "dravix" element message gst-launch-1.0 -m printed, in order. GStreamer
    prints doubles and floats with 17 digits: they read back to the same value."""
    messages = []
    for line in output.splitlines():
        if "(element): dravix," in line:
            body = line.split("(element): dravix,", 1)[1]
            messages.append({name: PARSE[kind](text.strip()) for name, kind, text in FIELD.findall(body)})
    return messages


def ffmpeg_video(path, frames):
    """The frames as a lossless FFV1 video at 25 frames a second."""
    height, width = frames[0].shape
    subprocess.run([support.FFMPEG, "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "gray", "-s",
                    f"{width}x{height}", "-r", "25", "-i", "-", "-c:v", "ffv1", str(path)],
                   input=b"".join(f.tobytes() for f in frames), check=True)


def frame_count(path):
    result = subprocess.run([shutil.which("ffprobe") or "ffprobe", "-v", "error", "-count_frames",
                             "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                             "csv=p=0", str(path)], capture_output=True, text=True, check=True)
    return int(result.stdout.strip())


def readme_section():
    text = Path(support.README).read_text()
    start = text.index("## GStreamer: dravixflow")
    return text[start:text.index("\n## ", start + 1)]


class Documented(unittest.TestCase):
    def test_inspect_shows_every_property(self):
        result = subprocess.run(["gst-inspect-1.0", "dravixflow"], capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("show", "mode", "temporal", "minvalidtimederiv", "minvalidgrad", "minvalidflowmag",
                     "timesmoothdecay", "max-flow", "post-messages", "threads", "GRAY8", "RGB", '"dravix"'):
            with self.subTest(text=name):
                self.assertIn(name, result.stdout)
        # flow, and its two values as the enumeration lists them.
        self.assertRegex(result.stdout, r"(?m)^\s+flow\s+: The flow the pictures show")
        self.assertRegex(result.stdout, r"\(0\): normal\s+- the engine's normal flow")
        self.assertRegex(result.stdout, r"\(1\): dense\s+- the dense 2-D flow")

    def test_the_installed_plugin(self):
        prefix = Path(tempfile.mkdtemp(dir=support.work_dir("install")))
        subprocess.run([os.environ["DRAVIX_CMAKE"], "--install", os.environ["DRAVIX_BUILD_DIR"], "--prefix",
                        str(prefix), "--component", "gstreamer"], check=True, capture_output=True)
        plugin = prefix / "lib" / "gstreamer-1.0" / "libgstdravix.so"
        self.assertTrue(plugin.is_file())
        env = dict(os.environ, GST_PLUGIN_PATH=str(plugin.parent), GST_REGISTRY=str(prefix / "registry.bin"))
        result = subprocess.run(["gst-inspect-1.0", "dravixflow"], capture_output=True, text=True, env=env,
                                timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(str(plugin), result.stdout)
        result = launch("videotestsrc num-buffers=3 ! videoconvert ! dravixflow ! fakesink", env=env)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(dravix_messages(result.stdout)), 3)


class TestSource(unittest.TestCase):
    def test_live_test_source_with_each_show(self):
        for show in ("input", "flow", "magnitude", "mask"):
            with self.subTest(show=show):
                result = launch(f"videotestsrc is-live=true num-buffers=12 pattern=ball ! "
                                f"video/x-raw,width=322,height=181,framerate=50/1 ! videoconvert ! "
                                f"dravixflow show={show} ! videoconvert ! fakesink")
                self.assertEqual(result.returncode, 0, result.stderr)
                messages = dravix_messages(result.stdout)
                self.assertEqual([m["index"] for m in messages], list(range(12)))
                # A live source stamps its frames with the running time: 1/50 s apart.
                stamps = [m["timestamp"] for m in messages]
                self.assertEqual([b - a for a, b in zip(stamps, stamps[1:])], [20_000_000] * 11)
                # The ball moves: some frame has valid flow.
                self.assertGreater(max(m.get("valid_pixels", 0) for m in messages), 0)

    def test_refusals(self):
        # Columns: the element's part of the pipeline, what the error says.
        cases = [
            ("dravixflow mode=fast", 'could not set property "mode"'),
            ("dravixflow show=flow mode=flowvalidation", "show=flow needs a mode that computes its image"),
            ("dravixflow show=magnitude mode=dravix", "show=magnitude needs a mode that computes its image"),
        ]
        for element, error in cases:
            with self.subTest(element=element):
                result = launch(f"videotestsrc num-buffers=3 ! videoconvert ! {element} ! fakesink")
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(error, result.stdout + result.stderr)


class KnownMotion(unittest.TestCase):
    """A texture moving 1 pixel a frame to the right, as an FFV1 video made by ffmpeg."""

    @classmethod
    def setUpClass(cls):
        if not support.FFMPEG:
            raise unittest.SkipTest("ffmpeg is not installed")
        cls.work = support.work_dir("known-motion")
        cls.frames = support.texture_frames(WIDTH, HEIGHT, FRAMES, shift=(1.0, 0.0))
        cls.clip = cls.work / "clip.mkv"
        ffmpeg_video(cls.clip, cls.frames)

    def test_messages_equal_the_tool_records_of_the_file(self):
        for temporal in ("recursive", "batch"):
            with self.subTest(temporal=temporal):
                result = launch(f"filesrc location={self.clip} ! matroskademux ! avdec_ffv1 ! videoconvert ! "
                                f"dravixflow temporal={temporal} ! fakesink")
                self.assertEqual(result.returncode, 0, result.stderr)
                messages = dravix_messages(result.stdout)
                records = support.read_records(self.tool_csv(temporal))
                self.assertEqual(support.differences(messages, records), [])
                self.assertEqual([m["timestamp"] for m in messages],
                                 [round(float(r["timestamp"]) * 1e9) for r in records])
                # The motion is to the right: the fit's translation says so once the filter has settled.
                self.assertTrue(all(m["affine_p3"] > 0.3 and abs(m["affine_p6"]) < 0.1 for m in messages[8:]))

    def tool_csv(self, temporal, *options):
        path = self.work / f"tool-{temporal}{''.join(options)}.csv"
        subprocess.run([support.TOOL, str(self.clip), "--temporal", temporal, "--csv", str(path), *options],
                       check=True, capture_output=True)
        return path

    def test_a_seek_starts_a_new_sequence(self):
        Gst = support.import_gst()
        pipeline = Gst.parse_launch(f"filesrc location={self.clip} ! matroskademux ! avdec_ffv1 ! videoconvert ! "
                                    f"dravixflow ! fakesink sync=false")

        # Prerolled, the element has seen the first frame; then a flushing seek to frame 12.
        def seek():
            pipeline.set_state(Gst.State.PAUSED)
            pipeline.get_state(Gst.CLOCK_TIME_NONE)
            self.assertTrue(pipeline.seek_simple(Gst.Format.TIME, Gst.SeekFlags.FLUSH | Gst.SeekFlags.ACCURATE,
                                                 12 * Gst.SECOND // 25))
            pipeline.get_state(Gst.CLOCK_TIME_NONE)
            pipeline.set_state(Gst.State.PLAYING)

        messages, _ = support.run_to_end(Gst, pipeline, seek)
        records = support.renumbered(support.read_records(self.tool_csv("batch", "--start", "12")), -12)
        # Counted from 0 again, and measured as a sequence that starts at frame 12.
        self.assertEqual(messages[0]["index"], 0)
        self.assertEqual(support.differences(messages[1:], records), [])
        self.assertEqual([m["timestamp"] for m in messages[1:]], [n * Gst.SECOND // 25 for n in range(12, FRAMES)])

    def test_readme_pipelines(self):
        lines = [line for line in readme_section().splitlines() if line.startswith("gst-launch-1.0 ")]
        self.assertGreaterEqual(len(lines), 5)
        for line in lines:
            with self.subTest(pipeline=line):
                # As they stand; a camera and a screen are not here: a live test source and fakesink.
                description = (line.removeprefix("gst-launch-1.0 ")
                               .replace("location=clip.mkv", f"location={self.clip}")
                               .replace("v4l2src device=/dev/video0",
                                        f"videotestsrc is-live=true num-buffers={FRAMES} pattern=ball")
                               .replace("autovideosink", "fakesink"))
                out = Path(tempfile.mkdtemp(dir=self.work))
                result = subprocess.run(["gst-launch-1.0", *description.split()], capture_output=True, text=True,
                                        cwd=out, timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr)
                if " -m " in f" {description} ":
                    self.assertEqual(len(dravix_messages(result.stdout)), FRAMES)
                for name in re.findall(r"filesink location=(\S+)", description):
                    self.assertEqual(frame_count(out / name), FRAMES, name)

    def test_readme_python(self):
        code = re.search(r"```python\n(.*?)```", readme_section(), re.S).group(1)
        code = code.replace("location=clip.mkv", f"location={self.clip}")
        result = subprocess.run(["/usr/bin/python3", "-c", code], capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        rows = [line.split() for line in result.stdout.splitlines()]
        self.assertEqual([int(row[0]) for row in rows], list(range(FRAMES)))
        self.assertEqual([float(row[1]) for row in rows], [n / 25 for n in range(FRAMES)])


if __name__ == "__main__":
    unittest.main(verbosity=2)
