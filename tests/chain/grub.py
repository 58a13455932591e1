"""Debian bookworm's update-grub (grub-mkconfig and the /etc/grub.d scripts of
grub-common 2.06), run in a throwaway root the way a kernel upgrade runs it on
a GRUB host: it writes /boot/grub/grub.cfg anew from /etc/default/grub and
/etc/default/grub.d/*.cfg.

The packages are fetched once into the cache folder and unpacked there with
dpkg-deb; nothing of GRUB need be installed on the machine. While update-grub
runs, the root's /usr is the unpacked packages laid over the machine's /usr
(a read-only overlay in a mount namespace of its own), so every script and
program of GRUB is Debian's own. Only the questions about the disk are
answered by stubs: grub-probe and grub-mkrelpath speak of a board whose / and
/boot are one ext4 partition.

    python3 grub.py    # as root: update-grub on two sample hosts
"""

import functools
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from chain import cache_dir, need_root_and

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board"))
import packages  # noqa: E402  the board test's private apt set-up

SUITE = "bookworm"
PACKAGES = ["grub-common", "grub2-common"]
PROGRAM = "/usr/sbin/update-grub"  # inside the root, from grub2-common
KERNEL = "6.1.0-28-amd64"  # the version of the host's kernel, /boot/vmlinuz-<it>

# The disk the stubs describe: the second partition of a GPT disk holds /
# and /boot.
DEVICE = "/dev/sda2"
ROOT_UUID = "7e1b3c2a-94d0-4f6e-8a51-2c9d0b6f4e83"
PARTUUID = "3f0c9a61-5d2e-4b7a-9e18-6a4c2d8b1f07"

# What a GRUB host holds besides its settings: the kernel and initrd that
# 10_linux lists and the fstab naming the root. The scripts of /etc/grub.d
# come from the package, put there by prepare().
BOARD = {
    "boot/vmlinuz-" + KERNEL: b"kernel",
    "boot/initrd.img-" + KERNEL: b"initrd",
    "etc/fstab": f"UUID={ROOT_UUID} / ext4 errors=remount-ro 0 1\n".encode(),
}

# What the test needs on the machine: the mounts and the chroot, apt and
# dpkg-deb for the packages, and what the scripts run from the machine's
# /usr (dpkg --compare-versions sorts the kernels; GRUB's programs link
# libdevmapper).
NEEDS = ["unshare", "mount", "chroot", "apt-get", "dpkg-deb", "dpkg", "sed", "grep", "sort",
         "/usr/lib/x86_64-linux-gnu/libdevmapper.so.1.02.1"]

# Ubuntu's cloud images (livecd-rootfs) add this fragment; it replaces
# GRUB_CMDLINE_LINUX_DEFAULT of /etc/default/grub.
CLOUDIMG_CFG = b"""\
# Cloud Image specific Grub settings for Generic Cloud Images
# CLOUD_IMG: This file was created/modified by the Cloud Image build process

# Set the recordfail timeout
GRUB_RECORDFAIL_TIMEOUT=0

# Do not wait on grub prompt
GRUB_TIMEOUT=0

# Set the default commandline
GRUB_CMDLINE_LINUX_DEFAULT="console=tty1 console=ttyS0"

# Set the grub console type
GRUB_TERMINAL=console
"""

# grub-probe for that disk. Asked of a path, it fails for one that is not
# there, as the real one does; the answers are those of grub-probe on such
# a host.
PROBE = f"""\
#!/bin/sh
target= path=
while [ $# -gt 0 ]; do
  case $1 in
    -t|--target) target=$2; shift ;;
    --target=*) target=${{1#--target=}} ;;
    -d|--device) path=device ;;
    -*) ;;
    *) [ "$path" = device ] || path=$1 ;;
  esac
  shift
done
if [ "$path" != device ] && ! [ -e "$path" ]; then
  echo "grub-probe: error: failed to get canonical path of \\`$path'." >&2
  exit 1
fi
case $target in
  device) echo {DEVICE} ;;
  fs) echo ext2 ;;
  fs_uuid) echo {ROOT_UUID} ;;
  partuuid) echo {PARTUUID} ;;
  partmap) echo gpt ;;
  abstraction) ;;
  drive) echo '(hd0,gpt2)' ;;
  compatibility_hint) echo hd0,gpt2 ;;
  hints_string) echo '--hint-bios=hd0,gpt2 --hint-efi=hd0,gpt2 --hint-baremetal=ahci0,gpt2 ' ;;
  *) echo "grub-probe: error: no answer for --target=$target on this disk." >&2; exit 1 ;;
esac
"""

# grub-mkrelpath: on one partition a path is its own path below the
# partition's root.
MKRELPATH = """\
#!/bin/sh
for last; do :; done
echo "$last"
"""


@functools.lru_cache(maxsize=None)
def unpacked():
    """The folder holding grub-common and grub2-common of bookworm for amd64,
    both unpacked into it: downloaded and unpacked into the cache folder
    once for each version."""
    top = cache_dir("grub-" + SUITE)
    apt = packages.Apt(os.path.join(top, "apt"), suite=SUITE, arch="amd64", names=PACKAGES)
    debs = [apt.download(name) for name in PACKAGES]
    versions = sorted({version for version, _ in debs})
    tree = os.path.join(top, "+".join(versions))
    if not os.path.exists(tree):
        part = tempfile.mkdtemp(prefix="unpacking.", dir=top)
        for _, deb in debs:
            subprocess.run(["dpkg-deb", "-x", deb, part], check=True)
        try:
            os.rename(part, tree)
        except OSError:  # another run unpacked them meanwhile
            shutil.rmtree(part)
    return tree


def _shipped(rel):
    with open(os.path.join(unpacked(), rel), "rb") as f:
        return f.read()


def shipped_defaults():
    """grub2-common's template of /etc/default/grub, which its postinst
    copies there (its values already the answers' defaults)."""
    return _shipped("usr/share/grub/default/grub")


def __getattr__(name):
    # SHIPPED_DEFAULTS is read from the package the first time it is asked
    # for, so that importing the module fetches nothing.
    if name == "SHIPPED_DEFAULTS":
        return shipped_defaults()
    raise AttributeError(name)


def prepare(root):
    """Links bin, sbin, lib and lib64 into usr, where the overlay is mounted
    while update-grub runs; makes /dev (filled while it runs) and
    /boot/grub, which grub-install would have made; and puts in what
    grub-common and grub2-common ship below /etc: the scripts of
    /etc/grub.d, the kernel hooks and /etc/default/grub.d/init-select.cfg.
    /etc/default/grub itself is the test's, see SHIPPED_DEFAULTS."""
    tree = unpacked()
    for d in ("usr", "dev", "boot/grub", "etc/default/grub.d"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for name in ("bin", "sbin", "lib", "lib64"):
        os.symlink("usr/" + name, os.path.join(root, name))
    for top, _, files in os.walk(os.path.join(tree, "etc")):
        for name in files:
            rel = os.path.relpath(os.path.join(top, name), tree)
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            shutil.copy2(os.path.join(tree, rel), os.path.join(root, rel))


def run(root):
    """Runs update-grub chrooted into `root` in a mount namespace of its own:
    /usr there is the unpacked packages and the two stubs laid read-only over
    the machine's /usr, with /sbin/init the link systemd-sysv makes; /dev a
    tmpfs with the machine's /dev/null and the by-uuid entry of the root
    (without it 10_linux writes root=/dev/sda2). Writes /boot/grub/grub.cfg;
    returns update-grub's output, or raises with it when it fails."""
    tree = unpacked()
    with tempfile.TemporaryDirectory(prefix="cgroup-grub-stub-") as stub:
        for rel, text in (("sbin/grub-probe", PROBE), ("bin/grub-mkrelpath", MKRELPATH)):
            os.makedirs(os.path.join(stub, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(stub, rel), "w") as f:
                f.write(text)
            os.chmod(os.path.join(stub, rel), 0o755)
        os.symlink("../lib/systemd/systemd", os.path.join(stub, "sbin/init"))
        script = ('set -e; root=$1; '
                  'mount -t overlay overlay -o "ro,lowerdir=$2:$3/usr:/usr" "$root/usr"; '
                  'mount -t tmpfs -o mode=755 dev "$root/dev"; '
                  ': > "$root/dev/null"; mount --bind /dev/null "$root/dev/null"; '
                  'mkdir -p "$root/dev/disk/by-uuid"; : > "$root/dev/disk/by-uuid/$4"; '
                  f'exec chroot "$root" {PROGRAM}')
        env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "HOME": "/root"}
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                               root, stub, tree, ROOT_UUID], capture_output=True, timeout=120, env=env)
    out = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0:
        raise RuntimeError("update-grub exited %d: %s" % (done.returncode, out))
    return out


def linux_lines(cfg_text):
    """The `linux` lines of a grub.cfg in order, each as (the title of the
    menuentry holding it, what follows the kernel's path): the text as
    written, root= and ro included, blanks between the words as they are."""
    found, title = [], None
    for line in cfg_text.splitlines():
        m = re.match(r"\s*menuentry\s+(.*)", line)
        if m:
            title = shlex.split(m.group(1))[0]
        m = re.match(r"\s*linux\s+\S+[ \t]*(.*)", line)
        if m:
            found.append((title, m.group(1)))
    return found


def words(args):
    """The words GRUB's shell makes of a command line from linux_lines:
    quotes group, a backslash escapes. A `$name` stays as written here;
    GRUB would put the variable's value in its place."""
    return shlex.split(args)


def demo():
    """update-grub on the shipped /etc/default/grub with the argument in
    GRUB_CMDLINE_LINUX, alone and with the cloud images' fragment."""
    need_root_and(NEEDS)
    arg = "systemd.unified_cgroup_hierarchy=0"
    shipped = shipped_defaults()
    defaults = shipped.replace(b'GRUB_CMDLINE_LINUX=""', f'GRUB_CMDLINE_LINUX="{arg}"'.encode())
    assert defaults != shipped, "no GRUB_CMDLINE_LINUX=\"\" line in the shipped file"
    rows = [("shipped defaults", {}),
            ("with 50-cloudimg-settings.cfg", {"etc/default/grub.d/50-cloudimg-settings.cfg": CLOUDIMG_CFG})]
    bad = 0
    for name, extra in rows:
        root = tempfile.mkdtemp(prefix="cgroup-grub-root-")
        try:
            prepare(root)
            for rel, data in {**BOARD, "etc/default/grub": defaults, **extra}.items():
                os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
                with open(os.path.join(root, rel), "wb") as f:
                    f.write(data)
            out = run(root)
            with open(os.path.join(root, "boot/grub/grub.cfg")) as f:
                cfg = f.read()
        finally:
            shutil.rmtree(root)
        print(f"== {name}")
        print("   update-grub: " + " / ".join(l.strip() for l in out.splitlines() if l.strip()))
        for line in cfg.splitlines():
            if re.match(r"\s*set default=", line):
                print("   " + line.strip())
        lines = linux_lines(cfg)
        for title, args in lines:
            ok = arg in words(args)
            bad += not ok
            print(f"   {'ok ' if ok else 'BAD'} {title}: {args}")
        if not lines:
            bad += 1
            print("   BAD: no linux line in grub.cfg:\n" + cfg)
    print("FAIL" if bad else "ok: the argument is on every linux line")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(demo())
