#!/usr/bin/env python3
"""The package's site in a real browser: headless Chromium driven over its
DevTools protocol, the site served on a free port of 127.0.0.1.

Opens every page of the site (every HTML file, and every page a link leads
to) and checks that it throws no JavaScript error, that nothing it loads
fails or comes from another host, that every image is shown, that its math
is typeset, and that every link within the site leads to a file that is
there and every anchor to an element of that page. Checks that no page
names a script or style sheet on another host, that every page can be
reached from the home page, that the README on the home page shows the
app's screenshot, that each reference page whose examples plot shows its
plots, and that the article of the plots shows one of every kind of result
the package plots (each S3 plot method in NAMESPACE).

    python3 tests/site/site_test.py [SITE]       (default build/site)

Prints "N passed, N failed" and exits non-zero on any failure.
"""
import functools
import html.parser
import http.server
import json
import os
import re
import shutil
import sys
import tempfile
import threading
import urllib.parse

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from browser import ROOT, Page, free_port, start_chromium, stop, wait_for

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


class Tab(Page):
    """A tab that keeps the events the browser sends between calls."""

    def __init__(self, ws_url):
        super().__init__(ws_url)
        self.events = []

    def call(self, method, **params):
        self.next_id += 1
        self.ws.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            msg = json.loads(self.ws.recv())
            if msg.get("id") == self.next_id:
                if "error" in msg:
                    raise RuntimeError(method + ": " + json.dumps(msg["error"]))
                return msg.get("result", {})
            if "method" in msg:
                self.events.append(msg)

    def evaluate(self, expression):
        r = self.call("Runtime.evaluate", expression=expression, returnByValue=True,
                      awaitPromise=True)
        if "exceptionDetails" in r:
            raise RuntimeError("evaluating %s: %s" % (expression[:60], r["exceptionDetails"]))
        return r.get("result", {}).get("value")


class Refs(html.parser.HTMLParser):
    """The scripts and style sheets a page's markup names."""

    def __init__(self):
        super().__init__()
        self.refs = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "script" and a.get("src"):
            self.refs.append(a["src"])
        elif tag == "link" and a.get("href") and "stylesheet" in (a.get("rel") or ""):
            self.refs.append(a["href"])

    def handle_comment(self, data):
        # Conditional comments are markup for the browsers that read them.
        if data.startswith("[if"):
            self.feed(data.split(">", 1)[-1].rsplit("<!", 1)[0])


# What a page shows once loaded, its math typeset: images, links, the ids
# anchors can point to.
LOADED = """new Promise(done => {
  const settled = () => done(true);
  if (window.MathJax && MathJax.Hub) MathJax.Hub.Queue(settled); else settled();
})"""
CONTENT = """(() => {
  const imgs = [...document.images].map(i => ({src: i.getAttribute('src'), url: i.currentSrc || i.src,
    shown: i.complete && i.naturalWidth > 0, width: i.naturalWidth}));
  const examples = document.getElementById('ref-examples');
  const section = examples ? (examples.closest('.section, section') || examples.parentNode) : null;
  return {
    imgs: imgs,
    links: [...document.querySelectorAll('a[href]')].map(a => a.href),
    ids: [...document.querySelectorAll('[id]')].map(e => e.id)
         .concat([...document.querySelectorAll('a[name]')].map(a => a.name)),
    tex: document.querySelectorAll('script[type^="math/tex"]').length,
    math: document.querySelectorAll('.mjx-chtml[id^="MathJax-Element-"]').length,
    mathErrors: document.querySelectorAll('.MathJax_Error, .mjx-merror, merror').length,
    rawMath: /\\\\\\(|\\\\\\[/.test(document.querySelector('main') ? document.querySelector('main').innerText : ''),
    examplePlots: section ? /\\bplot\\(/.test(section.textContent) : false,
    exampleImgs: section ? [...section.querySelectorAll('img')].map(i => i.complete && i.naturalWidth > 0) : [],
  };
})()"""


def loaded(tab):
    tab.call("Runtime.evaluate", expression="1")  # reads the events sent so far
    return any(e["method"] == "Page.loadEventFired" for e in tab.events)


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(site):
    handler = functools.partial(Quiet, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", free_port()), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def site_file(site, path):
    """The file a URL path of the site names, or None."""
    rel = urllib.parse.unquote(path).lstrip("/")
    full = os.path.normpath(os.path.join(site, rel))
    if not full.startswith(os.path.abspath(site)):
        return None
    if os.path.isdir(full):
        full = os.path.join(full, "index.html")
    return full if os.path.isfile(full) else None


def internal_topics():
    """The reference pages of the help's internal topics, which no index lists."""
    out = set()
    for f in os.listdir(os.path.join(ROOT, "man")):
        if f.endswith(".Rd"):
            with open(os.path.join(ROOT, "man", f), encoding="utf-8") as rd:
                if re.search(r"^\\keyword\{internal\}", rd.read(), re.M):
                    out.add("reference/" + f[:-3] + ".html")
    return out


def plot_classes():
    with open(os.path.join(ROOT, "NAMESPACE")) as f:
        return re.findall(r"^S3method\(plot,\s*([\w.]+)\)", f.read(), re.M)


def main(site):
    site = os.path.abspath(site)
    pages = sorted(os.path.relpath(os.path.join(d, f), site)
                   for d, _, files in os.walk(site) for f in files
                   if f.endswith(".html") and not os.path.relpath(d, site).startswith("mathjax"))
    check("index.html" in pages and len(pages) > 10, "the site has its pages", str(len(pages)))

    # No page names a script or style sheet on another host.
    outside = {}
    for p in pages:
        parser = Refs()
        with open(os.path.join(site, p), encoding="utf-8") as f:
            parser.feed(f.read())
        far = [r for r in parser.refs if urllib.parse.urlparse(r).scheme or r.startswith("//")]
        if far:
            outside[p] = far
    check(not outside, "no page names a script or style sheet on another host",
          json.dumps(outside, indent=1)[:2000])

    server = serve(site)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    profile = tempfile.mkdtemp(prefix="kestrium-chromium-")
    browser = None
    seen = {}         # page -> what it showed
    links = {}        # page -> the internal links on it
    try:
        browser, ws = start_chromium(profile, free_port())
        tab = Tab(ws)
        for domain in ("Page", "Runtime", "Log", "Network"):
            tab.call(domain + ".enable")

        queue = ["index.html"] + [p for p in pages if p != "index.html"]
        while queue:
            p = queue.pop(0)
            if p in seen:
                continue
            tab.events.clear()
            tab.call("Page.navigate", url=base + p)
            wait_for(lambda: loaded(tab), 60, "%s to load" % p)
            tab.evaluate(LOADED)
            shown = tab.evaluate(CONTENT)
            seen[p] = shown
            events = tab.events

            errors = [e["params"]["exceptionDetails"].get("exception", {}).get("description")
                      or e["params"]["exceptionDetails"].get("text")
                      for e in events if e["method"] == "Runtime.exceptionThrown"]
            errors += [" ".join(str(a.get("value", a.get("description", ""))) for a in
                                e["params"]["args"])
                       for e in events if e["method"] == "Runtime.consoleAPICalled"
                       and e["params"]["type"] in ("error", "assert")]
            errors += [e["params"]["entry"]["text"] for e in events
                       if e["method"] == "Log.entryAdded" and e["params"]["entry"]["level"] == "error"
                       and e["params"]["entry"].get("source") != "network"]  # checked below
            check(not errors, "%s: no JavaScript error" % p, "; ".join(map(str, errors))[:1000])

            requested = {e["params"]["requestId"]: e["params"]["request"]["url"]
                         for e in events if e["method"] == "Network.requestWillBeSent"}
            bad = [requested.get(e["params"]["requestId"], "?") + " " + e["params"]["errorText"]
                   for e in events if e["method"] == "Network.loadingFailed"]
            bad += ["%s %d" % (e["params"]["response"]["url"], e["params"]["response"]["status"])
                    for e in events if e["method"] == "Network.responseReceived"
                    and e["params"]["response"]["status"] >= 400]
            check(not bad, "%s: everything it loads is there" % p, "; ".join(bad)[:1000])
            far = [u for u in requested.values()
                   if not u.startswith(base) and not u.startswith("data:")]
            check(not far, "%s: nothing is fetched from another host" % p, "; ".join(far)[:1000])

            missing = [i["src"] for i in shown["imgs"] if not i["shown"]]
            check(not missing, "%s: every image is shown (%d)" % (p, len(shown["imgs"])),
                  ", ".join(map(str, missing)))
            if shown["tex"] or shown["math"] or shown["rawMath"]:
                check(shown["math"] == shown["tex"] > 0 and not shown["mathErrors"]
                      and not shown["rawMath"], "%s: its math is typeset (%d)" % (p, shown["tex"]),
                      "%d of %d shown, %d errors, TeX left as text: %s"
                      % (shown["math"], shown["tex"], shown["mathErrors"], shown["rawMath"]))
            if p.startswith("reference/") and shown["examplePlots"]:
                check(shown["exampleImgs"] and all(shown["exampleImgs"]),
                      "%s: its examples show their plots (%d)" % (p, len(shown["exampleImgs"])))

            internal = []
            for url in shown["links"]:
                if url.startswith(base):
                    internal.append(url[len(base):])
            links[p] = internal
            for target in internal:
                path = urllib.parse.urlsplit(target).path
                f = site_file(site, path)
                if f and f.endswith(".html"):
                    rel = os.path.relpath(f, site)
                    if rel not in seen and rel not in queue:
                        queue.append(rel)

        # Every internal link leads to a file of the site; every anchor to an
        # element of its page.
        for p, internal in links.items():
            broken = []
            for target in sorted(set(internal)):
                parts = urllib.parse.urlsplit(target)
                f = site_file(site, parts.path or p)
                if f is None:
                    broken.append(target + " (no such file)")
                    continue
                rel = os.path.relpath(f, site)
                frag = urllib.parse.unquote(parts.fragment)
                if frag and rel.endswith(".html") and frag not in seen.get(rel, {}).get("ids", []):
                    broken.append(target + " (no such anchor)")
            check(not broken, "%s: every internal link resolves (%d)" % (p, len(set(internal))),
                  "; ".join(broken)[:2000])

        # Every page can be reached from the home page.
        reached, todo = set(), ["index.html"]
        while todo:
            p = todo.pop()
            if p in reached:
                continue
            reached.add(p)
            for target in links.get(p, []):
                f = site_file(site, urllib.parse.urlsplit(target).path or p)
                if f and f.endswith(".html"):
                    todo.append(os.path.relpath(f, site))
        orphans = [p for p in pages if p not in reached and p != "404.html"
                   and p not in internal_topics()]
        check(not orphans, "every page can be reached from the home page", ", ".join(orphans))

        # The search finds a topic by the words of its text, and its result
        # leads to a page and anchor of the site.
        tab.call("Page.navigate", url=base + "index.html")
        wait_for(lambda: tab.evaluate("document.readyState === 'complete' && "
                                      "!!document.getElementById('search-results')"),
                 30, "the home page")
        tab.evaluate("(() => { const i = document.getElementById('search-input'); i.focus();"
                     " i.value = 'profile of scores'; i.dispatchEvent(new Event('input'));"
                     " return true; })()")
        found = wait_for(lambda: tab.evaluate(
            "[...document.querySelectorAll('#search-results a')].map(a => a.href)"), 30,
            "the search's results")
        hits = [urllib.parse.urlsplit(u[len(base):]) for u in found if u.startswith(base)]
        lost = [h.geturl() for h in hits if h.path not in seen
                or (h.fragment and urllib.parse.unquote(h.fragment) not in seen[h.path]["ids"])]
        check(len(hits) == len(found) and not lost
              and "reference/profile_test.html" in [h.path for h in hits],
              "the search for 'profile of scores' lists profile_test(), each result a page and "
              "anchor of the site", "%s; lost: %s" % (found[:5], lost))

        # The README's screenshot of the app, as the build took it.
        home = seen["index.html"]["imgs"]
        app = [i for i in home if (i["src"] or "").endswith("figures/app.png")]
        check(len(app) == 1 and app[0]["shown"] and app[0]["width"] == 1400,
              "the home page shows the app's screenshot", json.dumps(app))

        # One plot of every kind the package draws, in the article of the plots.
        article = seen.get("articles/plots.html", {"imgs": []})["imgs"]
        for cls in plot_classes():
            shots = [i for i in article
                     if re.search(r"/plot-%s(-[\w-]+)?-\d+\.png$" % re.escape(cls), i["url"] or "")]
            check(shots and all(i["shown"] for i in shots),
                  "the article of the plots shows a plot of a %s" % cls, json.dumps(shots))
    finally:
        stop(browser)
        server.shutdown()
        shutil.rmtree(profile, ignore_errors=True)
    print("site-test: %d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "site")))
    except Exception as e:  # a hang or a crash is a failure too
        print("site-test: FAIL:", e)
        print("site-test: %d passed, %d failed" % (passed, failed + 1))
        sys.exit(1)
