#!/usr/bin/env python3
"""The app under load: eight browser sessions at once on one app process,
each starting a battery of 10^5 draws of its own (its own seed), and a
ninth session meanwhile. The ninth's form answers (a field's message, a
mode switch) while the batteries are still queued or running, and a
difference test started in it finishes too, with the console's result.
Each battery's printed result is the console's for its own seed (no
session sees another's inputs or result), and a Stop pressed in one
session ends its run only. Waits on the pages' state, never a fixed time.

    python3 tests/app/load_test.py            (R_LIBS must find kestrium)

Prints "N passed, N failed" and exits non-zero on any failure. The scene
itself (scene()) is reused by bench/app_load.py, which times it.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import app_test as base  # noqa: E402  (the browser driver, the pages' state)
from app_test import (DIFFERENCE, Page, bookmark_url, check, console_sections,  # noqa: E402
                      free_port, http_ok, shown, stop, wait_for)

SESSIONS = 8
DRAWS = 100000
TASKS = ["naming", "fluency", "digit_span", "story_recall", "figure_recall", "copy", "matrices",
         "cancellation"]
CASE = {"naming": 53, "fluency": 51, "digit_span": 46, "story_recall": 27, "figure_recall": 27,
        "copy": 54, "matrices": 50, "cancellation": 44, "age": 58, "education": 13}
# The session whose battery is stopped: of 10^7 draws, so that it is still
# running when Stop is pressed.
STOPPED = 3
STOPPED_DRAWS = 10000000


def battery_inputs(i, controls_text, draws=DRAWS):
    """The i-th session's battery: the example battery's eight tasks, its
    own seed."""
    inputs = {"mode": "battery", "source": "text", "controls_text": controls_text,
              "tasks": TASKS, "covariates": ["age", "education"], "method": "bayes",
              "prior": "matching", "battery_deficit": "lower", "adjust": "holm", "alpha": 0.05,
              "conf_level": 0.95, "nsim": draws, "seed": 100 + i}
    inputs.update({"case_" + k: v for k, v in CASE.items()})
    return inputs


def console_batteries():
    """The console's printed batteries, one per seed (the stopped one's
    is not needed), and the ninth's difference test."""
    case = ", ".join("%s = %s" % kv for kv in CASE.items())
    code = ["library(kestrium)",
            "controls <- battery_controls[c(%s, 'age', 'education')]"
            % ", ".join(repr(t) for t in TASKS)]
    for i in range(SESSIONS):
        if i == STOPPED:
            continue
        code.append("set.seed(%d); cat('=====battery%d\\n'); print(battery(c(%s), controls, "
                    "covariates = c('age', 'education'), deficit = 'lower', method = 'bayes', "
                    "alpha = 0.05, adjust = 'holm', prior = 'matching', conf.level = 0.95, "
                    "nsim = %d, progress = FALSE))" % (100 + i, i, case, DRAWS))
    code.append("set.seed(7); cat('=====difference\\n'); print(bayes_diff_test(c(36, 53), "
                "mean = c(47.29, 48.71), sd = c(10.59, 8.51), r = 0.642, n = 28, "
                "standardized = TRUE, prior = 'calibrated', alternative = 'two.sided', "
                "conf.level = 0.95, nsim = 20000, progress = FALSE))")
    out = subprocess.run(["Rscript", "-e", "\n".join(code)], capture_output=True, text=True,
                         check=True).stdout
    return console_sections(out)


def battery_text():
    with tempfile.NamedTemporaryFile("r", suffix=".csv", delete=False) as f:
        path = f.name
    subprocess.run(["Rscript", "-e", "write.csv(kestrium::battery_controls, %r, row.names = FALSE)"
                    % path], check=True, capture_output=True)
    with open(path) as f:
        text = f.read().strip()
    os.unlink(path)
    return text


class Scene:
    """An app process (its pid for its memory) and one headless browser."""

    def __init__(self, out, workers=2):
        self.out = out
        self.app_port, self.devtools_port = free_port(), free_port()
        self.base = "http://127.0.0.1:%d" % self.app_port
        self.devtools = "http://127.0.0.1:%d" % self.devtools_port
        self.profile = tempfile.mkdtemp(prefix="kestrium-chromium-")
        self.app = self.browser = None
        self.workers = workers

    def __enter__(self):
        log = open(os.path.join(self.out, "load-app.log"), "w")
        self.app = subprocess.Popen(
            ["Rscript", "-e", "shiny::runApp(kestrium::diff_test_app(workers = %d), "
             "host = '127.0.0.1', port = %d, launch.browser = FALSE)"
             % (self.workers, self.app_port)],
            stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        wait_for(lambda: http_ok(self.base), 60, "the app")
        chromium = shutil.which(os.environ.get("CHROMIUM", "chromium")) or "chromium"
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-background-timer-throttling",
                 "--disable-renderer-backgrounding", "--disable-backgrounding-occluded-windows",
                 "--user-data-dir=" + self.profile, "--remote-debugging-address=127.0.0.1",
                 "--remote-debugging-port=%d" % self.devtools_port, "--window-size=1280,1100"]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium will not start as root without it
        self.browser = subprocess.Popen([chromium] + flags + ["about:blank"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        wait_for(lambda: http_ok(self.devtools + "/json/version"), 60, "the browser")
        return self

    def __exit__(self, *exc):
        stop(self.browser)
        stop(self.app)
        shutil.rmtree(self.profile, ignore_errors=True)

    def page(self):
        """A new tab."""
        req = urllib.request.Request(self.devtools + "/json/new?about:blank", method="PUT")
        with urllib.request.urlopen(req, timeout=10) as r:
            target = json.load(r)
        page = Page(target["webSocketDebuggerUrl"])
        page.call("Page.enable")
        return page

    def open(self, page, inputs):
        page.js("window.kestriumLeaving = true")
        page.call("Page.navigate", url=bookmark_url(self.base, inputs))

    def memory_kb(self):
        """The server's resident memory (its R process's, not the workers')."""
        with open("/proc/%d/status" % self.app.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


RUNNING = "!!document.querySelector('#run.app-running')"


def finished(page):
    """The page's battery, or its run's stop (not a message of its inputs
    while the link's values are still being restored)."""
    return base.state(page, lambda s: s["result"].startswith("Battery of")
                      or s["message"].startswith("The run was stopped"))


def draws_message(n):
    return "Monte Carlo draws must be from 1,000 to 10,000,000, not {:,}.".format(n)


def difference_ready(sc, page):
    """The ninth session's page, its form ready: the difference test's
    inputs with too few draws (the form's own message at the field)."""
    sc.open(page, dict(DIFFERENCE, nsim=10))
    shown(page, 90, "the ninth's page", lambda s: s["message"] == draws_message(10))


def difference_start(page):
    """Gives the draws: the difference test runs. Its start."""
    page.js("$('#nsim').val('20000').trigger('change'); true")
    return time.monotonic()


def difference_done(page):
    return base.state(page, lambda s: "Monte Carlo" in s["result"] and not s["message"])


def methods(page):
    """The choices of the form's method."""
    return page.js("""(() => { const e = document.getElementById('method');
      return e.selectize ? Object.keys(e.selectize.options) : [...e.options].map(o => o.value); })()""")


def scene(sc, controls_text):
    """Eight batteries at once and a ninth session meanwhile. Returns the
    pages' final states, the seconds from each start to its end (a
    battery's from its page's opening, the ninth's from its input), and
    what the ninth's form did under the load."""
    pages = [sc.page() for _ in range(SESSIONS + 1)]
    ninth = pages[-1]
    difference_ready(sc, ninth)
    started = {}
    for i in range(SESSIONS):
        started[i] = time.monotonic()
        sc.open(pages[i], battery_inputs(i, controls_text,
                                         STOPPED_DRAWS if i == STOPPED else DRAWS))
    # a Stop pressed in one session once its run has a worker and draws
    wait_for(lambda: pages[STOPPED].js("(() => { const t = document.querySelector("
                                       "'#run.app-running .app-run-text');"
                                       " return !!t && /^Running: [1-9]/.test(t.textContent); })()"),
             120, "the stopped session's draws")
    pages[STOPPED].js("document.getElementById('run_stop').click(); true")
    # the ninth's form while the batteries are queued or running: a field's
    # message, then a mode switch
    running = lambda: sum(1 for p in pages[:SESSIONS] if p.js(RUNNING))
    wait_for(running, 90, "the batteries' runs")
    ninth.js("$('#nsim').val('20000000').trigger('change'); true")
    shown(ninth, 60, "the ninth's field message",
          lambda s: s["message"] == draws_message(20000000) and s["fieldId"] == "nsim")
    answers = {"busy_at_message": running()}
    ninth.js("$('input[name=mode][value=deficit]').click(); true")
    wait_for(lambda: "t" in methods(ninth), 60, "the ninth's mode switch")
    answers["busy_at_switch"] = running()
    ninth.js("$('input[name=mode][value=difference]').click(); true")
    wait_for(lambda: "t" not in methods(ninth), 60, "the ninth's mode switch back")
    # then its difference test, under the load
    started["ninth"] = difference_start(ninth)
    answers["busy_at_difference"] = running()
    times, states = {}, {}
    pending = set(range(SESSIONS)) | {"ninth"}
    deadline = time.monotonic() + 300
    while pending and time.monotonic() < deadline:
        for key in sorted(pending, key=str):
            st = difference_done(ninth) if key == "ninth" else finished(pages[key])
            if st:
                times[key] = time.monotonic() - started[key]
                states[key] = st
                pending.discard(key)
        time.sleep(0.05)
    answers["memory_kb_open"] = sc.memory_kb()
    for p in pages:
        close(p)
    return states, times, answers


def close(page):
    try:
        page.call("Page.close")
    except Exception:  # noqa: BLE001  (a tab already gone)
        pass


def alone(sc, controls_text):
    """Each run alone, in the same way: the ninth's difference test, then
    one battery. Seconds from start to result."""
    page = sc.page()
    difference_ready(sc, page)
    t0 = difference_start(page)
    wait_for(lambda: difference_done(page), 120, "the difference test alone")
    difference = time.monotonic() - t0
    t0 = time.monotonic()
    sc.open(page, battery_inputs(0, controls_text))
    wait_for(lambda: base.state(page, lambda s: "Monte Carlo" in s["result"]), 120,
             "a battery alone")
    battery = time.monotonic() - t0
    close(page)
    return {"difference": difference, "battery": battery}


def main():
    out = os.path.join(base.ROOT, "build", "app")
    os.makedirs(out, exist_ok=True)
    text = battery_text()
    console = console_batteries()
    with Scene(out) as sc:
        states, times, answers = scene(sc, text)
        check(answers["busy_at_message"] > 0,
              "load: the ninth's field message comes while batteries still run",
              str(answers))
        check(answers["busy_at_switch"] > 0,
              "load: the ninth's mode switch answers while batteries still run", str(answers))
        check(answers["busy_at_difference"] > 0,
              "load: the ninth's difference test starts while batteries still run", str(answers))
        check(len(states) == SESSIONS + 1, "load: every session ends",
              "ended: %s" % sorted(states, key=str))
        ninth = states.get("ninth", {})
        check(ninth.get("result") == console["difference"],
              "load: the ninth's difference test, started under load, is the console's",
              "\n--- page\n%s\n--- console\n%s" % (ninth.get("result"), console["difference"]))
        stopped = states.get(STOPPED, {})
        check(re.match(r"^The run was stopped, after [0-9,]+ Monte Carlo draws\.$",
                       stopped.get("message", "")) is not None and not stopped.get("result"),
              "load: Stop ends its own session's run", repr(stopped.get("message")))
        for i in range(SESSIONS):
            if i == STOPPED:
                continue
            s = states.get(i, {})
            check(s.get("result") == console["battery%d" % i] and not s.get("message"),
                  "load: battery %d is the console's for its own seed" % i,
                  "message %r\n--- page\n%s\n--- console\n%s"
                  % (s.get("message"), s.get("result"), console["battery%d" % i]))
    print("load-test: %d passed, %d failed" % (base.passed, base.failed))
    return 1 if base.failed else 0


if __name__ == "__main__":
    sys.exit(main())
