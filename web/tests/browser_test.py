#!/usr/bin/env python3
"""The page in headless Chromium, opened from file://: a fake camera playing a clip of known motion
and a video file of known motion (both made by ffmpeg). For each, every frame the page processed goes
through the native engine too: the digests of all sixteen images agree bit for bit, the page's records
are dravix-flow's on the same frames (same columns, same numbers), the measured translation is the
clip's and the flow canvas shows the pan's hue; with the dense flow chosen (flow=dense), its digests
are the native DenseFlow's and the canvas shows it. Then the CSV header of every mode against the tool's,
and the page and its ES module served by a static server.

  browser_test.py --page build/wasm/web/index.html --native-digests PROGRAM
                  --native-dense-digests PROGRAM --flow-tool dravix-flow
                  [--ffmpeg ffmpeg] [--chromium HEADLESS_SHELL] [--work DIR]
"""

import argparse
import base64
import colorsys
import contextlib
import csv
import functools
import http.server
import io
import math
import os
import pathlib
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import HEADLESS_SHELL, BrowserError, Chromium, wait_for  # noqa: E402

WIDTH, HEIGHT = 320, 240
CAMERA_PAN = (1, 0)  # pixels a frame, u to the right, v down
VIDEO_PAN = (0, 1)
# The colours of motion right and down in the wheel (media/flow_colour.h): red, yellow.
CAMERA_RGB = (255, 0, 0)
VIDEO_RGB = (255, 229, 0)

failures = []


def check(condition, message):
    if condition:
        print(f"ok {message}")
    else:
        print(f"FAILED {message}")
        failures.append(message)


def run(*command, **kwargs):
    return subprocess.run([str(c) for c in command], check=True, capture_output=True, timeout=60, **kwargs)


def make_clips(ffmpeg, work):
    """A still texture (blurred noise), then two pans across it: a y4m camera clip (10 frames/s) moving
    right and a VP8 WebM moving down, each frame a crop of the still at a whole-pixel offset."""
    still = work / "texture.png"
    run(ffmpeg, "-v", "error", "-y", "-f", "lavfi", "-i",
        "nullsrc=s=560x400,format=gray,geq=lum='random(1)*255',gblur=sigma=2.2,eq=contrast=2.5",
        "-frames:v", "1", still)
    camera = work / "camera.y4m"
    dx, dy = CAMERA_PAN
    run(ffmpeg, "-v", "error", "-y", "-loop", "1", "-framerate", "10", "-i", still, "-vf",
        f"crop={WIDTH}:{HEIGHT}:x='200-{dx}*n':y='80-{dy}*n',format=yuv420p", "-frames:v", "60", camera)
    video = work / "pan.webm"
    dx, dy = VIDEO_PAN
    run(ffmpeg, "-v", "error", "-y", "-loop", "1", "-framerate", "10", "-i", still, "-vf",
        f"crop={WIDTH}:{HEIGHT}:x='120-{dx}*n':y='120-{dy}*n',format=yuv420p", "-frames:v", "40",
        "-c:v", "libvpx", "-crf", "4", "-b:v", "4M", "-auto-alt-ref", "0", video)
    return camera, video


# The page's frames, digests and records, and the hue of its flow canvas, read out of the page.
PAGE_STATE = """(() => {
  const frames = dravixPage.frames.map((f) => {
    let s = '';
    for (let i = 0; i < f.length; i += 8192) s += String.fromCharCode.apply(null, f.subarray(i, i + 8192));
    return btoa(s);
  });
  return { frames, digests: dravixPage.digests, records: dravixPage.records, csv: dravixPage.csv(),
           columns: dravixPage.columns, lines: dravixPage.lines, settings: dravixPage.settings,
           timings: dravixPage.timings };
})()"""

FLOW_CANVAS = """(() => {
  const c = document.getElementById('flow');
  const p = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const colours = [];
  for (let i = 0; i < p.length; i += 4) {
    const max = Math.max(p[i], p[i + 1], p[i + 2]), min = Math.min(p[i], p[i + 1], p[i + 2]);
    if (max > 60 && max - min > 60) colours.push([p[i], p[i + 1], p[i + 2]]);
  }
  return { pixels: p.length / 4, colours };
})()"""


def mean_hue(colours):
    """The circular mean of the colours' hues, in degrees."""
    x = y = 0.0
    for r, g, b in colours:
        h = colorsys.rgb_to_hsv(r / 255, g / 255, b / 255)[0] * 2 * math.pi
        x += math.cos(h)
        y += math.sin(h)
    return math.degrees(math.atan2(y, x)) % 360


def hue_of(rgb):
    return colorsys.rgb_to_hsv(*(c / 255 for c in rgb))[0] * 360


def native_lines(program, settings, raw, columns, lines):
    out = run(program, columns, lines, settings["mode"], settings["temporal"], settings["minvalidtimederiv"],
              settings["minvalidgrad"], settings["minvalidflowmag"], settings["timesmoothdecay"], raw).stdout
    import json
    return [json.loads(line) for line in out.decode().splitlines()]


def tool_csv(tool, raw, columns, lines, settings, work):
    out = work / "tool.csv"
    run(tool, raw, "--size", f"{columns}x{lines}", "--mode", settings["mode"], "--temporal", settings["temporal"],
        "--minvalidtimederiv", settings["minvalidtimederiv"], "--minvalidgrad", settings["minvalidgrad"],
        "--minvalidflowmag", settings["minvalidflowmag"], "--timesmoothdecay", settings["timesmoothdecay"],
        "--csv", out, "--quiet")
    return out.read_text()


def single(value):
    return struct.unpack("f", struct.pack("f", value))[0]


def compare_with_native(name, state, args, work, pan=None, pan_rgb=None, canvas=None):
    """The page's frames through the native engine and dravix-flow: the images and records agree; with
    a pan, the measured translation and the flow canvas's hue are the pan's."""
    columns, lines, settings = state["columns"], state["lines"], state["settings"]
    frames = [base64.b64decode(f) for f in state["frames"]]
    records = state["records"]
    check(len(frames) >= 12 and len(frames) == len(records) == len(state["digests"]),
          f"{name}: the page kept {len(frames)} frames, {len(records)} records")
    check((columns, lines) == (WIDTH, HEIGHT), f"{name}: the page processed {columns}x{lines} frames")
    raw = work / f"{name}.raw"
    raw.write_bytes(b"".join(frames))

    native = native_lines(args.native_digests, settings, raw, columns, lines)
    mismatched = [(i, image) for i, (page, ref) in enumerate(zip(state["digests"], native))
                  for image in ref["digests"] if page.get(image) != ref["digests"][image]]
    check(len(native) == len(frames) and not mismatched,
          f"{name}: all 16 images of {len(frames)} frames equal the native engine's"
          + (f" (first difference: frame {mismatched[0][0]}, {mismatched[0][1]})" if mismatched else ""))

    text = tool_csv(args.flow_tool, raw, columns, lines, settings, work)
    tool_rows = list(csv.DictReader(io.StringIO(text)))
    page_rows = list(csv.DictReader(io.StringIO(state["csv"])))
    check(state["csv"].splitlines()[0] == text.splitlines()[0], f"{name}: the CSV has dravix-flow's columns")
    differences = []
    for index, (record, row, page_row) in enumerate(zip(records, tool_rows, page_rows)):
        for column, text_value in row.items():
            if column == "timestamp":
                continue  # raw frames have none; the page's are the video's
            mine = record[column]
            if text_value == "":
                same = mine is None
            elif column.startswith("affine_p"):
                same = mine is not None and single(mine) == single(float(text_value))
            else:
                same = mine == float(text_value)
            # The page's own CSV says the same: floats in their shortest form, the rest exactly.
            if mine is None or page_row[column] == "":
                same = same and mine is None and page_row[column] == ""
            elif column.startswith("affine_p"):
                same = same and single(float(page_row[column])) == single(mine)
            else:
                same = same and float(page_row[column]) == mine
            if not same:
                differences.append(f"frame {index} {column}: page {mine}, tool {text_value!r}")
    check(len(tool_rows) == len(records) and not differences,
          f"{name}: the page's records are dravix-flow's on the same frames"
          + (f" ({differences[0]})" if differences else ""))
    # The warm-up frames (one recursive, four batch) hold their place and nothing else, as the tool's.
    warm_up = {"recursive": 1, "batch": 4}[settings["temporal"]]
    kept = [c for c in records[0] if c not in ("index", "timestamp")]
    check(all(r[c] is None for r in records[:warm_up] for c in kept)
          and all(r["motion_index"] is not None for r in records[warm_up:]),
          f"{name}: the first {warm_up} records ({settings['temporal']} filter) are empty, the rest have a motion_index")
    if pan is None:
        return

    # Translation: u = p3 at the centre, w = p6 upward; the median past the first frames (the
    # filters' start) is the clip's pan.
    fitted = [r for r in records[4:] if r["affine_singular"] == 0]
    p3 = statistics.median(r["affine_p3"] for r in fitted) if fitted else float("nan")
    p6 = statistics.median(r["affine_p6"] for r in fitted) if fitted else float("nan")
    check(abs(p3 - pan[0]) < 0.35 and abs(p6 + pan[1]) < 0.35,
          f"{name}: the affine translation ({p3:.3f}, {p6:.3f}) is the pan ({pan[0]}, {-pan[1]})")

    colours = canvas["colours"]
    hue = mean_hue(colours) if colours else float("nan")
    expected = hue_of(pan_rgb)
    off = abs((hue - expected + 180) % 360 - 180)
    check(len(colours) > 0.05 * canvas["pixels"] and off < 30,
          f"{name}: the flow canvas shows the pan's hue ({hue:.0f} degrees, the wheel's {expected:.0f}; "
          f"{len(colours)} coloured pixels)")


def camera_case(browser, page_url, args, work):
    # The page's default filter, dravix-flow's batch one: the recursive one measures motion short by its
    # smoothing (about 0.7 of a pixel a frame here), in the native engine as in the page.
    page = browser.new_page(page_url + "?source=camera&check=1&mode=all")
    page.wait_for("dravixPage.records.length >= 24", 40, "24 camera frames")
    page.evaluate("document.getElementById('pause').click()")
    page.wait_for("dravixPage.state === 'paused'", 10, "the pause")
    state = page.evaluate(PAGE_STATE, timeout=60)
    check(state["settings"]["temporal"] == "batch"
          and page.evaluate("document.getElementById('temporal').value") == "batch",
          "camera: the page's default filter is dravix-flow's, batch")
    canvas = page.evaluate(FLOW_CANVAS)
    compare_with_native("camera", state, args, work, CAMERA_PAN, CAMERA_RGB, canvas)
    return page


def video_case(browser, page_url, args, work, video):
    page = browser.new_page(page_url + "?check=1&mode=all&temporal=batch&minvalidgrad=8")
    page.wait_for("dravixPage.state === 'idle'", 20, "the page to start")
    page.set_file("#file", str(video))
    page.wait_for("dravixPage.state === 'ended'", 60, "the video to end")
    state = page.evaluate(PAGE_STATE, timeout=60)
    check(state["settings"]["minvalidgrad"] == 8 and state["settings"]["temporal"] == "batch",
          "video: the settings came from the address")
    check(page.evaluate("location.search").count("minvalidgrad=8") == 1, "video: the address keeps the settings")
    canvas = page.evaluate(FLOW_CANVAS)
    compare_with_native("video", state, args, work, VIDEO_PAN, VIDEO_RGB, canvas)
    return page, state


def dense_case(browser, page_url, args, work, video):
    """flow=dense in the address: the control shows it, every frame's dense flow from the second on has
    the native DenseFlow's digests on the same frames, and the colour-coded canvas shows the pan."""
    page = browser.new_page(page_url + "?check=1&mode=all&flow=dense")
    page.wait_for("dravixPage.state === 'idle'", 20, "the page to start")
    check(page.evaluate("[document.getElementById('flowchoice').value, document.getElementById('flowname').textContent]")
          == ["dense", "Dense flow"], "dense: the address's flow=dense is the control's and the caption's")
    page.set_file("#file", str(video))
    page.wait_for("dravixPage.state === 'ended'", 60, "the video to end")
    state = page.evaluate(PAGE_STATE, timeout=60)
    dense = page.evaluate("dravixPage.denseDigests")
    frames = [base64.b64decode(f) for f in state["frames"]]
    columns, lines = state["columns"], state["lines"]
    raw = work / "dense.raw"
    raw.write_bytes(b"".join(frames))
    import json
    out = run(args.native_dense_digests, columns, lines, 1, 4, 12, 8, raw).stdout.decode().splitlines()
    native = [json.loads(line) for line in out]
    page_digests = [d for d in dense if d is not None]
    check(len(frames) >= 12 and len(dense) == len(frames) and dense[0] is None and len(page_digests) == len(native)
          and all(p == {k: n[k] for k in ("u", "v", "confidence")} for p, n in zip(page_digests, native)),
          f"dense: the page's dense flow of {len(page_digests)} frame pairs is the native DenseFlow's, bit for bit")
    canvas = page.evaluate(FLOW_CANVAS)
    colours = canvas["colours"]
    hue = mean_hue(colours) if colours else float("nan")
    off = abs((hue - hue_of(VIDEO_RGB) + 180) % 360 - 180)
    check(len(colours) > 0.5 * canvas["pixels"] and off < 30,
          f"dense: the flow canvas shows the pan's hue ({hue:.0f} degrees; {len(colours)} coloured pixels)")
    status, kept = page.evaluate("""(() => { const c = document.getElementById('flowchoice');
        c.value = 'normal'; c.dispatchEvent(new Event('change'));
        return [document.getElementById('flowname').textContent, location.search]; })()""")
    check(status == "Normal flow" and "flow=" not in kept, f"dense: the control turns it back to the normal flow ({kept})")


def empty_case(browser, page_url, args, work, video):
    """The recursive filter, and a gradient no pixel reaches: the first record is the warm-up's, and the
    flow's mean and variance of the others are empty, as dravix-flow writes them."""
    page = browser.new_page(page_url + "?check=1&mode=all&temporal=recursive&minvalidgrad=1e6")
    page.wait_for("dravixPage.state === 'idle'", 20, "the page to start")
    page.set_file("#file", str(video))
    page.wait_for("dravixPage.state === 'ended'", 60, "the video to end")
    state = page.evaluate(PAGE_STATE, timeout=60)
    records = state["records"]
    check(len(records) > 1 and all(r["valid_pixels"] == 0 and r["flow_mean_u"] is None and r["flow_variance_v"] is None
                                   for r in records[1:]),
          "no valid pixel: the flow's mean and variance are empty")
    compare_with_native("flow-less", state, args, work)


def headers_case(page, state, args, work):
    """The CSV header of every mode, chosen in the page's control, against the tool's."""
    raw = work / "video.raw"
    small = work / "few.raw"
    small.write_bytes(raw.read_bytes()[: WIDTH * HEIGHT * 3])
    wrong = []
    modes = page.evaluate("Array.from(document.getElementById('mode').options).map((o) => o.value)")
    for mode in modes:
        header = page.evaluate(f"""(() => {{ const m = document.getElementById('mode'); m.value = '{mode}';
            m.dispatchEvent(new Event('change')); return dravixPage.csv().split('\\n')[0]; }})()""")
        settings = dict(state["settings"], mode=mode)
        tool = tool_csv(args.flow_tool, small, WIDTH, HEIGHT, settings, work).splitlines()[0]
        if header != tool:
            wrong.append(f"{mode}: page {header!r}, tool {tool!r}")
    check(len(modes) == 8 and not wrong, "the CSV header of every mode is dravix-flow's" + (f" ({wrong[0]})" if wrong else ""))


@contextlib.contextmanager
def static_server(folder):
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    try:
        yield f"http://127.0.0.1:{server.server_address[1]}/"
    finally:
        server.shutdown()
        server.server_close()


def downloads_case(browser, page, work):
    """The two buttons save what the page holds: the CSV text, and a PNG of the four pictures and the
    wheel side by side."""
    folder = work / "downloads"
    folder.mkdir(exist_ok=True)
    browser.send("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": str(folder)})
    expected = page.evaluate("dravixPage.csv()")
    page.evaluate("document.getElementById('csv').click()")
    saved = folder / "dravix-records.csv"
    wait_for(lambda: saved.exists() and saved.read_text() == expected, 20, "the saved CSV")
    check(True, "Save CSV writes the page's records")
    page.evaluate("document.getElementById('png').click()")
    pictures = lambda: [p for p in folder.glob("dravix-frame-*.png") if p.stat().st_size > 0]  # noqa: E731
    picture = wait_for(pictures, 20, "the saved PNG")[0]
    data = picture.read_bytes()
    width, height = struct.unpack(">II", data[16:24])
    columns, lines = page.evaluate("[dravixPage.columns, dravixPage.lines]")
    check(data[:8] == b"\x89PNG\r\n\x1a\n" and height == lines + 16 and width > 4 * columns,
          f"Save PNG writes the pictures side by side ({picture.name}, {width}x{height})")


def refusal_case(browser, page_url):
    """A refused value in the address gives the defaults and says why; one typed into a control keeps
    the value before it."""
    page = browser.new_page(page_url + "?minvalidgrad=0&mode=dravix")
    page.wait_for("dravixPage.state === 'idle'", 20, "the page to start")
    status = page.evaluate("document.getElementById('state').textContent")
    settings = page.evaluate("dravixPage.settings")
    check("minvalidgrad must be a positive number" in status and settings["minvalidgrad"] == 10
          and settings["mode"] == "all", f"a refused address gives the defaults and says why ({status!r})")
    status, kept = page.evaluate("""(() => { const i = document.getElementById('timesmoothdecay');
        i.value = '1.5'; i.dispatchEvent(new Event('change'));
        return [document.getElementById('state').textContent, i.value]; })()""")
    check("timesmoothdecay must lie strictly between 0 and 1" in status and kept == "0.5"
          and page.evaluate("dravixPage.settings.timesmoothdecay") == 0.5,
          f"a refused control keeps the value before it ({status!r})")
    page = browser.new_page(page_url + "?flow=sparse")
    page.wait_for("dravixPage.state === 'idle'", 20, "the page to start")
    status = page.evaluate("document.getElementById('state').textContent")
    check("flow must be 'normal' or 'dense', got 'sparse'" in status and page.evaluate("dravixPage.settings.flow") == "normal",
          f"a refused flow in the address gives the normal flow and says why ({status!r})")


def gray_case(page):
    """The page's colour-to-gray rule is the bitmap reader's: (77 R + 150 G + 29 B + 128) >> 8."""
    colours = [(0, 0, 0), (255, 255, 255), (255, 0, 0), (0, 255, 0), (0, 0, 255), (1, 2, 3), (200, 100, 50),
               (128, 128, 128), (254, 1, 254)]
    rgba = [c for colour in colours for c in (*colour, 255)]
    gray = page.evaluate(f"Array.from(DravixWeb.grayFromRgba(new Uint8ClampedArray({rgba}), new Uint8Array({len(colours)})))")
    expected = [(77 * r + 150 * g + 29 * b + 128) >> 8 for r, g, b in colours]
    check(gray == expected, f"the page's gray is the bitmap reader's ({gray})")


def served_case(browser, folder):
    with static_server(folder) as base:
        page = browser.new_page(base + "index.html?mode=dravix")
        page.wait_for("dravixPage.state === 'idle'", 20, "the served page to start")
        check(page.evaluate("document.getElementById('mode').value") == "dravix", "served: the page starts with the address's mode")
        version = page.evaluate("import('./dravix.mjs').then((m) => m.default()).then((d) => "
                                "{ const e = new d.FlowEngine(8, 8); e.process(new Uint8Array(64)); e.delete(); return d.version; })")
        check(bool(version), f"served: dravix.mjs loads as an ES module in the browser (version {version})")


def browser_gone(group):
    def gone():
        try:
            os.killpg(group, 0)
            return False
        except ProcessLookupError:
            return True

    try:
        return wait_for(gone, 10, "the browser's processes to end")
    except BrowserError:
        return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, type=pathlib.Path)
    parser.add_argument("--native-digests", required=True)
    parser.add_argument("--native-dense-digests", required=True)
    parser.add_argument("--flow-tool", required=True)
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--chromium", default=HEADLESS_SHELL)
    parser.add_argument("--work", type=pathlib.Path)
    args = parser.parse_args()
    for program in (args.native_digests, args.native_dense_digests, args.flow_tool):
        if not os.access(program, os.X_OK):
            print(f"{program} is not built: build the native preset first")
            return 1
    work = args.work or pathlib.Path(tempfile.mkdtemp(prefix="dravix-browser-"))
    work.mkdir(parents=True, exist_ok=True)
    page_url = args.page.resolve().as_uri()
    try:
        camera, video = make_clips(args.ffmpeg, work)
        flags = ["--use-fake-device-for-media-stream", "--use-fake-ui-for-media-stream",
                 f"--use-file-for-fake-video-capture={camera}"]
        browser = Chromium(flags, binary=args.chromium)
        with browser:
            page = None
            try:
                page = camera_case(browser, page_url, args, work)
                page, state = video_case(browser, page_url, args, work, video)
                empty_case(browser, page_url, args, work, video)
                dense_case(browser, page_url, args, work, video)
                (work / "video.raw").write_bytes(b"".join(base64.b64decode(f) for f in state["frames"]))
                downloads_case(browser, page, work)
                headers_case(page, state, args, work)
                gray_case(page)
                refusal_case(browser, page_url)
                served_case(browser, args.page.resolve().parent)
            except BrowserError as error:
                failures.append(str(error))
                print(f"FAILED {error}")
                if page is not None:
                    print("\n".join(page.console()[-20:]))
        check(browser_gone(browser.last_pid), "the browser and all its processes are gone once it is closed")
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print("all passed" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
