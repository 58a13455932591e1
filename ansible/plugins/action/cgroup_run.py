# Runs on the controller and needs nothing on the board but a POSIX shell,
# cat, cp, chmod and rm: picks the cgroup binary for the board's architecture,
# copies it into a temporary folder on the board, and runs it there through
# the connection's own command execution (as the raw module does), all in
# one task and few round trips: one command asks uname -m and makes the
# folder, one transfer carries the binary, and one script runs the dry run,
# reads the files it names, runs the command, reads them again, asks
# cgroup -s and removes the folder, printing each part under a marker line.
#
# Which files change is the command's own word: `cgroup -n` (with -o and -u
# as set) logs a `would write /path` (or `would remove /path`) line for each
# file the run writes, and prints on standard output a unified diff of each.
# In check mode that dry run is all that runs.
#
# With status_only, the binary is run for cgroup -s alone: the check after a
# reboot or a Docker restart that the board now is what the run promised.

import os
import re
import shlex
import uuid

from ansible.errors import AnsibleAction, AnsibleActionFail
from ansible.plugins.action import ActionBase

# The task's documentation: plugins/modules/cgroup_run.py.

# What the command logs last after a run (or an undo) that wrote something:
# advice, never the reason why a run failed.
REBOOT_ADVICE = ("reboot the board for the legacy cgroup hierarchy to take effect",
                 "reboot the board for the unified cgroup hierarchy to take effect")
RESTART_ADVICE = ("restart Docker for the cgroupfs driver to take effect",
                  "restart Docker for its own cgroup driver to take effect")
ADVICE = REBOOT_ADVICE + RESTART_ADVICE
# A log line's timestamp, "2026/12/16 09:30:00 ".
STAMP = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")
# cgroup -s's needs: line.
NEEDS = re.compile(r"^needs: (legacy|nothing for Docker|cannot tell) \((.*)\)$")
# The dry run's line for each file the run writes, in the order it writes them.
PLANNED = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d would (write|remove) (/.*)$")


def planned(result):
    """The (verb, path) pairs of the dry run's `would write` and `would
    remove` lines, each path once."""
    out = []
    for line in result["stderr_lines"]:
        m = PLANNED.match(line)
        if m and m.group(2) not in [p for _, p in out]:
            out.append((m.group(1), m.group(2)))
    return out


def advice(result):
    """reboot or restart, as the run's closing advice says; None without one."""
    for line in reversed(result["stderr_lines"]):
        text = STAMP.sub("", line).rstrip()
        if text in REBOOT_ADVICE:
            return "reboot"
        if text in RESTART_ADVICE:
            return "restart"
    return None


def reboot_needed(files, result):
    """Whether the files need a reboot: what the closing advice says, and
    where there is none (a run that failed after writing), whether one of
    them is other than a daemon.json."""
    if not files:
        return False
    said = advice(result)
    if said is not None:
        return said == "reboot"
    return any(os.path.basename(f) != "daemon.json" for f in files)


def parse_status(result):
    """cgroup -s parsed: "name: value" lines, and "name: value (file)" for
    docker and for next boot, which comes once for each boot file, and
    "after the next kernel upgrade: value (file from source)" once for each
    boot file that a kernel upgrade writes anew; needs: its word as value
    and its reason as why. A line the report lacks gives "" (v1_controllers:
    unknown, which is what a binary that does not print it knows;
    next_upgrade: []; needs: {}); init is the next boot's init as the
    command names it ("systemd 252", "openrc (rc_cgroup_mode hybrid in
    /etc/rc.conf)")."""
    lines = result["stdout_lines"]
    fields = {}
    for line in lines:
        key, sep, value = line.partition(": ")
        if sep and ":" not in key:
            fields[key] = value
    with_file = re.compile(r"^(docker|next boot): (.*?) \((.*)\)$")
    pairs = [m.groups() for m in map(with_file.match, lines) if m]
    docker = [dict(driver=v, file=f) for k, v, f in pairs if k == "docker"]
    # Whether Docker needs the legacy hierarchy: legacy, nothing for
    # Docker or cannot tell, and why; {} from a binary that does not say.
    said = [m.groups() for m in map(NEEDS.match, lines) if m]
    needs = dict(value=said[0][0], why=said[0][1]) if said else {}
    made_from = re.compile(r"^after the next kernel upgrade: (.*?) \((.*?) from (.*)\)$")
    upgrades = [dict(zip(("value", "file", "source"), m.groups())) for m in map(made_from.match, lines) if m]
    return {"systemd": fields.get("systemd", ""),
            "init": fields.get("init", ""),
            "running": fields.get("running", ""),
            "v1_controllers": fields.get("v1 controllers", "unknown"),
            "command_line": fields.get("command line", ""),
            "next_boot": [dict(value=v, file=f) for k, v, f in pairs if k == "next boot"],
            "next_upgrade": upgrades,
            "docker": docker[0] if docker else {},
            "state": fields.get("state", ""),
            "needs": needs,
            "status": result["rc"],
            "lines": lines}


def reason(result, what):
    """The command's own line saying why it failed: the last log line on
    standard error, leaving out its closing advice and the usage text
    that follows an option error's line. After a failed write the command
    logs which files it wrote and which not: that follows the reason."""
    lines = result["stderr_lines"]
    usage = [i for i, line in enumerate(lines) if line.startswith("Usage of ")]
    if usage:
        lines = lines[:usage[0]]
    lines = [line for line in lines if line.strip() and not line.rstrip().endswith(ADVICE)]
    if len(lines) > 1 and STAMP.sub("", lines[-1]).startswith(("written: ", "not written: ")):
        return lines[-2] + "; " + STAMP.sub("", lines[-1])
    if lines:
        return lines[-1]
    if result["rc"] < 0:
        return "%s was killed by signal %d" % (what, -result["rc"])
    return "%s exited with status %d" % (what, result["rc"])


def check_diff(verb, path, before):
    """The diff check mode shows of a file the run would write: its header
    says so, its body is the file as it is now. The command does not give
    the new content."""
    if verb == "remove":
        what = "would be removed by cgroup"
    elif before is None:
        what = "not there now, would be made by cgroup; its content is not known"
    else:
        what = "would be written by cgroup; its new content is not known"
    body = "".join(" " + line + "\n" for line in (before or "").splitlines())
    return dict(prepared="--- before: %s\n+++ after: %s (%s)\n%s" % (path, path, what, body))


# A warning of the command's: the board is switched, but Docker loses
# something under the legacy hierarchy ("v1 controllers: no memory (...):
# Docker will have no memory limits under the legacy hierarchy").
WARNING = re.compile(r"^v1 controllers: .*: Docker will .* under the legacy hierarchy$")
# Where the docker snap keeps the daemon.json its dockerd reads.
SNAP_DAEMON_JSON = "/var/snap/docker/current/config/daemon.json"


def warnings(result):
    """The command's warnings, without their timestamps, each once."""
    out = []
    for line in result["stderr_lines"]:
        text = STAMP.sub("", line).rstrip()
        if WARNING.match(text) and text not in out:
            out.append(text)
    return out


def unified_diffs(text):
    """cgroup -n's standard output cut into one diff per file: each starts
    at a `--- ` line followed by a `+++ ` line, or is a `Binary files ...
    differ` line. None where the output holds no such header (a binary
    that prints the new contents instead)."""
    lines = text.splitlines(True)
    starts = [i for i, line in enumerate(lines)
              if (line.startswith("--- ") and i + 1 < len(lines) and lines[i + 1].startswith("+++ "))
              or (line.startswith("Binary files ") and line.rstrip("\n").endswith(" differ"))]
    if not starts:
        return None
    return [dict(prepared="".join(lines[a:b])) for a, b in zip(starts, starts[1:] + [len(lines)])]


def docker_files(status):
    """The daemon.json files of cgroup -s's docker lines: those a dockerd
    reads (docker.service's, a --config-file's, the snap's)."""
    out = []
    for line in status["stdout_lines"]:
        m = re.match(r"^docker: .*? \((/[^()]*)\)$", line)
        if m:
            out.append(m.group(1))
    return out


def restarts(changed, status):
    """What must restart for the changed files to take effect: "snap"
    where the snap's daemon.json changed, "service" where the one
    docker.service reads did (/etc/docker/daemon.json or its
    --config-file)."""
    mine = [f for f in changed if f in docker_files(status) or os.path.basename(f) == "daemon.json"]
    out = []
    if any(f != SNAP_DAEMON_JSON for f in mine):
        out.append("service")
    if SNAP_DAEMON_JSON in mine:
        out.append("snap")
    return out


def reboot_state(files, result, status, check_mode):
    """Whether the board needs a reboot: cgroup -s's state (reboot needed,
    status 3), whether or not this run wrote a file. In check mode, where
    -s tells of the board as it is, also where the dry run's closing advice
    says so; and where -s cannot tell what runs (running: unknown, as in a
    chroot), where the run's advice for the files it wrote does."""
    if status["rc"] == 3:
        return True
    if not check_mode and parse_status(status)["running"] != "unknown":
        return False
    return reboot_needed(files, result)


def promise_broken(status, only_docker, undo, docker_running):
    """The lines of cgroup -s (and of the running dockerd) that say the
    board is not what the run promised; [] where it is. A switch: state
    switched, or with only_docker every daemon.json and the running
    dockerd on cgroupfs. An undo: the unified hierarchy running, or with
    only_docker no daemon.json nor the running dockerd on cgroupfs. Other
    lines (needs:, what Docker needs at all) are no reason."""
    report = parse_status(status)
    lines = report["lines"]
    driver = [l for l in lines if l.startswith("docker: ")]
    running = [] if docker_running is None else ["docker info: " + docker_running]
    dockerd_on = docker_running is not None and docker_running.split(" ")[0] == "cgroupfs"
    if only_docker:
        on = [l for l in driver if l.startswith("docker: cgroupfs ")]
        if not undo and (len(on) != len(driver) or not driver or (docker_running is not None and not dockerd_on)):
            return [l for l in driver if l not in on] + ([] if dockerd_on else running)
        if undo and (on or dockerd_on):
            return on + (running if dockerd_on else [])
        return []
    if undo:
        if report["running"] == "unified":
            return []
        return [l for l in lines if l.startswith(("running: ", "next boot: ", "after the next kernel upgrade: "))
                and not l.endswith(": unified") and " unified (" not in l] + ["state: " + report["state"]]
    if report["state"] == "switched":
        return []
    wrong = [l for l in lines
             if (l.startswith(("running: ", "command line: ")) and l.split(": ", 1)[1] not in ("legacy", "hybrid"))
             or (l.startswith(("next boot: ", "after the next kernel upgrade: ")) and ": legacy (" not in l)
             or (l.startswith("docker: ") and not l.startswith("docker: cgroupfs "))]
    return wrong + ["state: " + report["state"]]


def script(tmpdir, mark, options, check_mode):
    """The one command of a run: the dry run, the files it names read, the
    run (not in check mode), the files read again, cgroup -s, and the
    folder removed. Each part under a line of its own, the marker and a
    tag; a file's content follows "file <tag> <path>", or "none <tag>
    <path>" stands where it is not there."""
    q = shlex.quote
    opts = " ".join(map(q, options))
    return "\n".join([
        "d=%s; b=\"$d/cgroup\"; m=%s" % (q(tmpdir), q(mark)),
        "say() { printf '\\n%s %s\\n' \"$m\" \"$*\"; }",
        "run() { t=$1; shift; \"$b\" \"$@\" >\"$d/out\" 2>\"$d/err\"; say \"rc $t $?\"; cat \"$d/out\"; "
        "say \"err $t\"; cat \"$d/err\"; }",
        "files() { while IFS= read -r l; do case $l in",
        "  *' would write /'*) p=/${l#*' would write /'};;",
        "  *' would remove /'*) p=/${l#*' would remove /'};;",
        "  *) continue;; esac",
        "  if [ -f \"$p\" ]; then say \"file $1 $p\"; cat -- \"$p\"; else say \"none $1 $p\"; fi",
        "done <\"$d/plan\"; }",
        "chmod u+x \"$b\"",
        "run dry -n %s; cp \"$d/err\" \"$d/plan\"; files before" % opts,
    ] + ([] if check_mode else ["run run %s; files after" % opts]) + [
        "run status -s",
        "say end; rm -rf \"$d\"",
    ])


def sections(stdout, mark):
    """The script's output parted by its marker lines: the command results
    by tag (rc, stdout, stderr and their lines), and the files read by tag
    ({path: content, None where not there})."""
    results, files = {}, {"before": {}, "after": {}}
    for part in stdout.split("\n" + mark + " ")[1:]:
        head, _, body = part.partition("\n")
        words = head.split(" ", 2)
        if words[0] == "rc" and len(words) == 3:
            results[words[1]] = dict(rc=int(words[2]), stdout=body, stderr="")
        elif words[0] == "err" and len(words) == 2 and words[1] in results:
            results[words[1]]["stderr"] = body
        elif words[0] in ("file", "none") and len(words) == 3 and words[1] in files:
            files[words[1]].setdefault(words[2], body if words[0] == "file" else None)
    for r in results.values():
        r.update(stdout_lines=r["stdout"].splitlines(), stderr_lines=r["stderr"].splitlines())
    return results, files


class ActionModule(ActionBase):

    TRANSFERS_FILES = False

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        self._supports_check_mode = True
        result = super().run(tmp, task_vars)
        del tmp  # tmp no longer has any effect

        args = dict(self._task.args)
        unknown = sorted(set(args) - {"build_dir", "targets", "only_docker", "undo", "status_only", "docker_running"})
        tmpdir = None
        try:
            if unknown:
                raise AnsibleActionFail("unsupported parameters: %s" % ", ".join(unknown))
            build_dir = args["build_dir"]
            targets = args["targets"]
            arch, tmpdir = self._prepare(task_vars)
            if arch not in targets:
                raise AnsibleActionFail("no cgroup build for architecture %s (there is one for %s)"
                                        % (arch, ", ".join(targets)))
            binary = os.path.join(build_dir, targets[arch], "cgroup")
            if not os.path.isfile(binary):
                raise AnsibleActionFail("%s is not built (make %s)" % (binary, targets[arch]))
            self._transfer_file(binary, self._connection._shell.join_path(tmpdir, "cgroup"))
            only_docker = self._bool(args.get("only_docker"))
            undo = self._bool(args.get("undo"))
            if self._bool(args.get("status_only")):
                result.update(self._recheck(tmpdir, only_docker, undo, args.get("docker_running")))
            else:
                # Options alone: any other word is a usage error to the command.
                options = (["-o"] if only_docker else []) + (["-u"] if undo else [])
                result.update(self._cgroup(tmpdir, options))
            # The script removed the folder: nothing left to clean up.
            tmpdir = self._connection._shell.tmpdir = None
        except AnsibleAction as e:
            result.update(e.result)
        finally:
            if tmpdir is not None:
                self._remove_tmp_path(tmpdir)
        return result

    @staticmethod
    def _bool(value):
        from ansible.module_utils.parsing.convert_bool import boolean
        return boolean(value if value is not None else False, strict=True)

    def _prepare(self, task_vars):
        """The board's architecture (ansible_architecture where the facts
        were gathered, else what uname -m says, which is where the fact
        comes from) and a temporary folder of the task's own, made in the
        same command, as Ansible makes its own."""
        facts = task_vars.get("ansible_facts") or {}
        shell = self._connection._shell
        basefile = shell._generate_temp_dir_name()
        # The shell expands ~ itself, without a round trip of its own.
        mkdir = shell.mkdtemp(basefile=basefile, system=self._is_become_unprivileged(),
                              tmpdir=self.get_shell_option("remote_tmp", default="~/.ansible/tmp"))
        ask = "architecture" not in facts
        out = self._low_level_execute_command(("uname -m && " if ask else "") + mkdir, sudoable=False)
        if out["rc"] != 0:
            raise AnsibleActionFail("cannot make a temporary folder on the board%s: %s"
                                    % (" or run uname -m" if ask else "", out["stderr"].strip()))
        lines = out["stdout"].strip().splitlines()
        made = [line.split("=", 1)[1] for line in lines if line.startswith(basefile + "=")]
        if not made or made[-1].rstrip("/") in ("", "/"):
            raise AnsibleActionFail("cannot make a temporary folder on the board: %s" % out["stdout"].strip())
        shell.tmpdir = made[-1]
        self._cleanup_remote_tmp = True
        return (lines[0].strip() if ask else facts["architecture"]), made[-1]

    def _script(self, tmpdir, options, check_mode):
        mark = "@@cgroup-%s@@" % uuid.uuid4().hex
        out = self._low_level_execute_command(script(tmpdir, mark, options, check_mode))
        results, files = sections(out["stdout"], mark)
        for tag in ("dry", "status") + (() if check_mode else ("run",)):
            if tag not in results:
                raise AnsibleActionFail("the board did not run cgroup (%s): %s"
                                        % (tag, (out["stderr"] or out["stdout"]).strip()[-500:]))
        return results, files

    def _cgroup(self, tmpdir, options):
        check_mode = self._task.check_mode
        results, files = self._script(tmpdir, options, check_mode)
        dry, status = results["dry"], results["status"]
        # The files the run writes. A dry run that fails plans nothing the
        # run would write; the run itself fails the same way before it writes.
        plan = planned(dry)
        before = {p: files["before"].get(p) for _, p in plan}
        if check_mode:
            cgroup = dry
            changed = [p for _, p in plan] if dry["rc"] == 0 else []
            diff = unified_diffs(dry["stdout"]) if changed else []
            if diff is None:
                diff = [check_diff(verb, p, before[p]) for verb, p in plan if p in changed]
        else:
            cgroup = results["run"]
            after = {p: files["after"].get(p) for _, p in plan}
            changed = [p for _, p in plan if after[p] != before[p]]
            diff = [dict(before_header=p, after_header=p, before=before[p] or "", after=after[p] or "")
                    for p in changed]
        failure = None
        if cgroup["rc"] != 0:
            failure = reason(cgroup, "cgroup")
        # 0 switched, 3 reboot needed, 4 not switched (or Docker alone), 5
        # cannot be switched (systemd 258 and later): states, not failures.
        elif status["rc"] not in (0, 3, 4, 5):
            failure = reason(status, "cgroup -s")
        out = dict(
            changed=bool(changed),
            cgroup=cgroup,
            status_run=status,
            failure=failure,
            diff=diff,
            restart=restarts(changed, status),
            ansible_facts=dict(
                cgroup_changed_files=changed,
                cgroup_reboot_needed=reboot_state(changed, cgroup, status, check_mode),
                cgroup_status=parse_status(status),
            ),
        )
        said = warnings(cgroup)
        if said:
            out["warnings"] = said
        return out

    def _recheck(self, tmpdir, only_docker, undo, docker_running):
        """cgroup -s alone, after the reboot or the Docker restart: broken
        holds the lines that say why where the board is not as promised."""
        mark = "@@cgroup-%s@@" % uuid.uuid4().hex
        cmd = "\n".join(script(tmpdir, mark, [], True).splitlines()[:3] + [
            "chmod u+x \"$b\"", "run status -s", "say end; rm -rf \"$d\""])
        out = self._low_level_execute_command(cmd)
        results, _ = sections(out["stdout"], mark)
        if "status" not in results:
            raise AnsibleActionFail("the board did not run cgroup -s: %s" % (out["stderr"] or out["stdout"]).strip()[-500:])
        status = results["status"]
        report = parse_status(status)
        if docker_running:
            report["docker_running"] = docker_running
        res = dict(changed=False, status_run=status, broken=None, ansible_facts=dict(
            cgroup_status=report, cgroup_reboot_needed=status["rc"] == 3))
        # A task of the role's own fails the board on broken, so that
        # cgroup_status holds this report all the same.
        if status["rc"] not in (0, 3, 4, 5):
            res["broken"] = reason(status, "cgroup -s")
        else:
            wrong = promise_broken(status, only_docker, undo, docker_running or None)
            res["broken"] = "; ".join(wrong) if wrong else None
        return res
