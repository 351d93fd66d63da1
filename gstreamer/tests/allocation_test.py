"""Nothing allocated per frame once running: appsrc ! dravixflow ! fakesink run for two numbers of
frames with a counter of the heap allocations its streaming thread makes (allocation_counter.c,
preloaded); the counts must not grow with the frames. A frame's message is what a frame allocates
(GStreamer's message and structure). Not checked: show=flow and show=magnitude with max-flow=0, whose
scale the media library's robust_max_radius finds in working lists of its own (about 11 allocations a
frame)."""

import os
import re
import subprocess
import sys
import unittest

import gst_test_support as support

support.import_gst()

COUNTER = os.environ.get("DRAVIX_ALLOCATION_COUNTER", "")

# The pipeline's process: pushes the frames from the main thread; the element runs in appsrc's
# streaming thread, which GStreamer names after its pad ("src:src").
PIPELINE = r"""
import sys
import gi
gi.require_version("Gst", "1.0")
from gi.repository import Gst
Gst.init(None)
properties, frames = sys.argv[1], int(sys.argv[2])
pipeline = Gst.parse_launch("appsrc name=src format=time "
                            "caps=video/x-raw,format=GRAY8,width=322,height=181,framerate=25/1 ! "
                            f"dravixflow {properties} ! fakesink sync=false")
src = pipeline.get_by_name("src")
pipeline.set_state(Gst.State.PLAYING)
for number in range(frames):
    buffer = Gst.Buffer.new_wrapped(bytes((x * 7 + number * 3) % 256 for x in range(324 * 181)))
    buffer.pts = number * Gst.SECOND // 25
    src.emit("push-buffer", buffer)
src.emit("end-of-stream")
message = pipeline.get_bus().timed_pop_filtered(60 * Gst.SECOND, Gst.MessageType.EOS | Gst.MessageType.ERROR)
ok = message is not None and message.type == Gst.MessageType.EOS
pipeline.set_state(Gst.State.NULL)
sys.exit(0 if ok else 1)
"""


def allocations(properties, frames):
    env = dict(os.environ, LD_PRELOAD=COUNTER, DRAVIX_COUNTED_THREAD="src:src")
    child = subprocess.run([sys.executable, "-c", PIPELINE, properties, str(frames)], capture_output=True,
                           text=True, env=env, timeout=120)
    if child.returncode != 0:
        raise RuntimeError(child.stderr)
    return int(re.findall(r"allocations: (\d+)", child.stderr)[-1])


class PerFrame(unittest.TestCase):
    # Columns: the element's properties, the allocations a frame may make.
    cases = [
        ("post-messages=false", 0),
        ("show=flow max-flow=1 post-messages=false", 0),
        ("show=magnitude max-flow=1 post-messages=false", 0),
        ("show=mask post-messages=false", 0),
        ("temporal=batch post-messages=false", 0),
        # The engine's threads are started when it is configured; a frame hands them its bands.
        ("threads=3 post-messages=false", 0),
        # The dense flow, sized at its first frame.
        ("flow=dense post-messages=false", 0),
        ("flow=dense show=flow max-flow=1 post-messages=false", 0),
        ("flow=dense show=mask post-messages=false", 0),
        # Its threads started when it is sized.
        ("flow=dense threads=3 post-messages=false", 0),
        # GStreamer's message: the message, its structure and the structure's fields.
        ("", 3),
        # With the dense fields the structure's field array grows once more.
        ("flow=dense", 4),
    ]

    def test_nothing_allocated_per_frame(self):
        if not COUNTER:
            self.skipTest("no allocation counter")
        for properties, per_frame in self.cases:
            with self.subTest(properties=properties or "defaults"):
                few, many = allocations(properties, 20), allocations(properties, 60)
                # Room for a few allocations of GStreamer's own whose moment can depend on the
                # machine's load; one allocation of ours a frame shows as 40 more.
                slack = 10
                self.assertLessEqual(many - few, 40 * per_frame + slack,
                                     f"{few} allocations for 20 frames, {many} for 60")


if __name__ == "__main__":
    unittest.main(verbosity=2)
