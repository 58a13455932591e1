"""Debian's u-boot-update (package u-boot-menu), run in a throwaway root the
way a kernel upgrade runs it on a board: it writes /boot/extlinux/extlinux.conf
anew from /etc/default/u-boot, the conf.d fragments and /etc/kernel/cmdline."""

import os
import subprocess

PROGRAM = "/usr/sbin/u-boot-update"
KERNEL = "6.1.0-13-arm64"  # the version of the board's kernel, /boot/vmlinuz-<it>
ROOT_DEVICE = "UUID=5c8d2b7a-3f41-4e0a-b6d2-91a7c4e8f035"

# What a board running u-boot-update holds besides its settings: the kernel
# it lists and the fstab it takes the root from.
BOARD = {
    "boot/vmlinuz-" + KERNEL: b"kernel",
    "etc/fstab": f"{ROOT_DEVICE} / ext4 defaults,noatime 0 1\n".encode(),
}


def prepare(root):
    """Links bin, sbin, lib and lib64 into usr, where the machine's /usr is
    mounted while u-boot-update runs; outside that, usr holds only what the
    row put there (a package's conf.d fragment, say)."""
    os.makedirs(os.path.join(root, "usr"), exist_ok=True)
    for name in ("bin", "sbin", "lib", "lib64"):
        os.symlink("usr/" + name, os.path.join(root, name))


def run(root):
    """Runs u-boot-update chrooted into `root`, in a mount namespace of its
    own where the root's usr is the row's files there over the machine's
    /usr, read-only (an overlay with no upper layer); returns its output, or
    raises with it when it fails."""
    usr = os.path.join(root, "usr")
    script = ('set -e; mount -t overlay overlay -o ro,lowerdir="$1":/usr "$1"; '
              'exec chroot "$2" /usr/sbin/u-boot-update')
    done = subprocess.run(["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh", usr, root],
                          capture_output=True, timeout=120)
    out = (done.stdout + done.stderr).decode(errors="replace")
    if done.returncode != 0:
        raise RuntimeError("u-boot-update exited %d: %s" % (done.returncode, out))
    return out
