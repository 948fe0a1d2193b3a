#!/usr/bin/env python3
"""Page-to-native round trips of programs that open one window showing one page.

    bridge_bench.py --port PORT --cmd LABEL 'COMMAND' [--cmd LABEL 'COMMAND' ...] [-n ROUNDS]

Serves one page on http://127.0.0.1:PORT/ (`{url}` in a command becomes that address) and
runs the commands in turn within each round (A B A B), on an X server and a session bus of
the harness's own. The page takes the way to native code that the program gives it: the
engine's script message handler with reply named "rt", or the shell's bridge
(`__KABUK_INTERNALS__.invoke`) with an allowed call, "plugin:app|version". After 200 calls
to warm up it measures
  * 2000 small sequential calls, in 100 batches of 20 (the engine rounds performance.now()):
    per-call time, p50 and p99 over the batches;
  * 5000 small calls with 64 in flight: calls per second;
  * 50 sequential calls carrying 1 MiB, in 10 batches of 5: per-call time, p50;
and posts its figures to /result. Prints each run, then per command the medians with the
minimum to maximum; --json keeps every run.
"""

import argparse
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import benchkit  # noqa: E402

PAGE = r"""<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Bridge round trips</title></head>
<body><p id="state">measuring</p>
<script>
'use strict';
function channel() {
  const handlers = window.webkit && window.webkit.messageHandlers;
  if (handlers && handlers.rt) return { way: 'message', call: p => handlers.rt.postMessage(p) };
  const bridge = window.__KABUK_INTERNALS__;
  if (bridge && typeof bridge.invoke === 'function')
    return { way: 'bridge', call: p => bridge.invoke('plugin:app|version', p) };
  return null;
}

function quantile(values, q) {
  const sorted = values.slice().sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// Per-call times of `batches` batches of `size` sequential calls.
async function batched(call, payload, batches, size) {
  const times = [];
  for (let b = 0; b < batches; b++) {
    const start = performance.now();
    for (let i = 0; i < size; i++) await call(payload);
    times.push((performance.now() - start) / size);
  }
  return times;
}

async function measure() {
  const c = channel();
  if (!c) throw new Error('no way to native code');
  const small = { n: 1 };
  const answer = await c.call(small);
  if (typeof answer !== 'string') throw new Error('answer ' + JSON.stringify(answer));
  for (let i = 1; i < 200; i++) {
    const again = await c.call(small);
    if (again !== answer) throw new Error('answer ' + JSON.stringify(again) + ' after ' + JSON.stringify(answer));
  }
  const sequential = await batched(c.call, small, 100, 20);

  const total = 5000;
  let sent = 0;
  const start = performance.now();
  async function lane() {
    while (sent < total) {
      sent++;
      await c.call(small);
    }
  }
  await Promise.all(Array.from({ length: 64 }, lane));
  const perSecond = total / ((performance.now() - start) / 1000);

  const large = await batched(c.call, { pad: 'x'.repeat(1 << 20) }, 10, 5);
  return {
    way: c.way, answer: answer,
    small_p50_ms: quantile(sequential, 0.5), small_p99_ms: quantile(sequential, 0.99),
    calls_per_s: perSecond, mib_p50_ms: quantile(large, 0.5)
  };
}

addEventListener('load', () => {
  measure().catch(e => ({ error: String(e && e.message || e) })).then(r => {
    document.getElementById('state').textContent = JSON.stringify(r);
    return fetch('/result', { method: 'POST', body: JSON.stringify(r) });
  });
});
</script></body></html>
"""

# key, label, format
FIGURES = [
    ("small_p50_ms", "small call, p50 (ms)", "%.3f"),
    ("small_p99_ms", "small call, p99 (ms)", "%.3f"),
    ("calls_per_s", "calls per second, 64 in flight", "%.0f"),
    ("mib_p50_ms", "call carrying 1 MiB, p50 (ms)", "%.2f"),
]


def one_run(session, server, argv, a):
    server.new_run()
    command = session.start_command(argv)
    try:
        if server.wait("/result", command, a.timeout) is None:
            if command.poll() is not None:
                return {"error": session.failure(command, "ended before a result")}
            return {"error": session.failure(command, "no result within %g s (page requested: %s)" % (
                a.timeout, "yes" if server.first("/") is not None else "no"))}
        try:
            result = json.loads(server.body("/result"))
        except ValueError:
            return {"error": "the page's result does not parse"}
        return result if isinstance(result, dict) else {"error": "the page's result is not an object"}
    finally:
        session.end_command(command)


def spread(values, form):
    return (form % statistics.median(values)) + " (" + (form % min(values)) + " to " + (form % max(values)) + ")"


def summary(results):
    print("\n== medians (minimum to maximum)")
    for label, runs in results.items():
        good = [r for r in runs if "error" not in r]
        print("   %s: %d of %d runs%s" % (label, len(good), len(runs), ", way " + good[0]["way"] if good else ""))
        for r in runs:
            if "error" in r:
                print("     failed: %s" % r["error"])
        for key, name, form in FIGURES if good else []:
            print("     %-32s %s" % (name, spread([r[key] for r in good], form)))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cmd", nargs=2, action="append", required=True, metavar=("LABEL", "COMMAND"))
    ap.add_argument("--port", type=int, required=True, help="the page's port on 127.0.0.1")
    ap.add_argument("-n", "--rounds", type=int, default=5, help="rounds (default 5)")
    ap.add_argument("--timeout", type=float, default=120, help="s a run may take (default 120)")
    ap.add_argument("--gap", type=float, default=1, help="s between runs (default 1)")
    ap.add_argument("--json", metavar="FILE")
    a = ap.parse_args()
    results = {label: [] for label in benchkit.distinct_labels(ap, a)}

    def run_one(session, server, rnd, label, argv):
        r = one_run(session, server, argv, a)
        results[label].append(r)
        benchkit.log("  %-10s round %d: %s" % (label, rnd + 1, json.dumps(r)))

    interrupted = benchkit.run_interleaved("bridge", a, {"/": ("text/html; charset=utf-8", PAGE.encode())},
                                           a.rounds, run_one, banner="%d rounds" % a.rounds)
    summary(results)
    benchkit.write_json(a.json, a, results)
    if interrupted:
        return 130
    return 0 if all(all("error" not in r for r in runs) for runs in results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
