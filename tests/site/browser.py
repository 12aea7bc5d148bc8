"""Headless Chromium for the site's build and test, started as the app's
browser test starts it (tests/app/app_test.py, whose helpers it reuses)."""
import json
import os
import shutil
import subprocess
import sys
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "app"))

from app_test import Page, bookmark_url, free_port, http_ok, shown, stop, wait_for  # noqa: E402,F401


def start_chromium(profile, port, size="1280,1100"):
    """Chromium on 127.0.0.1:`port` with a blank page; returns the process
    and that page's DevTools websocket URL."""
    chromium = shutil.which(os.environ.get("CHROMIUM", "chromium")) or "chromium"
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile,
             "--remote-debugging-address=127.0.0.1",
             "--remote-debugging-port=%d" % port, "--window-size=" + size]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium will not start as root without it
    browser = subprocess.Popen([chromium] + flags + ["about:blank"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    devtools = "http://127.0.0.1:%d" % port

    def page_target():
        if browser.poll() is not None:
            raise RuntimeError("chromium exited with status %d" % browser.returncode)
        if not http_ok(devtools + "/json/version"):
            return None
        with urllib.request.urlopen(devtools + "/json/list", timeout=2) as r:
            pages = [t for t in json.load(r) if t.get("type") == "page"]
        return pages[0]["webSocketDebuggerUrl"] if pages else None

    try:
        return browser, wait_for(page_target, 60, "the browser")
    except BaseException:
        stop(browser)
        raise
