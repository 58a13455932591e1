"""One board's disk, copied from the cached one, and its boots under
qemu-system-arm through Debian's U-Boot for qemu: the boot partition's
files put in and read with mtools, the root file system's with debugfs,
and the serial console read back for the lines the board's step marked."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "chain"))
from chain import console_stop, fail, watch  # noqa: E402

import image  # noqa: E402

UBOOT = "/usr/lib/u-boot/qemu_arm/u-boot.bin"
BOOT_TIMEOUT = 600  # s a boot: a failure guard for TCG on a busy machine

# Armbian's boot script (config/bootscripts/boot-*.cmd), cut to what a qemu
# board has: defaults, armbianEnv.txt imported as text, one quoted setenv
# of bootargs with extraargs before extraboardargs, then bootz.
ARMBIAN_CMD = """\
setenv load_addr "0x43000000"
setenv rootdev "/dev/vda2"
setenv verbosity "1"
setenv rootfstype "ext4"
setenv extraargs
setenv extraboardargs
echo "Boot script loaded from ${devtype} ${devnum}"
if load ${devtype} ${devnum} ${load_addr} ${prefix}armbianEnv.txt; then
  env import -t ${load_addr} ${filesize}
fi
setenv bootargs "root=${rootdev} rootwait rootfstype=${rootfstype} console=ttyAMA0 consoleblank=0 loglevel=${verbosity} ${extraargs} ${extraboardargs}"
load ${devtype} ${devnum} ${kernel_addr_r} ${prefix}zImage
load ${devtype} ${devnum} ${ramdisk_addr_r} ${prefix}uInitrd
bootz ${kernel_addr_r} ${ramdisk_addr_r} ${fdtcontroladdr}
"""

# A fresh Armbian image's file: an extraargs line, no cgroup argument.
ARMBIAN_ENV = b"""verbosity=1
bootlogo=false
console=serial
overlay_prefix=sun8i-h3
rootdev=/dev/vda2
rootfstype=ext4
extraargs=net.ifnames=0
usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u
"""

# What Armbian's extlinux builds and mainline U-Boot's distro boot read.
EXTLINUX_CONF = b"""default board
timeout 1
menu title Board

label board
\tkernel /zImage
\tinitrd /initrd.img
\tappend root=/dev/vda2 rootwait rootfstype=ext4 console=ttyAMA0 consoleblank=0 loglevel=1 net.ifnames=0
"""

MARK = "@@ "


class Board:
    """A disk of its own in `work`, named `name`."""

    def __init__(self, cached_disk, work, name):
        self.name = name
        self.work = work
        self.disk = os.path.join(work, name + ".img")
        image.run("cp", "--sparse=always", cached_disk, self.disk)
        self.boots = 0

    def _fat(self):
        return f"{self.disk}@@{image.FAT_START * 512}"

    def put_boot(self, rel, data):
        """A file of the boot partition (/boot on the board)."""
        with tempfile.NamedTemporaryFile() as f:
            f.write(data)
            f.flush()
            if "/" in rel:
                subprocess.run(["mmd", "-D", "s", "-i", self._fat(), "::" + os.path.dirname(rel)],
                               capture_output=True)
            image.run("mcopy", "-o", "-i", self._fat(), f.name, "::" + rel)

    def armbian(self, env, script=None):
        """The boot partition of an Armbian board: boot.cmd, boot.scr (of
        `script`, Armbian's by default), armbianEnv.txt."""
        script = script or ARMBIAN_CMD
        self.put_boot("boot.cmd", script.encode())
        scr = os.path.join(self.work, self.name + ".scr")
        cmd = os.path.join(self.work, self.name + ".cmd")
        with open(cmd, "w") as f:
            f.write(script)
        image.run("mkimage", "-C", "none", "-A", "arm", "-T", "script", "-d", cmd, scr)
        with open(scr, "rb") as f:
            self.put_boot("boot.scr", f.read())
        self.put_boot("armbianEnv.txt", env)

    def extlinux(self, conf=EXTLINUX_CONF):
        """The boot partition of a board booted by distro boot: no boot.scr."""
        self.put_boot("extlinux/extlinux.conf", conf)

    def put_root(self, files):
        """Files of the root file system: {path: (bytes, mode)}, owned by root."""
        script = []
        tmp = tempfile.mkdtemp(prefix="board-files-", dir=self.work)
        try:
            for i, (path, (data, mode)) in enumerate(files.items()):
                src = os.path.join(tmp, str(i))
                with open(src, "wb") as f:
                    f.write(data)
                parent = os.path.dirname(path)
                script += [f"mkdir {parent}", f"rm {path}", f"write {src} {path}",
                           f"sif {path} mode 0{0o100000 | mode:o}", f"sif {path} uid 0", f"sif {path} gid 0"]
            cmds = os.path.join(tmp, "debugfs.cmds")
            with open(cmds, "w") as f:
                f.write("\n".join(script) + "\n")
            done = subprocess.run(["debugfs", "-w", "-f", cmds, f"{self.disk}?offset={image.ROOT_OFFSET}"],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                fail(f"{self.name}: debugfs: {done.stderr}")
            for path in files:
                got = subprocess.run(["debugfs", "-R", f"stat {path}", f"{self.disk}?offset={image.ROOT_OFFSET}"],
                                     capture_output=True, text=True)
                if "Inode:" not in got.stdout:
                    fail(f"{self.name}: debugfs did not write {path}: {done.stderr}")
        finally:
            shutil.rmtree(tmp)

    def boot(self):
        """Boots the board until it powers itself off. Returns the sections
        of the step's report: {title: text}. A boot that ends without the
        report's end, stops at U-Boot's prompt or in a kernel panic (as soon
        as the console shows it), or runs past BOOT_TIMEOUT raises
        BootFailed with what the console showed and its last lines."""
        self.boots += 1
        log = os.path.join(self.work, f"{self.name}.boot{self.boots}.log")
        cmd = ["qemu-system-arm", "-M", "virt", "-m", "1024", "-smp", "2", "-display", "none",
               "-monitor", "none", "-serial", "file:" + log, "-nic", "none", "-no-reboot",
               "-bios", UBOOT, "-drive", f"if=none,file={self.disk},format=raw,id=d",
               "-device", "virtio-blk-device,drive=d"]
        start = time.monotonic()
        open(log, "wb").close()
        with open(log + ".qemu", "wb") as out:
            proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        why = watch(proc, log, BOOT_TIMEOUT)
        self.took = time.monotonic() - start
        with open(log, "rb") as f:
            console = f.read().decode(errors="replace").replace("\r\n", "\n")
        self.console = console
        with open(log + ".qemu", "rb") as f:
            out = f.read().decode(errors="replace").strip()
        where = f"{self.name}, boot {self.boots}"
        lines = [l[len(MARK):] for l in console.split("\n") if l.startswith(MARK)]
        if why is None and "== end ==" not in lines:
            why = console_stop(console) or f"the board went down without its report (qemu exited {proc.returncode}" \
                f"{': ' + out if out else ''})"
        if why:
            raise BootFailed(f"{where}: {why}, {self.took:.0f} s in; the console ends:\n{tail(console)}")
        print(f"{where}: {self.took:.0f} s, console in {log}")
        return sections(lines)


class BootFailed(Exception):
    """A boot that did not end with its report; the message says how."""


def tail(console, n=40):
    return "\n".join("    " + l for l in console.rstrip("\n").split("\n")[-n:])


def sections(lines):
    """{title: text} of lines `== title ==` and those after each."""
    found, title = {}, None
    for line in lines:
        m = re.fullmatch(r"== (.*) ==", line)
        if m:
            title = m.group(1)
            found[title] = ""
        elif title is not None:
            found[title] += line + "\n"
    return found
