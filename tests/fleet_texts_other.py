"""The fleet's boards of other inits, regenerators and owners: what their
files hold as their images ship them (the end-to-end tests' trees) and
after each run."""

from fleet_texts import *  # noqa: F401,F403

# Alpine on a Raspberry Pi: busybox's init runs OpenRC from /etc/inittab;
# /etc/rc.conf as shipped, its rc_cgroup_mode commented out, so the cgroups
# service's default, unified.
ALPINE_INITTAB = ("# /etc/inittab\n\n::sysinit:/sbin/openrc sysinit\n::sysinit:/sbin/openrc boot\n"
                  "::wait:/sbin/openrc default\n\n# Set up a couple of getty's\ntty1::respawn:/sbin/getty 38400 tty1\n\n"
                  "::ctrlaltdel:/sbin/reboot\n::shutdown:/sbin/openrc shutdown\n")
CGROUPS_SERVICE = ('#!/sbin/openrc-run\ndescription="Mount the control groups."\n\nmount_cgroups()\n{\n'
                   '\tcase "${rc_cgroup_mode:-unified}" in\n\thybrid) cgroups_hybrid ;;\n\tlegacy) cgroups_legacy ;;\n'
                   '\tunified) cgroups_unified ;;\n\tesac\n\treturn 0\n}\n')
OPENRC_RC_IN = ('# Global OpenRC configuration settings\n\n#rc_parallel="NO"\n\n# This sets the mode used to mount cgroups.\n'
                '# "hybrid" mounts cgroups version 2 on /sys/fs/cgroup/unified and\n# cgroups version 1 on /sys/fs/cgroup.\n'
                '# "legacy" mounts cgroups version 1 on /sys/fs/cgroup\n# "unified" mounts cgroups version 2 on /sys/fs/cgroup\n'
                '#rc_cgroup_mode="unified"\n\n'
                '# This is a list of controllers which should be enabled for cgroups version 2\n#rc_cgroup_controllers=""\n')
OPENRC_RC_OUT = OPENRC_RC_IN + '# cgroup -u takes out this line and the next\nrc_cgroup_mode="hybrid"\n'
# The command line of the Pis below (Alpine's, Void's, Devuan's): no systemd
# word goes into it.
PI_ARGS = "console=tty1 root=/dev/mmcblk0p2 rootwait\n"
APKOVL_BYTES = b"\x1f\x8b"
DISKLESS_WHY = ("this Alpine boots diskless from /media/mmcblk0p1/pi.apkovl.tar.gz: set rc_cgroup_mode=\"hybrid\" in "
                "/etc/rc.conf and save it with lbu commit")
OPENRC_DEFAULT = "openrc (rc_cgroup_mode unified by default in /etc/init.d/cgroups)"
OPENRC_HYBRID = "openrc (rc_cgroup_mode hybrid in /etc/rc.conf)"
# Void on a Raspberry Pi: /sbin is usr/bin, whose init is runit-init;
# core-services' 00-pseudofs.sh mounts by CGROUP_MODE, unified by default.
# Void's /etc/rc.conf ends without a line break.
PSEUDOFS = ('if [ -z "$VIRTUALIZATION" ]; then\n    _cgroupv1=""\n    _cgroupv2=""\n\n'
            '    case "${CGROUP_MODE:-unified}" in\n        legacy)\n            _cgroupv1="/sys/fs/cgroup"\n            ;;\n'
            '        hybrid)\n            _cgroupv1="/sys/fs/cgroup"\n            _cgroupv2="${_cgroupv1}/unified"\n'
            '            ;;\n        unified)\n            _cgroupv2="/sys/fs/cgroup"\n            ;;\n    esac\nfi\n')
VOID_RC_IN = ('# /etc/rc.conf - system configuration for void\n\n# Set RTC to UTC or localtime.\n#HARDWARECLOCK="UTC"\n\n'
              '# Set the mode for cgroup mounts.\n#CGROUP_MODE=unified\n\n# Kernel modules to load, delimited by blanks.\n'
              '#MODULES=""')
VOID_RC_OUT = (VOID_RC_IN + "\n# cgroup -u takes out this line, the next and the line break before this one\n"
               "CGROUP_MODE=hybrid\n")
RUNIT_DEFAULT = "runit (CGROUP_MODE unified by default in /etc/runit/core-services/00-pseudofs.sh)"
RUNIT_HYBRID = "runit (CGROUP_MODE hybrid in /etc/rc.conf)"
# Devuan 5: sysvinit-core's /sbin/init (known by its message for a missing
# inittab), Debian's inittab, and cgroupfs-mount linked into runlevel 2 as
# update-rc.d links it, or nothing mounting the v1 hierarchies.
SYSVINIT_INIT = b"\x7fELF...No inittab file found\0...\0"
DEBIAN_INITTAB = ("# /etc/inittab: init(8) configuration.\n\n# The default runlevel.\nid:2:initdefault:\n\n"
                  "# Boot-time system configuration/initialization script.\nsi::sysinit:/etc/init.d/rcS\n\n"
                  "l0:0:wait:/etc/init.d/rc 0\nl1:1:wait:/etc/init.d/rc 1\nl2:2:wait:/etc/init.d/rc 2\n"
                  "l3:3:wait:/etc/init.d/rc 3\n")
SYSV_RC = "#! /bin/sh\n#\n# rc\n#\n# Starts/stops services on runlevel changes.\n"
DEVUAN_FSTAB = "proc /proc proc defaults 0 0\nPARTUUID=6c586e13-02 / ext4 defaults,noatime 0 1\n"
SYSVINIT_MOUNTS = "sysvinit (/etc/rc2.d/S01cgroupfs-mount mounts the v1 hierarchies)"
NOTHING_MOUNTS_V1 = ("nothing in runlevels S and 2 mounts the v1 hierarchies: install cgroupfs-mount and enable it "
                     "(update-rc.d cgroupfs-mount defaults)")

# ayufan's image: the kernel hook running update_extlinux.sh, its defaults
# and what it wrote (a label for the kernel and one for memtest).
AYUFAN_DEFAULTS = ('# Configure timeout to choose the kernel\n# TIMEOUT="10"\n\n'
                   "# Configure default kernel to boot: check all kernels in `/boot/extlinux/extlinux.conf`\n"
                   '# DEFAULT="kernel-4.4.126-rockchip-ayufan-253"\n\n'
                   "# Configure additional kernel configuration options\n"
                   'APPEND="$APPEND root=LABEL=linux-root rootwait rootfstype=ext4"\n\n'
                   '# Use old ifnames (like eth0)\nAPPEND="$APPEND net.ifnames=0"\n')
AYUFAN_DEFAULTS_OUT = AYUFAN_DEFAULTS.replace('net.ifnames=0"', 'net.ifnames=0 ' + ARG + '"')
AYUFAN_APPEND = ("rw panic=10 init=/sbin/init coherent_pool=1M ethaddr=${ethaddr} eth1addr=${eth1addr} serial=${serial#} "
                 "cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1 root=LABEL=linux-root rootwait "
                 "rootfstype=ext4 net.ifnames=0")
AYUFAN_HOOK = "#!/bin/bash\n\nexec /usr/local/sbin/update-extlinux.sh\n"


def ayufan_extlinux(extra):
    v = "4.4.190-1233-rockchip-ayufan-gd3f1be0ed310"

    def label(name, append):
        return ("label kernel-%s%s\n    kernel /boot/vmlinuz-%s\n    initrd /boot/initrd.img-%s\n"
                "    devicetreedir /boot/dtbs/%s\n    append %s\n\n" % (v, name, v, v, v, append))
    return ("timeout 10\nmenu title select kernel\n\n" + label("", AYUFAN_APPEND + extra)
            + label("-memtest", AYUFAN_APPEND + " memtest" + extra))


# Radxa's image: update_extlinux.sh under /usr/local, the "cmdline:" lines
# of its /boot/config.txt (the last gets the argument), and what it wrote.
RADXA_CONFIG = ('# Execute "update_extlinux.sh" after changing file /boot/config.txt.\n\n#\n'
                '# kernel command line: started with "cmdline:"\n#\n\n# For console\n'
                "cmdline: earlyprintk console=ttyFIQ0,1500000n8 console=tty1 consoleblank=0 loglevel=7\n\n"
                "# For rootfs\ncmdline: panic=10 rootwait rw init=/sbin/init rootfstype=ext4\n\n"
                "cmdline: irqchip.gicv3_pseudo_nmi=0\ncmdline: switolb=1\ncmdline: coherent_pool=1m\n\n"
                "# Docker optimizations\ncmdline: cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1\n\n\n"
                '#\n# dt overlay line: started with "dtoverlay=". One dt overlay one line.\n#\n\n'
                "dtoverlay=rk3568-fiq-debugger-uart2m0\ndtoverlay=rk3568-can1-m0\ndtoverlay=rk3568-pwm8-m0-fan\n"
                "dtoverlay=rk3568-disable-npu\n\n")
RADXA_CONFIG_OUT = RADXA_CONFIG.replace("swapaccount=1\n", "swapaccount=1 " + ARG + "\n")
RADXA_WORDS = ("earlyprintk console=ttyFIQ0,1500000n8 console=tty1 consoleblank=0 loglevel=7 panic=10 rootwait rw "
               "init=/sbin/init rootfstype=ext4 irqchip.gicv3_pseudo_nmi=0 switolb=1 coherent_pool=1m cgroup_enable=cpuset "
               "cgroup_memory=1 cgroup_enable=memory swapaccount=1")
RADXA_ROOT = "root=PARTUUID=614E0000-0000-4B53-8000-1D28000054A9"


def radxa_extlinux(extra):
    v = "4.19.193-53-rockchip-g7e5d1a3b4c2f"
    return ("#timeout 10\n#menu title select kernel\n\nlabel kernel-%s\n    kernel /boot/vmlinuz-%s\n"
            "    devicetreedir /boot/dtbs/%s/rockchip\n    fdtoverlays  /boot/dtbs/%s"
            "/rockchip/overlay/rk3568-fiq-debugger-uart2m0.dtbo \n    append  %s %s%s\n\n"
            % (v, v, v, v, RADXA_ROOT, RADXA_WORDS, extra))


UPDATE_EXTLINUX = "#!/bin/bash\n"

# EL 8 (RHEL 8.5 on ARM64, as installed): grub.cfg with its fallback
# kernelopts, two BLS entries taking "$kernelopts", and grubenv's
# kernelopts in its 1024-byte block, padded with '#' as grub2-editenv
# writes it.
EL8_CFG = ("#\n# DO NOT EDIT THIS FILE\n#\n# It is automatically generated by grub2-mkconfig using templates\n#\n"
           "set pager=1\n\nif [ -f ${config_directory}/grubenv ]; then\n  load_env -f ${config_directory}/grubenv\n"
           'elif [ -s $prefix/grubenv ]; then\n  load_env\nfi\nif [ "${next_entry}" ] ; then\n   set default="${next_entry}"\n'
           '   set next_entry=\n   save_env next_entry\n   set boot_once=true\nelse\n   set default="${saved_entry}"\nfi\n'
           "### BEGIN /etc/grub.d/10_linux ###\ninsmod part_gpt\ninsmod xfs\n"
           "set root='hd0,gpt2'\n"
           'if [ -z "${kernelopts}" ]; then\n  set kernelopts="root=/dev/mapper/rhel-root ro crashkernel=auto '
           'resume=/dev/mapper/rhel-swap rd.lvm.lv=rhel/root rd.lvm.lv=rhel/swap "\nfi\n\ninsmod blscfg\nblscfg\n'
           "### END /etc/grub.d/10_linux ###\n")
EL8_OPTS = ("root=/dev/mapper/rhel-root ro crashkernel=auto resume=/dev/mapper/rhel-swap rd.lvm.lv=rhel/root "
            "rd.lvm.lv=rhel/swap")
EL8_LINUX = "crashkernel=auto resume=/dev/mapper/rhel-swap rd.lvm.lv=rhel/root rd.lvm.lv=rhel/swap"


def el8_entry(version):
    return ("title Red Hat Enterprise Linux (%s) 8.5 (Ootpa)\nversion %s\nlinux /vmlinuz-%s\n"
            "initrd /initramfs-%s.img $tuned_initrd\noptions $kernelopts $tuned_params\nid rhel-20211027101345-%s\n"
            "grub_users $grub_users\ngrub_arg --unrestricted\ngrub_class kernel\n" % ((version,) * 5))


def el8_grubenv(extra):
    block = ("# GRUB Environment Block\nsaved_entry=4f1c2a9e-4.18.0-348.el8.aarch64\nkernelopts=" + EL8_OPTS + extra
             + "\nboot_success=0\n")
    return block + "#" * (1024 - len(block))


def el_defaults(linux):
    return ('GRUB_TIMEOUT=5\nGRUB_DISTRIBUTOR="$(sed \'s, release .*$,,g\' /etc/system-release)"\nGRUB_DEFAULT=saved\n'
            'GRUB_DISABLE_SUBMENU=true\nGRUB_TERMINAL_OUTPUT="console"\nGRUB_CMDLINE_LINUX="' + linux
            + '"\nGRUB_DISABLE_RECOVERY="true"\nGRUB_ENABLE_BLSCFG=true\n')


# Arch Linux ARM (alarm/uboot-sunxi): boot.txt, the mkscr beside it, and
# the boot.scr mkscr made of it.
def arch_boot_txt(extra):
    return ("# After modifying, run ./mkscr\n\n"
            "if test -n ${distro_bootpart}; then setenv bootpart ${distro_bootpart}; else setenv bootpart 1; fi\n"
            "part uuid ${devtype} ${devnum}:${bootpart} uuid\n\n"
            "setenv bootargs console=${console} root=PARTUUID=${uuid} rw rootwait" + extra + "\n\n"
            "if load ${devtype} ${devnum}:${bootpart} ${kernel_addr_r} /boot/zImage; then\n"
            "  if load ${devtype} ${devnum}:${bootpart} ${fdt_addr_r} /boot/dtbs/${fdtfile}; then\n"
            "    if load ${devtype} ${devnum}:${bootpart} ${ramdisk_addr_r} /boot/initramfs-linux.img; then\n"
            "      bootz ${kernel_addr_r} ${ramdisk_addr_r}:${filesize} ${fdt_addr_r};\n"
            "    else\n      bootz ${kernel_addr_r} - ${fdt_addr_r};\n    fi;\n  fi;\nfi\n")


ARCH_MKSCR = ('#!/bin/bash\n\nif [[ ! -x /usr/bin/mkimage ]]; then\n  echo "mkimage not found. Please install uboot-tools:"\n'
              '  echo "  pacman -S uboot-tools"\n  exit 1\nfi\n\n'
              'mkimage -A arm -O linux -T script -C none -n "U-Boot boot script" -d boot.txt boot.scr\n')

# DietPi on an Odroid XU4: boot.ini's bootrootfs above its mark, nothing
# below it (the video choices cut short).
DIETPI_ROOTFS = ("root=/dev/mmcblk0p1 rootfstype=ext4 rootwait ro console=ttySAC2,115200n8 console=tty1 "
                 "consoleblank=0 net.ifnames=0")


def dietpi_ini(extra):
    return ("""ODROIDXU-UBOOT-CONFIG

# U-Boot parameters
setenv initrd_high "0xffffffff"
setenv fdt_high "0xffffffff"

# Kernel command-line parameters
setenv bootrootfs """ + '"' + DIETPI_ROOTFS + extra + '"' + """

# HDMI CEC: "false" or "true", defaults to "true"
#setenv cecenable "true"

# Disable ODROID-VU7 touchscreen support: "false" or "true", defaults to "true"
#setenv disable_vu7 "true"

# ODROID CloudShell 2 TFT LCD and FAN control via I2C bus: "false" or "true", defaults to "false"
#setenv cs2enable "false"

# Device tree overlays
# - See /boot/dtb/overlays or /boot/dtb for available overlays (*.dtbo files): defaults to empty string ""
#setenv overlays "i2c0"

# DDR frequency [MHz]: "633", "728", "825" or "933", defaults to "825"
#setenv ddr_freq "825"

# HDMI resolution
# - Uncomment only ONE line! Leave all commented for automatic selection.
# - Uncomment only the setenv line!
# -----------------------------------------------
# ODROID-VU forced resolution
#setenv videoconfig "video=HDMI-A-1:1280x800@60"
# -----------------------------------------------
# 1920x1080 (1080P) with monitor provided EDID information. (1080p-edid)
#setenv videoconfig "video=HDMI-A-1:1920x1080@60"
# -----------------------------------------------

### DO NOT EDIT ANYTHING BELOW THIS LINE ###

# Load device tree
if test "${board_name}" = "xu4"; then setenv fdtfile "exynos5422-odroidxu4.dtb"; fi
if test "${board_name}" = "xu3"; then setenv fdtfile "exynos5422-odroidxu3.dtb"; fi
if test "${board_name}" = "xu3l"; then setenv fdtfile "exynos5422-odroidxu3-lite.dtb"; fi
if test "${board_name}" = "hc1"; then setenv fdtfile "exynos5422-odroidhc1.dtb"; fi
load mmc 0:1 0x44000000 "/boot/dtb/${fdtfile}" || load mmc 0:1 0x44000000 "dtb/${fdtfile}"

# Set FDT address
fdt addr 0x44000000

if test "${cecenable}" = "false"; then fdt rm /soc/cec@101b0000; fi
if test "${disable_vu7}" = "false"; then setenv hid_quirks "usbhid.quirks=0x0eef:0x0005:0x0004"; fi

# Add overlays for CloudShell
if test "${cs2enable}" = "true"; then
    for csoverlay in i2c0 i2c1 hktft-cs-ogst; do
        setenv match "false"
        for overlay in ${overlays}; do
            if test "${overlay}" = "${csoverlay}"; then setenv match "true"; fi
        done
\tif test "${match}" = "false"; then setenv overlays "${overlays} ${csoverlay}"; fi
    done
fi

# Load device tree overlays
if test "x${overlays}" != "x"; then
    fdt resize 8192
    for overlay in ${overlays}; do
        load mmc 0:1 0x60000000 "/boot/dtb/${overlay}.dtbo" || load mmc 0:1 0x60000000 "/boot/dtb/overlays/${overlay}.dtbo" || load mmc 0:1 0x60000000 "dtb/${overlay}.dtbo" || load mmc 0:1 0x60000000 "dtb/overlays/${overlay}.dtbo"
        fdt apply 0x60000000
    done
fi

# Set DDR frequency
if test "x${ddr_freq}" != "x"; then dmc "${ddr_freq}"; fi

# Final boot args (DRM debugging: drm.debug=0xff)
setenv bootargs "${bootrootfs} ${videoconfig} ${hid_quirks}"

# Load kernel and initramfs last, for U-Boot to set ${filesize}, needed to load raw initrd
load mmc 0:1 0x40008000 /boot/zImage || load mmc 0:1 0x40008000 zImage
load mmc 0:1 0x42000000 /boot/initrd.img || load mmc 0:1 0x42000000 initrd.img

# Boot the board
bootz 0x40008000 "0x42000000:${filesize}" 0x44000000
""")

# NixOS 24.05 on an ARM board: os-release, the extlinux.conf
# extlinux-conf-builder.sh writes, and daemon.json a chain of links through
# /etc/static into the store, as environment.etc makes it.
NIXOS_RELEASE = ('ANSI_COLOR="1;34"\nBUG_REPORT_URL="https://github.com/NixOS/nixpkgs/issues"\nBUILD_ID="24.05.20240605.805a384"\n'
                 'DOCUMENTATION_URL="https://nixos.org/learn.html"\nHOME_URL="https://nixos.org/"\nID=nixos\nLOGO="nix-snowflake"\n'
                 'NAME=NixOS\nPRETTY_NAME="NixOS 24.05 (Uakari)"\nSUPPORT_URL="https://nixos.org/community.html"\n'
                 'VERSION="24.05 (Uakari)"\nVERSION_CODENAME=uakari\nVERSION_ID="24.05"\n')
NIXOS_ARGS = ("init=/nix/store/2b9x7qvbf3k0n1w8m5c4l6j0h2g8f1d3-nixos-system-nixos-24.05/init console=ttyS2,1500000n8 "
              "loglevel=4")
NIXOS_EXTLINUX = ("# Generated file, all changes will be lost on nixos-rebuild!\n\n"
                  "# Change this to e.g. nixos-42 to temporarily boot to an older configuration.\nDEFAULT nixos-default\n\n"
                  "MENU TITLE ------------------------------------------------------------\nTIMEOUT 50\n\nLABEL nixos-default\n"
                  "  MENU LABEL NixOS - Default\n  LINUX ../nixos/8k2f0w1q-linux-6.6.32-Image\n"
                  "  INITRD ../nixos/3m9d7s4x-initrd-linux-6.6.32-initrd\n  APPEND " + NIXOS_ARGS
                  + "\n  FDTDIR ../nixos/8k2f0w1q-linux-6.6.32-dtbs\n")
NIXOS_STORE_ETC = "nix/store/5q1r8c2v-etc/etc"
NIXOS_STORE_JSON = "nix/store/9h4k2p7z-daemon.json"
NIXOS_JSON = '{"group":"docker","hosts":["fd://"],"live-restore":true,"log-driver":"journald"}'
NIXOS_WHY = ("NixOS writes its boot files and /etc/docker/daemon.json anew at each nixos-rebuild: set boot.kernelParams and "
             "virtualisation.docker.daemon.settings in /etc/nixos/configuration.nix instead")
# A unified kernel image installed by kernel-install with layout=uki.
UKI_IMAGE = "MZ: a PE image with .linux and .cmdline sections"
UKI_WHY = ("/etc/kernel/install.conf sets layout=uki: the kernel command line is inside the image; put " + ARG
           + " in /etc/kernel/cmdline (read before /usr/lib/kernel/cmdline and /proc/cmdline) and rebuild the image with "
           "kernel-install or ukify")
# Home Assistant OS on a Raspberry Pi: its os-release, cmdline.txt on the
# boot partition it owns.
HAOS_RELEASE = 'NAME="Home Assistant OS"\nVERSION="16.2"\nID=haos\nVERSION_ID=16.2\nPRETTY_NAME="Home Assistant OS 16.2"\n'
HAOS_ARGS = "console=serial0,115200 console=tty1 root=PARTUUID=a1b2c3d4-02 rootfstype=ext4 rootwait\n"
HAOS_WHY = ("Home Assistant OS (ID=haos in /etc/os-release) owns the boot partition and Docker, which its updates "
            "write anew")


# The running kernel's config, as a board without /proc/cgroups shows it to
# cgroup -s: built without the v1 memory controller.
KERNEL_CONFIG_NO_MEMCG = "CONFIG_MEMCG=y\n# CONFIG_MEMCG_V1 is not set\nCONFIG_CPUSETS_V1=y\n"
