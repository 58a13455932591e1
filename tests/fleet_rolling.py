"""The fleet's rolling rows: boards that run a hierarchy and reboot, whose
Docker restarts, in a group of their own ("rolling"), run one batch at a
time as the shipped playbook does. What the boards do at a reboot or a
restart is done by stand-ins in their own /usr (shutdown, systemctl,
snap, docker) that log each call to /var/log/stand-in.log, which the rows
read: a reboot takes the kernel command line from uEnv.txt's APPEND as
the loader would and mounts the hierarchy systemd mounts for it over the
one the board ran; a restarted dockerd keeps the driver its daemon.json
names at that moment, and docker info says it.
"""

import json
import re

# The fleet test that imports this, run as the script.
import __main__ as ft

LOG = "var/log/stand-in.log"
BOOT_ID = "proc/sys/kernel/random/boot_id"
DRIVER = "run/dockerd-driver"
SNAP_JSON = "var/snap/docker/current/config/daemon.json"
CUSTOM_JSON = "etc/docker/custom.json"
DROP_IN = "etc/systemd/system/docker.service.d/config-file.conf"
DOCKER_UNIT = "usr/lib/systemd/system/docker.service"
UENV_RUNNING = "root=LABEL=ROOTFS rw console=ttyAML0,115200n8\n"


def shutdown(regenerate=False):
    """The reboot's stand-in; with regenerate, the image writes uEnv.txt
    anew at boot, without the argument, behind the command's back."""
    return ft.Executable("#!/bin/sh\n"
            'echo "shutdown $*" >>/%s\n' % LOG
            + ("sed -i 's/ %s//' /%s\n" % (ft.ARG, ft.UENV) if regenerate else "")
            + "sed -n 's/^APPEND=//p' /%s >/proc/cmdline\n" % ft.UENV
            + "if grep -q '%s' /proc/cmdline; then mount -t tmpfs tmpfs /sys/fs/cgroup\n" % ft.ARG
            + "else mount -t cgroup2 cgroup2 /sys/fs/cgroup; fi\n"
            "date +%%s%%N >/%s\n" % BOOT_ID)


def driver_of(path):
    """Shell that records what a dockerd started now reads from path."""
    return ("if grep -q 'native.cgroupdriver=cgroupfs' /%s; then echo 'cgroupfs 2' >/%s; "
            "else echo 'systemd 2' >/%s; fi\n" % (path, DRIVER, DRIVER))


def systemctl(daemon_json):
    """systemctl's stand-in: docker.service loaded and running."""
    return ft.Executable("#!/bin/sh\n"
            'case " $* " in\n'
            '*" restart "*) echo "systemctl $*" >>/%s; %s;;\n' % (LOG, driver_of(daemon_json).rstrip("\n"))
            + '*" show "*) printf "Id=docker.service\\nNames=docker.service\\nLoadState=loaded\\n'
            'ActiveState=active\\nSubState=running\\nUnitFileState=enabled\\n";;\n'
            '*" list-units "*) echo "docker.service loaded active running Docker Application Container Engine";;\n'
            '*" list-unit-files "*) echo "docker.service enabled enabled";;\n'
            "esac\n")


SNAP = ft.Executable("#!/bin/sh\n"
        'echo "snap $*" >>/%s\n' % LOG
        + 'if [ "$1 $2" = "restart docker" ]; then %s; fi\n' % driver_of(SNAP_JSON).rstrip("\n"))
DOCKER = ft.Executable("#!/bin/sh\ncat /%s 2>/dev/null || echo 'systemd 2'\n" % DRIVER)
# What a board that runs systemd shows Ansible's service facts.
SYSTEMD_RUNS = {"proc/1/comm": "systemd\n", "run/systemd/system": ft.FOLDER}


def running_unified(more):
    files = {ft.DAEMON: ft.DAEMON_IN, ft.UENV: ft.UENV_IN, BOOT_ID: "1\n"}
    files.update(more)
    return files


UNIFIED = dict(cmdline=UENV_RUNNING, hierarchy="unified", command_line="unified")
ROLLING = [
    # Its first run's reboot does not happen (cgroup_reboot false): the
    # next run reboots it, from cgroup -s's reboot needed, though it writes
    # nothing; after the reboot -s says switched.
    dict(name="board32", systemd="252", running=UNIFIED, files=running_unified({}),
         usr={"usr/sbin/shutdown": shutdown()}),
    # Its image writes uEnv.txt anew at boot: after the reboot the board
    # runs the unified hierarchy, and fails with the lines of -s that say so.
    dict(name="board33", systemd="252", running=UNIFIED, files=running_unified({}),
         usr={"usr/sbin/shutdown": shutdown(regenerate=True)}),
    # The docker snap, with cgroup_only_docker: the snap's daemon.json, and
    # its dockerd restarted with snap restart docker.
    dict(name="board34", systemd="252", snap=True, vars=dict(cgroup_only_docker=True),
         files={SNAP_JSON: ft.DAEMON_IN},
         usr={"usr/bin/snap": SNAP, "usr/local/bin/docker": DOCKER}),
    # docker.service starts dockerd with --config-file (a drop-in), with
    # cgroup_only_docker: that file, and docker.service restarted.
    dict(name="board35", systemd="252", vars=dict(cgroup_only_docker=True),
         files=dict(SYSTEMD_RUNS, **{CUSTOM_JSON: ft.DAEMON_IN, ft.DAEMON: ft.DAEMON_IN,
                                     DROP_IN: "[Service]\nExecStart=\nExecStart=/usr/bin/dockerd --config-file "
                                              "/etc/docker/custom.json -H fd://\n"}),
         usr={DOCKER_UNIT: "[Service]\nExecStart=/usr/bin/dockerd -H fd://\n",
              "usr/bin/systemctl": systemctl(CUSTOM_JSON), "usr/local/bin/docker": DOCKER}),
]
RUN_TASK = "TASK [cgroup_tools.cgroup.cgroup : Run cgroup on the board, or cgroup -n in check mode]"
RECHECK_TASK = "TASK [cgroup_tools.cgroup.cgroup : Ask cgroup -s on the board again]"
FAIL_TASK = "TASK [cgroup_tools.cgroup.cgroup : Fail where the board is not what the run promised]"
# The lines of cgroup -s that board33 fails with after its reboot.
REGENERATED = ("after the reboot: running: unified; command line: unified; next boot: unified (/boot/uEnv.txt); "
               "state: docker alone switched")


def results(output, task):
    """Each board's result of the task, from ansible-playbook -v (a line of
    JSON) or -vvv (JSON indented, up to its closing brace)."""
    out = {}
    inside, board, held = False, None, []
    for line in output.splitlines():
        if board is not None:
            held.append(line)
            if line == "}":
                out[board] = json.loads("\n".join(held))
                board = None
            continue
        if line.startswith("TASK ["):
            inside = line.startswith(task)
            continue
        m = re.match(r"^(?:ok|changed|fatal): \[(board\d+)\](?:: FAILED!)? => (\{.*)$", line)
        if inside and m:
            if m.group(2) == "{":
                board, held = m.group(1), ["{"]
            else:
                out[m.group(1)] = json.loads(m.group(2))
    return out


def rechecked_facts(output, fact):
    """Each board's fact as the check after its reboot or Docker restart set
    it. The play that shows the facts never runs where a batch failed
    whole: Ansible ends the playbook there."""
    return {name: r.get("ansible_facts", {}).get(fact) for name, r in results(output, RECHECK_TASK).items()}


SWITCHED = ["systemd: 252", "init: systemd 252", "running: legacy", "command line: legacy",
            "next boot: legacy (/boot/uEnv.txt)", "docker: cgroupfs (/etc/docker/daemon.json)", "state: switched",
            "needs: cannot tell (no kernel config: /proc/config.gz and /boot/config-6.1.0 missing)"]
UNDONE = ["systemd: 252", "init: systemd 252", "running: unified", "command line: unified",
          "next boot: unified (/boot/uEnv.txt)", "docker: systemd (/etc/docker/daemon.json)", "state: not switched"]
# What the check after a reboot or restart fails a board with: (cgroup -s's
# status and lines, only_docker, undo, what the running dockerd said, the
# lines that say why, [] for a board as promised).
PROMISE_CASES = [
    (0, SWITCHED, False, False, None, []),
    # Its image wrote the boot file anew at boot: the lines that are not
    # legacy, and the state; needs: is no reason.
    (4, ["systemd: 252", "init: systemd 252", "running: unified", "command line: unified",
         "next boot: unified (/boot/uEnv.txt)", "docker: cgroupfs (/etc/docker/daemon.json)",
         "state: docker alone switched", SWITCHED[-1]], False, False, None,
     ["running: unified", "command line: unified", "next boot: unified (/boot/uEnv.txt)", "state: docker alone switched"]),
    # Booted legacy but the loader kept an old command line for the next boot.
    (3, SWITCHED[:4] + ["next boot: unified (/boot/uEnv.txt)", SWITCHED[5], "state: reboot needed"], False, False, None,
     ["next boot: unified (/boot/uEnv.txt)", "state: reboot needed"]),
    # -o: daemon.json on cgroupfs, the dockerd restarted and on it.
    (4, UNDONE[:5] + ["docker: cgroupfs (/var/snap/docker/current/config/daemon.json)", "state: not switched"],
     True, False, "cgroupfs 2", []),
    # -o: the restarted dockerd still on systemd (it reads another file).
    (4, UNDONE[:5] + ["docker: cgroupfs (/etc/docker/daemon.json)", "state: not switched"], True, False, "systemd 2",
     ["docker info: systemd 2"]),
    # -o: the file the dockerd reads not on cgroupfs.
    (4, UNDONE, True, False, None, ["docker: systemd (/etc/docker/daemon.json)"]),
    (4, UNDONE, False, True, None, []),
    # The undo's reboot came back legacy.
    (0, SWITCHED, False, True, None, ["running: legacy", "next boot: legacy (/boot/uEnv.txt)", "state: switched"]),
    (4, UNDONE, True, True, "systemd 2", []),
    (4, UNDONE[:5] + ["docker: cgroupfs (/etc/docker/daemon.json)", "state: not switched"], True, True, "cgroupfs 2",
     ["docker: cgroupfs (/etc/docker/daemon.json)", "docker info: cgroupfs 2"]),
]
# The dry run's standard output cut into one diff a file: None where it
# holds no diff header (a binary that prints the new contents instead).
DIFF_CASES = [
    ("docker\nAPPEND=root=LABEL=ROOTFS rw systemd.unified_cgroup_hierarchy=0\n", None),
    ("", None),
    ("--- /etc/docker/daemon.json\n+++ /etc/docker/daemon.json\n@@ -1 +1 @@\n-{}\n+{\"exec-opts\": []}\n"
     "--- /dev/null\n+++ /boot/armbianEnv.txt\n@@ -0,0 +1 @@\n+extraargs=x\n"
     "Binary files /boot/boot.scr and /boot/boot.scr differ\n",
     ["--- /etc/docker/daemon.json\n+++ /etc/docker/daemon.json\n@@ -1 +1 @@\n-{}\n+{\"exec-opts\": []}\n",
      "--- /dev/null\n+++ /boot/armbianEnv.txt\n@@ -0,0 +1 @@\n+extraargs=x\n",
      "Binary files /boot/boot.scr and /boot/boot.scr differ\n"]),
    # A removed line that starts with "-- " is no header: no "+++ " follows.
    ("--- /boot/uEnv.txt\n+++ /boot/uEnv.txt\n@@ -1,2 +1 @@\n--- x\n a\n",
     ["--- /boot/uEnv.txt\n+++ /boot/uEnv.txt\n@@ -1,2 +1 @@\n--- x\n a\n"]),
]
# What restarts for the files a run changed: (the files, cgroup -s's
# docker line, what restarts).
RESTART_CASES = [
    (["/etc/docker/daemon.json", "/boot/uEnv.txt"], "docker: cgroupfs (/etc/docker/daemon.json)", ["service"]),
    (["/var/snap/docker/current/config/daemon.json"], "docker: cgroupfs (/var/snap/docker/current/config/daemon.json)",
     ["snap"]),
    # docker.service's --config-file.
    (["/etc/docker/custom.json"], "docker: cgroupfs (/etc/docker/custom.json)", ["service"]),
    (["/boot/uEnv.txt"], "docker: cgroupfs (/etc/docker/daemon.json)", []),
    ([], "docker: cgroupfs (/etc/docker/daemon.json)", []),
]


def check_plugin(module, errors):
    """The action plugin's reading of the check after a reboot or restart,
    of the dry run's diffs and of what restarts, on output no board here
    prints."""
    for rc, lines, only_docker, undo, running, want in PROMISE_CASES:
        got = module.promise_broken(dict(rc=rc, stdout_lines=lines), only_docker, undo, running)
        if got != want:
            errors.append("the check of %r (only_docker %s, undo %s, dockerd %r): %r, want %r"
                          % (lines, only_docker, undo, running, got, want))
    for text, want in DIFF_CASES:
        got = module.unified_diffs(text)
        got = got if got is None else [d["prepared"] for d in got]
        if got != want:
            errors.append("the diffs of %r: %r, want %r" % (text, got, want))
    for changed, line, want in RESTART_CASES:
        got = module.restarts(changed, dict(rc=0, stdout_lines=[line]))
        if got != want:
            errors.append("the restarts for %r with %r: %r, want %r" % (changed, line, got, want))


def stand_in_log(roots, name):
    try:
        with open("%s/%s" % (roots[name], LOG)) as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def round_trips(output, roots):
    """For each board and task, the commands (EXEC) and transfers (PUT) the
    connection carried, from ansible-playbook -vvv."""
    by_root = {root: name for name, root in roots.items()}
    counts = {}
    task = None
    for line in output.splitlines():
        if line.startswith("TASK ["):
            task = line.split("]")[0] + "]"
            continue
        m = re.match(r"^<(/[^>]*)> (EXEC|PUT) ", line)
        # The chroot connection puts a file with a dd of its own: the transfer.
        if task and m and m.group(1) in by_root and "'dd of=" not in line:
            c = counts.setdefault(by_root[m.group(1)], {}).setdefault(task, {"EXEC": 0, "PUT": 0})
            c[m.group(2)] += 1
    return counts


def check_round_trips(title, output, roots, errors, boards):
    """Prints, for the record, what the connection carried for each board:
    the run's task, the check after a reboot or a restart, and the whole
    playbook; the run's task is one transfer and at most three commands, the
    check one transfer and at most two."""
    counts = round_trips(output, roots)
    for name in boards:
        tasks = counts.get(name, {})
        total = [sum(c[k] for c in tasks.values()) for k in ("EXEC", "PUT")]
        for task, what, most in ((RUN_TASK, "run task", 3), (RECHECK_TASK, "check after the reboot or restart", 2)):
            got = tasks.get(task)
            if got is None and task == RECHECK_TASK:
                continue
            print("==== %s: %s's %s: %s commands, %s transfer(s)"
                  % (title, name, what, got and got["EXEC"], got and got["PUT"]), flush=True)
            if got is None or got["PUT"] != 1 or got["EXEC"] > most:
                errors.append("%s: %s's %s sent %r through the connection, want one transfer and at most %d "
                              "commands" % (title, name, what, got, most))
        print("==== %s: %s's whole playbook: %d commands, %d transfer(s)" % (title, name, total[0], total[1]), flush=True)


def want(title, what, got, expect, errors):
    if got != expect:
        errors.append("%s: %s %r, want %r" % (title, what, got, expect))


def rolling_test(project, fleet, env, roots, errors):
    rolling = ["-e", "cgroup_hosts=rolling"]

    # Check mode, reboots on: one change a board, nothing rebooted or
    # restarted, nothing written.
    start = {b["name"]: ft.board_files(roots[b["name"]]) for b in ROLLING}
    out = ft.playbook(project, fleet, env, "rolling, check mode", "--check", "--diff", "-vvv", *rolling,
                      "-e", "cgroup_reboot=true")
    check_round_trips("rolling, check mode", out, roots, errors, [b["name"] for b in ROLLING])
    rows = ft.recap(out)
    for b in ROLLING:
        name = b["name"]
        want("rolling, check mode", name + " recap", rows.get(name),
             dict(ok=rows.get(name, {}).get("ok"), changed=1, unreachable=0, failed=0), errors)
        want("rolling, check mode", name + " stand-in log", stand_in_log(roots, name), [], errors)
        want("rolling, check mode", name + " files changed", ft.board_files(roots[name]) == start[name], True, errors)

    # The first run, its reboot left for later: board32 and board33 need
    # one (cgroup -s: reboot needed); the -o boards' dockerds restarted.
    out = ft.playbook(project, fleet, env, "rolling, first run without the reboot", "-vvv", *rolling)
    check_round_trips("rolling, first run", out, roots, errors, [b["name"] for b in ROLLING])
    rows, reboots, status = ft.recap(out), ft.reboot_facts(out), ft.statuses(out)
    for b in ROLLING:
        name = b["name"]
        got = rows.get(name, {})
        want("rolling, first run", name + " changed and failed", (got.get("changed"), got.get("failed")), (1, 0), errors)
    for name in ("board32", "board33"):
        want("rolling, first run", name + " cgroup_reboot_needed", reboots.get(name), True, errors)
        want("rolling, first run", name + " state", status.get(name, {}).get("state"), "reboot needed", errors)
        want("rolling, first run", name + " stand-in log", stand_in_log(roots, name), [], errors)
    want("rolling, first run", "board34 stand-in log", stand_in_log(roots, "board34"), ["snap restart docker"], errors)
    want("rolling, first run", "board35 stand-in log", stand_in_log(roots, "board35"),
         ["systemctl restart docker"], errors)
    for name in ("board34", "board35"):
        want("rolling, first run", name + " cgroup_reboot_needed", reboots.get(name), False, errors)
        want("rolling, first run", name + " docker_running", status.get(name, {}).get("docker_running"),
             "cgroupfs 2", errors)

    # The rerun, one board a batch as the playbook's default: board32 is
    # rebooted though nothing is written, and switched; board33 comes back
    # unified and fails with -s's lines; the play ends after its batch, so
    # board34 and board35 never start.
    out = ft.playbook(project, fleet, env, "rolling, rerun", "-vvv", *rolling, "-e", "cgroup_reboot=true",
                      "-e", "cgroup_serial=1", "-e", "cgroup_max_fail_percentage=0")
    check_round_trips("rolling, rerun", out, roots, errors, ["board32", "board33"])
    rows, reboots, status = ft.recap(out), rechecked_facts(out, "cgroup_reboot_needed"), rechecked_facts(out, "cgroup_status")
    want("rolling, rerun", "recap of board32", (rows.get("board32", {}).get("changed"), rows.get("board32", {}).get("failed")),
         (1, 0), errors)
    want("rolling, rerun", "recap of board33", (rows.get("board33", {}).get("changed"), rows.get("board33", {}).get("failed")),
         (1, 1), errors)
    want("rolling, rerun", "boards in the recap", sorted(rows), ["board32", "board33"], errors)
    for name in ("board32", "board33"):
        want("rolling, rerun", name + " stand-in log", stand_in_log(roots, name), ["shutdown -r 0 cgroup changed the kernel arguments"],
             errors)
    want("rolling, rerun", "board32 state after its reboot", status.get("board32", {}).get("state"), "switched", errors)
    want("rolling, rerun", "board32 cgroup_reboot_needed", reboots.get("board32"), False, errors)
    failed = results(out, FAIL_TASK).get("board33", {})
    # The callback shows a failed result without its "failed" key.
    if failed.get("msg") != REGENERATED:
        errors.append("rolling, rerun: board33 did not fail with %r (%r)" % (REGENERATED, failed))
    # One board a batch, in the inventory's order: every line of board32's
    # batch before board33's first.
    hosts = [m.group(1) for m in re.finditer(r"^(?:ok|changed|fatal|skipping): \[(board3\d)\]", out, re.M)]
    last32 = max((i for i, h in enumerate(hosts) if h == "board32"), default=-1)
    first33 = min((i for i, h in enumerate(hosts) if h == "board33"), default=-1)
    if not (0 <= last32 < first33) or any(h not in ("board32", "board33") for h in hosts):
        errors.append("rolling, rerun: the boards' lines come in the order %r, want board32's batch then board33's" % hosts)

    # A third run over the switched boards: nothing changed, nothing
    # rebooted or restarted again.
    before = {name: stand_in_log(roots, name) for name in ("board32", "board34", "board35")}
    out = ft.playbook(project, fleet, env, "rolling, third run", *rolling, "-e", "cgroup_reboot=true",
                      "-l", "board32,board34,board35")
    rows = ft.recap(out)
    for name in ("board32", "board34", "board35"):
        got = rows.get(name, {})
        want("rolling, third run", name + " changed and failed", (got.get("changed"), got.get("failed")), (0, 0), errors)
        want("rolling, third run", name + " stand-in log", stand_in_log(roots, name), before[name], errors)


# Where the stand-ins write, and the user the reboot's check after the
# boot asks for (whoami: root, from /etc/passwd as on a real board).
for _b in ROLLING:
    _b["files"].update({"var/log": ft.FOLDER, "run": ft.FOLDER, "etc/passwd": "root:x:0:0:root:/root:/bin/sh\n"})
