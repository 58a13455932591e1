"""ansible-playbook against the fleet, and the checks of what it printed
and of what each run left on the boards."""

import json
import os
import re
import subprocess
import time

from fleet_boards import *  # noqa: F401,F403

ANSIBLE_PLAYBOOK = "/usr/bin/ansible-playbook"


# ---- the boards' files -----------------------------------------------------

def board_files(root):
    """Every file under etc, boot, media (an Alpine's boot media) and nix
    (NixOS's store), with its bytes (None: a folder; a Link: a symbolic
    link, not followed)."""
    out = {}
    for top in ("etc", "boot", "media", "nix"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            for name in dirs + files:
                path = os.path.join(folder, name)
                rel = os.path.relpath(path, root)
                if os.path.islink(path):
                    out[rel] = Link(os.readlink(path))
                elif name in dirs:
                    out[rel] = None
                else:
                    with open(path, "rb") as fh:
                        out[rel] = fh.read()
    return out


def leftovers(root):
    """What is left in the board's tmp besides Ansible's own folder."""
    return sorted(n for n in os.listdir(os.path.join(root, "tmp")) if n != ".ansible-tmp")


# ---- ansible-playbook ------------------------------------------------------

def write_ansible_files(fleet, roots, collections):
    home = os.path.join(fleet, "ansible-home")
    os.mkdir(home)
    with open(os.path.join(fleet, "ansible.cfg"), "w") as f:
        f.write("[defaults]\nstdout_callback = default\nforks = %d\n" % len(BOARDS))
    with open(os.path.join(fleet, "inventory.yml"), "w") as f:
        f.write("all:\n  children:\n")
        import fleet_rolling
        for group, boards in (("boards", BOARDS), ("rolling", fleet_rolling.ROLLING)):
            f.write("    %s:\n      hosts:\n" % group)
            for b in boards:
                f.write("        %s:\n          ansible_host: %s\n" % (b["name"], roots[b["name"]]))
                for key, value in sorted(b.get("vars", {}).items()):
                    f.write("          %s: %s\n" % (key, json.dumps(value)))
        f.write("  vars:\n"
                "    ansible_connection: community.general.chroot\n"
                "    ansible_python_interpreter: /usr/bin/python3\n"
                "    ansible_remote_tmp: /tmp/.ansible-tmp\n"
                "    ansible_become: false\n")
    env = dict(os.environ)
    env.update(ANSIBLE_CONFIG=os.path.join(fleet, "ansible.cfg"), ANSIBLE_HOME=home,
               ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"), ANSIBLE_NOCOLOR="1",
               ANSIBLE_FORCE_COLOR="0", ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_PIPELINING="1",
               # The installed collection, before any on this machine (whose
               # community.general gives the chroot connection); the source
               # tree is no collection Ansible finds.
               ANSIBLE_COLLECTIONS_PATH=collections)
    return env


def playbook(project, fleet, env, title, *args):
    # The whole group in one batch, every board's run to its end: most
    # boards here fail on purpose. The rolling rows set these themselves.
    argv = [ANSIBLE_PLAYBOOK, "-i", os.path.join(fleet, "inventory.yml"),
            os.path.join(project, "tests", "fleet.yml"), "-e", "cgroup_reboot=false",
            "-e", "cgroup_serial=100%", "-e", "cgroup_max_fail_percentage=100"] + list(args)
    print("==== %s: %s" % (title, " ".join(argv[3:])), flush=True)
    start = time.monotonic()
    p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=900)
    print(p.stdout, flush=True)
    # Reported, not checked: the time depends on the machine and its load.
    print("==== %s took %.1f s" % (title, time.monotonic() - start), flush=True)
    return p.stdout


def recap(output):
    rows = {}
    for m in re.finditer(r"^(board\d+)\s*: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                         output, re.M):
        rows[m.group(1)] = dict(ok=int(m.group(2)), changed=int(m.group(3)),
                                unreachable=int(m.group(4)), failed=int(m.group(5)))
    return rows


# The playbook's last task shows the facts and the command's log lines of
# each board that did not fail.
SHOWN = (r'^ok: \[(board\d+)\] => \{\n\s*"msg": '
         r'"cgroup_reboot_needed=(\w+) cgroup_status=(.*) cgroup_log=(.*) cgroup_changed_files=(.*)"\n')


def reboot_facts(output):
    return {m.group(1): m.group(2) == "True" for m in re.finditer(SHOWN, output, re.M)}


def statuses(output):
    """Each board's cgroup_status."""
    return {m.group(1): json.loads(json.loads('"%s"' % m.group(3))) for m in re.finditer(SHOWN, output, re.M)}


def logs(output):
    """The command's log lines on each board."""
    return {m.group(1): json.loads(json.loads('"%s"' % m.group(4))) for m in re.finditer(SHOWN, output, re.M)}


def changed_files(output):
    """Each board's cgroup_changed_files."""
    return {m.group(1): json.loads(json.loads('"%s"' % m.group(5))) for m in re.finditer(SHOWN, output, re.M)}


def changed_between(before, after):
    """The files, as paths on the board, whose bytes differ between the two
    (one there and not in the other included), folders left out."""
    return sorted("/" + rel for rel in set(before) | set(after)
                  if before.get(rel) != after.get(rel) and None not in (before.get(rel, b""), after.get(rel, b"")))


def want_status(board, phase):
    """What cgroup -s gives in a board without /proc and /sys: nothing
    running known, so not switched whatever its files say."""
    value, driver, state = (board["status"][phase] + ("not switched",))[:3]
    running = board.get("running", dict(hierarchy="unknown", command_line="unknown"))
    boots = board["boots"]
    if isinstance(boots, dict):
        boots = boots[phase]
    boots = [dict(value=value, file="/" + rel) if isinstance(rel, str) else dict(zip(("value", "file"), rel))
             for rel in boots]
    upgrades = board.get("upgrades", [])
    if isinstance(upgrades, dict):
        upgrades = upgrades[phase]
    upgrades = [dict(value=value, file="/" + rel, source="/" + source) for rel, source in upgrades]
    docker = dict(driver=driver, file="/" + DAEMON)
    v1 = board.get("v1", "unknown")
    # The boards' /sbin/init is the build machine's, through its /usr:
    # systemd-sysv's link to systemd; without one, systemd is taken as the
    # init. A board of another init has its own /sbin/init: "init" names it.
    init = board.get("init")
    if isinstance(init, dict):
        init = init[phase]
    if init is None:
        init = "systemd" if board["systemd"] == "none" else "systemd " + board["systemd"]
        if os.path.basename(os.path.realpath("/sbin/init")) != "systemd":
            init += " (no /sbin/init)"
    lines = (["systemd: " + board["systemd"], "init: " + init, "running: " + running["hierarchy"], "v1 controllers: " + v1,
              "command line: " + running["command_line"]]
             + ["next boot: %(value)s (%(file)s)" % b for b in boots]
             + ["after the next kernel upgrade: %(value)s (%(file)s from %(source)s)" % u for u in upgrades]
             + ["docker: %(driver)s (%(file)s)" % docker, "state: " + state])
    needs = board.get("needs", NEEDS_NO_CONFIG)
    lines.append("needs: %s (%s)" % needs)
    return dict(systemd=board["systemd"], init=init, running=running["hierarchy"], v1_controllers=v1,
                command_line=running["command_line"], next_boot=boots, next_upgrade=upgrades,
                docker=docker, state=state, needs=dict(value=needs[0], why=needs[1]), status={"switched": 0, "reboot needed": 3, "not switched": 4, "cannot be switched": 5}[state],
                lines=lines)


def check_status(title, phase, output, errors):
    """cgroup_status of each board that did not fail."""
    got = statuses(output)
    for b in BOARDS:
        if phase not in b.get("status", {}):
            if b["name"] in got:
                errors.append("%s: %s, which failed, shows cgroup_status %r" % (title, b["name"], got[b["name"]]))
            continue
        want = want_status(b, phase)
        if got.get(b["name"]) != want:
            errors.append("%s: %s cgroup_status %r, want %r" % (title, b["name"], got.get(b["name"]), want))


def check_warning(title, output, errors):
    """A full run warns, without failing, where the kernel lacks a v1
    controller: board2 alone, whose /boot holds such a config."""
    for name, lines in sorted(logs(output).items()):
        warned = any(NO_MEMORY_LIMITS in line for line in lines)
        if warned != (name == "board2"):
            errors.append("%s: %s logged %r, want %s line /%s/" % (
                title, name, lines, "a" if name == "board2" else "no", NO_MEMORY_LIMITS))


def check_log(title, output, errors, removes=False, undo=False):
    """The command's last log line on each board that did not fail: the
    advice to reboot where a boot file changed (cgroup_reboot_needed), to
    restart Docker where daemon.json alone did, and neither where nothing
    changed. With removes, each board's "removed" word is logged as taken
    out."""
    rows = recap(output)
    facts = reboot_facts(output)
    files = changed_files(output)
    reboot, restart = (REBOOT_BACK_ADVICE, RESTART_BACK_ADVICE) if undo else (REBOOT_ADVICE, RESTART_ADVICE)
    for b in BOARDS:
        name = b["name"]
        lines = logs(output).get(name)
        if lines is None:
            continue
        # The advice is the command's, for the files it wrote: a reboot for
        # any but a daemon.json, though cgroup -s may say switched after it
        # (a board that already runs the hierarchy).
        if facts.get(name) or any(os.path.basename(f) != "daemon.json" for f in files.get(name, [])):
            want = reboot
        elif rows.get(name, {}).get("changed"):
            want = restart
        else:
            want = None
        last = lines[-1] if lines else ""
        advised = [line for line in lines if line.endswith(ADVICE)]
        if want is not None and not last.endswith(want):
            errors.append("%s: %s logged %r, want the last line to end in %r" % (title, name, lines, want))
        if want is None and advised:
            errors.append("%s: %s changed nothing but logged %r" % (title, name, advised))
        if removes and b.get("removed") and not any(line.endswith("删除 " + b["removed"]) for line in lines):
            errors.append("%s: %s logged %r, without a line taking out %s" % (title, name, lines, b["removed"]))


def diffs(output):
    """The lines of each diff --diff shows, by board and file: a file's
    diff starts with its "--- before: <file>" line, or a unified diff's
    "--- <file>" ("--- /dev/null" then "+++ <file>" for a file made), or is
    a "Binary files <file> and <file> differ" line; the diffs of a board
    come just before its result line."""
    out = {}
    pending = {}
    lines = None
    made = False
    for line in output.splitlines():
        m = re.match(r"^(?:changed|ok): \[(board\d+)\]", line)
        if m:
            for rel, shown in pending.items():
                out.setdefault((m.group(1), rel), []).extend(shown)
            pending, lines, made = {}, None, False
            continue
        header = re.match(r"^--- (?:before: )?/(.*?)(?:\t.*)?$", line)
        new = re.match(r"^\+\+\+ /(.*?)(?:\t.*)?$", line) if made else None
        binary = re.match(r"^Binary files (?:/dev/null|/(.*?)) and (?:/dev/null|/(.*?)) differ$", line)
        made = line == "--- /dev/null"
        if made:
            lines = None
        elif header and header.group(1) != "dev/null":
            lines = pending.setdefault(header.group(1), [])
        elif new:
            lines = pending.setdefault(new.group(1), [])
            lines.append(line)
        elif binary:
            pending.setdefault(binary.group(1) or binary.group(2), []).append(line)
            lines = None
        elif re.match(r"^(TASK|RUNNING HANDLER|PLAY) ", line):
            pending, lines = {}, None
        elif lines is not None:
            lines.append(line)
    return out


def second(board):
    """A second run changes nothing and fails where the first did."""
    _, failure, _, _ = board["first"]
    return (0, failure, None if failure else False, None)


def expected_files(before, after):
    """A board's files after a run: those before it, with the run's
    changes (a folder, a file taken away) put in."""
    want = dict(before)
    for rel, content in (after or {}).items():
        if content is GONE:
            want.pop(rel, None)
        else:
            want[rel] = (None if content is FOLDER else content if isinstance(content, (bytes, Link))
                         else content.encode())
    return want


def check_run(title, output, roots, before, expect, errors):
    rows = recap(output)
    facts = reboot_facts(output)
    for b in BOARDS:
        name = b["name"]
        changed, failure, reboot, after = expect(b)
        got = rows.get(name)
        if got is None:
            errors.append("%s: %s has no line in the recap" % (title, name))
            continue
        want_failed = 0 if failure is None else 1
        if (got["changed"], got["failed"], got["unreachable"]) != (changed, want_failed, 0) or got["ok"] == 0:
            errors.append("%s: %s recap %s, want changed=%d failed=%d unreachable=0 and ok>0"
                          % (title, name, got, changed, want_failed))
        if failure is not None and not re.search(
                r"^fatal: \[%s\]: FAILED! => \{.*\"msg\": \"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d %s\"" % (name, failure),
                output, re.M):
            errors.append("%s: %s did not fail with the log line /%s/" % (title, name, failure))
        if facts.get(name) != reboot:
            errors.append("%s: %s cgroup_reboot_needed %s, want %s" % (title, name, facts.get(name), reboot))
        want = expected_files(before[name], after)
        got_files = board_files(roots[name])
        if got_files != want:
            errors.append("%s: %s files %r, want %r" % (title, name, got_files, want))
        # The fact names each file that changed once, one made or taken away too.
        fact = changed_files(output).get(name)
        if fact is not None and sorted(fact) != changed_between(before[name], want):
            errors.append("%s: %s cgroup_changed_files %r, want %r" % (title, name, fact, changed_between(before[name], want)))
        if leftovers(roots[name]):
            errors.append("%s: %s tmp still holds %s" % (title, name, leftovers(roots[name])))


def first_run_changes(before, b):
    """The files board b's first run changes, as /paths."""
    return changed_between(before[b["name"]], expected_files(before[b["name"]], b["first"][3]))


def diffed(shown, name):
    """The files of the board name that a run's --diff shows, as /paths."""
    return sorted("/" + rel for n, rel in shown if n == name)


def check_check_mode(output, roots, before, errors):
    rows = recap(output)
    for b in BOARDS:
        name = b["name"]
        _, failure, _, _ = b["first"]
        got = rows.get(name)
        want_failed = 0 if failure is None else 1
        if got is None or (got["changed"], got["failed"], got["unreachable"]) != (b["check_changed"], want_failed, 0):
            errors.append("check mode: %s recap %s, want changed=%d failed=%d unreachable=0"
                          % (name, got, b["check_changed"], want_failed))
        if failure is not None and not re.search(r"^fatal: \[%s\]: FAILED! => \{.*%s" % (name, failure), output, re.M):
            errors.append("check mode: %s did not fail with the log line /%s/" % (name, failure))
        if board_files(roots[name]) != before[name]:
            errors.append("check mode: %s files changed: %r" % (name, board_files(roots[name])))
        if leftovers(roots[name]):
            errors.append("check mode: %s tmp still holds %s" % (name, leftovers(roots[name])))
    # The answer of the command's dry run: a diff for each file the first
    # run changes and for no other (a board refused shows none), and those
    # files in cgroup_changed_files. The command does not tell the new
    # content: each diff says the file would be written (made, where it is
    # not there yet) and shows it as it is now.
    shown = diffs(output)
    facts = changed_files(output)
    reboots = reboot_facts(output)
    for b in BOARDS:
        name = b["name"]
        want = first_run_changes(before, b)
        got = diffed(shown, name)
        if got != want:
            errors.append("check mode: %s shows a diff of %s, want one of %s, as the first run changes" % (name, got, want))
        # The reboot the first run needs, told by the dry run's advice.
        want_reboot = b.get("check_reboot", b["first"][2])
        if want_reboot is not None and reboots.get(name) != want_reboot:
            errors.append("check mode: %s cgroup_reboot_needed %s, want %s"
                          % (name, reboots.get(name), want_reboot))
        if name in facts and sorted(facts[name]) != want:
            errors.append("check mode: %s cgroup_changed_files %r, want %r" % (name, facts[name], want))
    for (name, rel), lines in sorted(shown.items()):
        now = before[name].get(rel)
        header = "+++ after: /%s (%s" % (rel, "would be written by cgroup" if now is not None
                                          else "not there now, would be made by cgroup")
        lines = [line for line in lines if line.strip()]
        if lines and lines[0].startswith(("+++ /", "@@", "Binary files ")):
            continue  # the dry run's own unified diff: its lines are checked where the first run's are
        if not lines or not lines[0].startswith(header):
            errors.append("check mode: the diff of %s's /%s starts %r, want %r" % (name, rel, lines[:1], header))
            continue
        try:
            text = (now or b"").decode()
        except UnicodeDecodeError:
            continue  # shown with its bytes replaced
        want = [" " + line for line in text.splitlines() if (" " + line).strip()]
        if lines[1:] != want:
            errors.append("check mode: the diff of %s's /%s shows %r, want the file as it is now, %r"
                          % (name, rel, lines[1:], want))


def check_first_diff(output, before, errors):
    """--diff of the first run: a diff for each file it changed and for no
    other, each with the lines it must show."""
    shown = diffs(output)
    for b in BOARDS:
        name = b["name"]
        want = first_run_changes(before, b)
        got = diffed(shown, name)
        if got != want:
            errors.append("first run: %s shows a diff of %s, want one of %s, the files it changed" % (name, got, want))
    for name, rel, line in CHECK_DIFF:
        if line not in shown.get((name, rel), []):
            errors.append("first run: the diff of %s's /%s lacks %r (it shows %r)"
                          % (name, rel, line, shown.get((name, rel))))
    # Where the boot script went unread, the command would pick extraargs.
    for (name, rel), lines in shown.items():
        if "+extraargs=" + ARG in lines:
            errors.append("first run: %s's /%s gets extraargs, which its boot script does not pass" % (name, rel))
