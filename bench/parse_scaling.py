#!/usr/bin/env python3
"""parse_scaling.py --bin BUILD/bin FILE [--workers 8] [--rounds 3]

How GMime's parse scales on threads against processes, on the same
messages: a bare parse of every message of FILE (summarize_mailbox --bare)
on one thread, on N threads of one process, and in N processes side by
side, each taking every N-th message (--slice). Each process indexes the
file itself, so the index alone (one process, no message parsed) is timed
too and left out of the processes' figure. Rounds alternate the order; the
table gives medians in MB/s of parsed mailbox, with the load.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import time


def timed(cmds):
    start = time.monotonic()
    procs = [subprocess.Popen(c, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) for c in cmds]
    outs = [p.communicate()[0].decode() for p in procs]
    wall = time.monotonic() - start
    inner = max(float(re.search(r"seconds=([0-9.]+)", o).group(1)) for o in outs)
    return wall, inner


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--bin", required=True)
    ap.add_argument("file")
    ap.add_argument("--workers", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    tool = os.path.join(a.bin, "summarize_mailbox")
    n = a.workers
    mb = os.path.getsize(a.file) / 1048576.0
    runs = {
        "index only": [[tool, a.file, "--bare", "--threads=1", "--slice=0/%d" % (1 << 30)]],
        "1 thread": [[tool, a.file, "--bare", "--threads=1"]],
        "%d threads" % n: [[tool, a.file, "--bare", "--threads=%d" % n]],
        "%d processes" % n: [[tool, a.file, "--bare", "--threads=1", "--slice=%d/%d" % (k, n)] for k in range(n)],
    }
    times = {k: [] for k in runs}
    loads = []
    names = list(runs)
    for r in range(a.rounds):
        for name in names[r % len(names):] + names[:r % len(names)]:
            times[name].append(timed(runs[name])[1])
        loads.append(os.getloadavg()[0])
    med = {k: statistics.median(v) for k, v in times.items()}
    index = med["index only"]
    print("%s (%.0f MB): %d rounds, load %.1f-%.1f" % (os.path.basename(a.file), mb, a.rounds, min(loads), max(loads)))
    for name in names[1:]:
        parse = max(med[name] - index, 1e-6)
        print("  %-14s %7.2f s  %7.1f MB/s (index %.2f s left out)" % (name, med[name], mb / parse, index))
    return 0


if __name__ == "__main__":
    sys.exit(main())
