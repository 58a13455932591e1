"""Boards whose boot file a regenerator writes anew at a kernel install,
through the whole chain: ayufan's and Radxa's update_extlinux.sh
(extlinux.conf, read by U-Boot's sysboot), Arch Linux ARM's ./mkscr (boot.scr
compiled from boot.txt by the real mkimage, `source`d by U-Boot), and
DietPi's boot.ini for the Odroid XU4 (its lines run by U-Boot's shell, as
Hardkernel's U-Boot runs them). Each board starts as the regenerator wrote
it; the command edits it (the static binary, chrooted), the regenerator
runs as at a kernel install, `cgroup -u` takes the edit back and the
regenerator runs once more. One boot of U-Boot for qemu_arm64 reads every
stage of every board; systemd's own reader of the command line must find
the argument where the edit stands and not elsewhere, every word the line
held before must stay, and `cgroup -s` must tell the next boot as U-Boot
built it. A refused board keeps every byte.

    python3 regenerators_test.py build/native/cgroup
"""

import os
import re
import subprocess
import sys
import tempfile
import time

import flashkernel
from chain import Root, begin, fail, finish, need_root_and
from families import C0
from uboot_test import GENERATOR, boot_all, ini_lines, make_disk, next_boot, systemd_sees, words

UBOOT = (["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a53"], "/usr/lib/u-boot/qemu_arm64/u-boot.bin")
KERNEL = "4.4.190-1233-rockchip-ayufan-gd3f1be0ed310"
EXT, BOOT_TXT, BOOT_SCR, BOOT_INI = "boot/extlinux/extlinux.conf", "boot/boot.txt", "boot/boot.scr", "boot/boot.ini"


def cat(root, rel):
    """A file's text as `cat` in backquotes gives it (final newlines
    gone); None when it is not there."""
    try:
        with open(os.path.join(root, rel), "rb") as f:
            return f.read().decode(errors="replace").rstrip("\n")
    except FileNotFoundError:
        return None


def bash(script, *args, cwd=None):
    done = subprocess.run(["bash", "-c", script, "bash", *args], capture_output=True, cwd=cwd, timeout=30)
    if done.returncode != 0:
        raise RuntimeError(done.stderr.decode(errors="replace"))
    return done.stdout.decode(errors="replace")


def emit_kernel(root, out, version, append, name, radxa):
    """emit_kernel() of the scripts, line for line (Radxa's: an initrd only
    with /etc/kernel/cmdline, the dtbs' rockchip folder)."""
    out.append(f"label kernel-{version}{name}")
    out.append(f"    kernel /boot/vmlinuz-{version}")
    has_initrd = os.path.exists(os.path.join(root, f"boot/initrd.img-{version}"))
    if has_initrd and (not radxa or os.path.exists(os.path.join(root, "etc/kernel/cmdline"))):
        out.append(f"    initrd /boot/initrd.img-{version}")
    out.append(f"    devicetreedir /boot/dtbs/{version}" + ("/rockchip" if radxa else ""))
    out.append(f"    append {append}")
    out.append("")


def ayufan_update(root):
    """ayufan-rock64/linux-package root/usr/local/sbin/update_extlinux.sh,
    modelled line for line: APPEND starts with the script's own words, then
    bash itself sources /etc/default/extlinux (set -e: a missing one ends
    the script), each kernel gets a label and a memtest label."""
    start = ("rw panic=10 init=/sbin/init coherent_pool=1M ethaddr=${ethaddr} eth1addr=${eth1addr} serial=${serial#} "
             "cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1")
    timeout, default, append = bash('TIMEOUT=""; DEFAULT=""; APPEND="$1"; set -e; . "$2"; '
                                    'printf "%s\\0%s\\0%s" "$TIMEOUT" "$DEFAULT" "$APPEND"',
                                    start, os.path.join(root, "etc/default/extlinux")).split("\0")
    out = [f"timeout {timeout or 10}", "menu title select kernel"] + ([f"default {default}"] if default else []) + [""]
    emit_kernel(root, out, KERNEL, append, "", False)
    emit_kernel(root, out, KERNEL, append + " memtest", "-memtest", False)
    return "\n".join(out) + "\n"


def radxa_update(root):
    """Radxa's update_extlinux.sh (the variant of ayufan's its Debian/Ubuntu
    images run), modelled line for line: /etc/default/extlinux sourced only
    without /boot/config.txt; APPEND from /etc/kernel/cmdline, else a root=
    by the SoC (no device tree here: the other SoCs' one), then
    /etc/default/console, then each word of the config.txt lines that start
    "cmdline:" (the real grep and sed, the shell's own splitting)."""
    append = ""
    config = os.path.join(root, "boot/config.txt")
    cmdline = cat(root, "etc/kernel/cmdline")
    append += f" {cmdline}" if cmdline is not None else " root=PARTUUID=614E0000-0000-4B53-8000-1D28000054A9"
    console = cat(root, "etc/default/console")
    if console is not None:
        append += f" {console}"
    with tempfile.TemporaryDirectory() as empty:  # the for loop globs: nothing to match here
        for word in bash('for C in `grep "^cmdline:" "$1" | sed "s/cmdline://g"`; do printf "%s\\n" "$C"; done',
                         config, cwd=empty).split("\n"):
            if word:
                append += f" {word}"
    out = ["#timeout 10", "#menu title select kernel", ""]
    emit_kernel(root, out, KERNEL, append, "", True)
    return "\n".join(out) + "\n"


def write_extlinux(update):
    def run(root):
        os.makedirs(os.path.join(root, os.path.dirname(EXT)), exist_ok=True)  # mkdir -p /boot/extlinux/
        with open(os.path.join(root, EXT), "w") as f:
            f.write(update(root))
    return run


def mkscr(root):
    """Arch's /boot/mkscr: the real mkimage, in /boot, as it runs it."""
    done = subprocess.run(["mkimage", "-A", "arm", "-O", "linux", "-T", "script", "-C", "none", "-n",
                           "U-Boot boot script", "-d", "boot.txt", "boot.scr"], cwd=os.path.join(root, "boot"),
                          capture_output=True)
    if done.returncode != 0:
        raise RuntimeError("mkimage: " + done.stderr.decode(errors="replace"))


AYUFAN_DEFAULTS = (
    "# Configure timeout to choose the kernel\n# TIMEOUT=\"10\"\n\n"
    "# Configure default kernel to boot: check all kernels in `/boot/extlinux/extlinux.conf`\n"
    "# DEFAULT=\"kernel-4.4.126-rockchip-ayufan-253\"\n\n"
    "# Configure additional kernel configuration options\n"
    "APPEND=\"$APPEND root=LABEL=linux-root rootwait rootfstype=ext4\"\n\n"
    "# Use old ifnames (like eth0)\nAPPEND=\"$APPEND net.ifnames=0\"\n")
RADXA_CONFIG = (
    "# Execute \"update_extlinux.sh\" after changing file /boot/config.txt.\n\n#\n"
    "# kernel command line: started with \"cmdline:\"\n#\n\n# For console\n"
    "cmdline: earlyprintk console=ttyFIQ0,1500000n8 console=tty1 consoleblank=0 loglevel=7\n\n"
    "# For rootfs\ncmdline: panic=10 rootwait rw init=/sbin/init rootfstype=ext4\n\n"
    "cmdline: irqchip.gicv3_pseudo_nmi=0\ncmdline: switolb=1\ncmdline: coherent_pool=1m\n\n"
    "# Docker optimizations\ncmdline: cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1\n\n\n"
    "#\n# dt overlay line: started with \"dtoverlay=\". One dt overlay one line.\n#\n\n"
    "dtoverlay=rk3568-fiq-debugger-uart2m0\ndtoverlay=rk3568-can1-m0\n\n")
ARCH_SUNXI = (
    "# After modifying, run ./mkscr\n\n"
    "if test -n ${distro_bootpart}; then setenv bootpart ${distro_bootpart}; else setenv bootpart 1; fi\n"
    "part uuid ${devtype} ${devnum}:${bootpart} uuid\n\n"
    "setenv bootargs console=${console} root=PARTUUID=${uuid} rw rootwait\n\n"
    "if load ${devtype} ${devnum}:${bootpart} ${kernel_addr_r} /boot/zImage; then\n"
    "  if load ${devtype} ${devnum}:${bootpart} ${fdt_addr_r} /boot/dtbs/${fdtfile}; then\n"
    "    if load ${devtype} ${devnum}:${bootpart} ${ramdisk_addr_r} /boot/initramfs-linux.img; then\n"
    "      bootz ${kernel_addr_r} ${ramdisk_addr_r}:${filesize} ${fdt_addr_r};\n"
    "    else\n      bootz ${kernel_addr_r} - ${fdt_addr_r};\n    fi;\n  fi;\nfi\n")
ARCH_ROCKPRO64 = (
    "# MAC address (use spaces instead of colons)\nsetenv macaddr da 19 c8 7a 6d f4\n    \n"
    "part uuid ${devtype} ${devnum}:${bootpart} uuid\n"
    "setenv bootargs console=ttyS2,1500000 root=PARTUUID=${uuid} rw rootwait\n"
    "setenv fdtfile rockchip/rk3399-rockpro64.dtb\n    \n"
    "if load ${devtype} ${devnum}:${bootpart} ${kernel_addr_r} /boot/Image; then\n"
    "  if load ${devtype} ${devnum}:${bootpart} ${fdt_addr_r} /boot/dtbs/${fdtfile}; then\n"
    "    if load ${devtype} ${devnum}:${bootpart} ${ramdisk_addr_r} /boot/initramfs-linux.img; then\n"
    "      setenv bootargs ${bootargs} initrd=${ramdisk_addr_r},20M ramdisk_size=10M\n"
    "    fi;\n    booti ${kernel_addr_r} - ${fdt_addr_r};\n  fi;\nfi\n")
ARCH_MKSCR = ("#!/bin/bash\n\nif [[ ! -x /usr/bin/mkimage ]]; then\n  echo \"mkimage not found. Please install uboot-tools:\"\n"
              "  echo \"  pacman -S uboot-tools\"\n  exit 1\nfi\n\n"
              "mkimage -A arm -O linux -T script -C none -n \"U-Boot boot script\" -d boot.txt boot.scr\n")
DIETPI_INI = (
    "ODROIDXU-UBOOT-CONFIG\n\n# U-Boot parameters\nsetenv initrd_high \"0xffffffff\"\nsetenv fdt_high \"0xffffffff\"\n\n"
    "# Kernel command-line parameters\nsetenv bootrootfs \"root=/dev/mmcblk0p1 rootfstype=ext4 rootwait ro "
    "console=ttySAC2,115200n8 console=tty1 consoleblank=0 net.ifnames=0\"\n\n"
    "# HDMI CEC: \"false\" or \"true\", defaults to \"true\"\n#setenv cecenable \"true\"\n\n"
    "# ODROID-VU forced resolution\n#setenv videoconfig \"video=HDMI-A-1:1280x800@60\"\n\n"
    "### DO NOT EDIT ANYTHING BELOW THIS LINE ###\n\n# Load device tree\n"
    "if test \"${board_name}\" = \"xu4\"; then setenv fdtfile \"exynos5422-odroidxu4.dtb\"; fi\n"
    "load mmc 0:1 0x44000000 \"/boot/dtb/${fdtfile}\" || load mmc 0:1 0x44000000 \"dtb/${fdtfile}\"\n\n"
    "fdt addr 0x44000000\n\n"
    "if test \"${cecenable}\" = \"false\"; then fdt rm /soc/cec@101b0000; fi\n"
    "if test \"${disable_vu7}\" = \"false\"; then setenv hid_quirks \"usbhid.quirks=0x0eef:0x0005:0x0004\"; fi\n\n"
    "# Set DDR frequency\nif test \"x${ddr_freq}\" != \"x\"; then dmc \"${ddr_freq}\"; fi\n\n"
    "# Final boot args (DRM debugging: drm.debug=0xff)\nsetenv bootargs \"${bootrootfs} ${videoconfig} ${hid_quirks}\"\n\n"
    "load mmc 0:1 0x40008000 /boot/zImage || load mmc 0:1 0x40008000 zImage\n"
    "bootz 0x40008000 \"0x42000000:${filesize}\" 0x44000000\n")
UPDATE_EXTLINUX = {"usr/local/sbin/update_extlinux.sh": b"#!/bin/bash\n",
                   "etc/kernel/postinst.d/zz-update-extlinux": b"#!/bin/bash\n\nexec /usr/local/sbin/update-extlinux.sh\n",
                   f"boot/vmlinuz-{KERNEL}": b"kernel", f"boot/initrd.img-{KERNEL}": b"initrd"}


class Board:
    def __init__(self, name, loader, boot_file, files, regenerate=None, refused=False, kept=()):
        self.name, self.loader, self.boot_file, self.files = name, loader, boot_file, files
        self.regenerate, self.refused, self.kept = regenerate, refused, list(kept)
        self.stages, self.status, self.runs = {}, {}, {}


BOARDS = [
    Board("ayufan", "sysboot", EXT, {**UPDATE_EXTLINUX, "etc/default/extlinux": AYUFAN_DEFAULTS.encode()},
          write_extlinux(ayufan_update), kept=["etc/default/extlinux"]),
    Board("radxa", "sysboot", EXT, {**UPDATE_EXTLINUX, "boot/config.txt": RADXA_CONFIG.encode(),
                                    "etc/default/console": b"console=ttyFIQ0,1500000n8\n"},
          write_extlinux(radxa_update), kept=["boot/config.txt", "etc/kernel/cmdline"]),
    Board("radxa, /etc/kernel/cmdline", "sysboot", EXT,
          {**UPDATE_EXTLINUX, "boot/config.txt": RADXA_CONFIG.encode(),
           "etc/kernel/cmdline": b"root=PARTUUID=B921B045-1DF0-41C3-AF44-4C6F280D3FAE rootwait\n"},
          write_extlinux(radxa_update), kept=["boot/config.txt", "etc/kernel/cmdline"]),
    # The command never edits /etc/kernel/cmdline there: refused.
    Board("radxa, /etc/kernel/cmdline keeping v1 off", "sysboot", EXT,
          {**UPDATE_EXTLINUX, "boot/config.txt": RADXA_CONFIG.encode(),
           "etc/kernel/cmdline": b"root=PARTUUID=B921B045-1DF0-41C3-AF44-4C6F280D3FAE cgroup_no_v1=all\n"},
          write_extlinux(radxa_update), refused=True, kept=["boot/config.txt", "etc/kernel/cmdline"]),
    Board("arch, sunxi", "source", BOOT_SCR, {BOOT_TXT: ARCH_SUNXI.encode(), "boot/mkscr": ARCH_MKSCR.encode()},
          mkscr, kept=[BOOT_TXT]),
    Board("arch, rockpro64", "source", BOOT_SCR, {BOOT_TXT: ARCH_ROCKPRO64.encode(), "boot/mkscr": ARCH_MKSCR.encode()},
          mkscr, kept=[BOOT_TXT]),
    Board("dietpi, xu4", "boot.ini", BOOT_INI, {BOOT_INI: DIETPI_INI.encode()}),
]
EDITED = ("after", "after, regenerated")


def run_board(binary, board):
    with Root(binary, {}) as root:
        root.write({**board.files, "etc/docker/daemon.json": b'{"exec-opts":["native.cgroupdriver=cgroupfs"]}\n'})
        watched = sorted({board.boot_file, *board.kept})

        def stage(name):
            board.stages[name] = root.read(watched)
            board.status[name] = root.run(["-s"])[1]

        def regenerate(name):
            if board.regenerate:
                try:
                    board.regenerate(root.path)
                except RuntimeError as e:
                    fail(f"{board.name}: {e}")
                stage(name)

        if board.regenerate:
            board.regenerate(root.path)  # the image ships what its regenerator wrote
        stage("before")
        board.runs["after"] = root.run([])
        stage("after")
        regenerate("after, regenerated")
        board.runs["undone"] = root.run(["-u"])
        stage("undone")
        regenerate("undone, regenerated")


def write_disk(boards, stage_dir):
    """Each board's boot file at each stage in a folder of its own, and the
    script that reads each as its loader does, printing what it built."""
    script = ["setenv pxe_addr 0x48000000", "setenv scr_addr 0x4c000000", "setenv devtype virtio", "setenv devnum 0",
              "setenv distro_bootpart 1", "setenv console ttyAMA0,115200"]
    for i, board in enumerate(boards):
        for j, files in enumerate(board.stages.values()):
            folder = f"r{i}s{j}"
            name = "extlinux/extlinux.conf" if board.loader == "sysboot" else os.path.basename(board.boot_file)
            os.makedirs(os.path.join(stage_dir, folder, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(stage_dir, folder, name), "wb") as f:
                f.write(files[board.boot_file])
            script += [f"echo ==bootargs {i} {j}==", "setenv bootargs"]
            if board.loader == "sysboot":
                script.append(f"sysboot virtio 0:1 any ${{pxe_addr}} /{folder}/extlinux/extlinux.conf")
            elif board.loader == "source":
                script += [f"if load virtio 0:1 ${{scr_addr}} /{folder}/boot.scr; then source ${{scr_addr}}; fi",
                           "printenv bootargs"]
            else:
                script += [*ini_lines(files[board.boot_file]), "printenv bootargs"]
            script.append("echo ==end==")
    os.makedirs(os.path.join(stage_dir, "boot"), exist_ok=True)
    for name in (f"vmlinuz-{KERNEL}", f"initrd.img-{KERNEL}"):
        with open(os.path.join(stage_dir, "boot", name), "wb") as f:
            f.write(b"not a kernel\n")
    return "\n".join(script + ["poweroff", ""])


def read_console(log):
    """(board, stage): the command line U-Boot built (sysboot's first
    `append:`, else the bootargs printed), or None."""
    with open(log, "rb") as f:
        console = f.read().decode(errors="replace").replace("\r\n", "\n")
    found = {}
    for m in re.finditer(r"==bootargs (\d+) (\d+)==\n(.*?)==end==", console, re.S):
        lines = m.group(3).split("\n")
        line = next((l[len("append: "):] for l in lines if l.startswith("append: ")), None)
        if line is None:
            line = next((l[len("bootargs="):] for l in lines if l.startswith("bootargs=")), None)
        found[(int(m.group(1)), int(m.group(2)))] = line
    return found


def board_faults(board, read):
    faults = []
    before = read["before"]
    for name, line in read.items():
        if line is None:
            faults.append(f"{name}: U-Boot built no command line")
            continue
        want = name in EDITED and not board.refused
        if systemd_sees(line, C0) != want:
            faults.append(f"{name}: systemd {'does not see' if want else 'sees'} {C0}")
        if before is not None:
            faults += [f"{name}: {w} is gone" for w in dict.fromkeys(words(before)) if w not in words(line)]
        said = next_boot(board.status[name], "/" + board.boot_file)
        real = "legacy" if want else "unified"
        if said != real:
            faults.append(f"{name}: cgroup -s says {said}, U-Boot's line boots {real}")
    for name, (status, _, err) in board.runs.items():
        want = 1 if board.refused and name == "after" else 0
        if status != want:
            faults.append(f"{name}: the command exited {status}, not {want}: {err.strip()}")
    if board.refused and board.stages["after"] != board.stages["before"]:
        faults.append("after: a refused run changed " + ", ".join(
            r for r in board.stages["before"] if board.stages["before"][r] != board.stages["after"][r]))
    # The way back gives every byte back, and so does the regenerator after
    # it; of a boot.scr that mkimage made again, the script (its header
    # holds the time it was made), with CRCs that match.
    def held(name, rel):
        data = board.stages[name][rel]
        if not rel.endswith(".scr") or data is None:
            return data
        return flashkernel.script_text(data) if flashkernel.crcs_match(data) else "(CRCs wrong)"
    faults += [f"{name}: {r} is not back to its bytes before" for name in ("undone", "undone, regenerated")
               if name in board.stages for r in board.stages["before"] if held(name, r) != held("before", r)]
    return faults


def main():
    binary = os.path.abspath(sys.argv[1])
    begin()
    need_root_and(["chroot", "bash", "grep", "sed", "mkimage", "sfdisk", "mkfs.vfat", "mcopy", "truncate", GENERATOR,
                   UBOOT[0][0], UBOOT[1]])
    start = time.monotonic()
    work = tempfile.mkdtemp(prefix="cgroup-chain-regenerators-")
    for board in BOARDS:
        run_board(binary, board)
    stage_dir = os.path.join(work, "fat")
    os.mkdir(stage_dir)
    script = write_disk(BOARDS, stage_dir)
    img, log = os.path.join(work, "qemu_arm64.img"), os.path.join(work, "qemu_arm64.log")
    make_disk(stage_dir, script, "arm64", img)
    for (qemu, _, _, _), why in boot_all([(UBOOT[0], UBOOT[1], img, log)], timeout=300):
        fail(f"{qemu[0]} did not power off: {why}; its console: {log}")
    found = read_console(log)
    bad = 0
    for i, board in enumerate(BOARDS):
        read = {name: found.get((i, j)) for j, name in enumerate(board.stages)}
        faults = board_faults(board, read)
        print(f"{'ok  ' if not faults else 'FAIL'} {board.name} ({board.loader} of /{board.boot_file})")
        for name, line in read.items():
            print(f"       {name + ':':22} {line!r}")
        for f in faults:
            print("       " + f)
        bad += bool(faults)
    print(f"all {time.monotonic() - start:.0f} s")
    print(f"regenerators: {len(BOARDS) - bad} passed, {bad} failed")
    finish(work, bad, "the boards' U-Boot console")


if __name__ == "__main__":
    main()
