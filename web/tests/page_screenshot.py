#!/usr/bin/env python3
"""Opens the page in headless Chromium from file://, plays a video file through it to its end and saves
a screenshot of the page: what scripts/demo shows of the page.

  page_screenshot.py --page build/wasm/web/index.html --video clip.webm --output web.png [--query 'mode=all']
"""

import argparse
import os
import pathlib
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chromium import HEADLESS_SHELL, BrowserError, Chromium  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--page", required=True, type=pathlib.Path)
    parser.add_argument("--video", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("--query", default="")
    parser.add_argument("--chromium", default=HEADLESS_SHELL)
    parser.add_argument("--width", type=int, default=1440)
    parser.add_argument("--height", type=int, default=660)
    args = parser.parse_args()
    try:
        with Chromium(binary=args.chromium) as browser:
            page = browser.new_page(args.page.resolve().as_uri() + ("?" + args.query if args.query else ""),
                                    width=args.width, height=args.height)
            page.wait_for("dravixPage.state === 'idle'", 20, "the page to start")
            page.set_file("#file", str(args.video.resolve()))
            page.wait_for("dravixPage.state === 'ended'", 60, "the video to end")
            frames = page.evaluate("dravixPage.records.length")
            times = page.evaluate("dravixPage.timings.map((t) => t.total)")
            page.screenshot(str(args.output))
    except BrowserError as error:
        print(f"page_screenshot: {error}", file=sys.stderr)
        return 1
    times.sort()
    print(f"page_screenshot: {frames} frames, the page's median time a frame {times[len(times) // 2]:.2f} ms; {args.output}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
