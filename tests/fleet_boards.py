"""The fleet's boards, one row each: what each holds at the start, what
each run must leave and report; and the lines the first run's diff must
show."""

import json
import re

from fleet_texts import *  # noqa: F401,F403
from fleet_texts_other import *  # noqa: F401,F403

FOLDER = object()  # a folder where a file is expected
GONE = object()  # in a run's files afterwards: a file the run took away


class Link(str):
    """A symbolic link to this target, where a file is expected."""


class Executable(str):
    """A program's file: written with its mode 755."""


IS_A_DIRECTORY = r"read /etc/docker/daemon.json: is a directory"
REFUSED = r"systemd 259 has no legacy cgroup hierarchy: nothing changed"
UNMOUNTED = re.escape("/boot/firmware is listed in /etc/fstab but not mounted: nothing written; "
                      "cgroup -o switches Docker alone")
UNMOUNTED_BACK = re.escape("/boot/firmware is listed in /etc/fstab but not mounted: nothing written; "
                           "cgroup -u -o takes Docker back alone")
NO_BOOT_WHY = "no boot file this command knows is on this board"
NO_BOOT_FILE = re.escape(NO_BOOT_WHY + ": nothing written; cgroup -o switches Docker alone")
# cgroup -s's next boot line where it cannot tell: the value and the reason.
NO_BOOT_LINE = ("unknown", NO_BOOT_WHY)
SIGNED = re.escape(SIGNED_WHY + ": nothing written; cgroup -o switches Docker alone")
# The command's last log line after a run that changed a boot file, and
# after one that changed daemon.json alone.
REBOOT_ADVICE = "reboot the board for the legacy cgroup hierarchy to take effect"
RESTART_ADVICE = "restart Docker for the cgroupfs driver to take effect"
# The same after an undo.
REBOOT_BACK_ADVICE = "reboot the board for the unified cgroup hierarchy to take effect"
RESTART_BACK_ADVICE = "restart Docker for its own cgroup driver to take effect"
ADVICE = (REBOOT_ADVICE, RESTART_ADVICE, REBOOT_BACK_ADVICE, RESTART_BACK_ADVICE)
NO_MEMORY_LIMITS = "Docker will have no memory limits under the legacy hierarchy"



def refusal(why, tail=": nothing written; cgroup -o switches Docker alone"):
    """The pattern of a refusal line as the play shows it, in JSON (a quote
    as \\")."""
    return re.escape(json.dumps(why + tail)[1:-1])


DISKLESS = refusal(DISKLESS_WHY)
DISKLESS_BACK = refusal(DISKLESS_WHY.replace("set rc_cgroup_mode=\"hybrid\" in", "take rc_cgroup_mode=\"hybrid\" out of"),
                        ": nothing written; cgroup -u -o takes Docker back alone")
NO_V1_MOUNT = refusal(NOTHING_MOUNTS_V1)
NIXOS = refusal(NIXOS_WHY, ": nothing written")
UKI_REFUSED = refusal(UKI_WHY)
HAOS = refusal(HAOS_WHY, ": nothing written")


def alpine(more=None):
    """Alpine's files; /sbin/init, busybox's link, and busybox under /usr."""
    files = {DAEMON: DAEMON_IN, INITTAB: ALPINE_INITTAB, CGROUPS_SERVICE_PATH: CGROUPS_SERVICE,
             ALPINE_CMDLINE: PI_ARGS, RC_CONF: OPENRC_RC_IN}
    files.update(more or {})
    return files


ALPINE_USR = {"usr/sbin/init": Link("/bin/busybox"), "usr/bin/busybox": ""}


def devuan(more=None):
    files = {DAEMON: DAEMON_IN, INITTAB: DEBIAN_INITTAB, SYSV_RC_PATH: SYSV_RC, FSTAB: DEVUAN_FSTAB,
             FIRMWARE: PI_ARGS}
    files.update(more or {})
    return files

# One row per board. "files": what the board holds at the start; "usr":
# files of its packages under /usr; "systemd": the libsystemd-shared
# version its systemd folder shows; "check_changed": 1 where --check shows
# a diff (one task shows every file). For each run: (changed, failure line
# or None, cgroup_reboot_needed or None, files afterwards that differ from
# before the run, FOLDER for a folder made, GONE for a file taken away;
# None where they are all as before the run). "boots": the files its
# loader reads at boot, which cgroup -s reports one "next boot:" line each
# for (a (value, reason) pair where it says why it cannot tell), and
# "upgrades" the (boot file, file it is made from) pairs it reports an
# "after the next kernel upgrade:" line each for (by phase where they
# differ); "status": for
# check mode (the board as it is), the first run and the undo, what those
# lines say, the docker driver and the state ("not switched" where not
# given); "v1": its "v1 controllers:" line (without /proc/cgroups, unknown
# unless /boot holds the running kernel's config). "vars": the board's own
# inventory variables; "running": what the board runs, a /proc/cmdline and
# a /sys/fs/cgroup mounted as that hierarchy (without it, unknown);
# "removed": a word whose taking out the first run must log; "mounted":
# folders that are a file system of their own (a tmpfs).
BOARDS = [
    # Every file needs a change: changed once, a reboot needed; undo gives
    # the boot files back byte for byte.
    dict(name="board1", systemd="252",
         files={DAEMON: DAEMON_IN, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN},
         first=(1, None, True, {DAEMON: DAEMON_OUT, UENV: UENV_OUT, ARMBIAN: ARMBIAN_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN}),
         boots=[UENV, ARMBIAN],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # Already switched: ok, not changed, no reboot. Its kernel has no v1
    # memory controller, which cgroup -s names and the full run warns of on
    # standard error without failing.
    dict(name="board2", systemd="252",
         files={DAEMON: DAEMON_OUT, UENV: UENV_OUT, ARMBIAN: ARMBIAN_OUT, KERNEL_CONFIG: KERNEL_CONFIG_NO_MEMCG},
         v1="no memory (CONFIG_MEMCG_V1 is not set in /%s)" % KERNEL_CONFIG, needs=NEEDS_NO_BPF,
         first=(0, None, False, None),
         check_changed=0,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN}),
         boots=[UENV, ARMBIAN],
         status=dict(check=("legacy", "cgroupfs"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # daemon.json is a folder: failed with the command's line, the boot
    # files untouched, and the other boards go on.
    dict(name="board3", systemd="252",
         files={DAEMON: FOLDER, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN},
         first=(0, IS_A_DIRECTORY, None, None),
         check_changed=0,
         undo=(0, IS_A_DIRECTORY, None, None)),
    # systemd 257 boots the legacy hierarchy with the force word beside the
    # argument: both go into its files; in check mode too, where the command
    # finds the board's systemd itself. Undo takes both out again.
    dict(name="board4", systemd="257",
         files={DAEMON: DAEMON_IN, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN},
         first=(1, None, True, {DAEMON: DAEMON_OUT, UENV: UENV_OUT_FORCE, ARMBIAN: ARMBIAN_OUT_FORCE}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN}),
         boots=[UENV, ARMBIAN],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # No boot files, run with cgroup_only_docker (cgroup -o): daemon.json
    # alone changes, so no reboot is needed.
    dict(name="board5", systemd="252", vars=dict(cgroup_only_docker=True),
         files={DAEMON: DAEMON_IN},
         first=(1, None, False, {DAEMON: DAEMON_OUT}),
         check_changed=1,
         undo=(1, None, False, {DAEMON: DAEMON_UNDONE}),
         boots=[NO_BOOT_LINE],
         status=dict(check=(None, "systemd"), first=(None, "cgroupfs"), undo=(None, "default"))),
    # systemd 259 has no legacy hierarchy: refused, nothing changed, in
    # check mode too. Undo is never refused (and here finds nothing to undo);
    # cgroup -s says it cannot be switched (status 5), which is no failure.
    dict(name="board6", systemd="259",
         files={DAEMON: DAEMON_IN, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN},
         first=(0, REFUSED, None, None),
         check_changed=0,
         undo=(0, None, False, None),
         boots=[UENV, ARMBIAN],
         status=dict(undo=("unified", "systemd", "cannot be switched"))),
    # A Raspberry Pi whose daemon.json is switched already: its boot files
    # alone change (the stub stays as it is), and a reboot is needed. Its
    # firmware partition, which /etc/fstab lists, is mounted (a file system
    # of its own), in check mode too, where the command looks at the board
    # itself.
    dict(name="board7", systemd="252", mounted=[FIRMWARE_DIR],
         files={DAEMON: DAEMON_OUT, FIRMWARE: FIRMWARE_IN, CMDLINE: STUB, RASPI_EXTRA: RASPI_EXTRA_IN,
                FSTAB: PI_FSTAB},
         first=(1, None, True, {FIRMWARE: FIRMWARE_OUT, RASPI_EXTRA: RASPI_EXTRA_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, FIRMWARE: FIRMWARE_IN, RASPI_EXTRA: RASPI_EXTRA_IN}),
         boots=[FIRMWARE],
         upgrades=[(FIRMWARE, RASPI_EXTRA)],
         status=dict(check=("unified", "cgroupfs"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # A U-Boot board: Orange Pi's and DietPi's files get extraboardargs, as
    # its boot script tells (in the first run's diff; check mode plans the
    # same files), extlinux.conf its append line and /etc/kernel/cmdline,
    # which u-boot-update makes it from, the argument.
    dict(name="board8", systemd="252",
         files={DAEMON: DAEMON_IN, SCRIPT: BOOT_CMD, ORANGEPI: ORANGEPI_IN, DIETPI: DIETPI_IN,
                EXTLINUX: EXTLINUX_IN, KERNEL_CMDLINE: KERNEL_CMDLINE_IN},
         first=(1, None, True, {DAEMON: DAEMON_OUT, ORANGEPI: ORANGEPI_OUT, DIETPI: DIETPI_OUT,
                                EXTLINUX: EXTLINUX_OUT, KERNEL_CMDLINE: KERNEL_CMDLINE_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, ORANGEPI: ORANGEPI_IN, DIETPI: DIETPI_IN,
                               EXTLINUX: EXTLINUX_IN, KERNEL_CMDLINE: KERNEL_CMDLINE_IN}),
         boots=[ORANGEPI, DIETPI, EXTLINUX],
         upgrades=[(EXTLINUX, KERNEL_CMDLINE)],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # A GRUB host: every linux line and GRUB_CMDLINE_LINUX, which the
    # cloud-image fragment's _DEFAULT leaves alone.
    dict(name="board9", systemd="252",
         files={DAEMON: DAEMON_IN, GRUB_CFG: GRUB_CFG_IN, GRUB_DEFAULTS: GRUB_DEFAULTS_IN, GRUB_FRAGMENT: CLOUDIMG},
         first=(1, None, True, {DAEMON: DAEMON_OUT, GRUB_CFG: GRUB_CFG_OUT, GRUB_DEFAULTS: GRUB_DEFAULTS_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, GRUB_CFG: GRUB_CFG_IN, GRUB_DEFAULTS: GRUB_DEFAULTS_IN}),
         boots=[GRUB_CFG],
         upgrades=[(GRUB_CFG, GRUB_DEFAULTS)],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # A flash-kernel board whose daemon.json is switched already: the image
    # and the defaults it is made from change, and a reboot is needed.
    dict(name="board10", systemd="252",
         files={DAEMON: DAEMON_OUT, BOOT_SCR: script_image(FK_SCRIPT_IN), FK_DEFAULTS: FK_DEFAULTS_IN},
         first=(1, None, True, {BOOT_SCR: script_image(FK_SCRIPT_OUT), FK_DEFAULTS: FK_DEFAULTS_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, BOOT_SCR: script_image(FK_SCRIPT_IN), FK_DEFAULTS: FK_DEFAULTS_IN}),
         boots=[BOOT_SCR],
         upgrades=[(BOOT_SCR, FK_DEFAULTS)],
         status=dict(check=("unified", "cgroupfs"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # A board with none of the boot files the command knows (a FriendlyELEC
    # or Rockchip vendor image, its command line in the device tree), run
    # without cgroup_only_docker: refused with nothing written, daemon.json
    # included, in check mode too, and the other boards go on. Undo is not
    # refused (and finds nothing to undo).
    dict(name="board11", systemd="252",
         files={DAEMON: DAEMON_IN},
         first=(0, NO_BOOT_FILE, None, None),
         check_changed=0,
         undo=(0, None, False, None),
         boots=[NO_BOOT_LINE],
         status=dict(undo=(None, "systemd"))),
    # A Raspberry Pi whose firmware partition is listed in /etc/fstab but
    # not mounted: only the stub is there, and editing there or nowhere
    # changes nothing at the next boot. Refused with nothing written, in
    # check mode too, which copies /etc/fstab; the undo as well, which
    # cannot see the files it would take the argument out of.
    dict(name="board13", systemd="252",
         files={DAEMON: DAEMON_IN, CMDLINE: STUB, FSTAB: PI_FSTAB, FIRMWARE_DIR: FOLDER},
         first=(0, UNMOUNTED, None, None),
         check_changed=0,
         undo=(0, UNMOUNTED_BACK, None, None)),
    # A GRUB host whose GRUB_CMDLINE_LINUX_DEFAULT forces the unified
    # hierarchy, as update-grub wrote it into grub.cfg; it runs the hybrid
    # hierarchy (the argument typed at GRUB's prompt once). The =1 goes from
    # _DEFAULT and from every linux line, the argument goes into
    # GRUB_CMDLINE_LINUX, and cgroup -s says switched: the next boot and the
    # next kernel upgrade give legacy. Undo leaves no =1 behind.
    dict(name="board12", systemd="252",
         files={DAEMON: DAEMON_IN, GRUB_CFG: GRUB_LEFTOVER_CFG_IN, GRUB_DEFAULTS: GRUB_LEFTOVER_DEFAULTS_IN},
         running=dict(cmdline=GRUB_LEFTOVER_PROC_CMDLINE, hierarchy="hybrid", command_line="legacy"),
         # cgroup -s says switched after the run, so no reboot; the dry run
         # of check mode, before it, advises one.
         first=(1, None, False, {DAEMON: DAEMON_OUT, GRUB_CFG: GRUB_LEFTOVER_CFG_OUT,
                                 GRUB_DEFAULTS: GRUB_LEFTOVER_DEFAULTS_OUT}),
         check_changed=1, check_reboot=True,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, GRUB_CFG: GRUB_LEFTOVER_CFG_UNDONE,
                               GRUB_DEFAULTS: GRUB_LEFTOVER_DEFAULTS_UNDONE}),
         boots=[GRUB_CFG],
         upgrades=[(GRUB_CFG, GRUB_DEFAULTS)],
         removed=LEFTOVER,
         status=dict(check=("unified", "systemd", "reboot needed"), first=("legacy", "cgroupfs", "switched"),
                     undo=("unified", "default", "reboot needed"))),
    # A Khadas board on a Fenix image: env.txt's empty user_kernel_args gets
    # the argument, since boot.ini passes it (so boot.ini is no Odroid's,
    # which the command would refuse to edit; check mode, which runs the
    # command's dry run on the board, plans env.txt too). Undo leaves the
    # line empty, as shipped.
    dict(name="board14", systemd="255",
         files={DAEMON: DAEMON_IN, KHADAS_ENV: KHADAS_ENV_IN, BOOT_INI_PATH: KHADAS_BOOT_INI},
         first=(1, None, True, {DAEMON: DAEMON_OUT, KHADAS_ENV: KHADAS_ENV_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, KHADAS_ENV: KHADAS_ENV_IN}),
         boots=[KHADAS_ENV],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # A Khadas VIM4: uEnv.txt's boot_user_args gets the argument, which
    # extlinux.conf's append passes; extlinux.conf stays as it is, and its
    # next boot is read with boot_user_args put in (without extlinux.conf
    # the uEnv.txt of a TV box would get an APPEND line).
    dict(name="board15", systemd="252",
         files={DAEMON: DAEMON_OUT, UENV: KHADAS_UENV_IN, EXTLINUX: KHADAS_EXTLINUX},
         first=(1, None, True, {UENV: KHADAS_UENV_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, UENV: KHADAS_UENV_IN}),
         boots=[EXTLINUX],
         status=dict(check=("unified", "cgroupfs"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # A Jetson whose extlinux.conf is signed for UEFI Secure Boot: an edit
    # would no longer match the signature, and the launcher would boot
    # without the argument. Refused with nothing written, daemon.json
    # included, in check mode too (which gets nv_tegra_release and the
    # signature); the other boards go on. The undo, with no legacy word in
    # the file to take out, is not refused (and finds nothing to undo);
    # cgroup -s says why it cannot tell the next boot.
    dict(name="board16", systemd="249",
         files={DAEMON: DAEMON_IN, NV_RELEASE: NV_TEGRA_RELEASE, EXTLINUX: JETSON_IN, EXTLINUX_SIG: JETSON_SIG},
         first=(0, SIGNED, None, None),
         check_changed=0,
         undo=(0, None, False, None),
         boots=[("unknown", SIGNED_WHY)],
         status=dict(undo=(None, "systemd"))),
    # Ubuntu 20.04 on a Pi, its firmware partition mounted: nobtcmd.txt,
    # which syscfg.txt names through config.txt's include, gets the
    # argument; btcmd.txt stays as it is. Check mode needs every .txt of the
    # partition to tell.
    dict(name="board17", systemd="245", mounted=[FIRMWARE_DIR],
         files={DAEMON: DAEMON_IN, PI_CONFIG: UBUNTU_PI_CONFIG, SYSCFG: UBUNTU_PI_SYSCFG, USERCFG: UBUNTU_PI_USERCFG,
                NOBTCMD: NOBTCMD_IN, BTCMD_PATH: BTCMD, FSTAB: UBUNTU_PI_FSTAB},
         first=(1, None, True, {DAEMON: DAEMON_OUT, NOBTCMD: NOBTCMD_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, NOBTCMD: NOBTCMD_IN}),
         boots=[NOBTCMD],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # Plebian: extlinux.conf, written by u-boot-update from U_BOOT_PARAMETERS
    # in the package's fragment under /usr, gets the argument on both
    # entries, and a fragment of the command's own in /etc/u-boot-menu/conf.d
    # (the folders made for it) adds it for the next u-boot-update; the
    # package's fragment stays as it is. The role looks at the new file
    # (its diff in check mode, which gets the package's fragment too). The
    # undo takes the fragment away; the folders stay.
    dict(name="board18", systemd="252", usr={PLEBIAN_FRAGMENT: PLEBIAN_CONF},
         files={DAEMON: DAEMON_IN, EXTLINUX: PLEBIAN_EXTLINUX_IN, UBOOT_DEFAULTS_PATH: UBOOT_DEFAULTS},
         first=(1, None, True, {DAEMON: DAEMON_OUT, EXTLINUX: PLEBIAN_EXTLINUX_OUT, OWN_FRAGMENT: OWN_FRAGMENT_TEXT,
                                "etc/u-boot-menu": FOLDER, "etc/u-boot-menu/conf.d": FOLDER}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, EXTLINUX: PLEBIAN_EXTLINUX_IN, OWN_FRAGMENT: GONE}),
         boots=[EXTLINUX],
         upgrades=dict(check=[(EXTLINUX, PLEBIAN_FRAGMENT)], first=[(EXTLINUX, OWN_FRAGMENT)],
                       undo=[(EXTLINUX, PLEBIAN_FRAGMENT)]),
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # Alpine: busybox's init runs OpenRC, whose cgroups service mounts the
    # hierarchy /etc/rc.conf names: rc_cgroup_mode="hybrid" goes at its
    # end (a reboot needed); no boot file gets a systemd word. Undo gives
    # rc.conf back byte for byte.
    dict(name="board19", systemd="none", usr=ALPINE_USR,
         files=alpine(),
         first=(1, None, True, {DAEMON: DAEMON_OUT, RC_CONF: OPENRC_RC_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, RC_CONF: OPENRC_RC_IN}),
         init=dict(check=OPENRC_DEFAULT, first=OPENRC_HYBRID, undo=OPENRC_DEFAULT),
         boots=dict(check=[CGROUPS_SERVICE_PATH], first=[RC_CONF], undo=[CGROUPS_SERVICE_PATH]),
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # Void: /sbin is usr/bin, whose init is runit-init; CGROUP_MODE=hybrid
    # in /etc/rc.conf, which ends without a line break (the edit adds one,
    # the undo takes it out again).
    dict(name="board20", systemd="none", links=dict(sbin="usr/bin"),
         usr={"usr/bin/init": Link("runit-init"), "usr/bin/runit-init": ""},
         files={DAEMON: DAEMON_IN, PSEUDOFS_PATH: PSEUDOFS, RC_CONF: VOID_RC_IN, CMDLINE: PI_ARGS},
         first=(1, None, True, {DAEMON: DAEMON_OUT, RC_CONF: VOID_RC_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, RC_CONF: VOID_RC_IN}),
         init=dict(check=RUNIT_DEFAULT, first=RUNIT_HYBRID, undo=RUNIT_DEFAULT),
         boots=dict(check=[PSEUDOFS_PATH], first=[RC_CONF], undo=[PSEUDOFS_PATH]),
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # Devuan: sysvinit-core's /sbin/init (a file of its own under /usr),
    # cgroupfs-mount enabled in runlevel 2 mounts the v1 hierarchies:
    # daemon.json alone, no reboot; cmdline.txt gets no systemd word.
    dict(name="board21", systemd="none", usr={"usr/sbin/init": SYSVINIT_INIT, "usr/bin/cgroupfs-mount": ""},
         files=devuan({CGROUPFS_MOUNT_SCRIPT: "#!/bin/sh\nset -e\n", CGROUPFS_MOUNT_LINK: Link("../init.d/cgroupfs-mount")}),
         first=(1, None, False, {DAEMON: DAEMON_OUT}),
         check_changed=1,
         undo=(1, None, False, {DAEMON: DAEMON_UNDONE}),
         init=SYSVINIT_MOUNTS,
         boots=[("legacy", "/" + CGROUPFS_MOUNT_LINK)],
         status=dict(check=("legacy", "systemd"), first=("legacy", "cgroupfs"), undo=("legacy", "default"))),
    # ayufan's update_extlinux.sh board: both labels of extlinux.conf, and
    # the last APPEND line of /etc/default/extlinux, which the next kernel
    # install writes them from (init=/sbin/init on them is the program the
    # kernel runs without it).
    dict(name="board22", systemd="252", usr={UPDATE_EXTLINUX_PATH: UPDATE_EXTLINUX},
         files={DAEMON: DAEMON_IN, AYUFAN_HOOK_PATH: AYUFAN_HOOK, EXTLINUX: ayufan_extlinux(""),
                AYUFAN_DEFAULTS_PATH: AYUFAN_DEFAULTS},
         first=(1, None, True, {DAEMON: DAEMON_OUT, EXTLINUX: ayufan_extlinux(" " + ARG),
                                AYUFAN_DEFAULTS_PATH: AYUFAN_DEFAULTS_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, EXTLINUX: ayufan_extlinux(""), AYUFAN_DEFAULTS_PATH: AYUFAN_DEFAULTS}),
         boots=[EXTLINUX],
         upgrades=[(EXTLINUX, AYUFAN_DEFAULTS_PATH)],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # Radxa's: config.txt's last cmdline: line (the script's file, not the
    # Pi firmware's), never a new /etc/kernel/cmdline.
    dict(name="board23", systemd="252", usr={UPDATE_EXTLINUX_PATH: UPDATE_EXTLINUX},
         files={DAEMON: DAEMON_OUT, EXTLINUX: radxa_extlinux(""), RADXA_CONFIG_PATH: RADXA_CONFIG},
         first=(1, None, True, {EXTLINUX: radxa_extlinux(" " + ARG), RADXA_CONFIG_PATH: RADXA_CONFIG_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, EXTLINUX: radxa_extlinux(""), RADXA_CONFIG_PATH: RADXA_CONFIG}),
         boots=[EXTLINUX],
         upgrades=[(EXTLINUX, RADXA_CONFIG_PATH)],
         status=dict(check=("unified", "cgroupfs"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # EL 8: the entries stay "$kernelopts"; grubenv's kernelopts, in its
    # block of 1024 bytes still, and GRUB_CMDLINE_LINUX get the argument; no
    # /etc/kernel/cmdline is made.
    dict(name="board24", systemd="239",
         files={DAEMON: DAEMON_IN, EL_GRUB_CFG: EL8_CFG, GRUBENV: el8_grubenv(""),
                EL8_ENTRY: el8_entry("4.18.0-348.el8.aarch64"), EL8_OLD_ENTRY: el8_entry("4.18.0-305.el8.aarch64"),
                GRUB_DEFAULTS: el_defaults(EL8_LINUX), "etc/kernel": FOLDER},
         first=(1, None, True, {DAEMON: DAEMON_OUT, GRUBENV: el8_grubenv(" " + ARG),
                                GRUB_DEFAULTS: el_defaults(EL8_LINUX + " " + ARG)}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, GRUBENV: el8_grubenv(""), GRUB_DEFAULTS: el_defaults(EL8_LINUX)}),
         boots=[EL8_ENTRY],
         upgrades=[(BLS_ENTRIES, GRUBENV), (GRUBENV, GRUB_DEFAULTS)],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # Arch Linux ARM: boot.txt, and boot.scr made anew with its CRCs.
    dict(name="board25", systemd="257",
         files={DAEMON: DAEMON_OUT, BOOT_TXT: arch_boot_txt(""), MKSCR: ARCH_MKSCR, BOOT_SCR: script_image(arch_boot_txt(""))},
         first=(1, None, True, {BOOT_TXT: arch_boot_txt(" " + ARG + " " + FORCE),
                                BOOT_SCR: script_image(arch_boot_txt(" " + ARG + " " + FORCE))}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, BOOT_TXT: arch_boot_txt(""), BOOT_SCR: script_image(arch_boot_txt(""))}),
         boots=[BOOT_SCR],
         upgrades=[(BOOT_SCR, BOOT_TXT)],
         status=dict(check=("unified", "cgroupfs"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # DietPi on an Odroid XU4: bootrootfs gets the argument, nothing below
    # the mark changes.
    dict(name="board26", systemd="252",
         files={DAEMON: DAEMON_IN, BOOT_INI_PATH: dietpi_ini("")},
         first=(1, None, True, {DAEMON: DAEMON_OUT, BOOT_INI_PATH: dietpi_ini(" " + ARG)}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, BOOT_INI_PATH: dietpi_ini("")}),
         boots=[BOOT_INI_PATH],
         status=dict(check=("unified", "systemd"), first=("legacy", "cgroupfs"), undo=("unified", "default"))),
    # A diskless Alpine, its apkovl on the boot media: the edit of
    # /etc/rc.conf would be gone at the reboot unless lbu commit saves it.
    # Refused, every file as it was, in check mode too; the undo as well,
    # though rc.conf holds no setting of the command's to take out.
    dict(name="board27", systemd="none", usr=ALPINE_USR,
         files=alpine({APKOVL: APKOVL_BYTES}),
         first=(0, DISKLESS, None, None),
         check_changed=0,
         undo=(0, DISKLESS_BACK, None, None)),
    # Devuan with nothing in its runlevels mounting the v1 hierarchies:
    # refused, naming what to install.
    dict(name="board28", systemd="none", usr={"usr/sbin/init": SYSVINIT_INIT},
         files=devuan(),
         first=(0, NO_V1_MOUNT, None, None),
         check_changed=0,
         undo=(0, None, False, None),
         init="sysvinit (nothing mounts the v1 hierarchies)",
         boots=[("unknown", "nothing mounts the v1 hierarchies")],
         status=dict(undo=(None, "systemd"))),
    # NixOS: its generated extlinux.conf, and daemon.json a chain of links
    # into /nix/store, written anew at each nixos-rebuild. Refused, naming
    # configuration.nix's settings; the links and the store as they were.
    dict(name="board29", systemd="255",
         files={DAEMON: Link("/etc/static/docker/daemon.json"), "etc/static": Link("/" + NIXOS_STORE_ETC),
                NIXOS_STORE_ETC + "/docker/daemon.json": Link("/" + NIXOS_STORE_JSON), NIXOS_STORE_JSON: NIXOS_JSON,
                EXTLINUX: NIXOS_EXTLINUX, OS_RELEASE: NIXOS_RELEASE},
         first=(0, NIXOS, None, None),
         check_changed=0,
         undo=(0, None, False, None),
         boots=[("unknown", NIXOS_WHY)],
         status=dict(undo=(None, "default"))),
    # A unified kernel image: its command line is inside it. Refused.
    dict(name="board30", systemd="252",
         files={DAEMON: DAEMON_IN, KERNEL_INSTALL_CONF: "layout=uki\nuki_generator=ukify\n", UKI: UKI_IMAGE},
         first=(0, UKI_REFUSED, None, None),
         check_changed=0,
         undo=(0, None, False, None),
         boots=[("unknown", UKI_WHY)],
         status=dict(undo=(None, "systemd"))),
    # Home Assistant OS owns the boot partition and Docker: refused, -o no
    # way out either.
    dict(name="board31", systemd="255",
         files={DAEMON: DAEMON_IN, OS_RELEASE: HAOS_RELEASE, CMDLINE: HAOS_ARGS},
         first=(0, HAOS, None, None),
         check_changed=0,
         undo=(0, None, False, None),
         boots=[("unknown", HAOS_WHY)],
         status=dict(undo=(None, "systemd"))),
]

# Lines of the diffs that the first run's --diff must show, each with the
# board and the file it is in.
CHECK_DIFF = [
    ("board1", UENV, "+" + UENV_OUT.splitlines()[1]),
    ("board1", ARMBIAN, '+extraboardargs="' + ARG + '"'),
    ("board1", DAEMON, "+" + DAEMON_OUT.rstrip("\n")),
    ("board4", UENV, "+" + UENV_OUT_FORCE.splitlines()[1]),
    ("board4", ARMBIAN, "+" + ARMBIAN_OUT_FORCE.splitlines()[2]),
    ("board7", FIRMWARE, "+" + FIRMWARE_OUT.rstrip("\n")),
    ("board7", RASPI_EXTRA, "+" + RASPI_EXTRA_OUT.rstrip("\n")),
    ("board8", ORANGEPI, "+" + ORANGEPI_OUT.splitlines()[2]),
    ("board8", DIETPI, "+" + DIETPI_OUT.splitlines()[1]),
    ("board8", EXTLINUX, "+" + EXTLINUX_OUT.splitlines()[-1]),
    ("board8", KERNEL_CMDLINE, "+" + KERNEL_CMDLINE_OUT.rstrip("\n")),
    ("board9", GRUB_CFG, "+" + GRUB_CFG_OUT.splitlines()[2]),
    ("board9", GRUB_DEFAULTS, "+" + GRUB_DEFAULTS_OUT.splitlines()[2]),
    ("board10", FK_DEFAULTS, "+" + FK_DEFAULTS_OUT.splitlines()[0]),
    ("board5", DAEMON, "+" + DAEMON_OUT.rstrip("\n")),
    ("board12", GRUB_DEFAULTS, '-GRUB_CMDLINE_LINUX_DEFAULT="quiet ' + LEFTOVER + '"'),
    ("board12", GRUB_DEFAULTS, '+GRUB_CMDLINE_LINUX_DEFAULT="quiet"'),
    ("board12", GRUB_DEFAULTS, '+GRUB_CMDLINE_LINUX="' + ARG + '"'),
    ("board12", GRUB_CFG, "-" + [l for l in GRUB_LEFTOVER_CFG_IN.splitlines() if LEFTOVER in l][0]),
    ("board12", GRUB_CFG, "+" + [l for l in GRUB_LEFTOVER_CFG_OUT.splitlines() if "quiet " + ARG in l][0]),
    ("board14", KHADAS_ENV, "+user_kernel_args=" + ARG),
    ("board15", UENV, "+boot_user_args=" + ARG),
    ("board17", NOBTCMD, "+" + NOBTCMD_OUT.rstrip("\n")),
    ("board18", EXTLINUX, "+\tappend root=LABEL=root " + PLEBIAN_PARAMS + " single " + ARG),
    ("board18", OWN_FRAGMENT, "+" + OWN_FRAGMENT_TEXT.splitlines()[1]),
    ("board19", RC_CONF, '+rc_cgroup_mode="hybrid"'),
    ("board20", RC_CONF, "+CGROUP_MODE=hybrid"),
    ("board21", DAEMON, "+" + DAEMON_OUT.rstrip("\n")),
    ("board22", EXTLINUX, "+    append " + AYUFAN_APPEND + " memtest " + ARG),
    ("board22", AYUFAN_DEFAULTS_PATH, "+" + AYUFAN_DEFAULTS_OUT.splitlines()[-1]),
    ("board23", RADXA_CONFIG_PATH, "+cmdline: cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1 " + ARG),
    ("board24", GRUBENV, "+kernelopts=" + EL8_OPTS + " " + ARG),
    ("board24", GRUB_DEFAULTS, '+GRUB_CMDLINE_LINUX="' + EL8_LINUX + " " + ARG + '"'),
    ("board25", BOOT_TXT, "+setenv bootargs console=${console} root=PARTUUID=${uuid} rw rootwait " + ARG + " " + FORCE),
    ("board26", BOOT_INI_PATH, '+setenv bootrootfs "' + DIETPI_ROOTFS + " " + ARG + '"'),
]
