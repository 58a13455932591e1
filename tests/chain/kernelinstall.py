"""systemd's kernel-install (Debian 12's 252: its 90-loaderentry.install and
Debian's 85-initrd.install), run in a throwaway root the way a kernel upgrade
runs it on a systemd-boot board: systemd-boot's hook
/etc/kernel/postinst.d/zz-systemd-boot calls `kernel-install add <version>
/boot/vmlinuz-<version>` with nothing of its own in the environment. It writes
the loader entry /boot/loader/entries/<machine-id>-<version>.conf anew, its
`options` line from /etc/kernel/cmdline, else /usr/lib/kernel/cmdline, else
the running command line, /proc/cmdline (BOOT_IMAGE= and initrd= words taken
out); runs of blanks, tabs and newlines become one blank, nothing else of the
file changes, comments included. It appends systemd.machine_id=<machine-id>
when no such word is there yet.

    python3 kernelinstall.py    (as root: a demo of three roots)
"""

import os
import re
import shutil
import subprocess
import tempfile

PROGRAM = "/usr/bin/kernel-install"
PLUGINS = "/usr/lib/kernel/install.d"
KERNEL = "6.1.0-13-amd64"  # the version of the board's kernel, /boot/vmlinuz-<it>
MACHINE_ID = "4f1c2a9e7b3d4e58a06c9d2b17e8f3a5"
ROOT_DEVICE = "UUID=8e3b6f0a-2c47-4d19-9a5e-b7d1c04f6e28"
ENTRY = f"boot/loader/entries/{MACHINE_ID}-{KERNEL}.conf"

# The programs run outside the chroot, and kernel-install with the two
# plugins that make the entry and its initrd line. The machine must have no
# /usr/lib/kernel/cmdline (run() checks it where it would be read).
NEEDS = ["unshare", "chroot", "mount", "cp", "find", PROGRAM,
         PLUGINS + "/85-initrd.install", PLUGINS + "/90-loaderentry.install"]

# /etc/os-release as Debian 12 has it (there a link to /usr/lib/os-release):
# the entry's title comes from PRETTY_NAME, its sort-key from ID.
OS_RELEASE = b"""\
PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"
NAME="Debian GNU/Linux"
VERSION_ID="12"
VERSION="12 (bookworm)"
VERSION_CODENAME=bookworm
ID=debian
HOME_URL="https://www.debian.org/"
SUPPORT_URL="https://www.debian.org/support"
BUG_REPORT_URL="https://bugs.debian.org/"
"""

# What a Debian board booting with systemd-boot from an ESP mounted at /boot
# holds besides its settings: the kernel and initrd the kernel package put
# there, the machine id naming the entry, install.conf choosing the entry
# layout (kernel-install reads it from /etc/kernel, where /etc/kernel/cmdline
# stays the file it takes the options from), the files `bootctl install`
# leaves in the ESP, and the root user that kernel-install chowns its copies to.
BOARD = {
    "boot/vmlinuz-" + KERNEL: b"kernel",
    "boot/initrd.img-" + KERNEL: b"initrd",
    "boot/loader/loader.conf": b"#timeout 3\n#console-mode keep\n",
    "boot/loader/entries.srel": b"type1\n",
    "etc/machine-id": (MACHINE_ID + "\n").encode(),
    "etc/kernel/install.conf": b"layout=bls\n",
    "etc/os-release": OS_RELEASE,
    "etc/passwd": b"root:x:0:0:root:/root:/bin/bash\n",
    "etc/group": b"root:x:0:\n",
}

# The /etc/kernel/cmdline the board ships, and the entry kernel-install
# writes from it (as a run here wrote it): the options get the machine id
# appended; linux and initrd are paths in the ESP, kernel and initrd copied
# into <machine-id>/<version>/ there.
SHIPPED_CMDLINE = f"root={ROOT_DEVICE} ro quiet\n".encode()
SHIPPED_ENTRY = f"""\
title      Debian GNU/Linux 12 (bookworm)
version    {KERNEL}
machine-id {MACHINE_ID}
sort-key   debian
options    root={ROOT_DEVICE} ro quiet systemd.machine_id={MACHINE_ID}
linux      /{MACHINE_ID}/{KERNEL}/linux
initrd     /{MACHINE_ID}/{KERNEL}/initrd.img-{KERNEL}
""".encode()

# The running command line kernel-install falls back to, as /proc/cmdline
# shows it on a board still booted by GRUB (as when systemd-boot's package
# registers the installed kernels): GRUB's BOOT_IMAGE= first, no argument yet.
# Without BOOT_IMAGE= it is SHIPPED_CMDLINE, so it gives SHIPPED_ENTRY.
RUNNING_CMDLINE = f"BOOT_IMAGE=/vmlinuz-{KERNEL} root={ROOT_DEVICE} ro quiet\n".encode()

# Inside a mount namespace of its own: the machine's /usr read-only on the
# root's usr; a proc of its own on the root's proc with RUNNING_CMDLINE bound
# over proc/cmdline; a tmpfs on the root's boot, so that /boot is a mount
# point there as the ESP is on a board (the entry's paths are then relative
# to it), filled from the root's boot folder before the run and copied back
# after it, whatever the run did.
SCRIPT = """\
set -e
root=$1 work=$2 version=$3
mount --bind /usr "$root/usr"
mount -o remount,bind,ro "$root/usr"
mount -t proc proc "$root/proc"
mount --bind "$work/cmdline" "$root/proc/cmdline"
mount -o remount,bind,ro "$root/proc/cmdline"
mount --bind "$root/boot" "$work/disk"
mount -t tmpfs -o mode=0755 esp "$root/boot"
cp -a "$work/disk/." "$root/boot/"
status=0
env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin chroot "$root" \
    /usr/bin/kernel-install --verbose add "$version" "/boot/vmlinuz-$version" || status=$?
find "$work/disk" -mindepth 1 -delete
cp -a "$root/boot/." "$work/disk/"
exit $status
"""


def prepare(root):
    """Links bin, sbin, lib and lib64 into usr, where the machine's /usr is
    mounted while kernel-install runs; makes the mount points proc and boot,
    tmp for its staging folder, and boot/loader/entries as `bootctl install`
    leaves it (kernel-install takes /boot for the ESP by it)."""
    os.makedirs(os.path.join(root, "usr"), exist_ok=True)
    for name in ("bin", "sbin", "lib", "lib64"):
        os.symlink("usr/" + name, os.path.join(root, name))
    for name in ("proc", "boot/loader/entries"):
        os.makedirs(os.path.join(root, name), exist_ok=True)
    os.makedirs(os.path.join(root, "tmp"), exist_ok=True)
    os.chmod(os.path.join(root, "tmp"), 0o1777)


def run(root, running=RUNNING_CMDLINE):
    """Runs `kernel-install add` chrooted into `root` (see SCRIPT), with an
    empty environment but PATH, as the kernel hook runs it, `running` bound
    over /proc/cmdline; returns its output, or raises with it when it fails
    or writes no ENTRY."""
    if not os.path.exists(os.path.join(root, "etc/kernel/cmdline")) and os.path.exists("/usr/lib/kernel/cmdline"):
        raise RuntimeError("this machine has a /usr/lib/kernel/cmdline: kernel-install would read it, not /proc/cmdline")
    work = tempfile.mkdtemp(prefix="cgroup-chain-kernel-install-")
    try:
        os.mkdir(os.path.join(work, "disk"))
        with open(os.path.join(work, "cmdline"), "wb") as f:
            f.write(running)
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", SCRIPT,
                               "sh", root, work, KERNEL], capture_output=True, timeout=120)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    out = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0:
        raise RuntimeError("kernel-install exited %d: %s" % (done.returncode, out))
    if not os.path.isfile(os.path.join(root, ENTRY)):
        raise RuntimeError("kernel-install wrote no " + ENTRY + ": " + out)
    return out


def options(entry_text):
    """The command line systemd-boot takes from an entry: the values of its
    `options` lines joined by one blank (the initrd= words it adds for the
    initrd lines left out). As the loader reads the file: lines end at LF or
    CR; blanks and tabs at either end of a line go; `#` lines and keys without
    a value are skipped; the key (case matters) ends at the first blank or tab
    and the value starts after the blanks and tabs that follow; a value both
    starting and ending with a double quote loses the two."""
    if isinstance(entry_text, bytes):
        entry_text = entry_text.decode(errors="replace")
    values = []
    for line in entry_text.replace("\r", "\n").split("\n"):
        line = line.strip(" \t")
        if not line or line.startswith("#"):
            continue
        pair = re.match(r"([^ \t]*)[ \t]+(.+)", line)
        if not pair or pair.group(1) != "options":
            continue
        value = pair.group(2)
        if len(value) >= 2 and value[0] == '"' and value[-1] == '"':
            value = value[1:-1]
        values.append(value)
    return " ".join(values)


def demo():
    """Three roots through kernel-install: the argument in /etc/kernel/cmdline;
    no /etc/kernel/cmdline, so the running line (this module's, not the
    machine's); a cmdline of two lines with stray blanks."""
    import sys
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from chain import fail, need_root_and

    need_root_and(NEEDS)
    arg = "systemd.unified_cgroup_hierarchy=0"
    with open("/proc/cmdline") as f:
        machine_words = set(f.read().split()) - set(RUNNING_CMDLINE.decode().split())
    roots = [
        ("a: /etc/kernel/cmdline with the argument",
         {"etc/kernel/cmdline": f"root={ROOT_DEVICE} ro quiet {arg}\n".encode()}),
        ("b: no /etc/kernel/cmdline, the running line bound over /proc/cmdline", {}),
        ("c: /etc/kernel/cmdline of two lines with stray blanks",
         {"etc/kernel/cmdline": f"  root={ROOT_DEVICE}  ro\tquiet \n\n   {arg}  \n".encode()}),
    ]
    entries = {}
    for name, files in roots:
        root = tempfile.mkdtemp(prefix="cgroup-chain-kernel-install-root-")
        try:
            os.chmod(root, 0o755)
            for rel, data in {**BOARD, **files}.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "wb") as f:
                    f.write(data)
            prepare(root)
            try:
                out = run(root)
            except RuntimeError as e:
                fail(f"{name}: {e}")
            written = sorted(os.path.relpath(os.path.join(d, n), root)
                             for d, _, names in os.walk(os.path.join(root, "boot")) for n in names)
            with open(os.path.join(root, ENTRY), "rb") as f:
                entries[name] = f.read()
        finally:
            shutil.rmtree(root)
        print(f"== {name}")
        if name.startswith("b"):
            print("-- kernel-install's output:\n" + out.rstrip("\n"))
            print("-- files in /boot afterwards: " + " ".join(written))
        print(f"-- {ENTRY}:")
        print(entries[name].decode(errors="replace"), end="")
        print(f"-- options(): {options(entries[name])!r}")
    a, b, c = (options(entries[name]) for name, _ in roots)
    if arg not in a.split():
        fail("a: the argument is not in the options")
    if b.split() != [f"root={ROOT_DEVICE}", "ro", "quiet", f"systemd.machine_id={MACHINE_ID}"]:
        fail("b: the options are not the bound running line: " + b)
    if machine_words & set(b.split()):
        fail("b: the options hold words of the machine's own /proc/cmdline: " + b)
    if entries[roots[1][0]] != SHIPPED_ENTRY:
        fail("b: the entry is not SHIPPED_ENTRY")
    if c != a:
        fail("c: the two lines did not become the line of a: " + c)
    print("demo: all three entries as expected; b's is SHIPPED_ENTRY")


if __name__ == "__main__":
    demo()
