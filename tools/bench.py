#!/usr/bin/env python3
"""Prints speed and peak memory of the command against the tools an
administrator would otherwise use, on generated inputs: a 50 MB
daemon.json against `jq -cS .`, and a 100 MB boot file with one 50 MB key
line against `sed -i`, each at 1/4, 1/2 and full size. The inputs live on a
tmpfs so that the figures measure the programs, not the disk. A benchmark,
not a test: it prints figures and the goals beside them, and never fails on
a slow machine."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/native/cgroup"
MB = 1_000_000
C0 = "systemd.unified_cgroup_hierarchy=0"


def json_input(size):
    """Wide and deep: many members, nested arrays and objects, numbers of
    every form, texts full of escapes."""
    rnd = random.Random(size)
    parts = ['{"exec-opts":["native.cgroupdriver=systemd"]']
    total = len(parts[0])
    i = 0
    while total < size:
        nums = ",".join(rnd.choice([str(rnd.randint(-10**9, 10**9)), repr(rnd.uniform(-1e6, 1e6)),
                                    "%.3e" % rnd.uniform(-1e-300, 1e300), "0", "-0.0", "1E+21"])
                        for _ in range(12))
        deep = "[" * 12 + '{"d":[' + nums + "]}" + "]" * 12
        text = '"line\\nbreak \\"quoted\\" \\u00e9t\\u00e9 \\ud83d\\ude00 tab\\t <html> & \\\\ caf\u00e9"'
        part = ',"m%08d":{"nums":[%s],"deep":%s,"text":%s,"flag":true,"nothing":null}' % (i, nums, deep, text)
        parts.append(part)
        total += len(part)
        i += 1
    parts.append("}")
    return "".join(parts).encode()


def boot_input(size):
    """One key line of half the size among many short lines."""
    short = []
    n = 0
    i = 0
    while n < size // 2:
        line = "setting%d=value%d\n" % (i, i)
        short.append(line)
        n += len(line)
        i += 1
    head = "".join(short[: len(short) // 2]).encode()
    tail = "".join(short[len(short) // 2:]).encode()
    key = b'extraboardargs="' + b"x" * (size // 2) + b'"\n'
    return head + key + tail


def run(argv, root=None, stdout=subprocess.DEVNULL):
    """Wall time in seconds and peak resident memory in bytes. GNU time
    measures the memory: a child forked from this Python process would
    count Python's own pages too."""
    if root:
        argv = ["chroot", root] + argv
    report = tempfile.mktemp(prefix="cgroup-bench-time-")
    start = time.perf_counter()
    status = subprocess.run(["/usr/bin/time", "-q", "-f", "%M", "-o", report] + argv,
                            stdout=stdout, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    peak_kb = int(open(report).read().split()[-1])
    os.unlink(report)
    if status != 0:
        print("  (%s exited with %d)" % (argv[0], status))
    return wall, peak_kb * 1024


def best(times):
    return min(times, key=lambda t: t[0])


def main():
    if os.geteuid() != 0:
        sys.exit("bench: the command runs chrooted into a throwaway root; run as root")
    base = "/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir()
    fstype = subprocess.run(["stat", "-f", "-c", "%T", base], capture_output=True, text=True).stdout.strip()
    work = tempfile.mkdtemp(prefix="cgroup-bench-", dir=base)
    root = os.path.join(work, "root")
    for d in ("etc/docker", "boot"):
        os.makedirs(os.path.join(root, d))
    shutil.copy(BIN, os.path.join(root, "cgroup"))
    daemon = os.path.join(root, "etc/docker/daemon.json")
    armbian = os.path.join(root, "boot/armbianEnv.txt")
    print("inputs and outputs on %s (%s)%s; standard output to /dev/null; best of 3 runs for cgroup, 1 for the others"
          % (base, fstype, "" if fstype == "tmpfs" else ": NOT a tmpfs, the disk is measured too"))
    print()
    print("%-10s %8s %-12s %9s %9s %10s %8s" % ("input", "MB", "program", "seconds", "MB/s", "peak MB", "peak/in"))
    results = {}
    try:
        for kind, make in (("json", json_input), ("boot", boot_input)):
            full = 50 * MB if kind == "json" else 100 * MB
            for frac in (4, 2, 1):
                data = make(full // frac)
                size = len(data)
                mine = []
                for _ in range(3):
                    # A fresh input each time: the command rewrites it.
                    if kind == "json":
                        open(daemon, "wb").write(data)
                        mine.append(run(["/cgroup", "-o"], root=root))
                    else:
                        open(daemon, "wb").write(b'{"exec-opts":["native.cgroupdriver=cgroupfs"]}\n')
                        open(armbian, "wb").write(data)
                        mine.append(run(["/cgroup"], root=root))
                other_in = os.path.join(work, "other.in")
                open(other_in, "wb").write(data)
                if kind == "json":
                    name = "jq -cS ."
                    with open(os.path.join(work, "other.out"), "wb") as out:
                        theirs = run(["jq", "-cS", ".", other_in], stdout=out)
                else:
                    name = "sed -i"
                    theirs = run(["sed", "-i", 's/^extraboardargs="\\(.*\\)"$/extraboardargs="\\1 %s"/' % C0, other_in])
                for prog, (wall, peak) in (("cgroup", best(mine)), (name, theirs)):
                    print("%-10s %8.1f %-12s %9.3f %9.1f %10.1f %8.2f"
                          % ("%s 1/%d" % (kind, frac) if frac > 1 else kind, size / MB, prog, wall,
                             size / MB / wall, peak / MB, peak / size))
                results[(kind, frac)] = (size, best(mine), theirs)
    finally:
        shutil.rmtree(work)

    print()
    js, (jw, jp), (qw, qp) = results[("json", 1)]
    bs, (bw, bp), (sw, sp) = results[("boot", 1)]
    print("goals at full size:")
    print("  JSON rewrite at least 10x faster than jq:   %.1fx  %s" % (qw / jw, "met" if qw / jw >= 10 else "NOT met"))
    print("  JSON peak memory at most 8x the input:      %.2fx  %s" % (jp / js, "met" if jp / js <= 8 else "NOT met"))
    print("  boot file at least 200 MB/s end to end:     %.0f MB/s  %s" % (bs / MB / bw, "met" if bs / MB / bw >= 200 else "NOT met"))
    print("  boot file peak memory at most 3x the file:  %.2fx  %s" % (bp / bs, "met" if bp / bs <= 3 else "NOT met"))
    for kind in ("json", "boot"):
        per = ["%.1f" % (results[(kind, f)][1][0] / results[(kind, f)][0] * MB * 1000) for f in (4, 2, 1)]
        print("  %s: milliseconds per MB at 1/4, 1/2, full size: %s (flat means linear)" % (kind, ", ".join(per)))
    print()
    subprocess.run(["sh", "tools/size.sh"])


main()
