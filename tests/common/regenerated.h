// The files of the boards whose boot file a regenerator writes anew, as
// their images ship them: ayufan's and Radxa's update_extlinux.sh boards,
// Arch Linux ARM's boot.txt (archlinuxarm/PKGBUILDs alarm/uboot-sunxi and
// alarm/uboot-rockpro64), DietPi's boot.ini for the Odroid XU4
// (MichaIng/DietPi .build/images/OdroidXU4/boot.ini).
#pragma once

#include <string>

namespace shipped {


// ayufan-rock64/linux-package boards/generic/etc/default/extlinux.
inline const std::string ayufanDefaults =
    "# Configure timeout to choose the kernel\n# TIMEOUT=\"10\"\n\n"
    "# Configure default kernel to boot: check all kernels in `/boot/extlinux/extlinux.conf`\n"
    "# DEFAULT=\"kernel-4.4.126-rockchip-ayufan-253\"\n\n"
    "# Configure additional kernel configuration options\n"
    "APPEND=\"$APPEND root=LABEL=linux-root rootwait rootfstype=ext4\"\n\n"
    "# Use old ifnames (like eth0)\nAPPEND=\"$APPEND net.ifnames=0\"\n";
inline std::string ayufanDefaultsWith(const std::string& extra) {
  std::string t = ayufanDefaults;
  return t.replace(t.rfind("net.ifnames=0") + 13, 0, extra);
}
// The APPEND update_extlinux.sh starts with, then the lines above.
inline const std::string ayufanAppend =
    "rw panic=10 init=/sbin/init coherent_pool=1M ethaddr=${ethaddr} eth1addr=${eth1addr} serial=${serial#} "
    "cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1 root=LABEL=linux-root rootwait "
    "rootfstype=ext4 net.ifnames=0";
// What the script writes: a label for the kernel and one for memtest.
inline std::string ayufanExtlinux(const std::string& extra) {
  const std::string v = "4.4.190-1233-rockchip-ayufan-gd3f1be0ed310";
  auto label = [&](const std::string& name, const std::string& append) {
    return "label kernel-" + v + name + "\n    kernel /boot/vmlinuz-" + v + "\n    initrd /boot/initrd.img-" + v +
           "\n    devicetreedir /boot/dtbs/" + v + "\n    append " + append + "\n\n";
  };
  return "timeout 10\nmenu title select kernel\n\n" + label("", ayufanAppend + extra) +
         label("-memtest", ayufanAppend + " memtest" + extra);
}
// ayufan-rock64/linux-package root/etc/kernel/postinst.d/zz-update-extlinux.
inline const std::string ayufanHook = "#!/bin/bash\n\nexec /usr/local/sbin/update-extlinux.sh\n";

// radxa/debos-radxa rootfs/fs-overlay/rk3568/overlays/boot/config.txt.
inline const std::string radxaConfig =
    "# Execute \"update_extlinux.sh\" after changing file /boot/config.txt.\n\n#\n"
    "# kernel command line: started with \"cmdline:\"\n#\n\n# For console\n"
    "cmdline: earlyprintk console=ttyFIQ0,1500000n8 console=tty1 consoleblank=0 loglevel=7\n\n"
    "# For rootfs\ncmdline: panic=10 rootwait rw init=/sbin/init rootfstype=ext4\n\n"
    "cmdline: irqchip.gicv3_pseudo_nmi=0\ncmdline: switolb=1\ncmdline: coherent_pool=1m\n\n"
    "# Docker optimizations\ncmdline: cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1\n\n\n"
    "#\n# dt overlay line: started with \"dtoverlay=\". One dt overlay one line.\n#\n\n"
    "dtoverlay=rk3568-fiq-debugger-uart2m0\ndtoverlay=rk3568-can1-m0\ndtoverlay=rk3568-pwm8-m0-fan\n"
    "dtoverlay=rk3568-disable-npu\n\n";
inline std::string radxaConfigWith(const std::string& extra) {
  std::string t = radxaConfig;
  return t.replace(t.find("swapaccount=1") + 13, 0, extra);
}
inline const std::string radxaWords =
    "earlyprintk console=ttyFIQ0,1500000n8 console=tty1 consoleblank=0 loglevel=7 panic=10 rootwait rw "
    "init=/sbin/init rootfstype=ext4 irqchip.gicv3_pseudo_nmi=0 switolb=1 coherent_pool=1m cgroup_enable=cpuset "
    "cgroup_memory=1 cgroup_enable=memory swapaccount=1";
// Radxa's update_extlinux.sh: "#timeout", no initrd without
// /etc/kernel/cmdline, the overlays config.txt names; its APPEND starts
// with a blank.
inline std::string radxaExtlinux(const std::string& root, const std::string& extra) {
  const std::string v = "4.19.193-53-rockchip-g7e5d1a3b4c2f";
  return "#timeout 10\n#menu title select kernel\n\nlabel kernel-" + v + "\n    kernel /boot/vmlinuz-" + v +
         "\n    devicetreedir /boot/dtbs/" + v + "/rockchip\n    fdtoverlays  /boot/dtbs/" + v +
         "/rockchip/overlay/rk3568-fiq-debugger-uart2m0.dtbo \n    append  " + root + " " + radxaWords + extra + "\n\n";
}
inline const std::string radxaRoot = "root=PARTUUID=614E0000-0000-4B53-8000-1D28000054A9";

// archlinuxarm/PKGBUILDs alarm/uboot-sunxi/boot.txt.
inline std::string archSunxi(const std::string& extra) {
  return "# After modifying, run ./mkscr\n\n"
         "if test -n ${distro_bootpart}; then setenv bootpart ${distro_bootpart}; else setenv bootpart 1; fi\n"
         "part uuid ${devtype} ${devnum}:${bootpart} uuid\n\n"
         "setenv bootargs console=${console} root=PARTUUID=${uuid} rw rootwait" + extra + "\n\n"
         "if load ${devtype} ${devnum}:${bootpart} ${kernel_addr_r} /boot/zImage; then\n"
         "  if load ${devtype} ${devnum}:${bootpart} ${fdt_addr_r} /boot/dtbs/${fdtfile}; then\n"
         "    if load ${devtype} ${devnum}:${bootpart} ${ramdisk_addr_r} /boot/initramfs-linux.img; then\n"
         "      bootz ${kernel_addr_r} ${ramdisk_addr_r}:${filesize} ${fdt_addr_r};\n"
         "    else\n      bootz ${kernel_addr_r} - ${fdt_addr_r};\n    fi;\n  fi;\nfi\n";
}
// alarm/uboot-rockpro64/boot.txt: a second bootargs line adds to the first.
inline std::string archRockpro64(const std::string& extra) {
  return "# MAC address (use spaces instead of colons)\nsetenv macaddr da 19 c8 7a 6d f4\n    \n"
         "part uuid ${devtype} ${devnum}:${bootpart} uuid\n"
         "setenv bootargs console=ttyS2,1500000 root=PARTUUID=${uuid} rw rootwait" + extra + "\n"
         "setenv fdtfile rockchip/rk3399-rockpro64.dtb\n    \n"
         "if load ${devtype} ${devnum}:${bootpart} ${kernel_addr_r} /boot/Image; then\n"
         "  if load ${devtype} ${devnum}:${bootpart} ${fdt_addr_r} /boot/dtbs/${fdtfile}; then\n"
         "    fdt addr ${fdt_addr_r}\n    fdt resize\n"
         "    fdt set /ethernet@fe300000 local-mac-address \"[${macaddr}]\"\n"
         "    if load ${devtype} ${devnum}:${bootpart} ${ramdisk_addr_r} /boot/initramfs-linux.img; then\n"
         "      # This upstream Uboot doesn't support compresses cpio initrd, use kernel option to\n"
         "      # load initramfs\n"
         "      setenv bootargs ${bootargs} initrd=${ramdisk_addr_r},20M ramdisk_size=10M\n"
         "    fi;\n    booti ${kernel_addr_r} - ${fdt_addr_r};\n  fi;\nfi\n";
}
// The mkscr the uboot packages install beside it.
inline const std::string archMkscr =
    "#!/bin/bash\n\nif [[ ! -x /usr/bin/mkimage ]]; then\n  echo \"mkimage not found. Please install uboot-tools:\"\n"
    "  echo \"  pacman -S uboot-tools\"\n  exit 1\nfi\n\n"
    "mkimage -A arm -O linux -T script -C none -n \"U-Boot boot script\" -d boot.txt boot.scr\n";

// DietPi's boot.ini for the Odroid XU4, its video choices cut short.
inline const std::string dietPiRootfs =
    "root=/dev/mmcblk0p1 rootfstype=ext4 rootwait ro console=ttySAC2,115200n8 console=tty1 consoleblank=0 net.ifnames=0";
inline std::string dietPiIni(const std::string& extra) {
  return R"ini(ODROIDXU-UBOOT-CONFIG

# U-Boot parameters
setenv initrd_high "0xffffffff"
setenv fdt_high "0xffffffff"

# Kernel command-line parameters
setenv bootrootfs ")ini" + dietPiRootfs + extra + R"ini("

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
	if test "${match}" = "false"; then setenv overlays "${overlays} ${csoverlay}"; fi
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
)ini";
}

}  // namespace shipped
