#!/usr/bin/env python3
"""End-to-end runs of seqrun.exe under Wine, with the real component registered in the build's prefix.

    seqrun_e2e.py CASE --build-dir DIR --wine-run PATH --prefix DIR --arch win32|win64
                  --seqrun EXE --dll DLL --expected EXE --list-windows EXE --sample BMP

Cases:
  no-image      an empty folder: exactly the first line and "Could not open image", exit code -1 (255)
  sample        the shipped sample: the two windows show the two expected pictures while seqrun waits,
                one byte on standard input ends the wait, exactly the four lines, exit code 0
  console-key   the same with standard input a terminal, which Wine makes a console: one key ends it
  odd-width     a 317-column bitmap: the component gets frames padded to 320 columns, the windows show
                the bitmap's own 317, with the expected pictures; the four lines, exit code 0
  end-of-input  standard input already at its end: the wait ends by itself; the four lines, exit code 0

The expected pictures come from expected_display.exe, which runs the engine directly. The screen is
read with xwd; each window is found through its handle (list_windows.exe) and compared pixel for pixel.
Without a usable DISPLAY a private Xvfb is started; Wine's desktop process keeps the display of the
session it started in, so a wineserver already running in the prefix must have been started with a
display (scripts/test starts Xvfb first). Every wait is bounded.
"""
import argparse
import os
import pty
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time

FOUR_LINES = b"Reading image sequence ...\r\nDisplaying images\r\nPress any key to continue...\r\nDone\r\n"
PROMPT = b"Press any key to continue...\r\n"
NO_IMAGE = b"Reading image sequence ...\r\nCould not open image\r\n"
TITLES = ("Flow magnitude", "Horizontal derivative")
START_TIMEOUT = 180  # a fresh Wine prefix boots first
SETTLE_TIMEOUT = 15
# ImageMagick's convert: another convert may come first on PATH.
CONVERT = os.environ.get("DRAVIX_CONVERT", "/usr/bin/convert")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


# ---- display


def display_usable(env):
    if not env.get("DISPLAY") or shutil.which("xdpyinfo") is None:
        return False
    return subprocess.run(["xdpyinfo"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def start_private_xvfb(env):
    for n in range(150, 200):
        if os.path.exists(f"/tmp/.X{n}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env["DISPLAY"] = f":{n}"
        for _ in range(50):
            if display_usable(env):
                return server
            if server.poll() is not None:
                break
            time.sleep(0.1)
        server.terminate()
        server.wait()
    raise Failure("could not start Xvfb")


def screenshot(env):
    """The root window as (width, height, RGB bytes)."""
    xwd = subprocess.run(["xwd", "-root", "-silent"], env=env, stdout=subprocess.PIPE, check=True, timeout=30)
    ppm = subprocess.run([CONVERT, "xwd:-", "ppm:-"], input=xwd.stdout, stdout=subprocess.PIPE,
                         check=True, timeout=30)
    return parse_netpbm(ppm.stdout, b"P6")


def save_png(shot, path):
    width, height, rgb = shot
    ppm = b"P6\n%d %d\n255\n" % (width, height) + rgb
    subprocess.run([CONVERT, "ppm:-", path], input=ppm, check=True, timeout=30)


def parse_netpbm(data, magic):
    """Width, height and samples of a binary PGM (P5) or PPM (P6) with 8-bit samples."""
    check(data[:2] == magic, f"not a {magic.decode()} picture")
    fields, pos = [], 2
    while len(fields) < 3:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(int(data[start:pos]))
    width, height, top = fields
    check(top == 255, "not an 8-bit picture")
    return width, height, data[pos + 1:]


# ---- Wine


class Wine:
    def __init__(self, args, env):
        self.args, self.env = args, env

    def command(self, program, *arguments):
        return [self.args.wine_run, self.args.prefix, self.args.arch, program, *arguments]

    def run(self, program, *arguments, cwd=None):
        """Exit code and standard output of one program, standard input empty. The output goes through a
        file: Wine processes started on the way (the desktop process) would keep a pipe open."""
        with tempfile.TemporaryFile() as out:
            process = subprocess.Popen(self.command(program, *arguments), cwd=cwd, env=self.env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL)
            code = finish(process, START_TIMEOUT, os.path.basename(program))
            out.seek(0)
            return code, out.read()

    def start(self, program, cwd, stdin, stdout):
        return subprocess.Popen(self.command(program), cwd=cwd, env=self.env, stdin=stdin, stdout=stdout,
                                stderr=subprocess.DEVNULL)


def windows_path(path):
    # Drive Z: is the root of the host's file system in every Wine prefix.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def register(wine):
    code, _ = wine.run("regsvr32", "/s", windows_path(wine.args.dll))
    check(code == 0, f"regsvr32 of {wine.args.dll} failed with exit code {code}")


def expected_pictures(wine, bitmap, folder):
    flow, horz = os.path.join(folder, "expected_flowmagnitude.pgm"), os.path.join(folder, "expected_horzderiv.pgm")
    code, _ = wine.run(wine.args.expected, bitmap, flow, horz)
    check(code == 0, f"expected_display failed with exit code {code}")
    with open(flow, "rb") as f, open(horz, "rb") as g:
        return {TITLES[0]: parse_netpbm(f.read(), b"P5"), TITLES[1]: parse_netpbm(g.read(), b"P5")}


def image_windows(wine):
    _, out = wine.run(wine.args.list_windows)
    windows = {}
    for line in out.decode(errors="replace").splitlines():
        title, left, top, width, height = line.split("\t")
        windows[title] = tuple(int(v) for v in (left, top, width, height))
    return windows


# ---- seqrun


def read_output(path):
    with open(path, "rb") as f:
        return f.read()


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise Failure(f"timed out after {timeout} s waiting for {what}")


def finish(process, timeout, name="seqrun"):
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.terminate()
        process.wait(timeout=30)
        raise Failure(f"{name} did not end within {timeout} s")


class KeyInput:
    """seqrun's standard input: a pipe, or a pseudo-terminal that Wine turns into a console."""

    def __init__(self, console):
        self.console = console
        if console:
            self.master, self.slave = pty.openpty()
            self.stdin = self.slave
        else:
            self.stdin = subprocess.PIPE

    def started(self, process):
        self.process = process
        if self.console:
            os.close(self.slave)

    def drain(self):
        # Whatever Wine writes to the terminal is read and dropped, so that it can never block on it.
        while self.console and select.select([self.master], [], [], 0)[0]:
            try:
                os.read(self.master, 4096)
            except OSError:
                return

    def press(self):
        if self.console:
            os.write(self.master, b"k")
        else:
            self.process.stdin.write(b"k")
            self.process.stdin.close()

    def close(self):
        if self.console:
            os.close(self.master)


def compare_window(shot, title, rect, expected):
    """None when the screen shows `expected` at `rect`, else a description of the first difference."""
    screen_width, screen_height, rgb = shot
    left, top, width, height = rect
    exp_width, exp_height, grays = expected
    if (width, height) != (exp_width, exp_height):
        return f"{title}: window client area {width}x{height}, expected picture {exp_width}x{exp_height}"
    if left < 0 or top < 0 or left + width > screen_width or top + height > screen_height:
        return f"{title}: window at {rect} is not wholly on the {screen_width}x{screen_height} screen"
    differences, first = 0, None
    for y in range(height):
        row = rgb[3 * ((top + y) * screen_width + left):3 * ((top + y) * screen_width + left + width)]
        want = grays[y * width:(y + 1) * width]
        if row[0::3] == want and row[1::3] == want and row[2::3] == want:
            continue
        for x in range(width):
            pixel = tuple(row[3 * x:3 * x + 3])
            if pixel != (want[x],) * 3:
                differences += 1
                if first is None:
                    first = f"difference at ({x},{y}): screen {pixel} expected {want[x]}"
    return None if differences == 0 else f"{title}: {differences} pixels differ; first {first}"


def run_with_windows(wine, folder, bitmap, columns, lines, artefacts, console=False):
    """Runs seqrun on `bitmap`, checks both windows while it waits, then presses the key on a pipe or, with
    `console`, on a terminal."""
    expected = expected_pictures(wine, bitmap, artefacts)
    shutil.copyfile(bitmap, os.path.join(folder, "image1.bmp"))
    out_path = os.path.join(artefacts, "seqrun_output.txt")
    keys = KeyInput(console)
    with open(out_path, "wb") as out:
        process = wine.start(wine.args.seqrun, folder, keys.stdin, out)
        keys.started(process)
        try:
            wait_for(lambda: keys.drain() or PROMPT in read_output(out_path) or process.poll() is not None,
                     START_TIMEOUT, "the prompt")
            check(process.poll() is None,
                  f"seqrun ended before the key press, exit code {process.returncode}: {read_output(out_path)!r}")

            windows = {}

            def both_windows_listed():
                check(process.poll() is None, f"seqrun ended before the key press: {read_output(out_path)!r}")
                windows.update(image_windows(wine))
                return set(TITLES) <= set(windows)

            wait_for(both_windows_listed, SETTLE_TIMEOUT, "both image windows")
            for title in TITLES:
                check(windows[title][2:] == (columns, lines),
                      f"{title}: client area {windows[title][2:]}, expected {(columns, lines)}")

            # Painting reaches the X server shortly after the prompt; retry until it has, within a bound.
            problems, deadline = ["no screenshot taken"], time.monotonic() + SETTLE_TIMEOUT
            while problems and time.monotonic() < deadline:
                shot = screenshot(wine.env)
                problems = [p for p in (compare_window(shot, t, windows[t], expected[t]) for t in TITLES) if p]
                if problems:
                    time.sleep(0.5)
            png = os.path.join(artefacts, "screenshot.png")
            save_png(shot, png)
            print(f"screenshot: {png}")
            check(not problems, "; ".join(problems))

            check(read_output(out_path) == FOUR_LINES[:-len(b"Done\r\n")],
                  f"before the key press the output is {read_output(out_path)!r}")
            keys.drain()
            check(process.poll() is None, "seqrun ended before the key press")
            keys.press()
            code = finish(process, 60)
        finally:
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=30)
            keys.close()
    output = read_output(out_path)
    check(output == FOUR_LINES, f"output {output!r}, expected {FOUR_LINES!r}")
    check(code == 0, f"exit code {code}, expected 0")


def odd_width_bitmap(sample, path, columns):
    """The sample's left `columns` columns as an 8-bit gray bitmap (rows padded to 4 bytes)."""
    with open(sample, "rb") as f:
        data = f.read()
    offset, = struct.unpack_from("<I", data, 10)
    width, height = struct.unpack_from("<ii", data, 18)
    check(width % 4 == 0 and height > 0, "the sample is expected to be a bottom-up bitmap of whole-word rows")
    stride = (columns + 3) // 4 * 4
    rows = b"".join(data[offset + r * width:offset + r * width + columns] + b"\0" * (stride - columns)
                    for r in range(height))
    palette = b"".join(bytes((g, g, g, 0)) for g in range(256))
    pixels_at = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", pixels_at + len(rows), 0, 0, pixels_at)
    info = struct.pack("<IiiHHIIiiII", 40, columns, height, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    with open(path, "wb") as f:
        f.write(header + info + palette + rows)
    return height


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=("no-image", "sample", "console-key", "odd-width", "end-of-input"))
    for name in ("build-dir", "wine-run", "prefix", "arch", "seqrun", "dll", "expected", "list-windows", "sample"):
        parser.add_argument("--" + name, required=True)
    args = parser.parse_args()

    env = dict(os.environ, WINEDEBUG="-all")
    server = None if display_usable(env) else start_private_xvfb(env)
    artefacts = os.path.join(args.build_dir, "seqrun_e2e", args.case)
    shutil.rmtree(artefacts, ignore_errors=True)
    os.makedirs(artefacts)
    try:
        wine = Wine(args, env)
        register(wine)
        with tempfile.TemporaryDirectory(prefix="seqrun-") as folder:
            if args.case == "no-image":
                code, out = wine.run(args.seqrun, cwd=folder)
                check(out == NO_IMAGE, f"output {out!r}, expected {NO_IMAGE!r}")
                check(code == 255, f"exit code {code}, expected 255 (-1)")
            elif args.case == "sample":
                run_with_windows(wine, folder, args.sample, 320, 240, artefacts)
            elif args.case == "console-key":
                run_with_windows(wine, folder, args.sample, 320, 240, artefacts, console=True)
            elif args.case == "odd-width":
                bitmap = os.path.join(artefacts, "odd_width.bmp")
                lines = odd_width_bitmap(args.sample, bitmap, 317)
                run_with_windows(wine, folder, bitmap, 317, lines, artefacts)
            else:
                shutil.copyfile(args.sample, os.path.join(folder, "image1.bmp"))
                code, out = wine.run(args.seqrun, cwd=folder)
                check(out == FOUR_LINES, f"output {out!r}, expected {FOUR_LINES!r}")
                check(code == 0, f"exit code {code}, expected 0")
    except Failure as failure:
        print(f"FAILED ({args.case}): {failure}")
        return 1
    finally:
        if server is not None:
            server.terminate()
            server.wait()
    print(f"passed ({args.case})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
