# Runs on the controller and needs nothing on the board but a POSIX shell
# and cat: picks the cgroup binary for the board's architecture, copies it
# into the task's temporary folder on the board, and runs it there through
# the connection's own command execution (as the raw module does), removing
# the folder afterwards, all in one task.
#
# Which files change is the command's own word: `cgroup -n` (with -o and -u
# as set) logs a `would write /path` (or `would remove /path`) line for each
# file the run writes. In check mode that dry run is all that runs. In a
# real run the dry run names the files first, their contents are read, the
# command runs, and the same files are read again.

import os
import re
import shlex

from ansible.errors import AnsibleAction, AnsibleActionFail
from ansible.plugins.action import ActionBase

DOCUMENTATION = r"""
action: cgroup_run
short_description: Run cgroup on the board and tell which files it changed or would change
description:
  - Copies the cgroup binary for the board's architecture into the task's temporary folder and runs it there with the
    connection's own command execution; the board needs a POSIX shell and cat, no Python.
  - In check mode runs C(cgroup -n), which writes nothing and logs the files the run would write; changed where it
    names one. In a real run C(cgroup -n) first, then the command, comparing the files it named before and after.
  - Then C(cgroup -s), which only reads.
  - Sets the facts cgroup_changed_files, cgroup_reboot_needed and cgroup_status.
options:
  build_dir: {type: path, required: true, description: The folder holding <target>/cgroup for each target.}
  targets: {type: dict, required: true, description: The target built for each architecture (uname -m).}
  only_docker: {type: bool, default: false, description: Run C(cgroup -o), daemon.json alone.}
  undo: {type: bool, default: false, description: Run C(cgroup -u), take the settings out again.}
"""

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


class ActionModule(ActionBase):

    TRANSFERS_FILES = True

    def run(self, tmp=None, task_vars=None):
        task_vars = task_vars or {}
        self._supports_check_mode = True
        result = super().run(tmp, task_vars)
        del tmp  # tmp no longer has any effect

        args = dict(self._task.args)
        unknown = sorted(set(args) - {"build_dir", "targets", "only_docker", "undo"})
        try:
            if unknown:
                raise AnsibleActionFail("unsupported parameters: %s" % ", ".join(unknown))
            build_dir = args["build_dir"]
            targets = args["targets"]
            arch = self._architecture(task_vars)
            if arch not in targets:
                raise AnsibleActionFail("no cgroup build for architecture %s (there is one for %s)"
                                        % (arch, ", ".join(targets)))
            binary = os.path.join(build_dir, targets[arch], "cgroup")
            if not os.path.isfile(binary):
                raise AnsibleActionFail("%s is not built (make %s)" % (binary, targets[arch]))
            tmpdir = self._connection._shell.tmpdir
            remote = self._connection._shell.join_path(tmpdir, "cgroup")
            self._transfer_file(binary, remote)
            self._fixup_perms2((tmpdir, remote), execute=True)
            # Options alone: any other word is a usage error to the command.
            options = (["-o"] if self._bool(args.get("only_docker")) else []) + \
                      (["-u"] if self._bool(args.get("undo")) else [])
            result.update(self._cgroup(remote, options))
        except AnsibleAction as e:
            result.update(e.result)
        finally:
            self._remove_tmp_path(self._connection._shell.tmpdir)
        return result

    @staticmethod
    def _bool(value):
        from ansible.module_utils.parsing.convert_bool import boolean
        return boolean(value if value is not None else False, strict=True)

    def _exec(self, argv):
        out = self._low_level_execute_command(" ".join(map(shlex.quote, argv)))
        return dict(rc=out["rc"], stdout=out["stdout"], stderr=out["stderr"],
                    stdout_lines=out["stdout"].splitlines(), stderr_lines=out["stderr"].splitlines())

    def _read(self, path):
        """A file's content (text); None where no file is there."""
        q = shlex.quote(path)
        out = self._low_level_execute_command("if [ -f %s ]; then cat -- %s; else exit 3; fi" % (q, q))
        if out["rc"] == 3:
            return None
        if out["rc"] != 0:
            raise AnsibleActionFail("cannot read %s on the board: %s" % (path, out["stderr"].strip()))
        return out["stdout"]

    def _cgroup(self, binary, options):
        dry = self._exec([binary, "-n"] + options)
        # The files the run writes. A dry run that fails plans nothing the
        # run would write; the run itself fails the same way before it writes.
        plan = planned(dry)
        before = {p: self._read(p) for _, p in plan}
        if self._task.check_mode:
            cgroup = dry
            changed = [p for _, p in plan] if dry["rc"] == 0 else []
            diff = [check_diff(verb, p, before[p]) for verb, p in plan if p in changed]
        else:
            cgroup = self._exec([binary] + options)
            after = {p: self._read(p) for _, p in plan}
            changed = [p for _, p in plan if after[p] != before[p]]
            diff = [dict(before_header=p, after_header=p, before=before[p] or "", after=after[p] or "")
                    for p in changed]
        # Only reads; in check mode the board as it is.
        status = self._exec([binary, "-s"])
        failure = None
        if cgroup["rc"] != 0:
            failure = reason(cgroup, "cgroup")
        # 0 switched, 3 reboot needed, 4 not switched (or Docker alone), 5
        # cannot be switched (systemd 258 and later): states, not failures.
        elif status["rc"] not in (0, 3, 4, 5):
            failure = reason(status, "cgroup -s")
        return dict(
            changed=bool(changed),
            cgroup=cgroup,
            status_run=status,
            failure=failure,
            diff=diff,
            ansible_facts=dict(
                cgroup_changed_files=changed,
                cgroup_reboot_needed=reboot_needed(changed, cgroup),
                cgroup_status=parse_status(status),
            ),
        )

    def _architecture(self, task_vars):
        """ansible_architecture where the facts were gathered, else what
        uname -m says on the board, which is where the fact comes from."""
        facts = task_vars.get("ansible_facts") or {}
        if "architecture" in facts:
            return facts["architecture"]
        out = self._low_level_execute_command("uname -m", sudoable=False)
        if out["rc"] != 0:
            raise AnsibleActionFail("uname -m failed on the board: %s" % out["stderr"].strip())
        return out["stdout"].strip()
