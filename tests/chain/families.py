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
    loader: str             # "env": a boot script imports `file`; "sysboot": U-Boot's sysboot reads it; "first line";
                            # "boot.ini": U-Boot's shell runs the file's lines after its header
    file: str               # the file the loader reads, below the root
    script: str = ""        # env: the board's boot script, {prefix} the folder of `file`
    ships: tuple = ()       # env: the forms of the script the board has in /boot: "boot.cmd", "boot.scr"
    key: str = ""           # env: the variable the command edits, whose commented lines count as held words
    regenerated: bool = False  # sysboot: u-boot-update writes the file anew at each kernel upgrade
    later: tuple = ()       # first line: files the loader reads at a later boot instead (A/B assets), checked alike
    kept: str = ""          # lines starting so must stay byte for byte: variants a boot would take if uncommented
    notice: str = ""        # what the log of every edit must say (a package that writes the file anew)


@dataclass
class Row:
    family: Family
    name: str
    files: dict                   # below the root: bytes, as the board has them
    systemd: int = 0              # the systemd the board has, by its library's name; 0: none found
    hand: bytes = b""             # when set: this content of the family's file, written by hand, replaces the command's run
    hidden: bool = False          # systemd must NOT see the argument (the row proves the check can fail)
    unbootable: bool = False      # the loader boots no label of the file, before the edit or after: it must stay so
    refused: bool = False         # the command must leave every file byte for byte, the run exiting 1
    stages: dict = field(default_factory=dict)  # stage name: the row's files then (filled by the test)
    status: dict = field(default_factory=dict)  # stage name: what `cgroup -s` printed then (filled by the test)
    logs: dict = field(default_factory=dict)    # stage name: the log of the run that made it (filled by the test)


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

# BeagleBoard.org's am335x U-Boot (its default environment, no boot.scr):
# uEnv.txt imported, then one of the args_* variants, each an unquoted
# setenv ending in ${cmdline}; here one with a fixed root.
BEAGLE_SCRIPT = """\
setenv console ttyS0,115200n8
setenv optargs
setenv cmdline
setenv mmcrootfstype "ext4 rootwait"
setenv bootargs
load ${{devtype}} ${{devnum}} ${{load_addr}} {prefix}uEnv.txt
env import -t ${{load_addr}} ${{filesize}}
setenv bootargs console=${{console}} ${{optargs}} root=/dev/mmcblk0p1 ro rootfstype=${{mmcrootfstype}} ${{cmdline}}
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
# BeagleBoard.org's am335x images: no boot script in /boot, U-Boot's own
# environment passes ${cmdline}. Its commented #cmdline= variants are not
# held words: they never reach the kernel, and one (the eMMC flasher) must
# not, so they stay exactly as shipped.
BEAGLE = Family("BeagleBoard.org am335x uEnv.txt", "env", "boot/uEnv.txt", BEAGLE_SCRIPT, kept="#cmdline=")
BEAGLE_K3 = Family("BeagleBoard K3", "sysboot", "boot/firmware/extlinux/extlinux.conf")
# Ubuntu 25.10 and later: the firmware reads current/; new/, when there,
# at the trial boot after a kernel update, and then as current/.
UBUNTU_AB = Family("Ubuntu on the Pi, A/B boot assets", "first line", "boot/firmware/current/cmdline.txt",
                   later=("boot/firmware/new/cmdline.txt",))
# Hardkernel's Odroid images: the bootini package copies its boot.ini over
# the file at an upgrade, which every edit must tell.
ODROID = Family("Odroid boot.ini", "boot.ini", "boot/boot.ini", notice="bootini")
ODROID_MEDIA = Family("Odroid boot.ini on /media/boot", "boot.ini", "media/boot/boot.ini", notice="bootini")

FAMILIES = [ARMBIAN, ARMBIAN_UNSEEN, EXTRAARGS, OWN_EXTRABOARDARGS, ORANGEPI, DIETPI, TVBOX, EXTLINUX, UBOOT_MENU,
            CMDLINE, OLD_CMDLINE, BEAGLE, BEAGLE_K3, UBUNTU_AB, ODROID, ODROID_MEDIA]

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


# BeagleBoard.org's uEnv.txt of its am335x Debian images, up to the
# cmdline lines.
BEAGLE_HEAD = (b"#Docs: http://elinux.org/Beagleboard:U-boot_partitioning_layout_2.0\n\n"
               b"uname_r=5.10.168-ti-r71\n#uuid=\n#dtb=\n\n"
               b"###U-Boot Overlays###\n"
               b"###Documentation: http://elinux.org/Beagleboard:BeagleBoneBlack_Debian#U-Boot_Overlays\n"
               b"###Master Enable\nenable_uboot_overlays=1\n###\n###Overide capes with eeprom\n"
               b"#uboot_overlay_addr0=<file0>.dtbo\n#uboot_overlay_addr1=<file1>.dtbo\n"
               b"#uboot_overlay_addr2=<file2>.dtbo\n#uboot_overlay_addr3=<file3>.dtbo\n###\n"
               b"###Additional custom capes\n#uboot_overlay_addr4=<file4>.dtbo\n#uboot_overlay_addr5=<file5>.dtbo\n"
               b"#uboot_overlay_addr6=<file6>.dtbo\n#uboot_overlay_addr7=<file7>.dtbo\n###\n"
               b"###Custom Cape\n#dtb_overlay=<file8>.dtbo\n###\n"
               b"###Disable auto loading of virtual capes (emmc/video/wireless/adc)\n#disable_uboot_overlay_emmc=1\n"
               b"#disable_uboot_overlay_video=1\n#disable_uboot_overlay_audio=1\n#disable_uboot_overlay_wireless=1\n"
               b"#disable_uboot_overlay_adc=1\n###\n"
               b"###Cape Universal Enable\nenable_uboot_cape_universal=1\n###\n"
               b"###Debug: disable uboot autoload of Cape\n#disable_uboot_overlay_addr0=1\n"
               b"#disable_uboot_overlay_addr1=1\n#disable_uboot_overlay_addr2=1\n#disable_uboot_overlay_addr3=1\n###\n"
               b"###U-Boot fdt tweaks... (60000 = 384KB)\n#uboot_fdt_buffer=0x60000\n###U-Boot Overlays###\n\n"
               b"console=ttyS0,115200n8\n")
BEAGLE_ARGS = b"coherent_pool=1M net.ifnames=0 lpj=1990656 rng_core.default_quality=100 quiet"
BEAGLE_CMDLINE = b"cmdline=" + BEAGLE_ARGS + b"\n"
BEAGLE_VARIANTS = (b"\n#In the event of edid real failures, uncomment this next line:\n"
                   b"#cmdline=" + BEAGLE_ARGS + b" video=HDMI-A-1:1024x768@60e\n\n"
                   b"#Use an overlayfs on top of a read-only root filesystem:\n"
                   b"#cmdline=" + BEAGLE_ARGS + b" overlayroot=tmpfs\n\n"
                   b"##enable Generic eMMC Flasher:\n#cmdline=init=/usr/sbin/init-beagle-flasher\n")
BEAGLE_ENV = BEAGLE_HEAD + BEAGLE_CMDLINE + BEAGLE_VARIANTS

# BeagleY-AI's /boot/firmware/extlinux/extlinux.conf: a menu of labels, the
# default named by the label's whole text.
K3_APPEND = (b"console=ttyS2,115200n8 root=/dev/mmcblk1p3 ro rootfstype=ext4 resume=/dev/mmcblk1p2 rootwait "
             b"net.ifnames=0 quiet")
K3_LABEL = b"    kernel /Image\n    append " + K3_APPEND + b"\n    fdtdir /\n    fdt /ti/k3-am67a-beagley-ai.dtb\n"
K3_TITLE = b"menu title BeagleY-AI microSD (extlinux.conf) (swap enabled)\n\n"
K3_HEAD = b"timeout 50\n\ndefault microSD (default)\n"
K3_DEFAULT = b"\nlabel microSD (default)\n" + K3_LABEL + b"    initrd /initrd.img\n"
K3_TEST = (b"\nlabel microSD (production test)\n" + K3_LABEL +
           b"    fdtoverlays /overlays/k3-am67a-beagley-ai-csi0-imx219.dtbo\n    initrd /initrd.img\n")
K3_EXTLINUX = K3_TITLE + K3_HEAD + K3_DEFAULT + K3_TEST
# Without its menu title: the menu title makes U-Boot show the menu and
# wait out the timeout (5 s a reading) before it boots the default; without
# it the default boots at once, the same label.
K3_UNTITLED = K3_HEAD + K3_DEFAULT + K3_TEST
# A label of the user's own above the default one, for a serial console
# from the first line of the kernel's output on (in the untitled file).
K3_DEBUG = (b"\nlabel microSD (debug)\n    kernel /Image\n    append " + K3_APPEND.replace(b" quiet", b"") +
            b" earlycon=ns16550a,mmio32,0x02800000\n    fdtdir /\n    fdt /ti/k3-am67a-beagley-ai.dtb\n"
            b"    initrd /initrd.img\n")
K3_DEBUG_FIRST = K3_HEAD + K3_DEBUG + K3_DEFAULT + K3_TEST

UBUNTU_PI_CMDLINE = (b"multipath=off dwc_otg.lpm_enable=0 console=serial0,115200 console=tty1 root=LABEL=writable "
                     b"rootfstype=ext4 rootwait fixrtc quiet splash\n")

# Hardkernel's boot.ini of the ODROID-N2 (and N2+): the header, settings,
# one quoted setenv of bootargs, then the loads and booti.
ODROID_SETTINGS = (b"# Default Console Device Setting\n"
                   b"# setenv condev \"console=ttyAML0,115200n8\"        # on serial port\n"
                   b"# setenv condev \"console=tty1\"                    # on display (HDMI)\n"
                   b"setenv condev \"console=ttyAML0,115200n8 console=tty1\"   # on both\n\n"
                   b"# Auto Detection of Monitor settings based on your Screen information\n"
                   b"setenv display_autodetect \"true\"\n\n"
                   b"# Resolution Configuration\n#    Symbol             | Resolution\n"
                   b"# ----------------------+-------------\n#    \"1080p60hz\"        | 1920x1080 Progressive 60Hz\n"
                   b"setenv hdmimode \"1080p60hz\"\n\n"
                   b"### voutmode : hdmi or dvi\nsetenv voutmode \"hdmi\"\n# setenv voutmode \"dvi\"\n\n"
                   b"# HPD enable/disable option\nsetenv disablehpd \"false\"\n\n"
                   b"# Enable/Disable CEC\nsetenv cec \"true\"\n\n")
ODROID_N2_FREQ = (b"# max cpu frequency for big core, A73 in MHz unit\n"
                  b"# setenv max_freq_a73 \"2004\"  # 2.004 GHz\n"
                  b"setenv max_freq_a73 \"1800\"    # 1.8 GHz, default value\n\n"
                  b"# max cpu frequency for little core, A53 in MHz unit\n"
                  b"setenv max_freq_a53 \"1896\"    # 1.896 GHz, default value\n\n"
                  b"# max cpu-cores\nsetenv maxcpus \"6\"\n\n"
                  b"# Set load addresses\nsetenv dtb_loadaddr \"0x10000000\"\nsetenv k_addr \"0x1100000\"\n"
                  b"setenv loadaddr \"0x1B00000\"\nsetenv initrd_loadaddr \"0x4080000\"\n\n"
                  b"if test \"${cec}\" = \"true\"; then setenv cec_enable \"hdmitx=cec3f\"; fi\n\n")
ODROID_N2_ARGS = (b"# Boot Args\n"
                  b"setenv bootargs \"root=UUID=e139ce78-9841-40fe-8823-96a304a09859 rootwait ro fsck.repair=yes "
                  b"net.ifnames=0 ${condev} logo=osd0,loaded vout=${voutmode},enable hdmimode=${hdmimode} "
                  b"voutmode=${voutmode} disablehpd=${disablehpd} ${cec_enable} cvbsmode=576cvbs "
                  b"max_freq_a53=${max_freq_a53} max_freq_a73=${max_freq_a73} maxcpus=${maxcpus} "
                  b"usb-xhci.tablesize=2\"\n\n")
ODROID_N2_LOAD = (b"# Load kernel, dtb and initrd\nload mmc ${devno}:1 ${k_addr} Image.gz\n"
                  b"load mmc ${devno}:1 ${initrd_loadaddr} uInitrd\n"
                  b"if test \"${variant}\" = \"n2_plus\"; then load mmc ${devno}:1 ${dtb_loadaddr} "
                  b"meson64_odroidn2_plus.dtb; else load mmc ${devno}:1 ${dtb_loadaddr} meson64_odroidn2.dtb; fi\n"
                  b"unzip ${k_addr} ${loadaddr}\nfdt addr ${dtb_loadaddr}\n\n"
                  b"# boot\nbooti ${loadaddr} ${initrd_loadaddr} ${dtb_loadaddr}\n")
ODROID_N2_BODY = ODROID_SETTINGS + ODROID_N2_FREQ + ODROID_N2_ARGS + ODROID_N2_LOAD
ODROID_N2 = b"ODROIDN2-UBOOT-CONFIG\n\n" + ODROID_N2_BODY
# The ODROID-C4's: its frequencies, and the arguments in two setenv lines,
# the second adding to the first.
ODROID_C4 = (b"ODROIDC4-UBOOT-CONFIG\n\n" + ODROID_SETTINGS +
             b"# max cpu frequency, A55 in MHz unit\nsetenv max_freq_a55 \"1908\"    # 1.908 GHz, default value\n"
             b"setenv maxcpus \"4\"\n\n"
             b"setenv dtb_loadaddr \"0x10000000\"\nsetenv k_addr \"0x1100000\"\nsetenv loadaddr \"0x1B00000\"\n"
             b"setenv initrd_loadaddr \"0x3700000\"\n\n"
             b"# Boot Args\n"
             b"setenv bootargs \"root=UUID=7b2e4d61-0c9a-4f3e-a812-5d6c9e0b1f47 rootwait ro ${condev} "
             b"no_console_suspend fsck.repair=yes net.ifnames=0 elevator=noop\"\n"
             b"setenv bootargs \"${bootargs} hdmimode=${hdmimode} cvbsmode=576cvbs max_freq_a55=${max_freq_a55} "
             b"maxcpus=${maxcpus} voutmode=${voutmode} disablehpd=${disablehpd} logo=osd0,loaded\"\n\n"
             b"load mmc ${devno}:1 ${k_addr} Image\nload mmc ${devno}:1 ${dtb_loadaddr} meson64_odroidc4.dtb\n"
             b"load mmc ${devno}:1 ${initrd_loadaddr} uInitrd\nfdt addr ${dtb_loadaddr}\n"
             b"booti ${k_addr} ${initrd_loadaddr} ${dtb_loadaddr}\n")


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
    # U-Boot's import skips the blanks before a name: an indented APPEND is
    # the variable, and a second APPEND line would replace root= and all.
    Row(TVBOX, "indented APPEND", {"boot/uEnv.txt": TVBOX_ENV + b"  APPEND=" + TVBOX_ARGS + b"\n"}),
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
    # BeagleBoard.org's shipped uEnv.txt: the one uncommented cmdline line
    # gets it, the three commented variants stay as they are.
    Row(BEAGLE, "shipped", {"boot/uEnv.txt": BEAGLE_ENV}),
    # Debian 13's systemd: both words at the end of the cmdline line.
    Row(BEAGLE, "shipped, systemd 257", {"boot/uEnv.txt": BEAGLE_ENV}, systemd=257),
    # The cmdline line commented out too: a new one at the end, the
    # commented ones (the eMMC flasher's among them) still commented.
    # The same for an indented cmdline line.
    Row(BEAGLE, "indented cmdline line", {"boot/uEnv.txt": BEAGLE_HEAD + b"  " + BEAGLE_CMDLINE + BEAGLE_VARIANTS}),
    Row(BEAGLE, "only commented cmdline lines", {"boot/uEnv.txt": BEAGLE_HEAD + b"#" + BEAGLE_CMDLINE + BEAGLE_VARIANTS}),
    # The overlayroot variant uncommented below the shipped line: env import
    # takes the last one, so the argument must be in that one as well.
    Row(BEAGLE, "two cmdline lines, the last wins",
        {"boot/uEnv.txt": BEAGLE_ENV.replace(b"#cmdline=" + BEAGLE_ARGS + b" overlayroot",
                                             b"cmdline=" + BEAGLE_ARGS + b" overlayroot")}),
    # What the TV-box rules would write here (an APPEND line, added at the
    # end): this U-Boot passes ${cmdline} alone and never reads APPEND.
    Row(BEAGLE, "old: an APPEND line", {"boot/uEnv.txt": BEAGLE_HEAD + b"#" + BEAGLE_CMDLINE + BEAGLE_VARIANTS},
        hand=BEAGLE_HEAD + b"#" + BEAGLE_CMDLINE + BEAGLE_VARIANTS + b"APPEND=" + C0.encode() + b"\n", hidden=True),
    # BeagleY-AI's extlinux.conf: sysboot boots the default label, every
    # label's append gets it.
    Row(BEAGLE_K3, "BeagleY-AI's labels", {"boot/firmware/extlinux/extlinux.conf": K3_EXTLINUX}),
    # The same on systemd 257 (untitled, not to wait out the menu again).
    Row(BEAGLE_K3, "BeagleY-AI's labels, systemd 257", {"boot/firmware/extlinux/extlinux.conf": K3_UNTITLED},
        systemd=257),
    # The argument in the first label only, which is not the default one:
    # sysboot boots the default, and cgroup -s must read that one too.
    Row(BEAGLE_K3, "by hand: only in the label above the default",
        {"boot/firmware/extlinux/extlinux.conf": K3_DEBUG_FIRST},
        hand=K3_DEBUG_FIRST.replace(b"earlycon=ns16550a,mmio32,0x02800000\n",
                                    b"earlycon=ns16550a,mmio32,0x02800000 " + C0.encode() + b"\n"), hidden=True),
    # Ubuntu's current/cmdline.txt, no kernel update pending.
    Row(UBUNTU_AB, "current/ only", {"boot/firmware/current/cmdline.txt": UBUNTU_PI_CMDLINE}),
    # Ubuntu 25.10's systemd 257.
    Row(UBUNTU_AB, "current/ only, systemd 257", {"boot/firmware/current/cmdline.txt": UBUNTU_PI_CMDLINE},
        systemd=257),
    # A kernel update waiting for its trial boot: new/ holds a copy of
    # current/cmdline.txt, and the trial boot reads that one.
    Row(UBUNTU_AB, "current/ and new/, systemd 257",
        {"boot/firmware/current/cmdline.txt": UBUNTU_PI_CMDLINE, "boot/firmware/new/cmdline.txt": UBUNTU_PI_CMDLINE},
        systemd=257),
    # Hardkernel's ODROID-N2 boot.ini: the argument inside the setenv's
    # quotes, which U-Boot's shell takes off.
    Row(ODROID, "N2", {"boot/boot.ini": ODROID_N2}),
    # The same on systemd 257.
    Row(ODROID, "N2, systemd 257", {"boot/boot.ini": ODROID_N2}, systemd=257),
    # The C4's two setenv lines, the second adding to the first.
    Row(ODROID, "C4, bootargs added to", {"boot/boot.ini": ODROID_C4}),
    # No header: not a boot.ini of Hardkernel's, which the command must not
    # touch (exit status 1, one log line) and -s must not claim.
    Row(ODROID, "no ODROID...-UBOOT-CONFIG line", {"boot/boot.ini": ODROID_N2_BODY}, refused=True),
    # Hardkernel's Ubuntu images mount the boot partition on /media/boot.
    Row(ODROID_MEDIA, "N2", {"media/boot/boot.ini": ODROID_N2}),
]
