"""The families whose boot file a kernel upgrade writes anew (GRUB,
systemd-boot, flash-kernel): each with its generator, the files as it ships
them, how its reader takes the command line from the file, and the rows the
generators' chain test runs."""

import os
import re
from dataclasses import dataclass, field

import flashkernel
import grub
import kernelinstall
from chain import fail
from families import C0, C1
from uboot_test import script_image

# The console U-Boot's environment names on most boards; flash-kernel's
# script adds console= for it in a `setenv bootargs` of its own, before the
# line the command edits. Each boot.scr runs with and without it.
CONSOLE = "ttyAMA0,115200"
UBOOT_VARIANTS = [("U-Boot", ""), (f"U-Boot, console={CONSOLE}", CONSOLE)]

@dataclass
class Family:
    name: str
    module: object      # the generator's module: BOARD, prepare(root), run(root)
    file: str           # the boot file, below the root
    settings: tuple     # what the generator writes it from, below the root
    readers: tuple      # the names of the readers of `file`
    generator: str      # what writes `file` anew at a kernel upgrade, from what


@dataclass
class Row:
    family: Family
    name: str
    files: dict                  # below the root: bytes, besides the family's BOARD
    systemd: int = 0             # the systemd the board has, by its library's name; 0: none found
    hand: object = None          # when set: a function(root) editing by hand in place of the command
    hidden: bool = False         # the upgrade after the hand edit loses the argument: systemd must NOT see it then
    refused: str = ""            # the command must leave the boot file as it is, exit 1 and log this one line
    spoil: object = None         # a function(bytes) -> bytes of the boot file as the generator wrote it
    generated: bool = True       # the generator writes the boot file (in prepare and at each upgrade)
    file: str = ""               # the boot file `cgroup -s` names, when not the family's
    kept: tuple = ()             # files the command's runs must leave byte for byte
    dropped: tuple = ()          # words the command takes out (each with one log line), never put back by -u
    seen_in: str = ""            # hidden: entries whose title holds this keep the argument after the upgrade
    stages: dict = field(default_factory=dict)  # stage name: the row's files then (filled by the test)
    status: dict = field(default_factory=dict)  # stage name: what `cgroup -s` printed then
    runs: dict = field(default_factory=dict)    # stage name: (exit status, standard error) of the command's run
    read: dict = field(default_factory=dict)    # reader name: stage name: [(label, command line or None)]
    said: dict = field(default_factory=dict)    # U-Boot's variant: stage name: the other lines it printed

    def boot_file(self):
        return self.file or self.family.file

    def watched(self):
        return sorted({self.family.file, *self.family.settings, *self.files})


# GRUB -----------------------------------------------------------------------

GRUB = Family("GRUB", grub, "boot/grub/grub.cfg", ("etc/default/grub",), ("GRUB",),
              "update-grub, from /etc/default/grub and /etc/default/grub.d/*.cfg")


def grub_defaults(old, new):
    """The shipped /etc/default/grub with one line replaced."""
    text = grub.SHIPPED_DEFAULTS
    if old.encode() not in text:
        fail(f"no {old!r} line in grub2-common's /etc/default/grub")
    return text.replace(old.encode(), new.encode(), 1)


def grub_loader_cmdline(argv):
    """The kernel's command line GRUB's x86 `linux` command builds from its
    words (grub_create_loader_cmdline): BOOT_IMAGE= and the kernel's path,
    then each word with a backslash before \\ ' and ", in double quotes when
    it holds a blank."""
    out = ["BOOT_IMAGE=" + argv[0]]
    for arg in argv[1:]:
        quoted = re.sub(r"([\\'\"])", r"\\\1", arg)
        out.append(f'"{quoted}"' if " " in arg else quoted)
    return " ".join(out)


def grub_read(files):
    """Each menuentry's command line in grub.cfg, in order: (title, line)."""
    cfg = files[GRUB.file].decode(errors="replace")
    paths = re.findall(r"^[ \t]*linux[ \t]+(\S+)", cfg, re.M)
    found = []
    for (title, args), path in zip(grub.linux_lines(cfg), paths):
        if "$" in args:  # GRUB would put a variable's value there: not read here
            found.append((title, None))
        else:
            found.append((title, grub_loader_cmdline([path, *grub.words(args)])))
    return found


def grub_hand_default(root):
    """The argument added to GRUB_CMDLINE_LINUX_DEFAULT of /etc/default/grub
    by hand, the way most guides say; grub.cfg is left to the next update-grub."""
    path = os.path.join(root.path, "etc/default/grub")
    with open(path, "rb") as f:
        text = f.read()
    root.write({"etc/default/grub": text.replace(b'GRUB_CMDLINE_LINUX_DEFAULT="quiet"',
                                                  f'GRUB_CMDLINE_LINUX_DEFAULT="quiet {C0}"'.encode(), 1)})


def grub_hand_linux(root):
    """The argument alone in GRUB_CMDLINE_LINUX of /etc/default/grub and at
    the end of every `linux` line of grub.cfg, a word in
    GRUB_CMDLINE_LINUX_DEFAULT that undoes it left where it was."""
    files = root.read(["etc/default/grub", GRUB.file])
    defaults = files["etc/default/grub"].replace(b'GRUB_CMDLINE_LINUX=""', f'GRUB_CMDLINE_LINUX="{C0}"'.encode(), 1)
    cfg = re.sub(rb"^([ \t]*linux[ \t].*)$", rb"\1 " + C0.encode(), files[GRUB.file], flags=re.M)
    if defaults == files["etc/default/grub"] or cfg == files[GRUB.file]:
        fail("no GRUB_CMDLINE_LINUX=\"\" or no linux line to edit by hand")
    root.write({"etc/default/grub": defaults, GRUB.file: cfg})


# systemd-boot ---------------------------------------------------------------

BLS = Family("systemd-boot", kernelinstall, kernelinstall.ENTRY, ("etc/kernel/cmdline",), ("systemd-boot",),
             "kernel-install, from /etc/kernel/cmdline, else /proc/cmdline")
# What the loader or kernel-install adds to a command line: never a word of
# /etc/kernel/cmdline, which kernel-install copies as it is.
ADDED_WORDS = ("BOOT_IMAGE=", "initrd=", "systemd.machine_id=")


def bls_read(files):
    return [(os.path.basename(BLS.file), kernelinstall.options(files[BLS.file]))]


def bls_running(files):
    """/proc/cmdline of the board booted from the stage's entry: its options
    and the initrd= word systemd-boot adds for its initrd line."""
    text = files[BLS.file].decode(errors="replace")
    initrd = re.search(r"^initrd\s+(\S+)", text, re.M).group(1)
    return (kernelinstall.options(text) + " initrd=" + initrd.replace("/", "\\") + "\n").encode()


def bls_hand_entry(root):
    """The argument added by hand to the entry's options line."""
    path = os.path.join(root.path, BLS.file)
    with open(path, "rb") as f:
        text = f.read().decode()
    root.write({BLS.file: re.sub(r"^(options\s.*)$", r"\1 " + C0, text, count=1, flags=re.M).encode()})


# flash-kernel ---------------------------------------------------------------

FLASH = Family("flash-kernel", flashkernel, "boot/boot.scr", ("etc/default/flash-kernel",),
               tuple(name for name, _ in UBOOT_VARIANTS), "flash-kernel, from /etc/default/flash-kernel")


def bad_header_crc(scr):
    """The image with one bit of its header CRC flipped."""
    return scr[:4] + bytes([scr[4] ^ 0x01]) + scr[5:]


def bad_data_crc(scr):
    """The image with one bit of its script flipped, in a letter of the
    comment naming the template: the header still checks, the data CRC
    does not."""
    at = scr.find(b"# flash-kernel: ") + 2
    if at < 2:
        fail("no `# flash-kernel: ` comment in flash-kernel's script")
    return scr[:at] + bytes([scr[at] ^ 0x01]) + scr[at + 1:]


def plain_text(scr):
    """The script as text under the image's name, as when boot.cmd is
    copied to boot.scr without mkimage."""
    return flashkernel.script_text(scr).encode()


# Armbian's boot script, shortened from config/bootscripts/boot-sunxi.cmd:
# its defaults, the import of armbianEnv.txt from ${prefix} (which distro
# boot sets) and its bootargs lines; the loads of the kernel and booti left
# out, the disk holds no kernel. Kept as /boot/boot.cmd beside the boot.scr
# made from it.
ARMBIAN_CMD = """\
# DO NOT EDIT THIS FILE
#
# Please edit /boot/armbianEnv.txt to set supported parameters
#

setenv load_addr "0x45000000"
setenv overlay_error "false"
setenv rootdev "/dev/mmcblk0p1"
setenv verbosity "1"
setenv console "both"
setenv bootlogo "false"
setenv rootfstype "ext4"
setenv docker_optimizations "on"
setenv consoleargs
setenv extraargs
setenv extraboardargs

if test -e ${devtype} ${devnum} ${prefix}armbianEnv.txt; then
	load ${devtype} ${devnum} ${load_addr} ${prefix}armbianEnv.txt
	env import -t ${load_addr} ${filesize}
fi

if test "${console}" = "display" || test "${console}" = "both"; then setenv consoleargs "console=tty1"; fi
if test "${console}" = "serial" || test "${console}" = "both"; then setenv consoleargs "console=ttyS0,115200 ${consoleargs}"; fi
if test "${bootlogo}" = "true"; then setenv consoleargs "bootsplash.bootfile=bootsplash.armbian ${consoleargs}"; fi

setenv bootargs "root=${rootdev} rootwait rootfstype=${rootfstype} ${consoleargs} consoleblank=0 loglevel=${verbosity} usb-storage.quirks=${usbstoragequirks} ${extraargs} ${extraboardargs}"

if test "${docker_optimizations}" = "on"; then setenv bootargs "${bootargs} cgroup_enable=memory swapaccount=1"; fi
"""
ARMBIAN_ENV = b"""\
verbosity=1
bootlogo=false
console=serial
overlay_prefix=sun50i-h6
rootdev=UUID=0b2e7c4d-5a61-4f38-9d07-c3e8a1f6b952
rootfstype=ext4
usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u
"""


def armbian_board(work):
    cmd = ARMBIAN_CMD.encode()
    return {"boot/boot.cmd": cmd, "boot/boot.scr": script_image(ARMBIAN_CMD, "arm64", os.path.join(work, "armbian.scr")),
            "boot/armbianEnv.txt": ARMBIAN_ENV, "etc/default/flash-kernel": flashkernel.SHIPPED_DEFAULTS}


def rows(work):
    shipped_grub = {"etc/default/grub": grub.SHIPPED_DEFAULTS}
    cloud = {"etc/default/grub.d/50-cloudimg-settings.cfg": grub.CLOUDIMG_CFG}
    shipped_fk = {"etc/default/flash-kernel": flashkernel.SHIPPED_DEFAULTS}
    cmdline = {"etc/kernel/cmdline": kernelinstall.SHIPPED_CMDLINE}

    def unified(value):  # /etc/default/grub as shipped, GRUB_CMDLINE_LINUX_DEFAULT holding `value`
        return {"etc/default/grub": grub_defaults('GRUB_CMDLINE_LINUX_DEFAULT="quiet"',
                                                  f'GRUB_CMDLINE_LINUX_DEFAULT="{value}"')}
    return [
        Row(GRUB, "shipped /etc/default/grub", shipped_grub),
        # Later assignments win: 60-serial.cfg's is the one grub-mkconfig
        # keeps. A .dpkg-old beside them is not sourced (only *.cfg is), so
        # its assignment must stay as it is.
        Row(GRUB, "GRUB_CMDLINE_LINUX in the last of two grub.d files", {
            **shipped_grub,
            "etc/default/grub.d/40-net.cfg": b'GRUB_CMDLINE_LINUX="net.ifnames=0"\n',
            "etc/default/grub.d/60-serial.cfg": b'# the serial console of the rack\nGRUB_CMDLINE_LINUX="console=ttyS0,115200n8 net.ifnames=0"\n',
            "etc/default/grub.d/60-serial.cfg.dpkg-old": b'GRUB_CMDLINE_LINUX="console=ttyS1"\n',
        }, kept=("etc/default/grub", "etc/default/grub.d/40-net.cfg", "etc/default/grub.d/60-serial.cfg.dpkg-old")),
        # The drop-in adds to the value /etc/default/grub gave: both parts
        # must still reach the kernel, and only the last assignment changes.
        Row(GRUB, "grub.d adds to GRUB_CMDLINE_LINUX with $GRUB_CMDLINE_LINUX", {
            "etc/default/grub": grub_defaults('GRUB_CMDLINE_LINUX=""', 'GRUB_CMDLINE_LINUX="net.ifnames=0"'),
            "etc/default/grub.d/70-console.cfg": b'GRUB_CMDLINE_LINUX="$GRUB_CMDLINE_LINUX console=ttyS0,115200"\n',
        }, kept=("etc/default/grub",)),
        # Shell quotes of the other kind: the argument goes inside them.
        Row(GRUB, "GRUB_CMDLINE_LINUX in single quotes", {
            "etc/default/grub": grub_defaults('GRUB_CMDLINE_LINUX=""', "GRUB_CMDLINE_LINUX='console=ttyS0,115200 net.ifnames=0'"),
        }),
        # No assignment at all, only a commented one: the command must add
        # one, not uncomment or edit the comment.
        Row(GRUB, "no GRUB_CMDLINE_LINUX, a commented one", {
            "etc/default/grub": grub_defaults('GRUB_CMDLINE_LINUX=""\n', '#GRUB_CMDLINE_LINUX="nomodeset"\n'),
        }),
        # Ubuntu's cloud images replace _DEFAULT: the argument must be on the
        # recovery entries too, which get GRUB_CMDLINE_LINUX alone.
        Row(GRUB, "Ubuntu's 50-cloudimg-settings.cfg", {**shipped_grub, **cloud}),
        Row(GRUB, "shipped /etc/default/grub", shipped_grub, systemd=257),
        # The place most guides name, which the cloud fragment overrides:
        # the next update-grub writes lines without the argument.
        Row(GRUB, "by hand in GRUB_CMDLINE_LINUX_DEFAULT, with the cloud fragment", {**shipped_grub, **cloud},
            hand=grub_hand_default, hidden=True),
        # Left from forcing the unified hierarchy, where the guides put it:
        # 10_linux writes _DEFAULT after GRUB_CMDLINE_LINUX on the normal
        # entries, so a word there that systemd reads as true wins over the
        # argument at every update-grub unless it goes. Each spelling
        # systemd takes for it, and the kernel's cgroup_no_v1=all beside it.
        Row(GRUB, "=1 in GRUB_CMDLINE_LINUX_DEFAULT", unified(f"quiet {C1}"), dropped=(C1,)),
        Row(GRUB, "=1 in GRUB_CMDLINE_LINUX_DEFAULT", unified(f"quiet {C1}"), systemd=257, dropped=(C1,)),
        Row(GRUB, "=yes with dashes in GRUB_CMDLINE_LINUX_DEFAULT",
            unified("quiet systemd.unified-cgroup-hierarchy=yes"), dropped=("systemd.unified-cgroup-hierarchy=yes",)),
        Row(GRUB, "the bare key and cgroup_no_v1=all in GRUB_CMDLINE_LINUX_DEFAULT",
            unified("cgroup_no_v1=all quiet systemd.unified_cgroup_hierarchy"),
            dropped=("cgroup_no_v1=all", "systemd.unified_cgroup_hierarchy")),
        # In a grub.d fragment, whose _DEFAULT replaces the shipped one's.
        Row(GRUB, "=true in a grub.d fragment's GRUB_CMDLINE_LINUX_DEFAULT", {
            **shipped_grub,
            "etc/default/grub.d/90-cgroup2.cfg": b'GRUB_CMDLINE_LINUX_DEFAULT="quiet splash systemd.unified_cgroup_hierarchy=true"\n',
        }, dropped=("systemd.unified_cgroup_hierarchy=true",)),
        # The argument alone in GRUB_CMDLINE_LINUX, the =1 kept: grub.cfg
        # edited the same way boots legacy until update-grub writes
        # `... =0 quiet ...=1` on the normal entries, which boot unified;
        # only the recovery entry, without _DEFAULT, keeps legacy.
        Row(GRUB, "by hand: the argument in GRUB_CMDLINE_LINUX, =1 kept in GRUB_CMDLINE_LINUX_DEFAULT",
            unified(f"quiet {C1}"), hand=grub_hand_linux, hidden=True, seen_in="(recovery mode)"),

        Row(BLS, "/etc/kernel/cmdline as shipped", cmdline),
        # kernel-install joins the lines of the file: the command edits the
        # first one, the loader gets them all.
        Row(BLS, "/etc/kernel/cmdline of two lines",
            {"etc/kernel/cmdline": kernelinstall.SHIPPED_CMDLINE.replace(b" quiet", b"\nquiet")}),
        # kernel-install falls back to the running command line: the
        # command must make /etc/kernel/cmdline, or the upgrade drops it.
        Row(BLS, "no /etc/kernel/cmdline", {}),
        Row(BLS, "/etc/kernel/cmdline as shipped", cmdline, systemd=257),
        Row(BLS, "the entry by hand, no /etc/kernel/cmdline", {}, hand=bls_hand_entry, hidden=True),

        Row(FLASH, "shipped /etc/default/flash-kernel", shipped_fk),
        Row(FLASH, "shipped /etc/default/flash-kernel", shipped_fk, systemd=257),
        # flash-kernel sources the file: with no LINUX_KERNEL_CMDLINE its
        # line gets nothing there, and the assignment the command adds
        # must not bring words of its own.
        Row(FLASH, "no LINUX_KERNEL_CMDLINE", {"etc/default/flash-kernel": b'LINUX_KERNEL_CMDLINE_DEFAULTS=""\n'}),
        # Armbian's boot.scr is made from boot.cmd, not by flash-kernel, and
        # reads armbianEnv.txt: flash-kernel's settings there are no boot
        # file, and no kernel upgrade of this board writes boot.scr.
        Row(FLASH, "Armbian's boot.cmd beside boot.scr", armbian_board(work), generated=False,
            file="boot/armbianEnv.txt", kept=("boot/boot.scr", "boot/boot.cmd", "etc/default/flash-kernel")),
        # U-Boot refuses both images: the command must leave them so, and
        # the settings with them, until flash-kernel writes a good one.
        Row(FLASH, "boot.scr with a wrong header CRC", shipped_fk, spoil=bad_header_crc,
            refused="/boot/boot.scr: its header CRC is wrong: left as it is",
            kept=("boot/boot.scr", "etc/default/flash-kernel")),
        Row(FLASH, "boot.scr with a wrong data CRC", shipped_fk, spoil=bad_data_crc,
            refused="/boot/boot.scr: its data CRC is wrong: left as it is",
            kept=("boot/boot.scr", "etc/default/flash-kernel")),
        Row(FLASH, "boot.scr holding the script as plain text", shipped_fk, spoil=plain_text,
            refused="/boot/boot.scr is not a U-Boot script image: left as it is",
            kept=("boot/boot.scr", "etc/default/flash-kernel")),
    ]


READ = {GRUB.name: grub_read, BLS.name: bls_read}
