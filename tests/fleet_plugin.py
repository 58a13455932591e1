"""The action plugin's readings of what cgroup prints (the status report,
the needs: line, a failure's reason), row by row."""

import importlib.util
import os

from fleet_boards import *  # noqa: F401,F403

# cgroup -s reports and the v1_controllers the role makes of them; a binary
# older than the line prints none.
REPORT = ["systemd: 252", "init: systemd 252", "running: hybrid", "command line: legacy", "next boot: legacy (/boot/armbianEnv.txt)",
          "docker: cgroupfs (/etc/docker/daemon.json)", "state: switched"]
ALL_V1 = "cpu, cpuacct, memory, pids, blkio, devices, freezer, cpuset"
SOME_V1 = ("no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in "
           "/boot/config-6.12.121+deb13-armmp)")
UPGRADE = "after the next kernel upgrade: legacy (/boot/extlinux/extlinux.conf from /etc/kernel/cmdline)"
ARMBIAN_BOOT = [dict(value="legacy", file="/boot/armbianEnv.txt")]


def next_boot_report(line):
    """REPORT with this next boot line in place of its own."""
    return REPORT[:4] + [line] + REPORT[5:]


# (lines, v1_controllers, next_boot, next_upgrade)
PARSE_CASES = [
    (REPORT[:3] + ["v1 controllers: " + ALL_V1] + REPORT[3:], ALL_V1, ARMBIAN_BOOT, []),
    (REPORT[:3] + ["v1 controllers: " + SOME_V1] + REPORT[3:], SOME_V1, ARMBIAN_BOOT, []),
    (REPORT[:3] + ["v1 controllers: unknown"] + REPORT[3:], "unknown", ARMBIAN_BOOT, []),
    (REPORT, "unknown", ARMBIAN_BOOT, []),
    (REPORT[:5] + [UPGRADE] + REPORT[5:], "unknown", ARMBIAN_BOOT,
     [dict(value="legacy", file="/boot/extlinux/extlinux.conf", source="/etc/kernel/cmdline")]),
    # Where it cannot tell, the reason stands where the file would, and may
    # name files of its own.
    (next_boot_report("next boot: unknown (%s)" % NO_BOOT_WHY), "unknown", [dict(value="unknown", file=NO_BOOT_WHY)], []),
    (next_boot_report("next boot: unknown (%s)" % SIGNED_WHY), "unknown", [dict(value="unknown", file=SIGNED_WHY)], []),
]

# The needs: line, each word; a line of another form is none.
NEEDS_CASES = [
    ("needs: legacy (kernel 4.4.194 has no CONFIG_CGROUP_BPF: runc cannot control devices on the unified hierarchy)",
     dict(value="legacy",
          why="kernel 4.4.194 has no CONFIG_CGROUP_BPF: runc cannot control devices on the unified hierarchy")),
    ("needs: nothing for Docker (kernel 6.1 with cgroup BPF, Docker 26: the unified hierarchy serves it; software that "
     "needs v1 is the reason left)",
     dict(value="nothing for Docker", why="kernel 6.1 with cgroup BPF, Docker 26: the unified hierarchy serves it; "
                                          "software that needs v1 is the reason left")),
    ("needs: cannot tell (no kernel config: /proc/config.gz and /boot/config-6.1.0 missing)",
     dict(value="cannot tell", why="no kernel config: /proc/config.gz and /boot/config-6.1.0 missing")),
    ("needs: maybe (a word the command does not print)", {}),
]

# The line a board fails with: the command's own reason, not its closing
# advice nor an option error's usage text.
STAMP = "2026/12/16 09:30:00 "
BOOT_INI = "/boot/boot.ini does not start with ODROID...-UBOOT-CONFIG: left as it is"
NO_SPACE = "write /boot/uEnv.txt: no space left on device"
WRITTEN = "written: /etc/docker/daemon.json; not written: /boot/uEnv.txt, /boot/armbianEnv.txt"
REASON_CASES = [
    (1, [STAMP + "no boot file this command knows is on this board: nothing written; cgroup -o switches Docker alone"],
     STAMP + "no boot file this command knows is on this board: nothing written; cgroup -o switches Docker alone"),
    (1, [STAMP + "增加 " + ARG, STAMP + BOOT_INI, STAMP + REBOOT_ADVICE], STAMP + BOOT_INI),
    (1, [STAMP + BOOT_INI, STAMP + RESTART_BACK_ADVICE], STAMP + BOOT_INI),
    # A failed write, then which files were written: both.
    (1, [STAMP + NO_SPACE, STAMP + WRITTEN], STAMP + NO_SPACE + "; " + WRITTEN),
    (2, ["flag provided but not defined: -x", "Usage of /tmp/cgroup:", "  -o\tonly docker", "  -s\tstatus"],
     "flag provided but not defined: -x"),
    (1, [], "cgroup exited with status 1"),
    (-11, [], "cgroup was killed by signal 11"),
]


def check_parse(collection, errors):
    """The role's reading of cgroup -s, and of the log of a run that
    failed, on output no board here prints (the installed collection's
    action plugin)."""
    found = importlib.util.spec_from_file_location(
        "cgroup_run", os.path.join(collection, "plugins", "action", "cgroup_run.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    for lines, v1, boots, upgrades in PARSE_CASES:
        want = dict(systemd="252", init="systemd 252", running="hybrid", v1_controllers=v1, command_line="legacy",
                    next_boot=boots, next_upgrade=upgrades,
                    docker=dict(driver="cgroupfs", file="/etc/docker/daemon.json"), state="switched", needs={},
                    status=0, lines=lines)
        got = module.parse_status(dict(rc=0, stdout_lines=lines))
        if got != want:
            errors.append("cgroup_status of %r: %r, want %r" % (lines, got, want))
    for line, want in NEEDS_CASES:
        got = module.parse_status(dict(rc=0, stdout_lines=REPORT + [line]))["needs"]
        if got != want:
            errors.append("cgroup_status.needs of %r: %r, want %r" % (line, got, want))
    for rc, lines, want in REASON_CASES:
        got = module.reason(dict(rc=rc, stderr_lines=lines), "cgroup")
        if got != want:
            errors.append("the failure of a run that exited %d logging %r: %r, want %r" % (rc, lines, got, want))
    import fleet_rolling
    fleet_rolling.check_plugin(module, errors)
