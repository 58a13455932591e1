"""Fleet rows for check mode's diffs: cgroup -n prints one unified diff per
file it would write, and the role shows them as each board's diff."""

import fleet_test as ft


def check_check_diff(output, before, errors):
    """--check --diff: the dry run's own diff of each file the first run
    changes, holding the lines the first run's diff holds (CHECK_DIFF);
    a file made starts from /dev/null, and boot.scr is a binary's line."""
    shown = ft.diffs(output)
    for name, rel, line in ft.CHECK_DIFF:
        if line not in shown.get((name, rel), []):
            errors.append("check mode: the diff of %s's /%s lacks %r (it shows %r)"
                          % (name, rel, line, shown.get((name, rel))))
    for (name, rel), lines in sorted(shown.items()):
        lines = [line for line in lines if line.strip()]
        if rel == ft.BOOT_SCR:
            want = ["Binary files /%s and /%s differ" % (rel, rel)]
            if lines != want:
                errors.append("check mode: %s's /%s shows %r, want %r" % (name, rel, lines, want))
            continue
        if not lines or lines[0] != "+++ /" + rel:
            errors.append("check mode: the diff of %s's /%s starts %r, want a unified diff's header" % (name, rel, lines[:1]))
        elif before[name].get(rel) is None and not any(l.startswith("@@ -0,0 ") for l in lines):
            errors.append("check mode: %s's /%s is made, its diff %r does not start from /dev/null" % (name, rel, lines))
