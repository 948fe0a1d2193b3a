#!/usr/bin/env python3
"""Start-up, memory and idle CPU of programs that open one window showing one page.

    startup_bench.py --port PORT --cmd LABEL 'COMMAND' [--cmd LABEL 'COMMAND' ...] [options]

Serves a small page (a stylesheet, an image, a little script and some text laid out with grid
and flexbox) on http://127.0.0.1:PORT/; `{url}` in a command becomes that address (a program
whose address is built in takes none). The commands run in turn within each round (A B A B),
after one warm-up round, on an X server and a session bus of the harness's own. Per run:

  t_req       start until the page is requested;
  t_loaded    start until loaded and painted: the page asks for /loaded after its load
              event and two animation frames;
  cpu_boot    CPU of the process tree from start until loaded;
  rss_steady, pss_steady
              resident and proportional memory of the tree SETTLE s after load;
  cpu_idle    CPU of the tree in the IDLE s after that.

Prints each run, then min / median / max per command; --json keeps every measured run
({"settings": ..., "results": {LABEL: [run, ...]}}, read by startup_summary.py paired).
--log-dir keeps each command's output, all its runs, in DIR/LABEL.log.
"""

import argparse
import os
import statistics
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchkit  # noqa: E402

PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Start-up page</title>
<link rel="stylesheet" href="/page.css">
</head><body>
<header><img src="/mark.svg" width="40" height="40" alt=""><h1>Workbench</h1>
<nav><a href="#">Projects</a><a href="#">Inbox</a><a href="#">Calendar</a><a href="#">Account</a></nav></header>
<main>
<section class="tiles">
  <article><h2>Today</h2><p id="today">-</p></article>
  <article><h2>Storage</h2><p>41 of 128 GB</p><progress value="41" max="128"></progress></article>
  <article><h2>Updates</h2><p>Up to date</p></article>
  <article><h2>Brightness</h2><input type="range" min="0" max="100" value="65"></article>
</section>
<section class="prose">
<h2>About this page</h2>
<p>The page stands for a small local web application: a header with an image and a few
links, four tiles on a grid, a short text, a list and a table. It is served by the harness
itself, with nothing cached, so every run fetches and lays out the same few resources.</p>
<p>After the load event the script waits for two animation frames, so that a frame with the
page in it has been produced, and then asks the server for one more address; the time that
request arrives is taken as the moment the page was loaded and painted.</p>
<ol><li>Fetch the document, its stylesheet and its image</li>
<li>Run the script and lay out the <em>grid</em> and the <strong>flex</strong> rows</li>
<li>Paint, twice, and report</li></ol>
<table><thead><tr><th>Resource</th><th>Kind</th><th>Size</th></tr></thead>
<tbody><tr><td>/</td><td>document</td><td>3 KB</td></tr>
<tr><td>/page.css</td><td>stylesheet</td><td>1 KB</td></tr>
<tr><td>/mark.svg</td><td>image</td><td>0.4 KB</td></tr></tbody></table>
</section>
</main>
<script>
(function () {
  var d = new Date();
  document.getElementById('today').textContent = d.toDateString();
  function report() {
    document.documentElement.className = 'loaded';
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        var u = '/loaded?at=' + performance.now().toFixed(1);
        fetch(u, { cache: 'no-store' }).catch(function () { new Image().src = u; });
      });
    });
  }
  if (document.readyState === 'complete') report(); else addEventListener('load', report);
})();
</script>
</body></html>
"""

CSS = """
html, body { margin: 0; background: #fbfbf8; }
html.loaded body { background: #eef3f1; }
body { font: 15px/1.5 sans-serif; color: #23262b; }
header { display: flex; align-items: center; gap: 14px; padding: 10px 22px; background: #35405a; color: #fff; }
header h1 { flex: 1; margin: 0; font-size: 21px; }
nav { display: flex; gap: 16px; }
nav a { color: #d6defa; text-decoration: none; }
main { max-width: 920px; padding: 22px; }
.tiles { display: grid; grid-template-columns: repeat(4, 1fr); gap: 14px; }
.tiles article { padding: 10px 14px; border-radius: 9px; background: #fff; box-shadow: 0 1px 4px rgba(0, 0, 0, .2); }
.tiles h2 { margin: 0 0 6px; font-size: 12px; letter-spacing: .05em; text-transform: uppercase; color: #667; }
.prose { margin-top: 22px; padding: 4px 20px; border-radius: 9px; background: #fff; }
table { border-collapse: collapse; }
th, td { padding: 3px 12px; border: 1px solid #c9cbd0; text-align: left; }
"""

SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 40 40" width="40" height="40">
<defs><radialGradient id="a" cx=".35" cy=".35" r=".8"><stop offset="0" stop-color="#8ee3c8"/>
<stop offset="1" stop-color="#1f8a70"/></radialGradient></defs>
<rect x="2" y="2" width="36" height="36" rx="9" fill="url(#a)"/>
<path d="M11 21h18M20 12v18" stroke="#fff" stroke-width="4" stroke-linecap="round"/></svg>
"""

FILES = {
    "/": ("text/html; charset=utf-8", PAGE.encode()),
    "/page.css": ("text/css", CSS.encode()),
    "/mark.svg": ("image/svg+xml", SVG.encode()),
}

# key, label, unit, decimals
FIGURES = [
    ("t_req", "start until the page is requested", "ms", 0),
    ("t_loaded", "start until loaded and painted", "ms", 0),
    ("cpu_boot", "CPU of the tree, start until loaded", "ms", 0),
    ("rss_steady", "resident memory of the tree, settled", "MiB", 1),
    ("pss_steady", "proportional memory of the tree, settled", "MiB", 1),
    ("cpu_idle", "CPU of the tree while idle", "ms", 1),
    ("nproc", "processes in the tree", "", 0),
]


def one_run(session, server, argv, a):
    result = {"ok": False}
    server.new_run()
    t0 = time.monotonic()
    command = session.start_command(argv)
    try:
        loaded = server.wait("/loaded", command, a.timeout)
        if loaded is None:
            asked = server.first("/") is not None
            if command.poll() is not None:
                result["error"] = session.failure(command, "ended before the page loaded")
            else:
                result["error"] = session.failure(command, "not loaded within %g s (page requested: %s)" % (
                    a.timeout, "yes" if asked else "no"))
            return result
        procs, tree = session.tree()
        result["cpu_boot"] = benchkit.tree_cpu_ms(procs, tree)
        result["t_loaded"] = (loaded - t0) * 1e3
        asked = server.first("/")
        result["t_req"] = (asked - t0) * 1e3 if asked is not None else float("nan")
        time.sleep(max(0.0, loaded + a.settle - time.monotonic()))
        procs, tree = session.tree()
        rss, pss = benchkit.tree_memory(procs, tree)
        idle_start, cpu_start = time.monotonic(), benchkit.tree_cpu_ms(procs, tree)
        result.update(rss_steady=rss / 2 ** 20, pss_steady=pss / 2 ** 20, nproc=len(tree))
        time.sleep(a.idle)
        procs, tree = session.tree()
        cpu_end, idle_end = benchkit.tree_cpu_ms(procs, tree), time.monotonic()
        # the window is stretched or shrunk to exactly IDLE s
        result["cpu_idle"] = (cpu_end - cpu_start) * a.idle / (idle_end - idle_start)
        result["ok"] = command.poll() is None
        if not result["ok"]:
            result["error"] = session.failure(command, "ended while idle")
        return result
    finally:
        session.end_command(command)


def fmt(value, decimals):
    return "%.*f" % (decimals, value)


def summary(results):
    labels = list(results)
    medians = {}
    for label in labels:
        good = [r for r in results[label] if r.get("ok")]
        print("\n== %s: %d of %d runs measured" % (label, len(good), len(results[label])))
        for r in results[label]:
            if not r.get("ok"):
                print("   failed: %s" % r.get("error"))
        if not good:
            continue
        print("   %-42s %4s %9s %9s %9s" % ("figure", "unit", "min", "median", "max"))
        for key, name, unit, nd in FIGURES:
            values = [r[key] for r in good if r[key] == r[key]]
            if not values:
                continue
            medians[(label, key)] = statistics.median(values)
            print("   %-42s %4s %9s %9s %9s" % (name, unit, fmt(min(values), nd), fmt(statistics.median(values), nd),
                                              fmt(max(values), nd)))
    if len(labels) > 1:
        print("\n== medians side by side")
        print("   %-42s %4s" % ("figure", "unit") + "".join(" %12s" % l[:12] for l in labels))
        for key, name, unit, nd in FIGURES:
            print("   %-42s %4s" % (name, unit) + "".join(
                " %12s" % (fmt(medians[(l, key)], nd) if (l, key) in medians else "-") for l in labels))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cmd", nargs=2, action="append", required=True, metavar=("LABEL", "COMMAND"))
    ap.add_argument("--port", type=int, required=True, help="the page's port on 127.0.0.1")
    ap.add_argument("-n", "--rounds", type=int, default=9, help="measured rounds (default 9)")
    ap.add_argument("--warmup", type=int, default=1, help="unmeasured rounds first (default 1)")
    ap.add_argument("--settle", type=float, default=3, help="s from load to the memory reading (default 3)")
    ap.add_argument("--idle", type=float, default=10, help="s of the idle window after it (default 10)")
    ap.add_argument("--timeout", type=float, default=30, help="s a run may take to load (default 30)")
    ap.add_argument("--gap", type=float, default=1, help="s between runs (default 1)")
    ap.add_argument("--json", metavar="FILE")
    ap.add_argument("--log-dir", metavar="DIR")
    a = ap.parse_args()
    results = {label: [] for label in benchkit.distinct_labels(ap, a)}

    def run_one(session, server, rnd, label, argv):
        r = one_run(session, server, argv, a)
        if a.log_dir:
            with open(os.path.join(a.log_dir, label + ".log"), "ab") as kept, \
                    open(session.output_path(), "rb") as output:
                shutil.copyfileobj(output, kept)
        measured = rnd >= a.warmup
        what = "round %d" % (rnd - a.warmup + 1) if measured else "warm-up"
        if r["ok"]:
            benchkit.log("  %-10s %-9s requested %5.0f  loaded %5.0f ms  cpu %5.0f ms  rss %6.1f MiB  "
                         "idle cpu %5.1f ms" % (label, what, r["t_req"], r["t_loaded"], r["cpu_boot"],
                                                r["rss_steady"], r["cpu_idle"]))
        else:
            benchkit.log("  %-10s %-9s failed: %s" % (label, what, r["error"]))
        if measured:
            results[label].append(r)

    interrupted = benchkit.run_interleaved(
        "startup", a, FILES, a.warmup + a.rounds, run_one, beacons=["/loaded"],
        banner="%d warm-up and %d measured rounds, settle %g s, idle %g s" % (a.warmup, a.rounds, a.settle, a.idle))
    summary(results)
    benchkit.write_json(a.json, a, results)
    if interrupted:
        return 130
    return 0 if all(any(r.get("ok") for r in runs) for runs in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
