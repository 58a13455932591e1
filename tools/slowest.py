"""The slowest tests of a ctest run and the time of each group, from the
run's output: python3 slowest.py build/test.log [wall seconds]."""

import re
import sys
from collections import defaultdict

LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(?:\*\*\*)?(\w[\w ]*?)\s+([\d.]+) sec", re.M)


def group(name):
    """armhf.unit.Words/..., native.Status/..., board: the build and what runs."""
    parts = name.split(".")
    if len(parts) >= 3 and parts[1] == "unit":
        return parts[0] + " unit"
    if len(parts) >= 2 and parts[0] in ("native", "armhf", "arm64", "asan"):
        return parts[0] + " end-to-end"
    return name


def main():
    text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
    tests = [(float(m.group(3)), m.group(1), m.group(2)) for m in LINE.finditer(text)]
    if not tests:
        return
    groups = defaultdict(lambda: [0.0, 0])
    for secs, name, _ in tests:
        g = groups[group(name)]
        g[0] += secs
        g[1] += 1
    print("\nslowest tests:")
    for secs, name, result in sorted(tests, reverse=True)[:8]:
        print("  %8.1f s  %s%s" % (secs, name, "" if result == "Passed" else "  (" + result + ")"))
    print("by group (seconds of test time; they run side by side):")
    for name, (secs, n) in sorted(groups.items(), key=lambda kv: -kv[1][0]):
        print("  %8.1f s  %s (%d test%s)" % (secs, name, n, "" if n == 1 else "s"))
    if len(sys.argv) > 2:
        print("wall time of the tests: %s s, %.1f s of test time" % (sys.argv[2], sum(t[0] for t in tests)))


main()
