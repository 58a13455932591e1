"""Debian's flash-kernel (bookworm, the arm64 package), run in a throwaway
root the way a kernel upgrade runs it on a board: the kernel's postinst hook
/etc/kernel/postinst.d/zz-flash-kernel calls it, it sources
/etc/default/flash-kernel and writes /boot/boot.scr anew, a U-Boot script
image made with mkimage from the bootscr.uboot-generic template with
LINUX_KERNEL_CMDLINE and LINUX_KERNEL_CMDLINE_DEFAULTS put into its
`setenv bootargs` line.

The package is not installed on the machine (its postinst would set up the
machine's own /etc/default/flash-kernel): its .deb is fetched with the board
test's private apt set-up and unpacked with dpkg-deb into the cache folder,
one folder per version. While it runs, that folder is mounted read-only at
/flash-kernel in the root and the machine's /usr read-only at /usr, in a
mount namespace of its own.

    python3 flashkernel.py    # as root: one run on a sample board
"""

import functools
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board"))
import packages  # noqa: E402  the board test's private apt set-up
from chain import cache_dir, fail, need_root_and  # noqa: E402

SUITE, ARCH = "bookworm", "arm64"
KERNEL = "6.1.0-13-arm64"  # the version of the board's kernel, /boot/vmlinuz-<it>
# The device tree model of qemu's arm64 `virt` machine, which flash-kernel
# reads from /proc/device-tree/model on such a board. The package's own
# db lists it with no field at all, so flash-kernel would do nothing there;
# the board's /etc/flash-kernel/db gives it a boot script.
MACHINE = "linux,dummy-virt"
MOUNT = "/flash-kernel"  # where the unpacked package is seen inside the root
HOOK = MOUNT + "/deb/etc/kernel/postinst.d/zz-flash-kernel"

# /etc/default/flash-kernel as the package leaves it: its postinst copies
# /usr/share/flash-kernel/default/flash-kernel of the .deb there (through
# ucf) after writing the debconf answer flash-kernel/linux_cmdline into the
# LINUX_KERNEL_CMDLINE line as LINUX_KERNEL_CMDLINE="<answer>". The answer
# defaults to "quiet" (the package's templates) and is asked at medium
# priority only, so the line comes out as it was. The demo checks this
# against the .deb.
SHIPPED_DEFAULTS = b'LINUX_KERNEL_CMDLINE="quiet"\nLINUX_KERNEL_CMDLINE_DEFAULTS=""\n'

# The board's own entry, in the place flash-kernel reads before the
# package's db (the package ships that file with comments only). A local
# entry names the machine and the fields it overrides or adds.
DB = f"""# Local overrides of flash-kernel's machine database.
Machine: {MACHINE}
Kernel-Flavors: arm64
Boot-Script-Path: /boot/boot.scr
U-Boot-Script-Name: bootscr.uboot-generic
Required-Packages: u-boot-tools
""".encode()

# What a board running flash-kernel holds besides its settings: the kernel
# and initramfs the script boots (flash-kernel only checks that they are
# there) and the db entry of its machine.
BOARD = {
    "boot/vmlinuz-" + KERNEL: b"kernel",
    "boot/initrd.img-" + KERNEL: b"initrd",
    "etc/flash-kernel/db": DB,
}

# What flash-kernel and its hook run from the machine's /usr: the shell, the
# boot script's mkimage (u-boot-tools), linux-version (linux-base) choosing
# the newest kernel in /boot, `which` finding flash-kernel, dpkg behind the
# architecture wrapper; and what runs it.
NEEDS = ["/usr/bin/sh", "/usr/bin/mkimage", "/usr/bin/linux-version", "/usr/bin/which.debianutils", "/usr/bin/dpkg",
         "unshare", "mount", "chroot", "dpkg-deb", "apt-get"]

# flash-kernel picks the boot command by `dpkg --print-architecture`: booti
# on arm64, bootz on any other. The machine's dpkg names the machine's
# architecture, so a wrapper first on the PATH answers as the board's would.
DPKG_WRAPPER = f"""#!/bin/sh
# The board's dpkg: its architecture is {ARCH}.
if [ "$*" = --print-architecture ]; then
  echo {ARCH}
  exit 0
fi
exec /usr/bin/dpkg "$@"
""".encode()

# FK_CHECKOUT names one folder laid out as flash-kernel's source tree; the
# package has those files in two places.
CHECKOUT = {
    "functions": "../deb/usr/share/flash-kernel/functions",
    "db": "../deb/usr/share/flash-kernel/db",
    "bootscript": "../deb/etc/flash-kernel/bootscript",
}

UIMAGE_MAGIC = 0x27051956
HEADER = 64  # a U-Boot legacy image's header


@functools.lru_cache(maxsize=None)
def fetch():
    """The unpacked package in the cache folder, by version: fetched and
    unpacked the first time, then only looked up in the apt lists at hand.
    Returns (folder, version); the folder holds the package's files in deb/,
    the links FK_CHECKOUT takes in checkout/ and the dpkg wrapper in bin/."""
    top = cache_dir("flash-kernel")
    version, deb = packages.Apt(os.path.join(top, "apt"), suite=SUITE, arch=ARCH,
                                names=["flash-kernel"]).download("flash-kernel")
    folder = os.path.join(top, version)
    if not os.path.exists(os.path.join(folder, "deb/usr/sbin/flash-kernel")):
        unpacked = tempfile.mkdtemp(prefix=version + ".", dir=top)
        try:
            subprocess.run(["dpkg-deb", "-x", deb, os.path.join(unpacked, "deb")], check=True,
                           capture_output=True, timeout=120)
            os.mkdir(os.path.join(unpacked, "checkout"))
            for name, target in CHECKOUT.items():
                os.symlink(target, os.path.join(unpacked, "checkout", name))
            os.chmod(unpacked, 0o755)
        except BaseException:
            shutil.rmtree(unpacked, ignore_errors=True)
            raise
        shutil.rmtree(folder, ignore_errors=True)
        os.rename(unpacked, folder)
    # Written on every run, so that a change of the wrapper reaches a folder
    # unpacked before it.
    wrapper = os.path.join(folder, "bin/dpkg")
    os.makedirs(os.path.dirname(wrapper), exist_ok=True)
    try:
        with open(wrapper, "rb") as f:
            current = f.read()
    except FileNotFoundError:
        current = None
    if current != DPKG_WRAPPER:
        with open(wrapper + ".new", "wb") as f:
            f.write(DPKG_WRAPPER)
        os.chmod(wrapper + ".new", 0o755)
        os.rename(wrapper + ".new", wrapper)
    return folder, version


def prepare(root):
    """Links bin, sbin, lib and lib64 into usr, where the machine's /usr is
    mounted while flash-kernel runs, and makes what it needs besides: the
    alternative /usr/bin/which points to (debianutils' which, that the hook
    looks for flash-kernel with), /tmp for its work files, /dev/null (the
    machine's is mounted on it) and the folder the package is mounted on."""
    os.makedirs(os.path.join(root, "usr"), exist_ok=True)
    for name in ("bin", "sbin", "lib", "lib64"):
        os.symlink("usr/" + name, os.path.join(root, name))
    os.makedirs(os.path.join(root, "etc/alternatives"), exist_ok=True)
    os.symlink("/usr/bin/which.debianutils", os.path.join(root, "etc/alternatives/which"))
    os.makedirs(os.path.join(root, "tmp"), exist_ok=True)
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    os.makedirs(os.path.join(root, "dev"), exist_ok=True)
    open(os.path.join(root, "dev/null"), "wb").close()
    os.makedirs(os.path.join(root, MOUNT.lstrip("/")), exist_ok=True)


def run(root):
    """Runs flash-kernel as the kernel's postinst does, through the
    package's hook, chrooted into `root` with the machine's /usr and the
    unpacked package mounted read-only there in a mount namespace of its
    own. It must write /boot/boot.scr anew (an old one becomes
    boot.scr.bak); returns its output, or raises with it when it fails or
    writes none."""
    folder, _ = fetch()
    scr = os.path.join(root, "boot/boot.scr")
    before = os.stat(scr).st_ino if os.path.exists(scr) else None
    # Nothing of the caller's environment: a stray DPKG_MAINTSCRIPT_PACKAGE
    # would make flash-kernel defer to a dpkg trigger, FK_* would move its files.
    env = {
        "PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "LC_ALL": "C",
        "FK_CHECKOUT": MOUNT + "/checkout",  # functions, the package's db and the boot scripts
        "FK_MACHINE": MACHINE,  # there is no /proc/device-tree/model in the root
        "FK_IGNORE_EFI": "yes",  # whatever /sys/firmware/efi of the machine says
        "DEB_MAINT_PARAMS": "configure",  # what the kernel's postinst passes the hooks
    }
    inside = f"{MOUNT}/bin:{MOUNT}/deb/usr/sbin:{env['PATH']}"
    script = ('set -e; '
              'mount --bind /usr "$1/usr"; mount -o remount,bind,ro "$1/usr"; '
              'mount --bind /dev/null "$1/dev/null"; '
              'mount --bind "$2" "$1$3"; mount -o remount,bind,ro "$1$3"; '
              'export PATH="$4"; '
              'exec /usr/sbin/chroot "$1" "$5" "$6" "/boot/vmlinuz-$6"')
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                           root, folder, MOUNT, inside, HOOK, KERNEL],
                          env=env, capture_output=True, timeout=120)
    out = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0:
        raise RuntimeError("flash-kernel exited %d: %s" % (done.returncode, out))
    if not os.path.exists(scr) or os.stat(scr).st_ino == before:
        raise RuntimeError("flash-kernel wrote no new /boot/boot.scr: " + out)
    return out


def script_text(scr):
    """The script inside the bytes of a boot.scr: a U-Boot legacy image of
    type script, whose data is a table of 4-byte big-endian lengths ending
    in a zero word, then the parts; the script is the first part."""
    if len(scr) < HEADER + 8 or struct.unpack(">I", scr[:4])[0] != UIMAGE_MAGIC:
        raise ValueError("not a U-Boot image")
    size = struct.unpack(">I", scr[12:16])[0]
    data = scr[HEADER:HEADER + size]
    lengths = []
    for at in range(0, len(data) - 3, 4):
        (n,) = struct.unpack(">I", data[at:at + 4])
        if n == 0:
            break
        lengths.append(n)
    else:
        raise ValueError("the image's length table has no end")
    start = 4 * (len(lengths) + 1)
    if not lengths or start + lengths[0] > len(data):
        raise ValueError("the image holds no script")
    return data[start:start + lengths[0]].decode(errors="replace")


def crcs_match(scr):
    """Whether the header's two CRC-32s are those of the header (its CRC
    field zeroed) and of the data."""
    if len(scr) < HEADER:
        return False
    hcrc, size, dcrc = (struct.unpack(">I", scr[at:at + 4])[0] for at in (4, 12, 24))
    header = scr[:4] + b"\0\0\0\0" + scr[8:HEADER]
    return zlib.crc32(header) == hcrc and len(scr) == HEADER + size and zlib.crc32(scr[HEADER:]) == dcrc


def demo():
    """One run on a board whose settings hold the argument: prints each
    `setenv bootargs` line of the script it writes and checks the image."""
    need_root_and(NEEDS)
    t = time.monotonic()
    folder, version = fetch()
    print(f"flash-kernel {version} ({SUITE} {ARCH}) in {folder}: {time.monotonic() - t:.1f} s")
    with open(os.path.join(folder, "deb/usr/share/flash-kernel/default/flash-kernel"), "rb") as f:
        if f.read() != SHIPPED_DEFAULTS:
            fail("the package's default/flash-kernel is not SHIPPED_DEFAULTS")

    root = tempfile.mkdtemp(prefix="cgroup-chain-fk-")
    try:
        os.chmod(root, 0o755)
        files = {**BOARD, "etc/default/flash-kernel":
                 SHIPPED_DEFAULTS.replace(b'"quiet"', b'"quiet systemd.unified_cgroup_hierarchy=0"')}
        for rel, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            with open(os.path.join(root, rel), "wb") as f:
                f.write(data)
        prepare(root)
        t = time.monotonic()
        try:
            out = run(root)
        except RuntimeError as e:
            fail(str(e))
        print(f"flash-kernel ran in {time.monotonic() - t:.1f} s:\n" + out.rstrip())
        with open(os.path.join(root, "boot/boot.scr"), "rb") as f:
            scr = f.read()
        text = script_text(scr)
        for line in text.splitlines():
            if line.strip().startswith("setenv bootargs"):
                print("  " + line.strip())
        listed = subprocess.run(["mkimage", "-l", os.path.join(root, "boot/boot.scr")], capture_output=True,
                                text=True, timeout=30)
        print("mkimage -l:\n" + (listed.stdout + listed.stderr).rstrip())
        if listed.returncode != 0 or "Script" not in listed.stdout or not crcs_match(scr):
            fail("the boot.scr's header does not check")
        if 'setenv bootargs " ${bootargs} quiet systemd.unified_cgroup_hierarchy=0"' not in text:
            fail("no `setenv bootargs` line with the argument")
        print("boot.scr checks; the script:\n" + text)
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    demo()
