#!/usr/bin/env python3
"""Paired start-up figures of the shell against the engine's floor.

    startup_summary.py paired RUNS.json      startup_bench.py --json of one interleaved run
    startup_summary.py marks SHELL.log FLOOR.log
                                             the timing builds' output (startup_marks.h), as
                                             startup_bench.py --log-dir keeps it

"paired": the harness runs shell and floor alternately, so round i of the one is set beside
round i of the other; for each figure it prints the median of the per-round ratios
(shell / floor) with their minimum and maximum, the ratio of the two medians, and for the
times the median per-round difference.

"marks": for every step the median time since the process's start, the calling thread's CPU
and the process's CPU, and at load finished the CPU of the process and of its children; the
first run of each log (the harness's warm-up round) is left out.
"""

import json
import statistics
import sys

# key, label, unit, decimals, also print the per-round difference
FIGURES = [
    ("t_req", "start until the page is requested", "ms", 0, True),
    ("t_loaded", "start until loaded and painted", "ms", 0, True),
    ("cpu_boot", "CPU of the process tree, start until loaded", "ms", 0, True),
    ("rss_steady", "resident memory of the tree, after settling", "MiB", 1, False),
    ("pss_steady", "proportional memory of the tree, after settling", "MiB", 1, False),
    ("cpu_idle", "CPU of the tree while idle", "ms", 1, False),
]


def spread(values, nd):
    f = "%%.%df" % nd
    return (f % statistics.median(values)) + " (" + (f % min(values)) + " to " + (f % max(values)) + ")"


def paired(path):
    with open(path) as fh:
        data = json.load(fh)
    results = data["results"]
    labels = list(results)
    if len(labels) != 2:
        sys.exit("paired: expected two commands (shell, floor), found %s" % labels)
    shell, floor = (results[l] for l in labels)
    pairs = [(s, f) for s, f in zip(shell, floor) if s.get("ok") and f.get("ok")]
    print("paired figures, %d rounds (%s / %s), median (minimum to maximum):" % (len(pairs), labels[0], labels[1]))
    for key, name, unit, nd, diff in FIGURES:
        rows = [(s[key], f[key]) for s, f in pairs if key in s and key in f and s[key] == s[key] and f[key] == f[key]]
        if not rows:
            continue
        shell_v = [s for s, _ in rows]
        floor_v = [f for _, f in rows]
        line = "  %-48s %s %s, %s %s" % (name, labels[0], spread(shell_v, nd), labels[1], spread(floor_v, nd))
        print(line + " " + unit)
        ratios = [s / f for s, f in rows if f > 0]
        if ratios:
            print("  %-48s paired ratio %s; ratio of medians %.3f" % (
                "", spread(ratios, 3), statistics.median(shell_v) / statistics.median(floor_v)))
        if diff:
            print("  %-48s paired difference %s %s" % ("", spread([s - f for s, f in rows], 0), unit))


def load_marks(path):
    runs, cur = [], None
    with open(path) as fh:
        for line in fh:
            w = line.split()
            if not w:
                continue
            if w[0] == "startup-mark":
                if w[1] == "main":
                    cur = {"marks": {}, "cpu": {}}
                    runs.append(cur)
                if cur is not None:
                    cur["marks"].setdefault(w[1], [float(x) for x in w[2:]])
            elif w[0] == "startup-cpu" and cur is not None:
                cur["cpu"][w[1]] = float(w[2])
    return runs[1:]


def marks(paths):
    for path in paths:
        runs = load_marks(path)
        print("%s: %d runs; median ms since start / thread CPU / process CPU" % (path, len(runs)))
        names = []
        for r in runs:
            names += [k for k in r["marks"] if k not in names]
        for name in names:
            v = [r["marks"][name] for r in runs if name in r["marks"]]
            cols = [statistics.median(x[i] for x in v) for i in range(min(len(x) for x in v))]
            print("  %-22s" % name + "".join("%9.1f" % c for c in cols))
        keys = []
        for r in runs:
            keys += [k for k in r["cpu"] if not k.startswith("thread:") and k not in keys]
        for k in keys:
            v = [r["cpu"][k] for r in runs if k in r["cpu"]]
            print("  CPU at load finished, %-18s %8.1f" % (k, statistics.median(v)))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "paired":
        paired(sys.argv[2])
    elif len(sys.argv) >= 3 and sys.argv[1] == "marks":
        marks(sys.argv[2:])
    else:
        sys.exit(__doc__)
