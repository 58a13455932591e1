#!/usr/bin/python
# Runs on the board: the binary that the action plugin of the same name
# copied there, then `cgroup -s`, comparing the files before and after.

DOCUMENTATION = r"""
module: cgroup_run
short_description: Run cgroup on the board and tell which files it changed
description:
  - Runs the cgroup binary found at I(binary), then C(cgroup -s), and compares the bytes of each of I(files) before and after.
  - In check mode the binary runs chrooted in a throwaway root holding copies of I(files) and I(read_files) that exist,
    the C(*.conf) files of I(fragment_dirs), empty files named like the board's libsystemd-shared libraries, and, where
    I(read_files) brought /etc/fstab, its mount points and a /proc/self/mountinfo naming those mounted on the board;
    the root is removed afterwards and nothing on the board is written. C(cgroup -s) then reads the board as it is.
  - The command gets its options alone, never another word, which it would refuse as a usage error.
  - Where the command exits with a status other than 0, I(failure) is its own line saying why (the last log line, its
    closing advice to reboot or restart Docker and an option error's usage text left out), for the role to fail with.
  - Sets the facts cgroup_changed_files, cgroup_reboot_needed and cgroup_status.
  - The action plugin cgroup_run picks the binary for the board's architecture and copies it; use that, not this module alone.
options:
  binary: {type: path, required: true, description: The binary on the board.}
  only_docker: {type: bool, default: false, description: Run C(cgroup -o), daemon.json alone.}
  undo: {type: bool, default: false, description: Run C(cgroup -u), take the settings out again.}
  files: {type: list, elements: path, required: true, description: The files the command may write; a C(*) pattern stands for
           the files it matches on the board, and a file it may make is named besides (each file counts once).}
  boot_files: {type: list, elements: path, default: [], description: Those of I(files) whose change needs a reboot (patterns
                alike).}
  read_files: {type: list, elements: path, default: [], description: Files the command only reads (patterns alike).}
  fragment_dirs: {type: list, elements: path, default: [], description: Folders whose *.conf files the command only reads.}
"""

import fnmatch
import glob
import os
import re
import shutil
import subprocess
import tempfile

from ansible.module_utils.basic import AnsibleModule
from ansible.module_utils.common.text.converters import to_text

# Where the board's systemd keeps libsystemd-shared, whose name tells the
# command the systemd version.
SYSTEMD_DIRS = ("/usr/lib/systemd", "/usr/lib/*/systemd", "/lib/systemd", "/usr/lib64/systemd")


def read(path):
    """The bytes of a file, following links; None for a folder or a file
    that is not there."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def expand(paths):
    """The paths, each pattern among them replaced by the files it matches
    on the board, in order, each once: a file may be named as well as
    matched, so that one the command makes is looked at too."""
    out = []
    for p in paths:
        out += [f for f in (sorted(glob.glob(p)) if glob.has_magic(p) else [p]) if f not in out]
    return out


def run(argv):
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    out, err = to_text(p.stdout, errors="surrogate_or_replace"), to_text(p.stderr, errors="surrogate_or_replace")
    return dict(rc=p.returncode, stdout=out, stderr=err, stdout_lines=out.splitlines(), stderr_lines=err.splitlines())


def unescaped(path):
    """A path of /etc/fstab or /proc/self/mountinfo, where a blank is \\040."""
    return re.sub(r"\\([0-3][0-7][0-7])", lambda m: chr(int(m.group(1), 8)), path)


def escaped(path):
    return "".join("\\%03o" % ord(c) if c in " \t\n\\" else c for c in path)


def fstab_mounts(fstab):
    """The (device, mount point) pairs of /etc/fstab's lines."""
    out = []
    for f in map(str.split, to_text(fstab, errors="surrogate_or_replace").splitlines()):
        if len(f) > 1 and not f[0].startswith("#"):
            out.append((unescaped(f[0]), unescaped(f[1]).rstrip("/") or "/"))
    return out


def mount_table(fstab):
    """/proc/self/mountinfo for the throwaway root, where every folder is on
    one file system: the board's own lines, and one for each mount point of
    /etc/fstab that is mounted on the board but missing from them (a board
    without /proc, where only the device of the folder tells). The command
    then finds mounted what is mounted on the board, and refuses the board
    where a boot partition is not."""
    table = to_text(read("/proc/self/mountinfo") or b"", errors="surrogate_or_replace")
    if table and not table.endswith("\n"):
        table += "\n"
    listed = {unescaped(f[4]) for f in map(str.split, table.splitlines()) if len(f) > 4}
    for device, point in fstab_mounts(fstab):
        if point not in listed and os.path.ismount(point):
            table += "0 0 0:0 / %s rw - none %s rw\n" % (escaped(point), escaped(device))
            listed.add(point)
    return table


def make_root(root, binary, files, read_files, fragment_dirs):
    """The throwaway root: the folders and copies of the board's files the
    command reads or writes, the mount points of /etc/fstab and what is
    mounted there, and the binary as /cgroup."""
    def place(path):
        os.makedirs(os.path.dirname(root + path), exist_ok=True)
        return root + path

    for d in sorted(set(map(os.path.dirname, files + read_files))) + fragment_dirs:
        if os.path.isdir(d):
            os.makedirs(root + d, exist_ok=True)
    copied = [p for p in files + read_files if os.path.isfile(p)]
    for d in fragment_dirs:
        copied += [p for p in sorted(glob.glob(os.path.join(glob.escape(d), "*.conf"))) if os.path.isfile(p)]
    for p in copied:
        shutil.copy(p, place(p))
    for p in files:
        # A folder where a file is expected stays a folder, so that the
        # command fails on it as it would on the board.
        if os.path.isdir(p):
            os.makedirs(root + p, exist_ok=True)
    for d in SYSTEMD_DIRS:
        for lib in sorted(glob.glob(os.path.join(d, "libsystemd-shared-*.so"))):
            open(place(lib), "wb").close()
    fstab = read(root + "/etc/fstab")
    if fstab is not None:
        # The command looks at each boot partition /etc/fstab lists: its
        # folder, and whether it is mounted.
        for _, point in fstab_mounts(fstab):
            if os.path.isdir(point):
                os.makedirs(root + point, exist_ok=True)
        with open(place("/proc/self/mountinfo"), "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write(mount_table(fstab))
    shutil.copy(binary, root + "/cgroup")
    os.chmod(root + "/cgroup", 0o700)


def parse_status(result):
    """cgroup -s parsed: "name: value" lines, and "name: value (file)" for
    docker and for next boot, which comes once for each boot file, and
    "after the next kernel upgrade: value (file from source)" once for each
    boot file that a kernel upgrade writes anew. A line the report lacks
    gives "" (v1_controllers: unknown, which is what a binary that does not
    print it knows; next_upgrade: [])."""
    lines = result["stdout_lines"]
    fields = {}
    for line in lines:
        key, sep, value = line.partition(": ")
        if sep and ":" not in key:
            fields[key] = value
    with_file = re.compile(r"^(docker|next boot): (.*?) \((.*)\)$")
    pairs = [m.groups() for m in map(with_file.match, lines) if m]
    docker = [dict(driver=v, file=f) for k, v, f in pairs if k == "docker"]
    made_from = re.compile(r"^after the next kernel upgrade: (.*?) \((.*?) from (.*)\)$")
    upgrades = [dict(zip(("value", "file", "source"), m.groups())) for m in map(made_from.match, lines) if m]
    return {"systemd": fields.get("systemd", ""),
            "running": fields.get("running", ""),
            "v1_controllers": fields.get("v1 controllers", "unknown"),
            "command_line": fields.get("command line", ""),
            "next_boot": [dict(value=v, file=f) for k, v, f in pairs if k == "next boot"],
            "next_upgrade": upgrades,
            "docker": docker[0] if docker else {},
            "state": fields.get("state", ""),
            "status": result["rc"],
            "lines": lines}


# What the command logs last after a run (or an undo) that wrote something:
# advice, never the reason why a run failed.
ADVICE = ("reboot the board for the legacy cgroup hierarchy to take effect",
          "reboot the board for the unified cgroup hierarchy to take effect",
          "restart Docker for the cgroupfs driver to take effect",
          "restart Docker for its own cgroup driver to take effect")
# A log line's timestamp, "2026/12/16 09:30:00 ".
STAMP = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d ")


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


def main():
    module = AnsibleModule(
        argument_spec=dict(
            binary=dict(type="path", required=True),
            only_docker=dict(type="bool", default=False),
            undo=dict(type="bool", default=False),
            files=dict(type="list", elements="path", required=True),
            boot_files=dict(type="list", elements="path", default=[]),
            read_files=dict(type="list", elements="path", default=[]),
            fragment_dirs=dict(type="list", elements="path", default=[]),
        ),
        supports_check_mode=True,
    )
    p = module.params
    binary, files = p["binary"], expand(p["files"])
    # Options alone: any other word is a usage error to the command.
    options = (["-o"] if p["only_docker"] else []) + (["-u"] if p["undo"] else [])
    before = {f: read(f) for f in files}
    if module.check_mode:
        root = tempfile.mkdtemp(suffix=".cgroup-root")
        try:
            make_root(root, binary, files, expand(p["read_files"]), p["fragment_dirs"])
            cgroup = run(["chroot", root, "/cgroup"] + options)
            after = {f: read(root + f) for f in files}
        finally:
            shutil.rmtree(root)
    else:
        cgroup = run([binary] + options)
        after = {f: read(f) for f in files}
    # Only reads; in check mode the board as it is.
    status = run([binary, "-s"])

    changed = [f for f in files if after[f] != before[f]]
    failure = None
    if cgroup["rc"] != 0:
        failure = reason(cgroup, "cgroup")
    # 0 switched, 3 reboot needed, 4 not switched (or Docker alone), 5 cannot
    # be switched (systemd 258 and later): states, not failures.
    elif status["rc"] not in (0, 3, 4, 5):
        failure = reason(status, "cgroup -s")
    module.exit_json(
        changed=bool(changed),
        cgroup=cgroup,
        status_run=status,
        failure=failure,
        diff=[dict(before_header=f, after_header=f,
                   before=to_text(before[f] or b"", errors="surrogate_or_replace"),
                   after=to_text(after[f] or b"", errors="surrogate_or_replace")) for f in changed],
        ansible_facts=dict(
            cgroup_changed_files=changed,
            cgroup_reboot_needed=any(fnmatch.fnmatchcase(f, b) for f in changed for b in p["boot_files"]),
            cgroup_status=parse_status(status),
        ),
    )


if __name__ == "__main__":
    main()
