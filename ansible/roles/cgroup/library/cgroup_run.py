#!/usr/bin/python
# Runs on the board: the binary that the action plugin of the same name
# copied there, then `cgroup -s`, comparing the files before and after.

DOCUMENTATION = r"""
module: cgroup_run
short_description: Run cgroup on the board and tell which files it changed
description:
  - Runs the cgroup binary found at I(binary), then C(cgroup -s), and compares the bytes of each of I(files) before and after.
  - In check mode the binary runs chrooted in a throwaway root holding copies of I(files) and I(read_files) that exist,
    the C(*.conf) files of I(fragment_dirs) and empty files named like the board's libsystemd-shared libraries; the root
    is removed afterwards and nothing on the board is written. C(cgroup -s) then reads the board as it is.
  - Sets the facts cgroup_changed_files, cgroup_reboot_needed and cgroup_status.
  - The action plugin cgroup_run picks the binary for the board's architecture and copies it; use that, not this module alone.
options:
  binary: {type: path, required: true, description: The binary on the board.}
  options: {type: list, elements: str, default: [], description: The command's options.}
  files: {type: list, elements: path, required: true, description: The files the command may write; a C(*) pattern stands for
           the files it matches on the board.}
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
    on the board, in order."""
    out = []
    for p in paths:
        out += sorted(glob.glob(p)) if glob.has_magic(p) else [p]
    return out


def run(argv):
    p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    out, err = to_text(p.stdout, errors="surrogate_or_replace"), to_text(p.stderr, errors="surrogate_or_replace")
    return dict(rc=p.returncode, stdout=out, stderr=err, stdout_lines=out.splitlines(), stderr_lines=err.splitlines())


def make_root(root, binary, files, read_files, fragment_dirs):
    """The throwaway root: the folders and copies of the board's files the
    command reads or writes, and the binary as /cgroup."""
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
    shutil.copy(binary, root + "/cgroup")
    os.chmod(root + "/cgroup", 0o700)


def parse_status(result):
    """cgroup -s parsed: "name: value" lines, and "name: value (file)" for
    docker and for next boot, which comes once for each boot file. A line
    the report lacks gives "" (v1_controllers: unknown, which is what a
    binary that does not print it knows)."""
    lines = result["stdout_lines"]
    fields = {}
    for line in lines:
        key, sep, value = line.partition(": ")
        if sep and ":" not in key:
            fields[key] = value
    with_file = re.compile(r"^(docker|next boot): (.*?) \((.*)\)$")
    pairs = [m.groups() for m in map(with_file.match, lines) if m]
    docker = [dict(driver=v, file=f) for k, v, f in pairs if k == "docker"]
    return {"systemd": fields.get("systemd", ""),
            "running": fields.get("running", ""),
            "v1_controllers": fields.get("v1 controllers", "unknown"),
            "command_line": fields.get("command line", ""),
            "next_boot": [dict(value=v, file=f) for k, v, f in pairs if k == "next boot"],
            "docker": docker[0] if docker else {},
            "state": fields.get("state", ""),
            "status": result["rc"],
            "lines": lines}


def last_line(result, what):
    return result["stderr_lines"][-1] if result["stderr_lines"] else "%s exited with status %d" % (what, result["rc"])


def main():
    module = AnsibleModule(
        argument_spec=dict(
            binary=dict(type="path", required=True),
            options=dict(type="list", elements="str", default=[]),
            files=dict(type="list", elements="path", required=True),
            boot_files=dict(type="list", elements="path", default=[]),
            read_files=dict(type="list", elements="path", default=[]),
            fragment_dirs=dict(type="list", elements="path", default=[]),
        ),
        supports_check_mode=True,
    )
    p = module.params
    binary, files = p["binary"], expand(p["files"])
    before = {f: read(f) for f in files}
    if module.check_mode:
        root = tempfile.mkdtemp(suffix=".cgroup-root")
        try:
            make_root(root, binary, files, expand(p["read_files"]), p["fragment_dirs"])
            cgroup = run(["chroot", root, "/cgroup"] + p["options"])
            after = {f: read(root + f) for f in files}
        finally:
            shutil.rmtree(root)
    else:
        cgroup = run([binary] + p["options"])
        after = {f: read(f) for f in files}
    # Only reads; in check mode the board as it is.
    status = run([binary, "-s"])

    changed = [f for f in files if after[f] != before[f]]
    failure = None
    if cgroup["rc"] != 0:
        failure = last_line(cgroup, "cgroup")
    elif status["rc"] not in (0, 3, 4):  # 0 switched, 3 reboot needed, 4 not switched
        failure = last_line(status, "cgroup -s")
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
