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
                            # "boot.ini": U-Boot's shell runs the file's lines after its header; "env+sysboot": the
                            # script imports `file`, then sysboot reads `shown`; "L4TLauncher": the Jetson's launcher
                            # reads it; "config.txt": the Pi's firmware reads the file it names (readers.py)
    file: str               # the file the loader reads, below the root
    script: str = ""        # env: the board's boot script, {prefix} the folder of `file`
    ships: tuple = ()       # env: the forms of the script the board has in /boot: "boot.cmd", "boot.scr"
    key: str = ""           # env: the variable the command edits, whose commented lines count as held words
    regenerated: bool = False  # sysboot: u-boot-update writes the file anew at each kernel upgrade
    later: tuple = ()       # first line: files the loader reads at a later boot instead (A/B assets), checked alike
    kept: str = ""          # lines starting so must stay byte for byte: variants a boot would take if uncommented
    notice: str = ""        # what the log of every edit must say (a package that writes the file anew)
    shown: str = ""         # the file `cgroup -s` names for the next boot, when not `file` (the one that passes it)
    restores: bool = False  # -u gives back the bytes every file had before the run (the key line ships, empty or not)


@dataclass
class Row:
    family: Family
    name: str
    files: dict                   # below the root: bytes, as the board has them
    systemd: int = 0              # the systemd the board has, by its library's name; 0: none found
    hand: bytes = b""             # when set: this content of the family's file, written by hand, replaces the command's run;
                                  # or a dict of files (below the root: bytes) so written
    made: dict = field(default_factory=dict)  # files the run makes (below the root: bytes) and the undo removes
    fault: str = ""               # a fault of the command this row fails on, until the command is mended
    hidden: bool = False          # systemd must NOT see the argument (the row proves the check can fail)
    unbootable: bool = False      # the loader boots no label of the file, before the edit or after: it must stay so
    refused: bool = False         # the command must leave every file byte for byte, the run exiting 1
    stages: dict = field(default_factory=dict)  # stage name: the row's files then (filled by the test)
    status: dict = field(default_factory=dict)  # stage name: what `cgroup -s` printed then (filled by the test)
    logs: dict = field(default_factory=dict)    # stage name: the log of the run that made it (filled by the test)
    exits: dict = field(default_factory=dict)   # stage name: the exit status of the run that made it (filled by the test)
    usr: dict = field(default_factory=dict)     # stage name: every file under usr/ of the root then (filled by the test)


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

# Ubuntu for Rockchip 22.04's boot.scr, up to the import: ubuntuEnv.txt
# sets bootargs itself, and the script goes on to the device tree, its
# overlays and booti with bootargs as imported. The clearing lines stand for
# U-Boot's default environment, which sets none of them.
UBUNTU_ROCKCHIP_SCRIPT = """\
setenv bootargs
setenv fdtfile
setenv overlay_prefix
setenv overlays
setenv overlay_error "false"
if test -e ${{devtype}} ${{devnum}} {prefix}ubuntuEnv.txt; then
	load ${{devtype}} ${{devnum}} ${{load_addr}} {prefix}ubuntuEnv.txt
	env import -t ${{load_addr}} ${{filesize}}
fi
"""

# Khadas' Fenix images: the board's boot.ini (or boot.scr) imports env.txt
# and passes its user_kernel_args at the end of one quoted setenv. No
# ODROID...-UBOOT-CONFIG line: Khadas' U-Boot runs it as a script.
KHADAS_SCRIPT = """\
#Khadas uboot script
setenv rootdev "/dev/mmcblk1p2"
setenv partitiontype "generic"
setenv user_kernel_args
setenv condev "console=ttyAML0,115200n8 console=tty0 no_console_suspend consoleblank=0"
setenv prefix "{prefix}"
if test -e ${{devtype}} ${{devnum}} ${{prefix}}env.txt; then
	load ${{devtype}} ${{devnum}} ${{load_addr}} ${{prefix}}env.txt
	env import -t ${{load_addr}} ${{filesize}}
fi
setenv bootargs "root=${{rootdev}} rootflags=data=writeback rw ${{condev}} fsck.repair=yes net.ifnames=0 jtag=disable partition_type=${{partitiontype}} ${{user_kernel_args}}"
"""

# Khadas VIM4 and Edge2: the vendor U-Boot imports uEnv.txt, then sysboot
# reads extlinux.conf, whose APPEND expands the imported variables and the
# U-Boot's own bootargs and consoles (set here as that U-Boot has them).
KHADAS_UENV_SCRIPT = """\
setenv bootargs "otg_device=1 reboot_mode_android=normal androidboot.selinux=permissive"
setenv consoles "console=ttyS0,921600 console=tty0"
setenv rootdev
setenv partitiontype
setenv boot_user_args
load ${{devtype}} ${{devnum}} ${{load_addr}} {prefix}uEnv.txt
env import -t ${{load_addr}} ${{filesize}}
sysboot ${{devtype}} ${{devnum}} any ${{pxe_addr}} {prefix}extlinux/extlinux.conf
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
# Ubuntu for Rockchip 22.04: bootargs is the variable, unquoted, the whole
# command line; the file ships it, and -u gives back its bytes.
UBUNTU_ROCKCHIP = Family("Ubuntu for Rockchip ubuntuEnv.txt", "env", "boot/firmware/ubuntuEnv.txt",
                         UBUNTU_ROCKCHIP_SCRIPT, key="bootargs", restores=True)
# Khadas' env.txt, its script shipped as boot.ini (a boot.ini the Odroid
# rules must leave to it) or as a boot.scr image alone.
KHADAS = Family("Khadas env.txt, boot.ini", "env", "boot/env.txt", KHADAS_SCRIPT, ("boot.ini",), "user_kernel_args",
                restores=True)
KHADAS_SCR = Family("Khadas env.txt, boot.scr", "env", "boot/env.txt", KHADAS_SCRIPT, ("boot.scr",),
                    "user_kernel_args", restores=True)
# Khadas VIM4 and Edge2: uEnv.txt's boot_user_args through extlinux.conf,
# which -s names and the command leaves as it is.
KHADAS_UENV = Family("Khadas uEnv.txt", "env+sysboot", "boot/uEnv.txt", KHADAS_UENV_SCRIPT, key="boot_user_args",
                     shown="boot/extlinux/extlinux.conf", restores=True)
# A package's conf.d fragment sets U_BOOT_PARAMETERS (Plebian's): the
# command's own fragment in /etc carries the argument over upgrades.
PLEBIAN = Family("u-boot-menu, a package's fragment", "sysboot", "boot/extlinux/extlinux.conf", regenerated=True,
                 restores=True)
# The Jetson's launcher reads every uncommented label; commented ones stay
# exactly as shipped.
JETSON = Family("Jetson extlinux.conf", "L4TLauncher", "boot/extlinux/extlinux.conf", kept="#", restores=True)
# The Pi's config.txt naming another file than cmdline.txt (Ubuntu 20.04),
# in /boot/firmware and in /boot.
PI_CONFIG = Family("Raspberry Pi config.txt", "config.txt", "boot/firmware/config.txt", restores=True)
OLD_PI_CONFIG = Family("Raspberry Pi config.txt in /boot", "config.txt", "boot/config.txt", restores=True)

FAMILIES = [ARMBIAN, ARMBIAN_UNSEEN, EXTRAARGS, OWN_EXTRABOARDARGS, ORANGEPI, DIETPI, TVBOX, EXTLINUX, UBOOT_MENU,
            CMDLINE, OLD_CMDLINE, BEAGLE, BEAGLE_K3, UBUNTU_AB, ODROID, ODROID_MEDIA, UBUNTU_ROCKCHIP, KHADAS,
            KHADAS_SCR, KHADAS_UENV, PLEBIAN, JETSON, PI_CONFIG, OLD_PI_CONFIG]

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

# Ubuntu for Rockchip 22.04's ubuntuEnv.txt (Orange Pi 5): the whole
# command line in bootargs.
UBUNTU_ROCKCHIP_ARGS = (b"root=UUID=2a7f4c9e-6b1d-4e3a-9c58-0d4f7b2e1a63 rootfstype=ext4 rootwait rw "
                        b"console=ttyS2,1500000 console=tty1 cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory "
                        b"swapaccount=1")
UBUNTU_ROCKCHIP_REST = b"fdtfile=rockchip/rk3588s-orangepi-5.dtb\noverlay_prefix=rk3588\noverlays=\n"
UBUNTU_ROCKCHIP_ENV = b"bootargs=" + UBUNTU_ROCKCHIP_ARGS + b"\n" + UBUNTU_ROCKCHIP_REST

# Khadas' Fenix env.txt: user_kernel_args empty as shipped.
KHADAS_ENV = (b"# Khadas env configuration file\n#\n# Please DON'T modify this file unless you know what you are doing!\n\n"
              b"rootdev=UUID=9d3b6e2f-4a17-4c8e-b05d-7e1f2a9c6d48\npartitiontype=generic\n\n"
              b"# Device Tree Overlays\noverlays=uart3 pwm_f i2c3\n\n"
              b"# Kernel arguments\nuser_kernel_args=\n")

# Khadas VIM4's uEnv.txt and the extlinux.conf that passes its variables.
KHADAS_UENV_ENV = (b"rootdev=root=UUID=c4e81f3a-5d27-4b96-8a0e-3f6d9b2c7e15\npartitiontype=partition_type=generic\n"
                   b"boot_user_args=\n")
KHADAS_EXTLINUX = (b"LABEL Fenix\n  LINUX /boot/Image\n  INITRD /boot/initrd.img\n  FDTDIR /boot/dtb\n"
                   b"  APPEND ${rootdev} ${bootargs} ${consoles} ${partitiontype} rootflags=data=writeback rw rootwait "
                   b"fsck.repair=yes net.ifnames=0 jtag=disable ${boot_user_args}\n")
KHADAS_UENV_FILES = {"boot/uEnv.txt": KHADAS_UENV_ENV, "boot/extlinux/extlinux.conf": KHADAS_EXTLINUX}

# Plebian's package fragment, and the one the command writes after it.
PLEBIAN_FRAGMENT = (b'U_BOOT_PARAMETERS="ignore_loglevel ro rootwait earlycon console=tty0 console=ttyS2,1500000n8 '
                    b'fw_devlink=off"\nU_BOOT_ROOT="root=LABEL=root"\n')
OWN_FRAGMENT = "etc/u-boot-menu/conf.d/cgroup.conf"


def own_fragment(*words):
    """The command's own u-boot-menu fragment holding `words`."""
    return (b"# Written by cgroup for Docker's legacy cgroup hierarchy: u-boot-update keeps the argument from here.\n"
            b'U_BOOT_PARAMETERS="$U_BOOT_PARAMETERS ' + " ".join(words).encode() + b'"\n')


# JetPack 6's extlinux.conf as flashed: one label, and the backup label
# commented out with the instructions above it.
JETSON_APPEND = (b"${cbootargs} root=PARTUUID=8e4b1d2a-7c36-4f95-a0e3-5b9d2f6c1e47 rw rootwait rootfstype=ext4 "
                 b"mminit_loglevel=4 console=ttyTCU0,115200 firmware_class.path=/etc/firmware fbcon=map:0 "
                 b"nospectre_bhb video=efifb:off console=tty0")
JETSON_HEAD = b"TIMEOUT 30\nDEFAULT primary\n\nMENU TITLE L4T boot options\n\n"
JETSON_PRIMARY = (b"LABEL primary\n      MENU LABEL primary kernel\n      LINUX /boot/Image\n      INITRD /boot/initrd\n"
                  b"      APPEND " + JETSON_APPEND + b"\n")
JETSON_BACKUP = (b"\n# When testing a custom kernel, it is recommended that you create a backup of\n"
                 b"# the original kernel and add a new entry to this file so that the device can\n"
                 b"# fallback to the original kernel. To do this:\n#\n"
                 b"# 1, Make a backup of the original kernel\n#      sudo cp /boot/Image /boot/Image.backup\n#\n"
                 b"# 2, Copy your custom kernel into /boot/Image\n#\n"
                 b"# 3, Uncomment below menu setting lines for the original kernel\n#\n# 4, Reboot\n\n"
                 b"# LABEL backup\n#    MENU LABEL backup kernel\n#    LINUX /boot/Image.backup\n"
                 b"#    INITRD /boot/initrd\n#    APPEND ${cbootargs}\n")
JETSON_EXTLINUX = JETSON_HEAD + JETSON_PRIMARY + JETSON_BACKUP
# jetson-io's label for a header configuration, made the default; the
# primary APPEND with a comment of the user's after it.
JETSON_IO = (b"\nLABEL JetsonIO\n\tMENU LABEL Custom Header Config: <HDR40 User Custom [2025-01-20-101512]>\n"
             b"\tLINUX /boot/Image\n\tFDT /boot/dtb/kernel_tegra234-p3768-0000+p3767-0005-nv.dtb\n"
             b"\tINITRD /boot/initrd\n\tAPPEND " + JETSON_APPEND + b"\n"
             b"\tOVERLAYS /boot/jetson-io-hdr40-user-custom.dtbo\n")
JETSON_IO_EXTLINUX = (JETSON_HEAD.replace(b"DEFAULT primary", b"DEFAULT JetsonIO") +
                      JETSON_PRIMARY.replace(b" console=tty0\n", b" console=tty0   # quiet taken out for the serial console\n") +
                      JETSON_IO + JETSON_BACKUP)
JETSON_RELEASE = (b"# R36 (release), REVISION: 4.3, GCID: 38968081, BOARD: generic, EABI: aarch64, "
                  b"DATE: Wed Jan  8 01:49:37 UTC 2025\n# KERNEL_VARIANT: oot\nTARGET_USERSPACE_LIB_DIR=nvidia\n"
                  b"TARGET_USERSPACE_LIB_DIR_PATH=usr/lib/aarch64-linux-gnu/nvidia\n")
# The platform's arguments the launcher puts for ${cbootargs}.
CBOOTARGS = "bl_prof_dataptr=2031616@0x102C610000 bl_prof_ro_ptr=65536@0x102C600000"


def jetson(extlinux):
    """A Jetson's files: the release file it is known by, and extlinux.conf."""
    return {"etc/nv_tegra_release": JETSON_RELEASE, "boot/extlinux/extlinux.conf": extlinux}


# Ubuntu 20.04's Pi boot partition: config.txt names cmdline.txt, then the
# included syscfg.txt names nobtcmd.txt, which the firmware reads.
UBUNTU_PI_CONFIG = (b"# Please DO NOT modify this file; if you need to modify the boot config, the\n"
                    b"# \"usercfg.txt\" file is the place to include user changes. Please refer to\n"
                    b"# the README file for a description of the various configuration files on\n# the boot partition.\n\n"
                    b"[pi4]\nkernel=uboot_rpi_4.bin\nmax_framebuffers=2\n\n[pi2]\nkernel=uboot_rpi_2.bin\n\n"
                    b"[pi3]\nkernel=uboot_rpi_3.bin\n\n[all]\narm_64bit=1\ndevice_tree_address=0x03000000\n\n"
                    b"# The following settings are \"defaults\" expected to be overridden by the\n"
                    b"# included configuration. The only reason they are included is, again, to\n"
                    b"# support old firmwares which don't understand the \"include\" command.\n\n"
                    b"enable_uart=1\ncmdline=cmdline.txt\n\ninclude syscfg.txt\ninclude usercfg.txt\n")
UBUNTU_PI_SYSCFG = (b"# This file is intended to be modified by the pibootctl utility. User\n"
                    b"# configuration changes should be placed in \"usercfg.txt\". Please refer to the\n"
                    b"# README file for a description of the various configuration files on the boot\n# partition.\n\n"
                    b"enable_uart=1\ndtparam=audio=on\ndtparam=i2c_arm=on\ndtparam=spi=on\ncmdline=nobtcmd.txt\n")
UBUNTU_PI_USERCFG = (b"# Place \"config.txt\" changes (dtparam, dtoverlay, disable_overscan, etc.) in\n"
                     b"# this file. Please refer to the README file for a description of the various\n"
                     b"# configuration files on the boot partition.\n")
UBUNTU_PI_ARGS = b"dwc_otg.lpm_enable=0 console=tty1 root=LABEL=writable rootfstype=ext4 elevator=deadline rootwait fixrtc"
UBUNTU_PI_NOBTCMD = b"net.ifnames=0 dwc_otg.lpm_enable=0 console=ttyAMA0,115200 " + UBUNTU_PI_ARGS[len(b"dwc_otg.lpm_enable=0 "):] + b"\n"
UBUNTU_PI_BTCMD = b"net.ifnames=0 " + UBUNTU_PI_ARGS + b"\n"
UBUNTU_PI_CMDLINE = b"net.ifnames=0 dwc_otg.lpm_enable=0 console=serial0,115200 " + UBUNTU_PI_ARGS[len(b"dwc_otg.lpm_enable=0 "):] + b"\n"


def ubuntu_pi(folder="boot/firmware/", usercfg=UBUNTU_PI_USERCFG):
    """Ubuntu 20.04's boot partition files in `folder`."""
    return {folder + name: data for name, data in (
        ("config.txt", UBUNTU_PI_CONFIG), ("syscfg.txt", UBUNTU_PI_SYSCFG), ("usercfg.txt", usercfg),
        ("nobtcmd.txt", UBUNTU_PI_NOBTCMD), ("btcmd.txt", UBUNTU_PI_BTCMD), ("cmdline.txt", UBUNTU_PI_CMDLINE))}


# Raspberry Pi OS bookworm's config.txt: no cmdline= anywhere.
PIOS_CONFIG = (b"# For more options and information see\n# http://rptl.io/configtxt\n"
               b"# Some settings may impact device functionality. See link above for details\n\n"
               b"# Uncomment some or all of these to enable the optional hardware interfaces\n"
               b"#dtparam=i2c_arm=on\n#dtparam=i2s=on\n#dtparam=spi=on\n\n"
               b"# Enable audio (loads snd_bcm2835)\ndtparam=audio=on\n\n"
               b"# Automatically load overlays for detected cameras\ncamera_auto_detect=1\n\n"
               b"# Automatically load overlays for detected DSI displays\ndisplay_auto_detect=1\n\n"
               b"# Automatically load initramfs files, if found\nauto_initramfs=1\n\n"
               b"# Enable DRM VC4 V3D driver\ndtoverlay=vc4-kms-v3d\nmax_framebuffers=2\n\n"
               b"# Run in 64-bit mode\narm_64bit=1\n\n# Disable compensation for displays with overscan\n"
               b"disable_overscan=1\n\n# Run as fast as firmware / board allows\narm_boost=1\n\n"
               b"[cm4]\n# Enable host mode on the 2711 built-in XHCI USB controller.\notg_mode=1\n\n"
               b"[cm5]\ndtoverlay=dwc2,dr_mode=host\n\n[all]\n")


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
    # Ubuntu for Rockchip 22.04 on an Orange Pi 5: the argument at the end
    # of the bootargs line, which U-Boot imports and boots as it stands.
    Row(UBUNTU_ROCKCHIP, "Orange Pi 5", {"boot/firmware/ubuntuEnv.txt": UBUNTU_ROCKCHIP_ENV}, systemd=249),
    # Both words there, unquoted, on systemd 257.
    Row(UBUNTU_ROCKCHIP, "Orange Pi 5, systemd 257", {"boot/firmware/ubuntuEnv.txt": UBUNTU_ROCKCHIP_ENV},
        systemd=257),
    # No bootargs line: one holding the argument alone would boot without
    # root=, so the file stays as it is and the run is refused.
    Row(UBUNTU_ROCKCHIP, "no bootargs line", {"boot/firmware/ubuntuEnv.txt": UBUNTU_ROCKCHIP_REST}, refused=True),
    # Khadas' env.txt with its script as boot.ini: user_kernel_args, empty as
    # shipped, gets it; the Odroid rules leave the boot.ini alone.
    Row(KHADAS, "Fenix, Ubuntu 22.04", {"boot/env.txt": KHADAS_ENV}, systemd=249),
    # The user's own words in user_kernel_args: the argument joins them.
    Row(KHADAS, "user_kernel_args holding the user's words",
        {"boot/env.txt": KHADAS_ENV.replace(b"user_kernel_args=\n", b"user_kernel_args=usbcore.autosuspend=-1\n")},
        systemd=252),
    # The script as a boot.scr image alone, on systemd 257.
    Row(KHADAS_SCR, "Fenix, systemd 257", {"boot/env.txt": KHADAS_ENV}, systemd=257),
    # Khadas VIM4: boot_user_args in uEnv.txt, which sysboot expands in
    # extlinux.conf's APPEND.
    Row(KHADAS_UENV, "VIM4, Ubuntu 22.04", dict(KHADAS_UENV_FILES), systemd=249),
    Row(KHADAS_UENV, "Edge2, systemd 257", dict(KHADAS_UENV_FILES), systemd=257),
    # What the TV-box rules would write there, an APPEND line: nothing on
    # this board reads it.
    Row(KHADAS_UENV, "by hand: an APPEND line", dict(KHADAS_UENV_FILES),
        hand=KHADAS_UENV_ENV + b"APPEND=" + C0.encode() + b"\n", hidden=True),
    # Plebian's package fragment sets U_BOOT_PARAMETERS: extlinux.conf gets
    # the argument, and a fragment of the command's own keeps it at upgrades.
    Row(PLEBIAN, "Plebian's 10-plebian.conf",
        menu(("etc/default/u-boot", UBOOT_DEFAULTS), ("usr/share/u-boot-menu/conf.d/10-plebian.conf", PLEBIAN_FRAGMENT)),
        systemd=252, made={OWN_FRAGMENT: own_fragment(C0)}),
    Row(PLEBIAN, "Plebian's 10-plebian.conf, systemd 257",
        menu(("etc/default/u-boot", UBOOT_DEFAULTS), ("usr/share/u-boot-menu/conf.d/10-plebian.conf", PLEBIAN_FRAGMENT)),
        systemd=257, made={OWN_FRAGMENT: own_fragment(C0, FORCE)}),
    # JetPack 6 as flashed: the primary label's APPEND gets it, the
    # commented backup label stays as it is.
    Row(JETSON, "JetPack 6", jetson(JETSON_EXTLINUX), systemd=249),
    Row(JETSON, "JetPack 6, systemd 257", jetson(JETSON_EXTLINUX), systemd=257),
    # jetson-io's label, the default now, and a comment after the primary
    # APPEND: both labels get it, before the comment.
    Row(JETSON, "jetson-io's label, a comment after an APPEND", jetson(JETSON_IO_EXTLINUX), systemd=249),
    # After a "#" the launcher reads nothing: written there, the argument
    # never reaches the kernel.
    Row(JETSON, "by hand: after a #", jetson(JETSON_EXTLINUX), systemd=249,
        hand=JETSON_EXTLINUX.replace(b" console=tty0\n", b" console=tty0 # " + C0.encode() + b"\n"), hidden=True),
    # A lower-case append is no keyword of the launcher's (U-Boot's sysboot
    # would take it): the label keeps the APPEND above it.
    Row(JETSON, "by hand: a lower-case append line", jetson(JETSON_EXTLINUX), systemd=249,
        hand=JETSON_EXTLINUX.replace(b" console=tty0\n", b" console=tty0\n      append " + JETSON_APPEND + b" " +
                                     C0.encode() + b"\n"), hidden=True),
    # Signed for UEFI Secure Boot: an edit would no longer match the
    # signature, and the launcher would boot the kernel partition instead.
    Row(JETSON, "signed: extlinux.conf.sig beside it",
        {**jetson(JETSON_EXTLINUX), "boot/extlinux/extlinux.conf.sig": b"\x30\x82\x04\x6e signature of the file\n"},
        systemd=249, refused=True),
    # Ubuntu 20.04: syscfg.txt's cmdline=nobtcmd.txt wins over config.txt's
    # own; cmdline.txt and btcmd.txt stay as they are.
    Row(PI_CONFIG, "Ubuntu 20.04", ubuntu_pi(), systemd=245),
    Row(PI_CONFIG, "Ubuntu 20.04, systemd 257", ubuntu_pi(), systemd=257),
    # A [pi4] cmdline= after the last unfiltered one: a Pi 4 reads btcmd.txt,
    # any other board nobtcmd.txt; both get it.
    Row(PI_CONFIG, "[pi4] cmdline=btcmd.txt in usercfg.txt",
        ubuntu_pi(usercfg=UBUNTU_PI_USERCFG + b"\n[pi4]\ncmdline=btcmd.txt\n"), systemd=245),
    # No cmdline= at all: cmdline.txt; the stub in /boot stays.
    Row(PI_CONFIG, "Raspberry Pi OS, no cmdline=",
        {"boot/firmware/config.txt": PIOS_CONFIG, "boot/firmware/cmdline.txt": PI_CMDLINE, "boot/cmdline.txt": PI_STUB},
        systemd=252),
    # Written into cmdline.txt, which the firmware does not read here.
    Row(PI_CONFIG, "by hand: cmdline.txt, not the file named", ubuntu_pi(), systemd=245, hidden=True,
        hand={"boot/firmware/cmdline.txt": UBUNTU_PI_CMDLINE.replace(b"\n", b" " + C0.encode() + b"\n")}),
    # The same boot partition mounted on /boot.
    Row(OLD_PI_CONFIG, "Ubuntu 20.04's files in /boot", ubuntu_pi("boot/"), systemd=245),
]
