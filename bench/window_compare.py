#!/usr/bin/env python3
"""window_compare.py --bin NAME=BUILD/bin [--bin NAME=DIR ...] FILE [FILE ...] [--rounds 5]

The window's listing against the headless one, in one run: for each build
and each mailbox, bench/list_folder (the listing loop with a view that only
counts) and bench/window_list_folder (the real window under Xvfb, from the
folder click). Every command runs once per round, the order rotating from
round to round, so that a change in the machine's load falls on all of
them alike. The table gives medians over the rounds: the headless seconds,
the window's seconds until the grid shows every row ("rows") and until the
listing has ended with row 0 previewed ("end"), the time the window adds
over the headless listing, the UI thread's CPU seconds and its longest
stall; "load" is the 1-minute load average seen over the run (min-max).

Run on an otherwise quiet machine where possible, and state the load.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys


def load():
    with open("/proc/loadavg") as f:
        return float(f.read().split()[0])


def run(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, errors="replace")
    out = proc.stdout
    if proc.returncode != 0:
        print("FAILED (%d): %s\n%s\n%s" % (proc.returncode, " ".join(cmd), out[-400:], proc.stderr[-400:]),
              file=sys.stderr)
        return None
    return out


def field(out, name):
    m = re.search(r"\b%s=([0-9.]+)" % name, out)
    return float(m.group(1)) if m else None


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", action="append", required=True, help="NAME=DIR holding list_folder and window_list_folder")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("files", nargs="+")
    args = ap.parse_args()

    bins = [b.split("=", 1) for b in args.bin]
    jobs = []
    for name, d in bins:
        for f in args.files:
            jobs.append((name, d, f, "headless"))
            jobs.append((name, d, f, "window"))
    results = {}
    loads = []
    for r in range(args.rounds):
        order = jobs[r % len(jobs):] + jobs[:r % len(jobs)]
        for name, d, f, kind in order:
            loads.append(load())
            if kind == "headless":
                out = run([os.path.join(d, "list_folder"), f])
                vals = {"seconds": field(out, "seconds")} if out else None
            else:
                out = run(["xvfb-run", "-a", "-s", "-screen 0 1600x1000x24", os.path.join(d, "window_list_folder"), f])
                vals = None
                if out:
                    vals = {k: field(out, k) for k in ("last_row_seconds", "end_seconds", "ui_thread_cpu_seconds",
                                                       "longest_ui_gap_ms", "grid_paints")}
            if vals:
                vals["round"] = r
                results.setdefault((name, f, kind), []).append(vals)
        print("round %d done, load %.1f" % (r + 1, load()), file=sys.stderr)

    def med(name, f, kind, key):
        vals = [v[key] for v in results.get((name, f, kind), []) if v.get(key) is not None]
        return statistics.median(vals) if vals else float("nan")

    def paired(name, f):
        """Median over the rounds of the window's rows time over the
        headless time of the same round (the two run next to each other)."""
        h = {v["round"]: v["seconds"] for v in results.get((name, f, "headless"), []) if v.get("seconds")}
        w = {v["round"]: v["last_row_seconds"] for v in results.get((name, f, "window"), [])
             if v.get("last_row_seconds")}
        ratios = [w[r] / h[r] - 1 for r in h if r in w]
        return 100 * statistics.median(ratios) if ratios else float("nan")

    print("rounds=%d load=%.1f-%.1f" % (args.rounds, min(loads), max(loads)))
    print("| build | mailbox | headless s | window rows s | window end s | added (rows) | added (end) |"
          " added, paired rounds | UI CPU s | longest UI stall ms | grid paints |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name, _ in bins:
        for f in args.files:
            h = med(name, f, "headless", "seconds")
            rows = med(name, f, "window", "last_row_seconds")
            end = med(name, f, "window", "end_seconds")
            print("| %s | %s | %.2f | %.2f | %.2f | %+.0f%% | %+.0f%% | %+.0f%% | %.2f | %.0f | %.0f |" % (
                name, os.path.basename(f), h, rows, end, 100 * (rows / h - 1), 100 * (end / h - 1), paired(name, f),
                med(name, f, "window", "ui_thread_cpu_seconds"), med(name, f, "window", "longest_ui_gap_ms"),
                med(name, f, "window", "grid_paints")))


if __name__ == "__main__":
    main()
