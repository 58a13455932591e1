# -*- coding: utf-8 -*-
# The documentation of the task cgroup_tools.cgroup.cgroup_run. The task is
# its action plugin, plugins/action/cgroup_run.py, which runs on the
# controller: nothing of this file runs on a board.

DOCUMENTATION = r"""
module: cgroup_run
short_description: Run cgroup on the board and tell which files it changed or would change
description:
  - Copies the static cgroup binary for the board's architecture (C(ansible_architecture), else what C(uname -m)
    says) into a temporary folder on the board and runs it there with the connection's own command execution, as
    M(ansible.builtin.raw) does; the board needs a POSIX shell, C(cat), C(cp), C(chmod) and C(rm), no Python.
  - One command asks C(uname -m) and makes the folder, one transfer carries the binary, one script runs C(cgroup -n),
    reads the files it names, runs the command (not in check mode), reads them again, runs C(cgroup -s) and removes
    the folder.
  - Changed where a file the dry run names got other bytes; in check mode, where the dry run names one, the diff
    being the dry run's unified diffs.
  - Sets the facts C(cgroup_changed_files), C(cgroup_reboot_needed) (C(cgroup -s) says C(reboot needed)) and
    C(cgroup_status) (C(cgroup -s) parsed).
  - The command's warnings, such as Docker having no memory limits under the legacy hierarchy, are the task's.
  - With C(status_only), runs C(cgroup -s) alone, for the check after a reboot or a Docker restart.
version_added: 1.0.0
author:
  - cgroup developers
options:
  build_dir:
    description: The folder holding C(<target>/cgroup) for each target.
    type: path
    required: true
  targets:
    description: The target built for each architecture, by C(uname -m).
    type: dict
    required: true
  only_docker:
    description: Run C(cgroup -o), daemon.json alone.
    type: bool
    default: false
  undo:
    description: Run C(cgroup -u), take the settings out again.
    type: bool
    default: false
  status_only:
    description:
      - Run C(cgroup -s) alone, write nothing, and tell in C(broken) where the board is not what the run
        promised (not C(switched); with C(only_docker), a daemon.json or the running dockerd not on cgroupfs; with
        C(undo), not the unified hierarchy running).
    type: bool
    default: false
  docker_running:
    description: With C(status_only), what C(docker info) said of the running daemon's driver and cgroup version.
    type: str
attributes:
  action:
    support: full
    description: The task runs on the controller and sends its commands through the connection.
  check_mode:
    support: full
    description: Runs C(cgroup -n) alone, which writes nothing.
  diff_mode:
    support: full
    description: The files changed, or in check mode the dry run's unified diffs.
  platform:
    platforms: posix
notes:
  - The role cgroup_tools.cgroup.cgroup runs this task, reboots and restarts Docker after it, and checks the board.
"""

EXAMPLES = r"""
- name: Run cgroup on the board
  cgroup_tools.cgroup.cgroup_run:
    build_dir: /srv/cgroup/build
    targets: {armv7l: armhf, aarch64: arm64, x86_64: native}
  register: cgroup_run

- name: Ask cgroup -s after the reboot
  cgroup_tools.cgroup.cgroup_run:
    build_dir: /srv/cgroup/build
    targets: {armv7l: armhf, aarch64: arm64, x86_64: native}
    status_only: true
  register: cgroup_recheck
"""

RETURN = r"""
cgroup:
  description: The run (the dry run in check mode) - rc, stdout, stderr and their lines.
  returned: unless status_only
  type: dict
status_run:
  description: cgroup -s - rc, stdout, stderr and their lines.
  returned: always
  type: dict
failure:
  description: The command's own line saying why it failed, or null.
  returned: unless status_only
  type: str
restart:
  description: What must restart for the changed daemon.json files, C(service) (docker.service's) and C(snap).
  returned: unless status_only
  type: list
  elements: str
broken:
  description: With status_only, the lines of cgroup -s that say the board is not as promised, or null.
  returned: with status_only
  type: str
"""
