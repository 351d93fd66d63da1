"""Headless Chromium driven over the DevTools protocol (Debian's python3-websocket), for the page's
tests and the demo. The browser is Debian's chromium-headless-shell binary itself (the /usr/bin name is
a script that does not exec, so ending it would leave the browser running); it runs in a session of its
own, dies with this process (PR_SET_PDEATHSIG) and is killed, with all its processes, on every exit
from the `with` block. Every wait polls a condition against a deadline: no fixed sleeps."""

import ctypes
import itertools
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time

import websocket

HEADLESS_SHELL = "/usr/lib/chromium/chromium-headless-shell"

_OFFLINE_FLAGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-extensions",
    "--mute-audio",
    "--autoplay-policy=no-user-gesture-required",
    "--remote-debugging-port=0",
]


class BrowserError(RuntimeError):
    pass


def _die_with_parent():
    # In the child before exec: SIGKILL when the test process dies, however it dies.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def wait_for(condition, timeout, what, interval=0.05):
    """Polls condition() until it returns a true value (which is returned) or timeout seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise BrowserError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Chromium:
    """with Chromium(extra_flags) as browser: page = browser.new_page(url); page.evaluate(...)"""

    def __init__(self, extra_flags=(), binary=HEADLESS_SHELL, start_timeout=30):
        self.binary = binary
        self.extra_flags = list(extra_flags)
        self.start_timeout = start_timeout
        self.process = None
        self.last_pid = None
        self.profile = None
        self.socket = None
        self._ids = itertools.count(1)
        self._events = []

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="dravix-chromium-")
        log = open(os.path.join(self.profile, "browser.log"), "wb")
        self.process = subprocess.Popen(
            [self.binary, *_OFFLINE_FLAGS, f"--user-data-dir={self.profile}", *self.extra_flags, "about:blank"],
            stdin=subprocess.DEVNULL,
            stdout=log,
            stderr=log,
            start_new_session=True,
            preexec_fn=_die_with_parent,
        )
        log.close()
        self.last_pid = self.process.pid  # also the process group's id
        try:
            port_file = os.path.join(self.profile, "DevToolsActivePort")

            def port_lines():
                if self.process.poll() is not None:
                    raise BrowserError(f"the browser exited with {self.process.returncode}: {self.log_tail()}")
                try:
                    with open(port_file) as f:
                        lines = f.read().split()
                    return lines if len(lines) >= 2 else None
                except FileNotFoundError:
                    return None

            port, path = wait_for(port_lines, self.start_timeout, "the browser's DevTools port")
            self.socket = websocket.create_connection(f"ws://127.0.0.1:{port}{path}", timeout=self.start_timeout,
                                                      suppress_origin=True)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        if self.socket is not None:
            try:
                self.socket.close()
            except Exception:
                pass
            self.socket = None
        if self.process is not None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                pass
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
            self.process = None
        if self.profile is not None:
            shutil.rmtree(self.profile, ignore_errors=True)
            self.profile = None

    def log_tail(self):
        try:
            with open(os.path.join(self.profile, "browser.log"), errors="replace") as f:
                return f.read()[-2000:]
        except OSError:
            return ""

    def send(self, method, params=None, session=None, timeout=30):
        """One DevTools command; its result, or BrowserError with the protocol's error."""
        ident = next(self._ids)
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.socket.send(json.dumps(message))
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise BrowserError(f"no answer to {method} within {timeout} s")
            self.socket.settimeout(remaining)
            reply = json.loads(self.socket.recv())
            if reply.get("id") == ident:
                if "error" in reply:
                    raise BrowserError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            if "method" in reply:
                self._events.append(reply)

    def new_page(self, url, width=1440, height=900):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session)
        page.send("Page.enable")
        page.send("Runtime.enable")
        page.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})
        page.navigate(url)
        return page

    def console_messages(self, session):
        """The page's console lines and uncaught exceptions so far."""
        lines = []
        for event in self._events:
            if event.get("sessionId") != session:
                continue
            if event["method"] == "Runtime.consoleAPICalled":
                lines.append(" ".join(str(a.get("value", a.get("description", ""))) for a in event["params"]["args"]))
            elif event["method"] == "Runtime.exceptionThrown":
                details = event["params"]["exceptionDetails"]
                lines.append("uncaught: " + details.get("exception", {}).get("description", details.get("text", "")))
        return lines


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session

    def send(self, method, params=None, timeout=30):
        return self.browser.send(method, params, session=self.session, timeout=timeout)

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})
        wait_for(lambda: self.evaluate("document.readyState") == "complete", 30, f"{url} to load")

    def evaluate(self, expression, timeout=30):
        """The value of a JavaScript expression (promises awaited); BrowserError when it throws."""
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout=timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise BrowserError("the page threw: " +
                               details.get("exception", {}).get("description", details.get("text", "")))
        return result["result"].get("value")

    def wait_for(self, expression, timeout, what):
        """Polls a JavaScript expression until it is true; fails at once when the page reports an error."""

        def ready():
            state = self.evaluate("window.dravixPage ? [dravixPage.state, dravixPage.error] : [null, null]")
            if state[0] == "error":
                raise BrowserError(f"the page reports an error while waiting for {what}: {state[1]}")
            return self.evaluate(expression)

        return wait_for(ready, timeout, what, interval=0.1)

    def set_file(self, selector, path):
        root = self.send("DOM.getDocument")["root"]["nodeId"]
        node = self.send("DOM.querySelector", {"nodeId": root, "selector": selector})["nodeId"]
        self.send("DOM.setFileInputFiles", {"files": [path], "nodeId": node})

    def screenshot(self, path):
        import base64
        data = self.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))

    def console(self):
        return self.browser.console_messages(self.session)
