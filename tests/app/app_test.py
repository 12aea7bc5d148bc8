#!/usr/bin/env python3
"""The app in a real browser: headless Chromium driven over its DevTools
protocol.

Starts the app on a free port of 127.0.0.1 and opens it with a bookmarked
URL for each of its modes: the difference between two scores, the deficit
on one, and the dissociation (controls typed into the form, with
covariates; and from summary statistics with covariates, their correlation
matrix typed in). Waits until Shiny has settled, and checks from the page that
the printed result equals the console's for the same inputs and seed, that
the verdict, the table of tests, the reporting sentence and the plot are
there, that a bad input shows its message once, in the form's words, where
the result would be and at its field (marked), and that the page recovers;
that a mode chosen in the page gives the console's result too, and that an
uploaded series of patients gets the console's verdicts. Uploads the
controls in both column orders (tasks first; ids, a text column and the
covariates first) and checks that nothing is picked for the user, that only
columns of numbers are offered, and that the Share link reopens to a page
that asks for its file where the file goes and, once it is uploaded, gives
the same result; uploads a binary file as the controls and as the patients;
runs fields outside their limits (the draws and the time limit); shows a
long run's progress with its far-out score's warning while it runs, and
ends it with Stop; types the tasks' names with summary
statistics; downloads the report as Word (its text holds the verdict and
the p-values) and as HTML (opened in the browser, with its plot, the id
and date typed, the controls' source and the Share link); checks each
mode's alternatives and sources, a download without a result, a link
made with a patients' file, the warning before a reload; and
checks at 420 and 1400 px that nothing is wider than the screen, that a
result's plot and a battery's pair map are drawn whole and fit, and that
at 420 px the answer comes first; shows task names that are markup as text,
in the page and the report; offers no download without a result;
refuses a Share link too long to open and a file over the upload limit; opens a change
between two sessions from a link and checks the console's result. Saves screenshots under build/app/.
Stops the app and the browser it started, by their process ids, whatever
the outcome.

    python3 tests/app/app_test.py            (R_LIBS must find kestrium)

Prints "N passed, N failed" and exits non-zero on any failure.
"""
import base64
import csv
import html as html_text
import io
import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import zipfile

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
OUT = os.path.join(ROOT, "build", "app")

# The recognition example's controls, typed into the form as CSV.
with open(os.path.join(ROOT, "inst", "extdata", "recognition-controls.csv")) as f:
    RECOGNITION = f.read().strip()

# The inputs of the bookmarked URLs, one per mode; the console computes the
# same tests (CONSOLE, below).
DIFFERENCE = {
    "mode": "difference", "case1": 36, "case2": 53, "source": "summary", "mean1": 47.29,
    "mean2": 48.71, "sd1": 10.59, "sd2": 8.51, "r": 0.642, "n": 28, "standardized": True,
    "prior": "calibrated", "alternative": "two.sided", "conf_level": 0.95,
    "nsim": 20000, "seed": 7,
}
DEFICIT = {
    "mode": "deficit", "case1": 36, "source": "summary", "mean1": 47.29, "sd1": 10.59,
    "n": 28, "method": "bayes", "alternative": "less", "conf_level": 0.9, "nsim": 20000,
    "seed": 11,
}
# A battery of five of the example battery's tasks, its controls typed in
# (controls_text is filled from the installed data when the test starts).
BATTERY = {
    "mode": "battery", "source": "text",
    "tasks": ["naming", "fluency", "story_recall", "figure_recall", "copy"],
    "covariates": ["age", "education"], "case_naming": 53, "case_fluency": 51,
    "case_story_recall": 27, "case_figure_recall": 27, "case_copy": 54, "case_age": 58,
    "case_education": 13, "method": "bayes", "prior": "matching", "battery_deficit": "lower",
    "adjust": "holm", "alpha": 0.05, "conf_level": 0.95, "nsim": 20000, "seed": 17,
}
EQUATION = {
    "mode": "deficit", "case1": 30, "source": "equation", "name1": "naming",
    "eq_predictors": "age, education", "eq_coef1": "53.196, -0.292, 0.598", "eq_sigma1": 3.51,
    "eq_n": 120, "mean_age": 68.95, "sd_age": 11.75, "mean_education": 14.72,
    "sd_education": 3.03, "eq_cor": "1\n-0.23 1", "case_age": 70, "case_education": 12,
    "method": "bayes", "alternative": "less", "conf_level": 0.9, "nsim": 20000, "seed": 11,
}
DISSOCIATION = {
    "mode": "dissociation", "case1": 22, "case2": 37, "source": "text",
    "controls_text": RECOGNITION, "task1": "words", "task2": "faces",
    "covariates": ["age", "education"], "case_age": 58, "case_education": 14,
    "method": "bayes", "prior": "matching", "deficit1": "lower", "deficit2": "lower",
    "alpha": 0.05, "conf_level": 0.95, "nsim": 20000, "seed": 5,
}

# A change between two sessions on three tasks, the retest controls typed
# in (controls_text is filled from the installed data when the test starts).
CHANGE = {
    "mode": "change", "source": "text",
    "tasks": ["naming_1", "naming_2", "story_recall_1", "story_recall_2", "copy_1", "copy_2"],
    "covariates": ["age"], "case_naming_1": 52, "case_naming_2": 53, "case_story_recall_1": 51,
    "case_story_recall_2": 36, "case_copy_1": 47, "case_copy_2": 49, "case_age": 70,
    "method": "bayes", "battery_deficit": "lower", "adjust": "none", "alpha": 0.05,
    "conf_level": 0.95, "nsim": 20000, "seed": 19,
}


def recognition_summary():
    """The recognition controls' summary statistics as a report gives them:
    means and SDs to two decimals, correlations to three, as text."""
    rows = list(csv.DictReader(io.StringIO(RECOGNITION)))
    cols = ["words", "faces", "age", "education"]
    x = {c: [float(r[c]) for r in rows] for c in cols}
    n = len(rows)
    mean = {c: sum(v) / n for c, v in x.items()}
    sd = {c: math.sqrt(sum((v - mean[c]) ** 2 for v in x[c]) / (n - 1)) for c in cols}
    cor = [["%.3f" % (sum((p - mean[a]) * (q - mean[b]) for p, q in zip(x[a], x[b]))
                      / ((n - 1) * sd[a] * sd[b])) for b in cols] for a in cols]
    return ({c: "%.2f" % mean[c] for c in cols}, {c: "%.2f" % sd[c] for c in cols}, cor, n)


MEANS, SDS, CORRELATIONS, N_CONTROLS = recognition_summary()


def clinic_file(path):
    """The recognition controls as a clinic's export: an id, a text column
    and the covariates before the tasks (naming = words, recall = faces)."""
    rows = list(csv.DictReader(io.StringIO(RECOGNITION)))
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["id", "sex", "age", "education", "naming", "recall"])
        for i, r in enumerate(rows):
            w.writerow(["C%02d" % (i + 1), "fm"[i % 2], r["age"], r["education"], r["words"],
                        r["faces"]])


# A binary file renamed .csv: the start of a zip archive (as a .xlsx is).
BINARY = bytes([0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00, 0x21,
                0x00, 0xFF, 0xFE]) * 8
# The dissociation from summary statistics with two covariates: the lower
# triangle of the correlations of words, faces, age and education typed in.
SUMMARY_COVARIATES = {
    "mode": "dissociation", "case1": 22, "case2": 37, "source": "summary",
    "mean1": float(MEANS["words"]), "mean2": float(MEANS["faces"]),
    "sd1": float(SDS["words"]), "sd2": float(SDS["faces"]), "n": N_CONTROLS,
    "covariate_names": "age, education", "case_age": 58, "case_education": 14,
    "mean_age": float(MEANS["age"]), "sd_age": float(SDS["age"]),
    "mean_education": float(MEANS["education"]), "sd_education": float(SDS["education"]),
    "r_matrix": "\n".join(" ".join(row[:i + 1]) for i, row in enumerate(CORRELATIONS)),
    "method": "bayes", "prior": "calibrated", "deficit1": "lower", "deficit2": "lower",
    "alpha": 0.05, "conf_level": 0.95, "nsim": 20000, "seed": 13,
}
CONSOLE_SUMMARY = """
nm <- c("task1", "task2", "age", "education")
set.seed(13)
section("summary-covariates",
        dissociation(c(task1 = 22, task2 = 37, age = 58, education = 14),
                     mean = c(task1 = %s, task2 = %s, age = %s, education = %s),
                     sd = c(task1 = %s, task2 = %s, age = %s, education = %s),
                     r = matrix(c(%s), 4, byrow = TRUE, dimnames = list(nm, nm)), n = %d,
                     covariates = c("age", "education"), method = "bayes",
                     deficit = c("lower", "lower"), alpha = 0.05, prior = "calibrated",
                     nsim = 20000, progress = FALSE))
""" % (tuple(MEANS[c] for c in ("words", "faces", "age", "education"))
       + tuple(SDS[c] for c in ("words", "faces", "age", "education"))
       + (", ".join(v for row in CORRELATIONS for v in row), N_CONTROLS))
CONSOLE = r"""
library(kestrium)
section <- function(name, res) {
  cat("=====", name, "\n", sep = "")
  print(res)
  if (inherits(res, "dissociation")) {
    cat("=====", name, "-verdict\n", kestrium:::verdict_sentence(res), "\n", sep = "")
  }
}
set.seed(7)
section("difference", bayes_diff_test(c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51),
                                     r = 0.642, n = 28, standardized = TRUE, prior = "calibrated",
                                     alternative = "two.sided", conf.level = 0.95, nsim = 20000,
                                     progress = FALSE))
set.seed(11)
section("deficit", deficit_test(36, mean = 47.29, sd = 10.59, n = 28, method = "bayes",
                               alternative = "less", conf.level = 0.9, nsim = 20000,
                               progress = FALSE))
controls <- read.csv(system.file("extdata", "recognition-controls.csv", package = "kestrium"))
set.seed(5)
section("dissociation", dissociation(c(words = 22, faces = 37, age = 58, education = 14), controls,
                                     covariates = c("age", "education"), method = "bayes",
                                     deficit = c("lower", "lower"), alpha = 0.05,
                                     prior = "matching", nsim = 20000, progress = FALSE))
# The dissociation's series: the example's patients.
patients <- read.csv(system.file("extdata", "recognition-patients.csv", package = "kestrium"),
                     row.names = 1)
set.seed(5)
series <- dissociation(patients, controls, covariates = c("age", "education"), method = "bayes",
                       deficit = c("lower", "lower"), alpha = 0.05, prior = "matching",
                       nsim = 20000, progress = FALSE)
cat("=====series\n", paste(rownames(series), series$verdict, sep = ": ", collapse = "\n"), "\n",
    sep = "")
# The difference's inputs, analysed as a dissociation once the mode is
# chosen in the page.
set.seed(7)
section("switched", dissociation(c(36, 53), mean = c(47.29, 48.71), sd = c(10.59, 8.51),
                                 r = 0.642, n = 28, method = "bayes",
                                 deficit = c("lower", "lower"), alpha = 0.05,
                                 prior = "calibrated", nsim = 20000, progress = FALSE))
""" + CONSOLE_SUMMARY + r"""
# The controls with ids, a text column and the covariates before the tasks.
controls <- read.csv(Sys.getenv("KESTRIUM_CLINIC"))[c("naming", "recall", "age", "education")]
set.seed(5)
section("clinic", dissociation(c(naming = 22, recall = 37, age = 58, education = 14), controls,
                               covariates = c("age", "education"), method = "bayes",
                               deficit = c("lower", "lower"), alpha = 0.05, prior = "matching",
                               nsim = 20000, progress = FALSE))
# A published equation as the norms, its figures typed in.
set.seed(11)
section("equation", deficit_test(c(naming = 30, age = 70, education = 12),
                                 norms_equation(c("(intercept)" = 53.196, age = -0.292,
                                                  education = 0.598), sigma = 3.51, n = 120,
                                                mean = c(age = 68.95, education = 14.72),
                                                sd = c(age = 11.75, education = 3.03),
                                                cor = matrix(c(1, -0.23, -0.23, 1), 2,
                                                             dimnames = rep(list(c("age", "education")), 2)),
                                                task = "naming"),
                                 method = "bayes", alternative = "less", conf.level = 0.9,
                                 nsim = 20000, progress = FALSE))
# A battery of five tasks from the typed example battery.
battery_tasks <- c("naming", "fluency", "story_recall", "figure_recall", "copy")
controls <- battery_controls[c(battery_tasks, "age", "education")]
set.seed(17)
section("battery", battery(c(naming = 53, fluency = 51, story_recall = 27, figure_recall = 27,
                             copy = 54, age = 58, education = 13), controls,
                           covariates = c("age", "education"), deficit = "lower",
                           method = "bayes", alpha = 0.05, adjust = "holm", prior = "matching",
                           conf.level = 0.95, nsim = 20000, progress = FALSE))
# Summary statistics with the tasks' names typed.
set.seed(7)
section("named", dissociation(c(words = 36, faces = 53), mean = c(words = 47.29, faces = 48.71),
                              sd = c(words = 10.59, faces = 8.51), r = 0.642, n = 28,
                              method = "bayes", deficit = c("lower", "lower"), alpha = 0.05,
                              prior = "calibrated", nsim = 20000, progress = FALSE))
"""

# The inputs a Share link leaves out: the uploads, and the patient's id
# and date of testing, which go into the report alone.
NOT_LINKED = {"controls_file", "patients_file", "patient_id", "test_date"}

# The change's console result, run on its own (Rscript omits an -e expression
# longer than about 10,000 bytes as it encodes it).
CONSOLE_CHANGE = r"""
library(kestrium)
controls <- retest_controls[c("naming_1", "naming_2", "story_recall_1", "story_recall_2",
                              "copy_1", "copy_2", "age")]
set.seed(19)
cat("=====change\n")
print(change_test(c(naming_1 = 52, naming_2 = 53, story_recall_1 = 51, story_recall_2 = 36,
                    copy_1 = 47, copy_2 = 49, age = 70), controls, covariates = "age",
                  deficit = "lower", method = "bayes", alpha = 0.05, adjust = "none",
                  conf.level = 0.95, nsim = 20000, progress = FALSE))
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


def console_sections(text):
    """The console's printed results, by name."""
    out, name = {}, None
    for line in text.splitlines(keepends=True):
        if line.startswith("====="):
            name = line[5:].strip()
            out[name] = ""
        elif name is not None:
            out[name] += line
    return {k: v.strip() for k, v in out.items()}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, what):
    """Polls `predicate` until it gives a true value, or fails after `timeout`."""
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


# The page has settled when it is a newly loaded one (not the page a
# navigation is leaving), Shiny is connected and idle, nothing is
# recalculating, no progress is shown and no run is queued or running.
SETTLED = """(() => !!(!window.kestriumLeaving && window.Shiny && Shiny.shinyapp &&
  Shiny.shinyapp.isConnected() &&
  !document.querySelector('.recalculating, .shiny-busy, .shiny-notification, .app-running')))()"""

# What the page shows. The printed result sits in a closed <details>, so its
# text is read as textContent.
STATE = """(() => {
  const text = id => { const e = document.getElementById(id); return e ? e.textContent.trim() : null; };
  const img = document.querySelector('#plot img');
  const marked = document.querySelector('.app-field-message');
  return {result: text('result'), message: text('message'), verdict: text('verdict'),
          answer: text('answer'), field: marked ? marked.textContent.trim() : '',
          fieldId: marked ? (marked.parentNode.querySelector('input, select, textarea') || {}).id || '' : '',
          sentence: text('sentence'), report: text('report'),
          rows: document.querySelectorAll('#tests table tbody tr').length,
          plot: img && img.naturalWidth > 100 ? img.naturalWidth : 0,
          body: document.body.innerText};
})()"""


def state(page, predicate):
    """The page's outputs, once it has settled and `predicate` holds of them."""
    if not page.js(SETTLED):
        return None
    s = page.js(STATE)
    return s if s and predicate(s) else None


def shown(page, timeout, what, predicate=lambda s: bool(s["result"])):
    try:
        return wait_for(lambda: state(page, predicate), timeout, what)
    except TimeoutError:
        s = page.js(STATE) or {}
        raise TimeoutError("timed out waiting for %s; the page's message: %r, verdict: %r"
                           % (what, s.get("message"), s.get("verdict")))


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
    files = tempfile.mkdtemp(prefix="kestrium-files-")
    clinic = os.path.join(files, "clinic.csv")
    clinic_file(clinic)
    binary = os.path.join(files, "scores.csv")
    with open(binary, "wb") as f:
        f.write(BINARY)
    battery_csv = os.path.join(files, "battery.csv")
    subprocess.run(["Rscript", "-e", "write.csv(kestrium::battery_controls, %r, row.names = FALSE)"
                    % battery_csv], check=True, capture_output=True)
    with open(battery_csv) as f:
        BATTERY["controls_text"] = f.read().strip()
    retest_csv = os.path.join(files, "retest.csv")
    subprocess.run(["Rscript", "-e", "write.csv(kestrium::retest_controls, %r, row.names = FALSE)"
                    % retest_csv], check=True, capture_output=True)
    with open(retest_csv) as f:
        CHANGE["controls_text"] = f.read().strip()
    console = console_sections(subprocess.run(["Rscript", "-e", CONSOLE], capture_output=True,
                                              text=True, check=True,
                                              env=dict(os.environ, KESTRIUM_CLINIC=clinic)).stdout)
    console.update(console_sections(subprocess.run(["Rscript", "-e", CONSOLE_CHANGE],
                                                   capture_output=True, text=True,
                                                   check=True).stdout))
    app_port, devtools_port = free_port(), free_port()
    base = "http://127.0.0.1:%d" % app_port
    profile = tempfile.mkdtemp(prefix="kestrium-chromium-")
    app = browser = None
    log = open(os.path.join(OUT, "app.log"), "w")
    try:
        app = subprocess.Popen(
            ["Rscript", "-e", "shiny::runApp(kestrium::diff_test_app(), host = '127.0.0.1', "
             "port = %d, launch.browser = FALSE)" % app_port],
            stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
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

        def navigate(inputs):
            page.js("window.kestriumLeaving = true")
            page.call("Page.navigate", url=bookmark_url(base, inputs))

        def share():
            """The inputs the "Share" link names, and those the page has."""
            page.js("document.getElementById('._bookmark_').click()")
            url = wait_for(lambda: page.js("(() => { const t = document.querySelector("
                                           "'#shiny-modal textarea, #shiny-modal input');"
                                           " return t && t.value ? t.value : null; })()"),
                           30, "the link")
            linked = {kv.split("=", 1)[0] for kv in urllib.parse.urlparse(url).query.split("&")}
            inputs = set(page.js("Object.keys(Shiny.shinyapp.$inputValues)"
                                 ".map(k => k.split(':')[0])"
                                 ".filter(k => !k.startsWith('.clientdata') && k !== '._bookmark_')"))
            page.js("$('#shiny-modal').modal('hide'); true")
            wait_for(lambda: page.js("!document.querySelector('#shiny-modal.in, .modal-backdrop')"),
                     30, "the link's dialog to close")
            return linked, inputs

        # 1. Each mode from a bookmarked URL gives the console's result.
        for name, inputs in (("difference", DIFFERENCE), ("deficit", DEFICIT),
                             ("dissociation", DISSOCIATION)):
            navigate(inputs)
            s = shown(page, 90, "the %s result" % name,
                      lambda s: bool(s["result"]) and s["plot"] > 0)
            check(s["result"] == console[name], "%s: the printed result equals the console's" % name,
                  "\n--- page\n%s\n--- console\n%s" % (s["result"], console[name]))
            check(s["plot"] > 0, "%s: the plot is there" % name)
            rows = 3 if name == "dissociation" else 1
            check(s["rows"] == rows, "%s: the table of tests has %d row(s)" % (name, rows),
                  str(s["rows"]))
            check(s["message"] == "", "%s: no message" % name, s["message"])
            check(s["report"].startswith("The patient's score") and len(s["report"]) > 100,
                  "%s: the reporting sentence" % name, s["report"])
            body = s["body"]
            if name == "dissociation":
                check(s["verdict"] == console["dissociation-verdict"],
                      "dissociation: the verdict is the console's", s["verdict"])
                check(s["sentence"] == "", "dissociation: the verdict is the only lead sentence",
                      s["sentence"])
                check(0 <= body.find("Verdict: ") < body.find("The printed result"),
                      "dissociation: the verdict leads the page")
                age = page.js("(() => { const e = document.getElementById('case_age');"
                              " return e ? e.value : null; })()")
                check(age == "58", "dissociation: the link restores the patient's covariates",
                      str(age))
            else:
                check(s["verdict"] == "", "%s: no verdict" % name, s["verdict"])
                lead = "The difference is" if name == "difference" else "The patient's score is"
                check(s["answer"].startswith(lead) and "at alpha = 0.05: p = " in s["answer"]
                      and s["answer"].endswith("-sided."),
                      "%s: the plain answer" % name, s["answer"])
                check(s["sentence"].startswith("About ") and "(one tail; " in s["sentence"],
                      "%s: the percentage with its tail" % name, s["sentence"])
                check(0 <= body.find(lead) < body.find("About ") < body.find("The printed result"),
                      "%s: the answer leads the page" % name)
            page.screenshot(os.path.join(OUT, "app-%s.png" % name))
            if name == "difference":
                page.screenshot(os.path.join(OUT, "app.png"))

        # 1b. The dissociation from summary statistics with covariates, from
        #     a bookmarked URL: the console's result, and every part of the
        #     covariates restored and in the link again.
        navigate(SUMMARY_COVARIATES)
        want = console["summary-covariates"]
        s = shown(page, 90, "the result from summary covariates",
                  lambda s: bool(s["result"]) and s["plot"] > 0 and bool(s["verdict"]))
        check(s["result"] == want, "summary covariates: the printed result equals the console's",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], want))
        check(s["verdict"] == console["summary-covariates-verdict"],
              "summary covariates: the verdict is the console's", s["verdict"])
        check(s["message"] == "" and s["rows"] == 3, "summary covariates: no message, three tests",
              "%r, %d rows" % (s["message"], s["rows"]))
        restored = page.js("""(() => { const v = id => { const e = document.getElementById(id);
          return e ? e.value : null; };
          return [v('mean_age'), v('sd_education'), v('case_education'), v('r_matrix')]; })()""")
        number = lambda v: float(v) if v else None
        check(restored and [number(v) for v in restored[:3]] == [float(MEANS["age"]),
                                                                  float(SDS["education"]), 14.0]
              and restored[3] == SUMMARY_COVARIATES["r_matrix"],
              "summary covariates: the link restores the means, SDs, values and matrix",
              str(restored))
        visible = page.js("""(() => { const shown = id => { const e = document.getElementById(id);
          return !!e && e.offsetParent !== null; };
          return [shown('r_matrix'), shown('r')]; })()""")
        check(visible == [True, False],
              "summary covariates: the matrix stands in for the one correlation", str(visible))
        page.screenshot(os.path.join(OUT, "app-summary-covariates.png"))
        linked, inputs = share()
        new = {"covariate_names", "mean_age", "sd_age", "mean_education", "sd_education",
               "case_age", "case_education", "r_matrix"}
        check(new <= linked and not (inputs - linked - NOT_LINKED),
              "summary covariates: the link holds every input",
              "missing: %s" % sorted((new | inputs) - linked - {"controls_file", "patients_file"}))

        # 2. A bad input shows its message once, where the result would be,
        #    in the form's words; a mended one brings the result back.
        navigate(dict(DIFFERENCE, n=2))
        want = "Control sample: number of controls must be a whole number from 3"
        s = shown(page, 60, "the error message", lambda s: bool(s["message"]))
        check(want in s["message"], "a bad input shows its message in the form's words",
              s["message"])
        check(s["body"].count(want) == 1, "the message is shown once",
              "%d times" % s["body"].count(want))
        check(want in s["field"] and s["fieldId"] == "n",
              "... next to its field, which is marked", "%r at %r" % (s["field"], s["fieldId"]))
        check(s["result"] == "" and s["rows"] == 0 and s["plot"] == 0 and s["verdict"] == ""
              and s["sentence"] == "", "no result, table, plot or sentence beside the message")
        page.screenshot(os.path.join(OUT, "app-bad-input.png"))
        page.js("$('#n').val('28').trigger('change'); true")
        s = shown(page, 60, "the mended result",
                  lambda s: not s["message"] and "Monte Carlo" in s["result"])
        check(s["result"] == console["difference"], "the page recovers once the input is mended")

        # 3. A mode chosen in the page: the same inputs, as a dissociation.
        page.js("$('input[name=mode][value=dissociation]').click(); true")
        s = shown(page, 60, "the dissociation",
                  lambda s: bool(s["verdict"]) and "Dissociation analysis" in s["result"])
        check(s["result"] == console["switched"],
              "a mode chosen in the page gives the console's result",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["switched"]))
        check(s["verdict"] == console["switched-verdict"], "... and the console's verdict",
              s["verdict"])

        # 4. A covariate's value emptied, then given again.
        navigate(DISSOCIATION)
        shown(page, 90, "the dissociation result", lambda s: bool(s["verdict"]))
        page.js("$('#case_age').val('').trigger('change'); true")
        s = shown(page, 60, "the covariate's message", lambda s: bool(s["message"]))
        check(s["message"] == "Patient: age must be a number.", "an empty covariate value is named",
              s["message"])
        check(s["fieldId"] == "case_age", "... at its field", s["fieldId"])
        check(s["body"].count("Patient: age must be a number.") == 1, "... once")
        page.js("$('#case_age').val('58').trigger('change'); true")
        s = shown(page, 60, "the result again", lambda s: not s["message"] and bool(s["result"]))
        check(s["result"] == console["dissociation"], "... and the page recovers")
        page.screenshot(os.path.join(OUT, "app-dissociation.png"))

        # 5. The "Share" link holds every input but the uploads and the
        #    patient's id and date of testing.
        linked, inputs = share()
        missing = sorted(inputs - linked - NOT_LINKED)
        check(not missing and {"mode", "method", "covariates", "case_age", "controls_text",
                               "deficit1", "alpha", "conf_level"} <= linked,
              "the link holds every input", "missing: %s" % missing)

        # 6. A series of patients uploaded: their verdicts, the console's.
        doc = page.call("DOM.getDocument")["root"]["nodeId"]
        node = page.call("DOM.querySelector", nodeId=doc, selector="#patients_file")["nodeId"]
        page.call("DOM.setFileInputFiles", nodeId=node,
                  files=[os.path.join(ROOT, "inst", "extdata", "recognition-patients.csv")])
        rows = wait_for(lambda: page.js(SETTLED) and page.js("""(() => {
          const rows = [...document.querySelectorAll('#series table tbody tr')];
          return rows.length ? rows.map(r => { const c = r.querySelectorAll('td');
            return c[0].textContent.trim() + ': ' + c[c.length - 1].textContent.trim(); }) : null;
        })()"""), 90, "the series")
        check("\n".join(rows) == console["series"], "a series gives the console's verdicts",
              "\n--- page\n%s\n--- console\n%s" % ("\n".join(rows), console["series"]))
        ready = page.js("(() => { const b = document.getElementById('series_download');"
                        " return !!b && b.offsetParent !== null && !b.classList.contains('disabled'); })()")
        check(ready, "... and its download is offered")
        page.js("document.getElementById('series').scrollIntoView()")
        page.screenshot(os.path.join(OUT, "app-series.png"))

        def upload(selector, path):
            """Gives the file input a file, and waits until Shiny has it."""
            done = ("(() => { const b = document.querySelector('%s_progress .progress-bar');"
                    " return !!b && b.textContent.indexOf('complete') >= 0 &&"
                    " document.querySelector('%s').closest('.form-group')"
                    ".querySelector('input[type=text]').value == %s; })()"
                    % (selector, selector, json.dumps(os.path.basename(path))))
            for attempt in range(3):
                doc = page.call("DOM.getDocument")["root"]["nodeId"]
                node = page.call("DOM.querySelector", nodeId=doc, selector=selector)["nodeId"]
                page.call("DOM.setFileInputFiles", nodeId=node, files=[path])
                try:
                    return wait_for(lambda: page.js(done), 15, "the upload of " + path)
                except TimeoutError:
                    if attempt == 2:
                        raise

        def pick(id, value):
            page.js("""(() => { const e = document.getElementById(%s);
              if (e.selectize) e.selectize.setValue(%s); else $(e).val(%s).trigger('change');
              return true; })()""" % (json.dumps(id), json.dumps(value), json.dumps(value)))

        def type_number(id, value):
            wait_for(lambda: page.js("!!document.getElementById(%s)" % json.dumps(id)), 30,
                     "the field " + id)
            page.js("$('#%s').val(%s).trigger('change'); true" % (id, json.dumps(str(value))))

        def options(id):
            return page.js("""(() => { const e = document.getElementById(%s);
              return e.selectize ? Object.keys(e.selectize.options).sort()
                                 : [...e.options].map(o => o.value).sort(); })()""" % json.dumps(id))

        def value(id):
            return page.js("(() => { const e = document.getElementById(%s); return e ? e.value : null; })()"
                           % json.dumps(id))

        def share_url():
            page.js("document.getElementById('._bookmark_').click()")
            url = wait_for(lambda: page.js("(() => { const t = document.querySelector("
                                           "'#shiny-modal textarea'); return t && t.value ? t.value : null; })()"),
                           30, "the link")
            said = page.js("document.getElementById('shiny-modal').innerText")
            page.js("$('#shiny-modal').modal('hide'); true")
            wait_for(lambda: page.js("!document.querySelector('#shiny-modal.in, .modal-backdrop')"),
                     30, "the link's dialog to close")
            return url, said

        def go(url):
            page.js("window.kestriumLeaving = true")
            page.call("Page.navigate", url=url)

        def without_file(text, name):
            return text.replace("; controls from " + name, "")

        # 7. The controls uploaded, the tasks first: the link's picks are
        #    kept, and the result is the console's.
        upload_link = dict(DISSOCIATION, source="file")
        del upload_link["controls_text"]
        navigate(upload_link)
        s = shown(page, 60, "the page asking for the file", lambda s: bool(s["message"]))
        check("upload the file again" in s["message"] and s["fieldId"] == "controls_file",
              "a file link without its file says so where the file goes",
              "%r at %r" % (s["message"], s["fieldId"]))
        check(value("task1") == "words" and value("task2") == "faces",
              "... and keeps the link's picks", "%s, %s" % (value("task1"), value("task2")))
        upload("#controls_file", os.path.join(ROOT, "inst", "extdata", "recognition-controls.csv"))
        s = shown(page, 90, "the result from the uploaded file", lambda s: bool(s["verdict"]))
        check(without_file(s["result"], "recognition-controls.csv") == console["dissociation"],
              "tasks first: the uploaded file gives the console's result",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["dissociation"]))

        # 7b. Ids, a text column and the covariates before the tasks: only
        #     the columns of numbers offered, nothing picked, the example's
        #     patient emptied; then the console's result, and the same once
        #     the link is reopened and the file uploaded again.
        navigate({k: v for k, v in upload_link.items()
                  if k not in ("task1", "task2", "covariates", "case_age", "case_education",
                               "case1", "case2")})
        shown(page, 60, "the page asking for the file", lambda s: bool(s["message"]))
        upload("#controls_file", clinic)
        s = shown(page, 60, "the request for the tasks", lambda s: "pick the column" in s["message"])
        check(s["result"] == "" and s["verdict"] == "", "covariates first: no result before the tasks are picked")
        check([o for o in options("task1") if o] == ["age", "education", "naming", "recall"],
              "... only columns of numbers are offered", str(options("task1")))
        check(value("case1") == "" and value("case2") == "",
              "... and the example's patient scores are emptied", "%r %r" % (value("case1"), value("case2")))
        pick("task1", "naming")
        pick("task2", "recall")
        # the server offers as covariates the columns that are not tasks
        wait_for(lambda: options("covariates") == ["age", "education"], 30,
                 "the covariates' choices")
        pick("covariates", ["age", "education"])
        for id, v in (("case1", 22), ("case2", 37), ("case_age", 58), ("case_education", 14)):
            type_number(id, v)
        s = shown(page, 90, "the clinic's result", lambda s: bool(s["verdict"]) and not s["message"])
        check(without_file(s["result"], "clinic.csv") == console["clinic"],
              "covariates first: the console's result",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["clinic"]))
        url, said = share_url()
        check("Uploaded files are not part of the link" in said,
              "the Share dialog says that uploaded files stay out of the link", said)
        linked = urllib.parse.parse_qs(urllib.parse.urlparse(url).query)
        check(all(k in linked for k in ("task1", "task2", "covariates", "case_age", "case_education")),
              "... and the link holds the picks and the covariates", sorted(linked))
        go(url)
        s = shown(page, 60, "the reopened link", lambda s: "upload the file again" in s["message"])
        note = page.js("document.getElementById('file_note').innerText")
        check("naming and recall" in note and "age and education" in note,
              "the reopened link names its picks where the file goes", note)
        upload("#controls_file", clinic)
        s = shown(page, 90, "the reopened clinic result", lambda s: bool(s["verdict"]) and not s["message"])
        check(without_file(s["result"], "clinic.csv") == console["clinic"],
              "... and with the file again, the same result: the covariates were kept",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["clinic"]))
        page.screenshot(os.path.join(OUT, "app-clinic.png"))

        # 8. A binary file renamed .csv, as the controls and as the patients.
        navigate({"mode": "dissociation", "source": "file"})
        shown(page, 60, "the file mode", lambda s: bool(s["message"]))
        upload("#controls_file", binary)
        s = shown(page, 60, "the binary file's message", lambda s: "not a table of text" in s["message"])
        check("TRUE/FALSE" not in s["body"] and s["fieldId"] == "controls_file",
              "a binary file as the controls is refused as such, at its field", s["message"])
        navigate({"mode": "dissociation", "nsim": 20000})
        shown(page, 90, "the dissociation", lambda s: bool(s["verdict"]))
        upload("#patients_file", binary)
        said = wait_for(lambda: page.js(SETTLED) and page.js(
            "document.getElementById('series_message').textContent"), 60, "the series message")
        check("not a table of text" in said and "TRUE/FALSE" not in said,
              "a binary file as the patients is refused as such", said)

        # 9. Values outside a field's limits are not run.
        for inputs, id, want in (
                (dict(DISSOCIATION, alpha=0.9), "alpha",
                 "Significance level (alpha) must be from 0.001 to 0.5, not 0.9."),
                (dict(DIFFERENCE, nsim=10), "nsim",
                 "Monte Carlo draws must be from 1,000 to 10,000,000, not 10."),
                (dict(DIFFERENCE, time_limit=61), "time_limit",
                 "Time limit of a run must be from 1 to 60, not 61.")):
            navigate(inputs)
            s = shown(page, 60, "the %s message" % id, lambda s: s["message"] == want)
            check(s["message"] == want and s["result"] == "" and s["verdict"] == ""
                  and s["answer"] == "", "%s out of its limits: not run, the field named" % id,
                  s["message"])
            check(s["fieldId"] == id, "... and marked", s["fieldId"])

        # 9b. A long run: its progress, a far-out score warned of while it
        #     runs, and Stop.
        navigate(dict(DIFFERENCE, case1=200, nsim=10000000))
        panel = wait_for(lambda: page.js("""(() => { const p = document.querySelector('#run.app-running');
          if (!p) return null; const t = p.querySelector('.app-run-text').textContent;
          const bar = parseFloat(p.querySelector('.progress-bar').style.width);
          return /^Running: [1-9]/.test(t) && bar > 0 ?
            {text: t, notes: p.querySelector('.app-run-notes').textContent} : null; })()"""),
                         60, "the run's progress")
        check("lies 14.4 control SDs from the controls' mean" in panel["notes"],
              "a long run: its progress shown, the far-out score warned of while it runs",
              str(panel))
        page.screenshot(os.path.join(OUT, "app-progress.png"))
        page.js("document.getElementById('run_stop').click(); true")
        s = shown(page, 60, "the stopped run", lambda s: bool(s["message"]))
        check(re.match(r"^The run was stopped, after [0-9,]+ Monte Carlo draws\.$", s["message"])
              and s["result"] == "", "... and Stop ends it with its message", s["message"])

        # 10. Summary statistics with the tasks' names typed.
        named = dict(DIFFERENCE, mode="dissociation", name1="words", name2="faces",
                     deficit1="lower", deficit2="lower", alpha=0.05)
        navigate(named)
        s = shown(page, 90, "the named result", lambda s: bool(s["verdict"]) and s["plot"] > 0)
        check(s["result"] == console["named"], "typed task names: the console's result",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["named"]))
        check(s["verdict"] == console["named-verdict"] and "words" in s["verdict"],
              "... and the verdict names the tasks", s["verdict"])
        meaning = page.js("document.getElementById('verdict_help').innerText")
        check(meaning.startswith(console["named-verdict"].split(":")[1].strip().split(" ")[0]),
              "the verdict is explained beside it", meaning)

        # 10b. A published equation as the norms, from a link.
        navigate(EQUATION)
        s = shown(page, 90, "the equation's result", lambda s: bool(s["result"]) and s["plot"] > 0)
        check(s["result"] == console["equation"], "a published equation: the console's result",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["equation"]))
        check("published regression equation" in s["report"],
              "... and the reporting sentence says the norms were an equation", s["report"])
        page.screenshot(os.path.join(OUT, "app-equation.png"))
        navigate(named)
        shown(page, 90, "the named result", lambda s: bool(s["verdict"]) and s["plot"] > 0)

        # 10c. A battery from a link: its tasks picked from typed scores.
        navigate(BATTERY)
        s = shown(page, 120, "the battery's result", lambda s: bool(s["result"]) and s["plot"] > 0)
        check(s["result"] == console["battery"], "a battery: the console's result",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["battery"]))
        check(s["answer"].startswith("The profile as a whole is") and "Deficits: 2 of 5" in s["answer"],
              "... the profile leads", s["answer"])
        pairs = page.js("(() => { const i = document.querySelector('#pairs_plot img');"
                        " return i ? i.naturalWidth : 0; })()")
        check(s["rows"] == 5 and pairs > 100, "... with the tasks' table and the pair map",
              "%d rows, pair map %d" % (s["rows"], pairs))
        page.screenshot(os.path.join(OUT, "app-battery.png"))
        navigate(named)
        shown(page, 90, "the named result", lambda s: bool(s["verdict"]) and s["plot"] > 0)

        # 11. The report, as Word and as HTML.
        def download(fmt):
            page.js("$('input[name=report_format][value=%s]').click(); true" % fmt)
            wait_for(lambda: page.js(SETTLED), 30, "the format")
            href = page.js("document.getElementById('report_download').href")
            with urllib.request.urlopen(href, timeout=120) as r:
                return r.read()
        docx = download("docx")
        try:
            with zipfile.ZipFile(io.BytesIO(docx)) as z:
                xml = z.read("word/document.xml").decode("utf-8")
            # pandoc's typography and XML's escapes undone
            text = html_text.unescape(re.sub(r"<[^>]+>", "", xml)).replace("\u2019", "'")
        except zipfile.BadZipFile:
            text = ""
        verdict = console["named-verdict"]
        ps = re.findall(r"p [=<] [0-9.]+", verdict)
        check(bool(text) and verdict[len("Verdict: "):] in text and ps and all(p in text for p in ps),
              "the Word report holds the verdict and its p-values", text[:300])
        html = os.path.join(files, "report.html")
        with open(html, "wb") as f:
            f.write(download("html"))
        go("file://" + html)
        plot = wait_for(lambda: page.js("""(() => { const i = document.querySelector('img');
          return i && i.complete && i.naturalWidth > 100 ? i.naturalWidth : 0; })()"""), 30,
                        "the report's plot")
        check(plot > 100 and "Verdict" in page.js("document.body.innerText"),
              "the HTML report opens with its plot", str(plot))
        page.screenshot(os.path.join(OUT, "report.png"))

        # 12. Phone and desktop widths: nothing wider than the screen; at
        #     420 px the answer first, and a message at the top of the
        #     result as well as at its field.
        for width in (420, 1400):
            page.call("Emulation.setDeviceMetricsOverride", width=width, height=1000,
                      deviceScaleFactor=1, mobile=width < 768)
            navigate(dict(DISSOCIATION))
            s = shown(page, 90, "the result at %d px" % width,
                      lambda s: bool(s["verdict"]) and s["plot"] > 0)
            fits = page.js("[document.documentElement.scrollWidth, window.innerWidth]")
            check(fits[0] <= fits[1], "at %d px nothing is wider than the screen" % width, str(fits))
            img = page.js("(() => { const i = document.querySelector('#plot img');"
                          " return [i.naturalWidth, i.getBoundingClientRect().right]; })()")
            # Drawn at the panel's own width (at least 300 px), not scaled down.
            check(img[0] >= 300 and img[1] <= fits[1],
                  "at %d px the plot is drawn whole and fits" % width, str(img))
            first = page.js("""(() => document.getElementById('verdict').getBoundingClientRect().top <
              document.querySelector('.app-form').getBoundingClientRect().top)()""")
            check(first == (width < 768), "at %d px the answer %s the form" %
                  (width, "comes before" if width < 768 else "sits beside"))
            page.screenshot(os.path.join(OUT, "app-%d.png" % width))
            if width == 1400:
                page.screenshot(os.path.join(OUT, "app.png"))
            type_number("alpha", 0.9)
            s = shown(page, 60, "the message at %d px" % width, lambda s: bool(s["message"]))
            want = "Significance level (alpha) must be from 0.001 to 0.5, not 0.9."
            on_top = page.js("document.getElementById('message_box').offsetParent !== null")
            check(s["field"] == want and on_top == (width < 768)
                  and s["body"].count(want) == (2 if width < 768 else 1),
                  "at %d px the message is at its field%s" %
                  (width, " and once at the top of the result" if width < 768 else ""),
                  "%r, on top %r, %d times" % (s["field"], on_top, s["body"].count(want)))
            page.screenshot(os.path.join(OUT, "app-%d-message.png" % width))
            # A battery's pair map too: drawn at the panel's width, whole.
            navigate(BATTERY)
            shown(page, 120, "the battery at %d px" % width, lambda s: bool(s["result"])
                  and page.js("(() => { const i = document.querySelector('#pairs_plot img');"
                              " return !!i && i.complete && i.naturalWidth > 0; })()"))
            fits = page.js("[document.documentElement.scrollWidth, window.innerWidth]")
            pairs = page.js("""(() => { const i = document.querySelector('#pairs_plot img'),
              box = document.getElementById('pairs_plot').getBoundingClientRect(),
              r = i.getBoundingClientRect();
              return [i.naturalWidth, Math.round(box.width), r.left >= box.left - 0.5 &&
                      r.right <= box.right + 0.5 && r.right <= window.innerWidth]; })()""")
            check(fits[0] <= fits[1] and pairs[0] >= 300 and abs(pairs[0] - pairs[1]) <= 1
                  and pairs[2], "at %d px the pair map is drawn at its box's width and fits"
                  % width, "%s %s" % (fits, pairs))
            page.screenshot(os.path.join(OUT, "app-%d-battery.png" % width))
        page.call("Emulation.clearDeviceMetricsOverride")

        # 12b. A deficit link offers the deficit's alternatives; a battery
        #      chosen in the page offers its own sources and asks for a
        #      file; a download URL opened without a result says why; a
        #      link made with a patients' file says so; the report holds the
        #      id and date typed, the controls' source and the Share link,
        #      which carries neither; a reload asks first once the form is
        #      changed by hand.
        navigate(dict(DEFICIT, alternative="greater"))
        shown(page, 90, "the deficit link", lambda s: bool(s["answer"]))
        check(options("alternative") == ["greater", "less", "two.sided"]
              and value("alternative") == "greater"
              and "Lower than the controls' (a deficit)" in page.js(
                  "Object.values(document.getElementById('alternative').selectize.options)"
                  ".map(o => o.label).join('|')"),
              "a deficit link offers the deficit's alternatives, its own selected",
              "%r %r" % (options("alternative"), value("alternative")))
        page.js("$('input[name=mode][value=battery]').click(); true")
        s = shown(page, 60, "the battery's request", lambda s: "Upload a file" in s["message"])
        sources = page.js("""[...document.querySelectorAll('input[name=source]')].filter(
            r => r.closest('.radio').offsetParent !== null).map(r => r.value)""")
        check(sources == ["file", "text", "published"]
              and page.js("document.querySelector('input[name=source]:checked').value") == "file"
              and s["message"] == ("Upload a file of the controls' scores, or type their scores in"
                                   " or give their published summary statistics.")
              and s["fieldId"] == "controls_file"
              and not page.js("!!document.querySelector('.has-error')"),
              "a battery opens on its own sources, asking for a file rather than in error",
              "%r %r" % (sources, s["message"]))
        navigate({"mode": "battery", "source": "summary"})
        s = shown(page, 60, "a battery link's request", lambda s: "Upload a file" in s["message"])
        check(page.js("document.querySelector('input[name=source]:checked').value") == "file",
              "a battery link with summary statistics opens on a file instead", s["message"])
        href = page.js("document.getElementById('report_download').href")
        with urllib.request.urlopen(href, timeout=30) as r:
            body = r.read().decode("utf-8")
            check(r.status == 200 and body.startswith("No result to download yet")
                  and "kestrium-no-result.txt" in r.headers.get("Content-Disposition", ""),
                  "a download URL opened without a result answers with the reason", body[:200])
        navigate(dict(DISSOCIATION, nsim=5000))
        shown(page, 90, "the dissociation", lambda s: bool(s["verdict"]))
        upload("#patients_file", os.path.join(ROOT, "inst", "extdata", "recognition-patients.csv"))
        wait_for(lambda: page.js(SETTLED) and page.js(
            "document.querySelectorAll('#series table tbody tr').length > 0"), 90, "the series")
        notes = page.js("document.getElementById('series_notes').innerText")
        check("random-number stream of their own" in notes,
              "a series says that each patient draws on a stream of their own", notes)
        # patients with long ids: the verdicts stay on the screen at 1400 px
        long_ids = os.path.join(files, "long-ids.csv")
        with open(long_ids, "w") as f:
            f.write("id,words,faces,age,education\n")
            for i in range(3):
                f.write("patient_%d_of_the_clinic_record_system_%s,%d,%d,58,14\n"
                        % (i, "x" * 40, 22 + i, 37 - i))
        page.call("Emulation.setDeviceMetricsOverride", width=1400, height=1000,
                  deviceScaleFactor=1, mobile=False)
        upload("#patients_file", long_ids)
        wait_for(lambda: page.js(SETTLED) and page.js(
            "document.getElementById('series').textContent.indexOf('patient_0_of') >= 0 ||"
            " document.getElementById('series_message').textContent"), 90,
            "the series of long ids")
        right = page.js("""(() => { const t = document.querySelector('#series table');
          if (!t) return [document.getElementById('series_message').textContent, 0, 0];
          const v = [...t.querySelectorAll('th')].pop();
          return [v.textContent.trim(), v.getBoundingClientRect().right, window.innerWidth]; })()""")
        check(right and right[0] == "verdict" and right[1] <= right[2],
              "at 1400 px the series' verdicts stay on the screen beside long ids", str(right))
        page.call("Emulation.clearDeviceMetricsOverride")
        upload("#patients_file", os.path.join(ROOT, "inst", "extdata", "recognition-patients.csv"))
        wait_for(lambda: page.js(SETTLED) and page.js(
            "document.querySelectorAll('#series table tbody tr').length > 3"), 90, "the series")
        url, said = share_url()
        go(url)
        said = wait_for(lambda: page.js(SETTLED) and page.js(
            "document.getElementById('series_message').textContent"), 60, "the series' request")
        check("made with a patients' file" in said and "upload it again" in said,
              "a link made with a patients' file says so", said)
        check(not page.js("(() => { const e = new Event('beforeunload', {cancelable: true});"
                          " window.dispatchEvent(e); return e.defaultPrevented; })()"),
              "a page not yet changed by hand reloads without asking")
        page.js("document.getElementById('patient_id').focus(); true")
        page.call("Input.insertText", text="P-17 <i>x</i>")
        page.js("document.getElementById('test_date').focus(); true")
        page.call("Input.insertText", text="14 March 2026")
        page.js("document.getElementById('patient_id').blur(); true")
        wait_for(lambda: page.js(SETTLED) and page.js(
            "Shiny.shinyapp.$inputValues.test_date === '14 March 2026'"), 30, "the id and date")
        check(page.js("(() => { const e = new Event('beforeunload', {cancelable: true});"
                      " window.dispatchEvent(e); return e.defaultPrevented; })()"),
              "once the form is changed by hand, a reload asks first")
        shown(page, 90, "the reopened dissociation", lambda s: bool(s["verdict"]))
        report = re.sub(r"\s+", " ", html_text.unescape(
            re.sub(r"<[^>]+>", " ", download("html").decode("utf-8"))))
        link = re.search(r"http://127\.0\.0\.1:\d+/\?_inputs_&\S+", report)
        check("Patient: P-17 <i>x</i>" in report and "Date of testing: 14 March 2026" in report
              and "Source: their scores, typed in the app." in report and link
              and "patient_id" not in link.group(0) and "P-17" not in link.group(0),
              "the report holds the id, the date, the controls' source and the Share link",
              report[:300])
        linked, _ = share()
        check("patient_id" not in linked and "test_date" not in linked,
              "... and the Share link carries neither the id nor the date", sorted(linked))
        page.js("window.kestriumChanged = false; true")

        # 13. What a user types is text: task names that are markup are
        #     shown as typed, in the page and in the report; the downloads
        #     wait for a result; a link too long to open is refused.
        hostile = dict(DIFFERENCE, mode="dissociation", method="frequentist",
                       name1="<img src=x onerror=\"window.kestriumInjected=1\">",
                       name2="w<b>bold</b>*x*", deficit1="lower", deficit2="lower", alpha=0.05)
        navigate(hostile)
        s = shown(page, 90, "the result of tasks named as markup", lambda s: bool(s["verdict"]))
        made = page.js("""(() => [...document.querySelectorAll('img')].filter(
            i => i.getAttribute('src') === 'x').length + [...document.querySelectorAll('b')].filter(
            b => b.textContent === 'bold').length)()""")
        table = page.js("document.getElementById('tests').textContent")
        check(made == 0 and not page.js("!!window.kestriumInjected") and hostile["name1"] in table
              and hostile["name2"] in s["verdict"],
              "task names that are markup are shown as text", "%r %r" % (made, s["verdict"]))
        report = download("html").decode("utf-8")
        check("<img src=x" not in report and "<b>bold" not in report and "<em>x" not in report
              and "&lt;img src=x onerror" in report,
              "... and written as text in the report", report[:200])

        def downloads():
            return page.js("""(() => ['download', 'report_download', 'series_download'].map(id => {
              const a = document.getElementById(id), w = a.closest('.app-download');
              return [a.classList.contains('disabled') && getComputedStyle(a).pointerEvents === 'none',
                      w.title]; }))()""")
        d = downloads()
        check([x[0] for x in d] == [False, False, True] and d[2][1].startswith("No verdicts yet"),
              "with a result its downloads are offered; the series' waits for its file", str(d))
        type_number("alpha", 0.9)
        shown(page, 60, "the message", lambda s: bool(s["message"]))
        d = downloads()
        check(all(x[0] for x in d) and d[0][1].startswith("No result yet: the form cannot be run"),
              "without a result no download can be clicked, and the reason is on hover", str(d))
        page.screenshot(os.path.join(OUT, "app-no-download.png"))
        rows = "\n".join("%d,%d" % (40 + i % 17, 45 + (i * 7) % 13) for i in range(3000))
        page.js("$('input[name=source][value=text]').click(); "
                "$('#controls_text').val(%s).trigger('change'); true" % json.dumps("a,b\n" + rows))
        wait_for(lambda: page.js(SETTLED), 60, "the typed scores")
        page.js("document.getElementById('._bookmark_').click()")
        title = wait_for(lambda: page.js("(() => { const t = document.querySelector("
                                         "'#shiny-modal .modal-title'); return t ? t.textContent : null; })()"),
                         30, "the link's dialog")
        said = page.js("document.getElementById('shiny-modal').innerText")
        check(title.startswith("No link") and "Upload the controls' scores as a file instead" in said
              and not page.js("!!document.querySelector('#shiny-modal textarea')"),
              "a link too long to open is refused, with the advice to upload a file", said[:200])
        page.js("$('#shiny-modal').modal('hide'); true")
        wait_for(lambda: page.js("!document.querySelector('#shiny-modal.in, .modal-backdrop')"),
                 30, "the link's dialog to close")

        # 14. A file over the upload limit (10 MB) is refused before it is sent.
        large = os.path.join(files, "large.csv")
        with open(large, "w") as f:
            f.write("a,b\n" + "1,2\n" * (3 * 1024 * 1024))
        page.js("$('input[name=source][value=file]').click(); true")
        wait_for(lambda: page.js("document.getElementById('controls_file').offsetParent !== null"),
                 30, "the file field")
        doc = page.call("DOM.getDocument")["root"]["nodeId"]
        node = page.call("DOM.querySelector", nodeId=doc, selector="#controls_file")["nodeId"]
        page.call("DOM.setFileInputFiles", nodeId=node, files=[large])
        note = wait_for(lambda: page.js("""(() => { const g = document.getElementById('controls_file')
          .closest('.shiny-input-container'), m = g.querySelector('.app-field-message');
          return m ? m.textContent : null; })()"""), 30, "the upload's message")
        sent = page.js("(() => { const b = document.querySelector('#controls_file_progress');"
                       " return !!b && b.style.visibility === 'visible'; })()")
        check("large.csv is 12.0 MB, larger than the 10 MB the app takes" in note and not sent,
              "a file over the upload limit is refused at its field before it is sent", note)

        # 15. A change between two sessions from a link: the tasks' columns at
        # both times picked from typed scores of controls seen twice.
        navigate(CHANGE)
        s = shown(page, 120, "the change's result", lambda s: bool(s["result"]) and s["plot"] > 0)
        check(s["result"] == console["change"], "a change: the console's result",
              "\n--- page\n%s\n--- console\n%s" % (s["result"], console["change"]))
        check(s["answer"].startswith("An unusual change on story_recall") and s["rows"] == 3,
              "... its answer and the tasks' table", "%s; %d rows" % (s["answer"], s["rows"]))
        page.screenshot(os.path.join(OUT, "app-change.png"))
    finally:
        stop(browser)
        stop(app)
        log.close()
        shutil.rmtree(profile, ignore_errors=True)
        shutil.rmtree(files, ignore_errors=True)
    print("app-test: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Exception as e:  # a hang or a crash is a failure too
        print("app-test: FAIL:", e)
        print("app-test: %d passed, %d failed" % (passed, failed + 1))
        sys.exit(1)
