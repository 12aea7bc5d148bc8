#!/usr/bin/env python3
"""The app in a real browser: headless Chromium driven over its DevTools
protocol.

Starts the app on a free port of 127.0.0.1, opens it with a bookmarked URL,
waits until Shiny has rendered the result, and checks from the page that the
printed result equals the console's for the same inputs and seed, that the
plot is there, and that a bad input shows its message where the result
would be. Saves screenshots under build/app/. Stops the app and the browser
it started, by their process ids, whatever the outcome.

    python3 tests/app/app_test.py            (R_LIBS must find kestrium)

Prints "N passed, N failed" and exits non-zero on any failure.
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(ROOT, "build", "app")

# The inputs of the bookmarked URL; the console computes the same test.
INPUTS = {
    "case1": 36, "case2": 53, "source": "summary", "mean1": 47.29, "mean2": 48.71,
    "sd1": 10.59, "sd2": 8.51, "r": 0.642, "n": 28, "standardized": True,
    "prior": "calibrated", "alternative": "two.sided", "conf_level": 0.95,
    "nsim": 20000, "seed": 7,
}
CONSOLE = """
library(kestrium)
set.seed(7)
print(bayes_diff_test(c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642,
                      n = 28, standardized = TRUE, prior = "calibrated",
                      alternative = "two.sided", conf.level = 0.95, nsim = 20000,
                      progress = FALSE))
"""

passed = 0
failed = 0


def check(ok, what, detail=""):
    global passed, failed
    if ok:
        passed += 1
        print("ok:", what)
    else:
        failed += 1
        print("FAIL:", what, detail)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    raise TimeoutError("timed out waiting for " + what)


def http_ok(url):
    try:
        with urllib.request.urlopen(url, timeout=2) as r:
            return r.status == 200
    except OSError:
        return False


def bookmark_url(base, inputs):
    query = "&".join(k + "=" + urllib.parse.quote(json.dumps(v), safe="")
                     for k, v in inputs.items())
    return base + "/?_inputs_&" + query


class Page:
    """One browser tab over the DevTools protocol."""

    def __init__(self, ws_url):
        self.ws = websocket.create_connection(ws_url, timeout=30)
        self.next_id = 0

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise RuntimeError(method + ": " + json.dumps(msg["error"]))
                return msg.get("result", {})

    def js(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True)
        return r.get("result", {}).get("value")

    def screenshot(self, path):
        data = self.call("Page.captureScreenshot", format="png")["data"]
        with open(path, "wb") as f:
            f.write(base64.b64decode(data))


# The page has rendered when Shiny is connected, nothing is recalculating,
# and the result holds text.
RENDERED = """(() => {
  const r = document.getElementById('result');
  const busy = document.querySelector('.recalculating, .shiny-busy');
  return !!(window.Shiny && Shiny.shinyapp && Shiny.shinyapp.isConnected() && r &&
            r.innerText.trim().length > 0 && !busy) ? r.innerText : null;
})()"""


def stop(proc):
    if proc and proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=10)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def main():
    os.makedirs(OUT, exist_ok=True)
    console = subprocess.run(["Rscript", "-e", CONSOLE], capture_output=True, text=True,
                             check=True).stdout
    app_port, devtools_port = free_port(), free_port()
    base = "http://127.0.0.1:%d" % app_port
    profile = tempfile.mkdtemp(prefix="kestrium-chromium-")
    app = browser = None
    try:
        app = subprocess.Popen(
            ["Rscript", "-e", "shiny::runApp(kestrium::diff_test_app(), host = '127.0.0.1', "
             "port = %d, launch.browser = FALSE)" % app_port],
            stdout=open(os.path.join(OUT, "app.log"), "w"), stderr=subprocess.STDOUT,
            start_new_session=True)
        wait_for(lambda: http_ok(base), 60, "the app")

        chromium = shutil.which(os.environ.get("CHROMIUM", "chromium")) or "chromium"
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile,
                 "--remote-debugging-address=127.0.0.1",
                 "--remote-debugging-port=%d" % devtools_port, "--window-size=1280,1100"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root without it
        browser = subprocess.Popen([chromium] + flags + ["about:blank"],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        devtools = "http://127.0.0.1:%d" % devtools_port

        def page_target():
            if not http_ok(devtools + "/json/version"):
                return None
            with urllib.request.urlopen(devtools + "/json/list", timeout=2) as r:
                pages = [t for t in json.load(r) if t.get("type") == "page"]
            return pages[0]["webSocketDebuggerUrl"] if pages else None

        page = Page(wait_for(page_target, 60, "the browser"))
        page.call("Page.enable")

        # 1. A bookmarked URL reproduces the console's result.
        page.call("Page.navigate", url=bookmark_url(base, INPUTS))
        shown = wait_for(lambda: page.js(RENDERED), 90, "the result")
        check(shown.strip() == console.strip(), "the printed result equals the console's",
              "\n--- page\n%s\n--- console\n%s" % (shown, console))
        has_plot = wait_for(lambda: page.js(
            "(() => { const i = document.querySelector('#plot img');"
            " return i && i.naturalWidth > 100 ? i.naturalWidth : null; })()"), 60, "the plot")
        check(bool(has_plot), "the plot is there")
        sentence = page.js("document.getElementById('sentence').innerText")
        check(sentence.startswith("About ") and "credible interval" in sentence,
              "the plain-language sentence", sentence)
        page.screenshot(os.path.join(OUT, "app.png"))

        # 2. A bad input shows the test's message where the result would be,
        #    and a mended one brings the result back.
        bad = dict(INPUTS, n=2)
        page.call("Page.navigate", url=bookmark_url(base, bad))
        message = wait_for(lambda: page.js(
            "(() => { const r = document.getElementById('result');"
            " return r && r.classList.contains('shiny-output-error') ? r.innerText : null; })()"),
            60, "the error message")
        check("`n` must be a whole number from 3" in message, "a bad input shows its message",
              message)
        page.screenshot(os.path.join(OUT, "app-bad-input.png"))
        page.js("Shiny.setInputValue('n', 28)")
        mended = wait_for(lambda: page.js(RENDERED.replace(
            "r.innerText.trim().length > 0", "r.innerText.includes('Monte Carlo')")),
            60, "the mended result")
        check(mended.strip() == console.strip(), "the page recovers once the input is mended")
    finally:
        stop(browser)
        stop(app)
        shutil.rmtree(profile, ignore_errors=True)
    print("app-test: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # a hang or a crash is a failure too
        print("app-test: FAIL:", e)
        print("app-test: %d passed, %d failed" % (passed, failed + 1))
        sys.exit(1)
