"""The board's pieces built from its .debs on the build machine, with no
mounts, no loop devices and no ARM program run: the root tree unpacked with
dpkg-deb, the kernel and its config, an initramfs of busybox and the
kernel's block and ext4 modules (trixie's .ko.xz decompressed here), the
root file system (mkfs.ext4 -d) and a disk with an MBR, a FAT boot
partition and the root partition."""

import glob
import lzma
import os
import shutil
import subprocess
import tarfile

FAT_START = 2048            # sectors: 1 MiB
FAT_SECTORS = 128 * 2048    # 128 MiB
ROOT_START = FAT_START + FAT_SECTORS
ROOT_OFFSET = ROOT_START * 512
ROOT_SLACK = 1536 << 20     # room for Docker's images and containers (vfs copies each layer)

# What the maintainer scripts would have written. Under load systemd 257
# started udevd some 30 s into a boot: /boot's device waits longer than
# the default 90 s.
FSTAB = ("/dev/vda2 / ext4 rw,errors=remount-ro 0 1\n"
         "/dev/vda1 /boot vfat rw,x-systemd.device-timeout=600s 0 2\n")
# Docker as it runs on a board without its overlay module and network set-up,
# with the systemd driver the Kubernetes guides ask for.
DAEMON_JSON = """{
  "exec-opts": ["native.cgroupdriver=systemd"],
  "storage-driver": "vfs",
  "iptables": false,
  "bridge": "none"
}
"""
# Serial logins and the hardware database only slow a boot; apparmor.service
# loads profiles the test does not need (dockerd loads its own).
MASKED = ["serial-getty@ttyAMA0.service", "systemd-hwdb-update.service", "apparmor.service",
          "systemd-timesyncd.service", "getty@tty1.service"]

# The oneshot unit: this boot's step of the test, its report on the serial
# console, each line marked, then the board powers off.
STEP_UNIT = """[Unit]
Description=This boot's step of the board test

[Service]
Type=oneshot
ExecStart=/bin/sh /root/board-step
StandardOutput=journal+console

[Install]
WantedBy=multi-user.target
"""
STEP_RUNNER = r"""#!/bin/sh
# Counts the boots on the root file system, runs /root/steps/<count> and
# sends what it prints to the serial console, each line marked.
n=$(( $(cat /root/boot-count 2>/dev/null || echo 0) + 1 ))
echo "$n" > /root/boot-count
sync
{ echo "== boot $n =="; sh /root/steps/$n 2>&1; echo "== end =="; } | sed -u 's/^/@@ /' > /dev/ttyAMA0
sync
systemctl poweroff --force
"""

INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
echo 10 > /proc/sys/kernel/panic
for m in $(cat /modules); do insmod /lib/modules/$m || echo "initramfs: insmod $m failed"; done
root=
for w in $(cat /proc/cmdline); do case "$w" in root=*) root=${w#root=};; esac; done
i=0
while [ ! -b "$root" ] && [ $i -lt 300 ]; do usleep 100000; i=$((i + 1)); done
if ! mount -t ext4 -o rw "$root" /newroot; then
  echo "initramfs: cannot mount the root '$root'; the kernel knows of:"
  cat /proc/partitions
  poweroff -f
fi
umount /proc /sys
mount --move /dev /newroot/dev
exec switch_root /newroot /sbin/init
"""
# ext4 asks the crypto API for crc32c at mount time: no module names it.
INITRAMFS_MODULES = ["virtio_mmio", "virtio_blk", "crc32c_generic", "ext4"]


def run(*cmd, stdin=None):
    done = subprocess.run(cmd, input=stdin, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError(" ".join(map(str, cmd)) + ": " + done.stderr.decode(errors="replace").strip())
    return done.stdout


def unpack(debs, root):
    """Each .deb's files into `root`, whose /bin, /sbin and /lib are links
    into /usr as on a Debian 12 system, and each package in dpkg's status
    file as installed, as dpkg would record it."""
    for d in ("usr/bin", "usr/sbin", "usr/lib"):
        os.makedirs(os.path.join(root, d))
    for d in ("bin", "sbin", "lib"):
        os.symlink("usr/" + d, os.path.join(root, d))
    for deb in sorted(debs):
        tar = subprocess.Popen(["tar", "-x", "--keep-directory-symlink", "-C", root], stdin=subprocess.PIPE,
                               stderr=subprocess.PIPE)
        deb_done = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], stdout=tar.stdin, stderr=subprocess.PIPE)
        tar.stdin.close()
        err = tar.stderr.read()
        if tar.wait() != 0 or deb_done.returncode != 0:
            raise RuntimeError(f"unpacking {deb}: {deb_done.stderr.decode()}{err.decode()}")
    status = []
    for deb in sorted(debs):
        name, version, arch = run("dpkg-deb", "-f", deb, "Package", "Version", "Architecture").decode().splitlines()
        status.append(f"{name}\nStatus: install ok installed\n{arch}\n{version}\n")
    write(root, "var/lib/dpkg/status", "\n".join(status))


def write(root, rel, text, mode=0o644):
    path = os.path.join(root, rel.lstrip("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


def kernel_version(root):
    found = sorted(os.listdir(os.path.join(root, "usr/lib/modules")))
    if len(found) != 1:
        raise RuntimeError(f"expected one kernel in the packages, found {found}")
    return found[0]


def configure(root):
    """The set-up the packages' maintainer scripts would have done."""
    base = os.path.join(root, "usr/share/base-passwd")
    shutil.copy(os.path.join(base, "passwd.master"), os.path.join(root, "etc/passwd"))
    shutil.copy(os.path.join(base, "group.master"), os.path.join(root, "etc/group"))
    with open(os.path.join(root, "etc/group"), "a") as f:
        f.write("docker:x:120:\n")
    with open(os.path.join(root, "etc/passwd")) as f:
        users = [line.split(":")[0] for line in f if line.strip()]
    write(root, "etc/shadow", "".join(f"{u}:{'' if u == 'root' else '*'}:19000:0:99999:7:::\n" for u in users), 0o640)
    write(root, "etc/machine-id", "")
    write(root, "etc/fstab", FSTAB)
    write(root, "etc/hostname", "board\n")
    write(root, "etc/docker/daemon.json", DAEMON_JSON)
    for d in ("boot", "usr/local/bin", "usr/local/sbin"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    for unit in MASKED:
        os.symlink("/dev/null", os.path.join(root, "etc/systemd/system", unit))
    write(root, "etc/systemd/system/board-step.service", STEP_UNIT)
    wants = os.path.join(root, "etc/systemd/system/multi-user.target.wants")
    os.makedirs(wants, exist_ok=True)
    os.symlink("/etc/systemd/system/board-step.service", os.path.join(wants, "board-step.service"))
    write(root, "root/board-step", STEP_RUNNER, 0o755)
    os.makedirs(os.path.join(root, "root/steps"), exist_ok=True)
    # The image for `docker import`: busybox and the few links a probe needs.
    with tarfile.open(os.path.join(root, "root/busybox.tar"), "w") as tar:
        tar.add(os.path.join(root, "usr/bin/busybox"), "bin/busybox")
        for name in ("sh", "cat", "sleep"):
            link = tarfile.TarInfo("bin/" + name)
            link.type, link.linkname = tarfile.SYMTYPE, "busybox"
            tar.addfile(link)
    # modprobe and udev look modules up in depmod's indexes (depmod reads
    # the modules; it runs nothing of them).
    run("depmod", "-b", root, kernel_version(root))


def module_bytes(path):
    """A module's ELF bytes: trixie ships them xz-compressed."""
    with open(path, "rb") as f:
        data = f.read()
    return lzma.decompress(data) if path.endswith(".xz") else data


def modinfo_depends(data):
    at = data.find(b"\0depends=")
    if at < 0:
        return []
    value = data[at + 9:data.index(b"\0", at + 1)].decode()
    return [d for d in value.split(",") if d]


def initramfs(root, out):
    """A newc cpio of busybox, INIT and the modules that reach the root
    file system, each after the ones it needs."""
    version = kernel_version(root)
    moddir = os.path.join(root, "usr/lib/modules", version)
    by_name = {}
    for path in glob.glob(os.path.join(moddir, "kernel/**/*.ko*"), recursive=True):
        name = os.path.basename(path).split(".ko")[0]
        by_name[name.replace("-", "_")] = path
    order = []

    def need(name):
        name = name.replace("-", "_")
        if name in order:
            return
        if name not in by_name:
            return  # built into the kernel
        for dep in modinfo_depends(module_bytes(by_name[name])):
            need(dep)
        order.append(name)

    for name in INITRAMFS_MODULES:
        need(name)
    entries = [("bin", None, 0o40755), ("dev", None, 0o40755), ("proc", None, 0o40755),
               ("sys", None, 0o40755), ("newroot", None, 0o40755), ("lib", None, 0o40755),
               ("lib/modules", None, 0o40755)]
    with open(os.path.join(root, "usr/bin/busybox"), "rb") as f:
        entries.append(("bin/busybox", f.read(), 0o100755))
    entries.append(("init", INIT.encode(), 0o100755))
    entries.append(("modules", "".join(n + ".ko\n" for n in order).encode(), 0o100644))
    for name in order:
        entries.append((f"lib/modules/{name}.ko", module_bytes(by_name[name]), 0o100644))
    with open(out, "wb") as f:
        for ino, (name, data, mode) in enumerate(entries + [("TRAILER!!!", None, 0)], 1):
            data = data or b""
            fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
            f.write(b"070701" + b"".join(b"%08X" % v for v in fields) + name.encode() + b"\0")
            f.write(b"\0" * (-(110 + len(name) + 1) % 4))
            f.write(data + b"\0" * (-len(data) % 4))
    return order


def tree_size(root):
    total = 0
    for dirpath, dirs, files in os.walk(root):
        for n in files + dirs:
            st = os.lstat(os.path.join(dirpath, n))
            total += st.st_size + 4096
    return total


def build(debs, out):
    """zImage, initrd.img (raw), uInitrd (for bootz from a script) and
    disk.img (the boot partition holding the three and the kernel's
    config-<release>, as Debian's and Armbian's kernel packages put it in
    /boot; the root partition) in `out`, from scratch."""
    tree = os.path.join(out, "tree")
    shutil.rmtree(tree, ignore_errors=True)
    os.makedirs(tree)
    unpack(debs, tree)
    configure(tree)
    version = kernel_version(tree)
    shutil.copy(os.path.join(tree, "boot", "vmlinuz-" + version), os.path.join(out, "zImage"))
    shutil.copy(os.path.join(tree, "boot", "config-" + version), os.path.join(out, "config-" + version))
    initramfs(tree, os.path.join(out, "initrd.img"))
    run("mkimage", "-A", "arm", "-O", "linux", "-T", "ramdisk", "-C", "none", "-n", "initramfs",
        "-d", os.path.join(out, "initrd.img"), os.path.join(out, "uInitrd"))
    root_img = os.path.join(out, "root.ext4")
    size = (tree_size(tree) + ROOT_SLACK) >> 20
    if os.path.exists(root_img):
        os.remove(root_img)
    run("mkfs.ext4", "-q", "-F", "-L", "rootfs", "-d", tree, root_img, f"{size}M")
    shutil.rmtree(tree)
    disk = os.path.join(out, "disk.img")
    if os.path.exists(disk):
        os.remove(disk)
    run("truncate", "-s", str(ROOT_OFFSET + os.path.getsize(root_img)), disk)
    run("sfdisk", "-q", disk, stdin=(f"label: dos\nstart={FAT_START}, size={FAT_SECTORS}, type=e, bootable\n"
                                     f"start={ROOT_START}, type=83\n").encode())
    run("mkfs.vfat", "-F", "16", "-n", "BOOT", "--offset", str(FAT_START), disk, str(FAT_SECTORS // 2))
    for name in ("zImage", "initrd.img", "uInitrd", "config-" + version):
        run("mcopy", "-i", f"{disk}@@{FAT_START * 512}", os.path.join(out, name), "::" + name)
    run("dd", f"if={root_img}", f"of={disk}", "bs=1M", f"seek={ROOT_OFFSET >> 20}", "conv=notrunc,sparse",
        "status=none")
    os.remove(root_img)
    return version
