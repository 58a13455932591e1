"""The families of boards the chain test runs, each with the files as the
family ships them and what its loader does with them, and the rows: one
board each, edited by the command, then undone."""

from dataclasses import dataclass, field

import ubootupdate

C0 = "systemd.unified_cgroup_hierarchy=0"
C1 = "systemd.unified_cgroup_hierarchy=1"
FORCE = "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=1"


@dataclass
class Family:
    name: str
    loader: str             # "env": a boot script imports `file`; "sysboot": U-Boot's sysboot reads it; "first line"
    file: str               # the file the loader reads, below the root
    script: str = ""        # env: the board's boot script, {prefix} the folder of `file`
    ships: tuple = ()       # env: the forms of the script the board has in /boot: "boot.cmd", "boot.scr"
    key: str = ""           # env: the variable the command edits, whose commented lines count as held words
    regenerated: bool = False  # sysboot: u-boot-update writes the file anew at each kernel upgrade


@dataclass
class Row:
    family: Family
    name: str
    files: dict                   # below the root: bytes, as the board has them
    systemd: int = 0              # the systemd the board has, by its library's name; 0: none found
    hand: bytes = b""             # when set: this content of the family's file, written by hand, replaces the command's run
    hidden: bool = False          # systemd must NOT see the argument (the row proves the check can fail)
    unbootable: bool = False      # the loader boots no label of the file, before the edit or after: it must stay so
    stages: dict = field(default_factory=dict)  # stage name: the row's files then (filled by the test)
    status: dict = field(default_factory=dict)  # stage name: what `cgroup -s` printed then (filled by the test)


# Armbian's boot scripts (config/bootscripts/boot-*.cmd): defaults, then the
# file imported as text, then one quoted setenv of bootargs.
ARMBIAN_SCRIPT = """\
setenv rootdev "/dev/mmcblk0p1"
setenv verbosity "1"
setenv console "both"
setenv rootfstype "ext4"
setenv consoleargs
setenv extraargs
setenv extraboardargs
setenv usbstoragequirks
setenv bootargs
setenv prefix "{prefix}"
load ${{devtype}} ${{devnum}} ${{load_addr}} ${{prefix}}armbianEnv.txt
env import -t ${{load_addr}} ${{filesize}}
if test "${{console}}" = "display" || test "${{console}}" = "both"; then setenv consoleargs "console=tty1"; fi
if test "${{console}}" = "serial" || test "${{console}}" = "both"; then setenv consoleargs "console=ttyS0,115200 ${{consoleargs}}"; fi
setenv bootargs "root=${{rootdev}} rootwait rootfstype=${{rootfstype}} ${{consoleargs}} consoleblank=0 loglevel=${{verbosity}} usb-storage.quirks=${{usbstoragequirks}} ${{extraargs}} ${{extraboardargs}}"
"""

# The Armbian boards whose script passes ${extraargs} alone (cubox, udoo,
# marvell): an extraboardargs line never reaches the kernel.
EXTRAARGS_SCRIPT = """\
setenv rootdev "/dev/mmcblk0p1"
setenv verbosity "1"
setenv rootfstype "ext4"
setenv extraargs
setenv usbstoragequirks
setenv prefix "{prefix}"
load ${{devtype}} ${{devnum}} ${{load_addr}} ${{prefix}}armbianEnv.txt
env import -t ${{load_addr}} ${{filesize}}
setenv bootargs "root=${{rootdev}} rootfstype=${{rootfstype}} rootwait console=ttymxc0,115200 consoleblank=0 vt.global_cursor_default=0 loglevel=${{verbosity}} usb-storage.quirks=${{usbstoragequirks}} ${{extraargs}}"
"""

# An Armbian board that sets its own extraboardargs before the import: an
# extraboardargs line in the file would replace the board's arguments.
OWN_EXTRABOARDARGS_SCRIPT = """\
setenv rootdev "/dev/mmcblk0p1"
setenv verbosity "1"
setenv rootfstype "ext4"
setenv extraargs
setenv extraboardargs "earlycon=uart8250,mmio32,0x98007800 cma=512M"
setenv prefix "{prefix}"
load ${{devtype}} ${{devnum}} ${{load_addr}} ${{prefix}}armbianEnv.txt
env import -t ${{load_addr}} ${{filesize}}
setenv bootargs "root=${{rootdev}} rootwait rootfstype=${{rootfstype}} console=ttyS0,460800 consoleblank=0 loglevel=${{verbosity}} ${{extraargs}} ${{extraboardargs}}"
"""

# Orange Pi's own images: Armbian's line, then a second setenv that adds
# to bootargs.
ORANGEPI_SCRIPT = """\
setenv rootdev "/dev/mmcblk0p1"
setenv verbosity "1"
setenv console "both"
setenv rootfstype "ext4"
setenv docker_optimizations "on"
setenv extraargs
setenv extraboardargs
setenv consoleargs "console=ttyS0,115200 console=tty1"
setenv prefix "{prefix}"
if test -e ${{devtype}} ${{devnum}} ${{prefix}}orangepiEnv.txt; then
	load ${{devtype}} ${{devnum}} ${{load_addr}} ${{prefix}}orangepiEnv.txt
	env import -t ${{load_addr}} ${{filesize}}
fi
setenv bootargs "root=${{rootdev}} rootwait rootfstype=${{rootfstype}} ${{consoleargs}} consoleblank=0 loglevel=${{verbosity}} ubootpart=${{partuuid}} usb-storage.quirks=${{usbstoragequirks}} ${{extraargs}} ${{extraboardargs}}"
if test "${{docker_optimizations}}" = "on"; then setenv bootargs "${{bootargs}} cgroup_enable=memory swapaccount=1"; fi
"""

# DietPi's own U-Boot images: extraargs alone, which dietpiEnv.txt sets.
DIETPI_SCRIPT = """\
setenv rootdev "/dev/mmcblk0p1"
setenv rootfstype "ext4"
setenv consoleargs "console=tty1"
setenv verbosity "4"
setenv extraargs
setenv prefix "{prefix}"
if load ${{devtype}} ${{devnum}} ${{load_addr}} ${{prefix}}dietpiEnv.txt; then
	env import -t ${{load_addr}} ${{filesize}}
fi
setenv bootargs "root=${{rootdev}} rootfstype=${{rootfstype}} rootwait ${{consoleargs}} consoleblank=0 loglevel=${{verbosity}} coherent_pool=2M ${{extraargs}}"
"""

# The TV-box images that read uEnv.txt: import, then an unquoted setenv.
TVBOX_SCRIPT = """\
setenv APPEND
setenv bootargs
load ${{devtype}} ${{devnum}} ${{load_addr}} {prefix}uEnv.txt
env import -t ${{load_addr}} ${{filesize}}
setenv bootargs ${{APPEND}}
"""

SCRIPTS = ("boot.cmd", "boot.scr")

ARMBIAN = Family("Armbian", "env", "boot/armbianEnv.txt", ARMBIAN_SCRIPT, SCRIPTS, "extraboardargs")
# A root where the command finds no boot script (boot.scr kept on another
# partition): it falls back to what most Armbian scripts pass.
ARMBIAN_UNSEEN = Family("Armbian, no script in /boot", "env", "boot/armbianEnv.txt", ARMBIAN_SCRIPT, (),
                        "extraboardargs")
EXTRAARGS = Family("Armbian, ${extraargs} only", "env", "boot/armbianEnv.txt", EXTRAARGS_SCRIPT, ("boot.scr",),
                   "extraargs")
OWN_EXTRABOARDARGS = Family("Armbian, script sets extraboardargs", "env", "boot/armbianEnv.txt",
                            OWN_EXTRABOARDARGS_SCRIPT, SCRIPTS, "extraargs")
ORANGEPI = Family("Orange Pi", "env", "boot/orangepiEnv.txt", ORANGEPI_SCRIPT, SCRIPTS, "extraboardargs")
DIETPI = Family("DietPi", "env", "boot/dietpiEnv.txt", DIETPI_SCRIPT, SCRIPTS, "extraargs")
TVBOX = Family("TV box uEnv.txt", "env", "boot/uEnv.txt", TVBOX_SCRIPT, (), "APPEND")
EXTLINUX = Family("extlinux", "sysboot", "boot/extlinux/extlinux.conf")
UBOOT_MENU = Family("u-boot-menu", "sysboot", "boot/extlinux/extlinux.conf", regenerated=True)
CMDLINE = Family("Raspberry Pi cmdline.txt", "first line", "boot/firmware/cmdline.txt")
OLD_CMDLINE = Family("Raspberry Pi cmdline.txt before bookworm", "first line", "boot/cmdline.txt")

FAMILIES = [ARMBIAN, ARMBIAN_UNSEEN, EXTRAARGS, OWN_EXTRABOARDARGS, ORANGEPI, DIETPI, TVBOX, EXTLINUX, UBOOT_MENU,
            CMDLINE, OLD_CMDLINE]

ARMBIAN_ENV = (b"verbosity=1\nbootlogo=false\nconsole=both\noverlay_prefix=sun8i-h3\n"
               b"rootdev=UUID=8f6a3c2e-1d7b-4b7e-9a54-2c1e0f3b9d11\nrootfstype=ext4\n")
ORANGEPI_ENV = (b"verbosity=1\nbootlogo=false\nconsole=both\ndisp_mode=1920x1080p60\noverlay_prefix=sun50i-h6\n"
                b"rootdev=UUID=0b3d6f1e-8c2a-4d59-a7e4-6f1c2b9d8e30\nrootfstype=ext4\n"
                b"usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u\n")
DIETPI_ENV = (b"rootdev=UUID=6e2f0c4b-95d1-4a8e-b3c7-1d9a5e7f2c64\nrootfstype=ext4\nconsoleargs=console=tty1\n"
              b"verbosity=4\nextraargs=fsck.repair=yes net.ifnames=0\n")
TVBOX_ENV = b"LINUX=/zImage\nINITRD=/uInitrd\nFDT=/dtb/amlogic/meson-gxl-s905x-p212.dtb\n"
TVBOX_ARGS = (b"root=LABEL=ROOTFS rootflags=data=writeback rw console=ttyAML0,115200n8 "
              b"console=tty0 no_console_suspend consoleblank=0 fsck.fix=yes net.ifnames=0")

# Armbian's extlinux.conf for boards it builds with extlinux: one label.
ARMBIAN_EXTLINUX = (b"label Armbian\n  kernel /boot/Image\n  initrd /boot/uInitrd\n"
                    b"  fdt /boot/dtb/rockchip/rk3588-rock-5b.dtb\n"
                    b"  append root=UUID=3e1f7a9c-2b4d-4c6e-8f0a-5d7b9c1e3a25 console=ttyS2,1500000 console=tty1 "
                    b"consoleblank=0 loglevel=1 rootflags=data=writeback rw rootwait\n")

# u-boot-menu's /etc/default/u-boot as the package installs it: every
# setting commented out.
UBOOT_DEFAULTS = (b'## /etc/default/u-boot - configuration file for u-boot-update(8)\n\n#U_BOOT_UPDATE="true"\n\n'
                  b'#U_BOOT_ALTERNATIVES="default recovery"\n#U_BOOT_DEFAULT="l0"\n#U_BOOT_PROMPT="0"\n'
                  b'#U_BOOT_ENTRIES="all"\n#U_BOOT_MENU_LABEL="Debian GNU/Linux"\n#U_BOOT_PARAMETERS="ro quiet"\n'
                  b'#U_BOOT_ROOT=""\n#U_BOOT_TIMEOUT="50"\n')
KERNEL_CMDLINE = b"root=" + ubootupdate.ROOT_DEVICE.encode() + b" rootwait console=ttyS2,1500000 quiet splash\n"
ROCKCHIP_FRAGMENT = b'U_BOOT_PARAMETERS="$(cat /etc/kernel/cmdline)"\n'

PI_CMDLINE = (b"console=serial0,115200 console=tty1 root=PARTUUID=4e639091-02 rootfstype=ext4 fsck.repair=yes "
              b"rootwait quiet splash plymouth.ignore-serial-consoles\n")
PI_STUB = (b"DO NOT EDIT THIS FILE\n\nThe file you are looking for has moved to /boot/firmware/cmdline.txt\n")


def menu(*files):
    """A u-boot-menu board: its settings and what u-boot-update needs."""
    return {**ubootupdate.BOARD, **dict(files)}


ROWS = [
    # The common Armbian board: the command adds the whole line, quoted.
    Row(ARMBIAN, "no key line", {"boot/armbianEnv.txt": ARMBIAN_ENV}),
    # The same without a script the command can read: its fallback variable
    # must be the one most Armbian scripts pass.
    Row(ARMBIAN_UNSEEN, "no key line", {"boot/armbianEnv.txt": ARMBIAN_ENV}),
    # The quoted group: inside the quotes the argument would be part of the
    # word cma=..., so it goes after the closing quote.
    Row(ARMBIAN, 'extraboardargs="cma=256M"', {"boot/armbianEnv.txt": ARMBIAN_ENV + b'extraboardargs="cma=256M"\n'}),
    # =1 inside the group: replaced, and moved out of it.
    Row(ARMBIAN, "=1 inside a group",
        {"boot/armbianEnv.txt": ARMBIAN_ENV + b'extraboardargs="cma=256M ' + C1.encode() + b'"\n'}),
    # Written earlier by another tool: in the file, yet hidden from systemd.
    Row(ARMBIAN, "group already holding it",
        {"boot/armbianEnv.txt": ARMBIAN_ENV + b'extraboardargs="cma=256M ' + C0.encode() + b'"\n'}),
    # The added key line must not be glued onto the last line.
    Row(ARMBIAN, "unterminated last line",
        {"boot/armbianEnv.txt": ARMBIAN_ENV + b"usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u"}),
    # What a plain append inside the quotes would write: systemd reads the
    # group as one word whose key is cma, and never sees the argument.
    Row(ARMBIAN, "old: appended inside the quotes", {"boot/armbianEnv.txt": ARMBIAN_ENV + b'extraboardargs="cma=256M"\n'},
        hand=ARMBIAN_ENV + b'extraboardargs="cma=256M ' + C0.encode() + b'"\n', hidden=True),
    # systemd 257: the force word after the closing quote of the new line.
    Row(ARMBIAN, "no key line, systemd 257", {"boot/armbianEnv.txt": ARMBIAN_ENV}, systemd=257),
    # systemd 257 and a group: both words outside it, each a word of its own.
    Row(ARMBIAN, 'extraboardargs="cma=256M", systemd 257',
        {"boot/armbianEnv.txt": ARMBIAN_ENV + b'extraboardargs="cma=256M"\n'}, systemd=257),
    # The script passes extraargs only: an extraboardargs line would never
    # reach the kernel, the one already there must stay as it is.
    Row(EXTRAARGS, "extraboardargs line the script ignores",
        {"boot/armbianEnv.txt": ARMBIAN_ENV + b'extraboardargs="cma=256M"\n'}),
    # The same on systemd 257: the force word goes into extraargs too.
    Row(EXTRAARGS, "no key line, systemd 257", {"boot/armbianEnv.txt": ARMBIAN_ENV}, systemd=257),
    # The script's own extraboardargs (earlycon, cma) must survive: the
    # argument goes into extraargs.
    Row(OWN_EXTRABOARDARGS, "no key line", {"boot/armbianEnv.txt": ARMBIAN_ENV}),
    # Orange Pi's file and script, with the second setenv that adds to bootargs.
    Row(ORANGEPI, "no key line", {"boot/orangepiEnv.txt": ORANGEPI_ENV}),
    # DietPi ships extraargs unquoted with two words: the argument joins them.
    Row(DIETPI, "shipped extraargs", {"boot/dietpiEnv.txt": DIETPI_ENV}),
    # The same on systemd 257.
    Row(DIETPI, "shipped extraargs, systemd 257", {"boot/dietpiEnv.txt": DIETPI_ENV}, systemd=257),
    # A TV box that was on the unified hierarchy on purpose.
    Row(TVBOX, "APPEND with =1", {"boot/uEnv.txt": TVBOX_ENV + b"APPEND=" + TVBOX_ARGS + b" " + C1.encode() + b"\n"}),
    # U-Boot ignores a commented line: the arguments only reach the kernel
    # once the command uncomments it.
    Row(TVBOX, "commented APPEND", {"boot/uEnv.txt": TVBOX_ENV + b"#APPEND=" + TVBOX_ARGS + b"\n"}),
    # A uEnv.txt saved on Windows: U-Boot keeps each line's carriage return
    # in its value; the rewritten key line has none, the others keep theirs.
    Row(TVBOX, "CRLF lines", {"boot/uEnv.txt": (TVBOX_ENV + b"APPEND=" + TVBOX_ARGS + b"\n").replace(b"\n", b"\r\n")}),
    # The unquoted setenv on systemd 257: two words, no quotes to mind.
    Row(TVBOX, "APPEND, systemd 257", {"boot/uEnv.txt": TVBOX_ENV + b"APPEND=" + TVBOX_ARGS + b"\n"}, systemd=257),
    # Armbian's extlinux boards: the one append line.
    Row(EXTLINUX, "Armbian's label", {"boot/extlinux/extlinux.conf": ARMBIAN_EXTLINUX}),
    # The same on systemd 257: both words at the end of the append line.
    Row(EXTLINUX, "Armbian's label, systemd 257", {"boot/extlinux/extlinux.conf": ARMBIAN_EXTLINUX}, systemd=257),
    # Saved on Windows: U-Boot takes each path with its carriage return and
    # skips the label, before the edit and after; the command keeps every
    # carriage return and does not make the file bootable by accident.
    Row(EXTLINUX, "CRLF lines", {"boot/extlinux/extlinux.conf": ARMBIAN_EXTLINUX.replace(b"\n", b"\r\n")},
        unbootable=True),
    # U_BOOT_PARAMETERS set in /etc/default/u-boot: the argument goes inside its quotes.
    Row(UBOOT_MENU, "U_BOOT_PARAMETERS in /etc/default/u-boot",
        menu(("etc/default/u-boot", UBOOT_DEFAULTS + b'U_BOOT_PARAMETERS="ro quiet console=ttyS2,1500000"\n'))),
    # The same on systemd 257: both words inside the shell quotes.
    Row(UBOOT_MENU, "U_BOOT_PARAMETERS in /etc/default/u-boot, systemd 257",
        menu(("etc/default/u-boot", UBOOT_DEFAULTS + b'U_BOOT_PARAMETERS="ro quiet console=ttyS2,1500000"\n')),
        systemd=257),
    # Nothing set but /etc/kernel/cmdline: the argument goes there.
    Row(UBOOT_MENU, "/etc/kernel/cmdline only",
        menu(("etc/default/u-boot", UBOOT_DEFAULTS), ("etc/kernel/cmdline", KERNEL_CMDLINE))),
    # Ubuntu for Rockchip: a fragment reads /etc/kernel/cmdline, which gets it.
    Row(UBOOT_MENU, "conf.d fragment reading /etc/kernel/cmdline",
        menu(("etc/default/u-boot", UBOOT_DEFAULTS), ("etc/kernel/cmdline", KERNEL_CMDLINE),
             ("etc/u-boot-menu/conf.d/ubuntu.conf", ROCKCHIP_FRAGMENT))),
    # Nothing set at all: u-boot-update's "ro quiet" and the argument in a
    # new assignment.
    Row(UBOOT_MENU, "nothing set", menu(("etc/default/u-boot", UBOOT_DEFAULTS))),
    # Bookworm: firmware/cmdline.txt is edited, the stub stays byte for byte.
    Row(CMDLINE, "bookworm", {"boot/firmware/cmdline.txt": PI_CMDLINE, "boot/cmdline.txt": PI_STUB}),
    # The same on systemd 257 (trixie's).
    Row(CMDLINE, "trixie, systemd 257", {"boot/firmware/cmdline.txt": PI_CMDLINE, "boot/cmdline.txt": PI_STUB},
        systemd=257),
    # Before bookworm: /boot/cmdline.txt itself.
    Row(OLD_CMDLINE, "bullseye", {"boot/cmdline.txt": PI_CMDLINE}),
]
