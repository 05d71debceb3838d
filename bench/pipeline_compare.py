#!/usr/bin/env python3
"""pipeline_compare.py --bin BUILD/bin --corpus-tool MAKE_CORPUS --work DIR [options]

Listing and convert, ours serial (one worker) and with the pipeline (the
machine's cores; the workers parsing on threads and in parser processes), against the Python peers, in one run: bench/py_summarize.py
and bench/py_convert.py (the whole file, split in memory) and
bench/py_stream.py (message by message through Python's `mailbox` module).
Every command runs once per round, the order rotating from round to round,
so that a change in the machine's load falls on all of them alike; the
table gives the median seconds of the rounds, the ratio of the faster
Python peer's median to ours, and the peak resident memory (of the
process, read from wait4). "idle" is our program's peak on a mailbox of
one message: memory above it is what the mailbox costs.

  --mbox-mb 200,1024   MBOX sizes to generate (MB)
  --imm-mb 200         IMM sizes to generate (MB; 0 for none)
  --rounds 5
  --threads N          pipeline workers (default: the machine's cores)
  --only list,text,html  what to run
  --inputs A,B         existing mailboxes to measure instead of generating
  --base OTHER/bin     also another build's parser-process route, in the same
                       rounds ("base processes"), and ours over it

Inputs are made with the corpus tool into DIR (reused when present) and
never belong in the repository.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, env=None):
    """Runs cmd; returns (seconds printed by it, peak RSS in MB)."""
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out = proc.stdout.read().decode(errors="replace")
    err = proc.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    m = re.search(r"seconds=([0-9.]+)", out)
    if proc.returncode not in (0,) or not m:
        print("FAILED (%d): %s\n%s\n%s" % (proc.returncode, " ".join(cmd), out[-400:], err[-400:]), file=sys.stderr)
        return None, usage.ru_maxrss / 1024.0, out
    return float(m.group(1)) if m else wall, usage.ru_maxrss / 1024.0, out


def make_input(tool, kind, path, mb):
    if os.path.exists(path):
        return
    print("making %s (%d MB) ..." % (path, mb), file=sys.stderr)
    subprocess.check_call([sys.executable, tool, kind, path, str(mb)], stdout=subprocess.DEVNULL)


def commands(bin_dir, work, path, task, threads, base_dir=""):
    """name -> command for one task on one input."""
    out = os.path.join(work, "out")
    os.makedirs(out, exist_ok=True)
    ours = {}
    runs = [(bin_dir, 1, "threads", "ours serial"), (bin_dir, threads, "threads", "ours threads"),
            (bin_dir, threads, "processes", "ours processes")]
    if base_dir:
        runs.append((base_dir, threads, "processes", "base processes"))
    if task == "list":
        for d, n, route, label in runs:
            ours[label] = [os.path.join(d, "summarize_mailbox"), path, "--threads=%d" % n, "--route=" + route]
        peers = {"py_summarize": [sys.executable, os.path.join(HERE, "py_summarize.py"), path],
                 "py_stream": [sys.executable, os.path.join(HERE, "py_stream.py"), "list", path]}
    else:
        html = ["--html"] if task == "html" else []
        for b, n, route, label in runs:
            d = os.path.join(out, label.replace(" ", "_"))
            os.makedirs(d, exist_ok=True)
            # exec: the shell becomes the program, so wait4 sees the program's memory
            ours[label] = ["sh", "-c", 'rm -rf "%s"/Output.nsf* "%s"/tmp; exec "$0" "$@"' % (d, d),
                           os.path.join(b, "convert_mailbox"), path, d] + html + ["--threads=%d" % n,
                                                                                  "--route=" + route]
        peers = {"py_convert": [sys.executable, os.path.join(HERE, "py_convert.py"), path,
                                os.path.join(out, "py_convert.sqlite")] + html,
                 "py_stream": [sys.executable, os.path.join(HERE, "py_stream.py"), "convert", path,
                               os.path.join(out, "py_stream.sqlite")] + html}
    return ours, peers


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("--corpus-tool", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--mbox-mb", default="200,1024")
    ap.add_argument("--imm-mb", default="200")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--threads", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--only", default="list,text,html")
    ap.add_argument("--inputs", default="")
    ap.add_argument("--base", default="")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)

    inputs = [p for p in a.inputs.split(",") if p]
    for mb in [] if inputs else [int(x) for x in a.mbox_mb.split(",") if x and int(x) > 0]:
        p = os.path.join(a.work, "corpus%d.mbox" % mb)
        make_input(a.corpus_tool, "mbox", p, mb)
        inputs.append(p)
    for mb in [] if a.inputs else [int(x) for x in a.imm_mb.split(",") if x and int(x) > 0]:
        d = os.path.join(a.work, "imm%d" % mb)
        os.makedirs(d, exist_ok=True)
        p = os.path.join(d, "corpus%d.imm" % mb)
        make_input(a.corpus_tool, "imm", p, mb)
        inputs.append(p)
    # A mailbox of one message: our programs' memory when idle.
    idle_path = os.path.join(a.work, "one.mbox")
    with open(idle_path, "wb") as f:
        f.write(b"From a@b Mon Jan  1 00:00:00 2024\nFrom: a@b\nTo: c@d\nSubject: one\n\nhello\n")

    tasks = [t for t in a.only.split(",") if t]
    print("machine: %d cores; load at start %s" % (os.cpu_count(), " ".join("%.1f" % x for x in os.getloadavg())))
    for path in inputs:
        size = os.path.getsize(path) / 1048576.0
        for task in tasks:
            ours, peers = commands(a.bin, a.work, path, task, a.threads, a.base)
            idle_ours, _ = commands(a.bin, a.work, idle_path, task, a.threads)
            idle = max(run(cmd)[1] for cmd in idle_ours.values())
            allcmds = list(ours.items()) + list(peers.items())
            times = {name: [] for name, _ in allcmds}
            rss = {name: 0.0 for name, _ in allcmds}
            loads = []
            for r in range(a.rounds):
                order = allcmds[r % len(allcmds):] + allcmds[:r % len(allcmds)]
                for name, cmd in order:
                    secs, peak, _ = run(cmd)
                    if secs is not None:
                        times[name].append(secs)
                    rss[name] = max(rss[name], peak)
                loads.append(os.getloadavg()[0])
            med = {n: statistics.median(v) if v else float("nan") for n, v in times.items()}
            best_peer = min(med[n] for n in peers)
            print("\n%s (%.0f MB), %s: %d rounds, load %.1f-%.1f, idle peak %.0f MB" %
                  (os.path.basename(path), size, task, a.rounds, min(loads), max(loads), idle))
            print("  %-14s %9s %9s %10s %10s" % ("", "median s", "x peer", "peak MB", "above idle"))
            for n, _ in allcmds:
                ratio = best_peer / med[n] if med[n] == med[n] and med[n] > 0 else float("nan")
                above = "%10.0f" % (rss[n] - idle) if n in ours else "%10s" % "-"
                print("  %-14s %9.2f %9.2f %10.0f %s" % (n, med[n], ratio, rss[n], above))
            if a.base:
                ratios = [o / b for o, b in zip(times["ours processes"], times["base processes"]) if b > 0]
                print("  ours processes / base processes: %.3f (median of the rounds' ratios %.3f)" %
                      (med["ours processes"] / med["base processes"], statistics.median(ratios) if ratios else
                       float("nan")))
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
