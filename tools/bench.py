#!/usr/bin/env python3
"""Prints speed and peak memory of the command against the tools an
administrator would otherwise use, on generated inputs: two shapes of a
50 MB daemon.json against `jq -cS .`, and a 100 MB boot file with one
50 MB key line against `sed -i`, each at 1/4, 1/2 and full size, and the
newest release's binary on the same inputs in the same run. The inputs
live on a tmpfs so that the figures measure the programs, not the disk. A
benchmark, not a test: it prints figures and the goals beside them, and
never fails on a slow machine.

Usage: bench.py [BINARY [RELEASE [INPUT...]]], RELEASE the release's binary
(tools/release.sh builds it; "" for none), INPUT one of deep, wide, boot
(all three by default)."""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

BIN = sys.argv[1] if len(sys.argv) > 1 else "build/native/cgroup"
RELEASE = sys.argv[2] if len(sys.argv) > 2 else ""
KINDS = sys.argv[3:] or ["deep", "wide", "boot"]


def release_name(path):
    """v0.2.0 of .../release/v0.2.0-<commit>/cgroup."""
    return os.path.basename(os.path.dirname(path)).split("-")[0]
MB = 1_000_000
C0 = "systemd.unified_cgroup_hierarchy=0"


def deep_input(size):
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


def wide_value(rnd):
    """A member value: an integer, a double, a text with escaped non-ASCII
    characters, a plain text, or a small array or object."""
    k = rnd.randrange(6)
    if k == 0:
        return str(rnd.randint(-10**9, 10**9))
    if k == 1:
        return repr(rnd.uniform(-1e4, 1e4))
    if k == 2:
        return '"caf\\u00e9 \\u65e5\\u672c %d \\ud83d\\ude00"' % rnd.randrange(10**6)
    if k == 3:
        return '"value %d"' % rnd.randrange(10**6)
    if k == 4:
        return "[%d,%s,true,null]" % (rnd.randrange(1000), repr(rnd.random()))
    return '{"b":%d,"a":[%d,"\\u00fcber"]}' % (rnd.randrange(1000), rnd.randrange(1000))


def wide_input(size):
    """One object of about a million members in random order, names like
    "k1234567"."""
    rnd = random.Random(size)
    names = rnd.sample(range(10**7), size // 30)
    parts = ['{"exec-opts":["native.cgroupdriver=systemd"]']
    total = len(parts[0])
    for n in names:
        if total >= size:
            break
        part = ',"k%07d":%s' % (n, wide_value(rnd))
        parts.append(part)
        total += len(part)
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


# Name, generator, full size, the other tool, and the goals at full size:
# how many times faster than the other tool, and peak memory as a multiple
# of the input.
INPUTS = {
    "deep": ("daemon.json, deep", deep_input, 50 * MB, "jq -cS .", 10, 3),
    "wide": ("daemon.json, wide", wide_input, 50 * MB, "jq -cS .", 15, 3),
    "boot": ("armbianEnv.txt", boot_input, 100 * MB, "sed -i", 5, 1.5),
}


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


def measure(kind, data, root, work, binaries):
    """Each of the command's binaries' best of 3 runs, in turn (A B A B ...,
    so that a change in the machine's speed hits both), and the other
    tool's one run on data."""
    daemon = os.path.join(root, "etc/docker/daemon.json")
    armbian = os.path.join(root, "boot/armbianEnv.txt")
    mine = {name: [] for name, _ in binaries}
    for _ in range(3):
        for name, inside in binaries:
            # A fresh input each time: the command rewrites it.
            if kind == "boot":
                open(daemon, "wb").write(b'{"exec-opts":["native.cgroupdriver=cgroupfs"]}\n')
                open(armbian, "wb").write(data)
                mine[name].append(run([inside], root=root))
            else:
                open(daemon, "wb").write(data)
                mine[name].append(run([inside, "-o"], root=root))
    other_in = os.path.join(work, "other.in")
    open(other_in, "wb").write(data)
    if kind == "boot":
        theirs = run(["sed", "-i", 's/^extraboardargs="\\(.*\\)"$/extraboardargs="\\1 %s"/' % C0, other_in])
    else:
        with open(os.path.join(work, "other.out"), "wb") as out:
            theirs = run(["jq", "-cS", ".", other_in], stdout=out)
    os.unlink(other_in)
    return {name: best(times) for name, times in mine.items()}, theirs


def verdict(ok):
    return "met" if ok else "NOT met"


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
    binaries = [("cgroup", "/cgroup")]
    if RELEASE:
        shutil.copy(RELEASE, os.path.join(root, "cgroup-release"))
        binaries.append((release_name(RELEASE), "/cgroup-release"))
    print("inputs and outputs on %s (%s)%s; standard output to /dev/null; best of 3 runs for %s, 1 for the others"
          % (base, fstype, "" if fstype == "tmpfs" else ": NOT a tmpfs, the disk is measured too",
             " and ".join(name for name, _ in binaries)))
    if not RELEASE:
        print("no release to compare with: the clone has no v* tag")
    print()
    print("%-10s %8s %-12s %9s %9s %10s %8s" % ("input", "MB", "program", "seconds", "MB/s", "peak MB", "peak/in"))
    results = {}
    try:
        for kind in KINDS:
            _, make, full, other, _, _ = INPUTS[kind]
            for frac in (4, 2, 1):
                data = make(full // frac)
                size = len(data)
                mine, theirs = measure(kind, data, root, work, binaries)
                del data
                for prog, (wall, peak) in list(mine.items()) + [(other, theirs)]:
                    print("%-10s %8.1f %-12s %9.3f %9.1f %10.1f %8.2f"
                          % ("%s 1/%d" % (kind, frac) if frac > 1 else kind, size / MB, prog, wall,
                             size / MB / wall, peak / MB, peak / size))
                results[(kind, frac)] = (size, mine, theirs)
    finally:
        shutil.rmtree(work)

    print()
    print("goals at full size, each against the other tool in this run:")
    for kind in KINDS:
        name, _, _, other, faster, memory = INPUTS[kind]
        size, mine, (owall, opeak) = results[(kind, 1)]
        wall, peak = mine["cgroup"]
        print("  %-18s %.2f s against %s %.2f s: %.1fx faster, goal %gx: %s"
              % (name, wall, other, owall, owall / wall, faster, verdict(owall / wall >= faster)))
        print("  %-18s peak memory %.0f MB, %.2fx the input, goal at most %gx: %s"
              % (name, peak / MB, peak / size, memory, verdict(peak / size <= memory)))
    print()
    print("ratios at full size (the other program's figure over this build's: above 1, this build is faster or smaller):")
    for kind in KINDS:
        name, _, _, other, _, _ = INPUTS[kind]
        size, mine, theirs = results[(kind, 1)]
        wall, peak = mine["cgroup"]
        for prog, (owall, opeak) in [(p, f) for p, f in mine.items() if p != "cgroup"] + [(other, theirs)]:
            print("  %-18s against %-10s time %6.2fx  peak memory %6.2fx" % (name, prog, owall / wall, opeak / peak))
    print()
    print("milliseconds per MB at 1/4, 1/2 and full size (flat means linear):")
    for kind in KINDS:
        per = ["%.1f" % (results[(kind, f)][1]["cgroup"][0] / results[(kind, f)][0] * MB * 1000) for f in (4, 2, 1)]
        print("  %-18s %s" % (INPUTS[kind][0], ", ".join(per)))
    print()
    subprocess.run(["sh", "tools/size.sh"])


main()
