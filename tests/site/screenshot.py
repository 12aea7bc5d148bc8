#!/usr/bin/env python3
"""The app's screenshot for the site: the example dissociation (typed
controls with covariates) at 1400 x 1000 px, as the app's browser test
takes it.

    python3 tests/site/screenshot.py OUT.png      (R_LIBS must find kestrium)
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from browser import Page, bookmark_url, free_port, http_ok, shown, start_chromium, stop, wait_for
from app_test import DISSOCIATION


def main(out):
    app_port, devtools_port = free_port(), free_port()
    base = "http://127.0.0.1:%d" % app_port
    profile = tempfile.mkdtemp(prefix="kestrium-chromium-")
    app = browser = None
    try:
        app = subprocess.Popen(
            ["Rscript", "-e", "shiny::runApp(kestrium::diff_test_app(), host = '127.0.0.1', "
             "port = %d, launch.browser = FALSE)" % app_port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        wait_for(lambda: http_ok(base), 60, "the app")
        browser, ws = start_chromium(profile, devtools_port)
        page = Page(ws)
        page.call("Page.enable")
        page.call("Emulation.setDeviceMetricsOverride", width=1400, height=1000,
                  deviceScaleFactor=1, mobile=False)
        page.call("Page.navigate", url=bookmark_url(base, DISSOCIATION))
        shown(page, 120, "the dissociation", lambda s: bool(s["verdict"]) and s["plot"] > 0)
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        page.screenshot(out)
    finally:
        stop(browser)
        stop(app)
        shutil.rmtree(profile, ignore_errors=True)
    print("screenshot of the app:", out)


if __name__ == "__main__":
    main(sys.argv[1])
