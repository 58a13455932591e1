"""A whole board under qemu-system-arm: Debian 12 armhf (kernel 6.1,
systemd 252, Docker 20.10) booted through Debian's U-Boot for qemu from a
disk with an Armbian boot partition, and the static armhf binary run in it
as root through the board's life. What the command promises is checked
where a board keeps it: the hierarchy the next boot mounts, what
`cgroup -s` says there, and what dockerd reports and a container sees.

    python3 board_test.py build/armhf/cgroup build/board

The packages, the kernel, the initramfs and the disk are cached in the
second folder, keyed by the package versions; a cached run spends only the
boots. The boards' disks and consoles go to a temporary folder, kept (less
the disks) when the test fails.
"""

import glob
import json
import os
import re
import shlex
import shutil
import sys
import tempfile
import time

import board
import image
import packages
from board import ARMBIAN_ENV, Board
from chain import begin, fail, need_root_and

C0 = "systemd.unified_cgroup_hierarchy=0"

# Sourced by each boot's step; each section a `== title ==` line.
LIB = r"""
sec() { echo "== $* =="; }
facts() {
  sec cmdline; cat /proc/cmdline
  sec hierarchy
  for d in /sys/fs/cgroup /sys/fs/cgroup/unified /sys/fs/cgroup/memory; do
    [ -e $d ] && echo "$d $(stat -fc %T $d)"
  done
}
cg() { sec "cgroup${*:+ $*}"; /usr/local/sbin/cgroup "$@" 2>&1; echo "exit status: $?"; }
show() { for f; do sec "$f"; cat "$f" 2>&1; done; }
docker_up() {
  containerd >/run/containerd.log 2>&1 & containerd_pid=$!
  i=0
  until [ -S /run/containerd/containerd.sock ] || [ $i -gt 600 ]; do sleep 0.5; i=$((i + 1)); done
  dockerd --containerd=/run/containerd/containerd.sock >/run/dockerd.log 2>&1 & dockerd_pid=$!
  i=0
  until docker info >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 600 ] || ! kill -0 $dockerd_pid 2>/dev/null; then
      sec "dockerd did not come up"; tail -n 20 /run/dockerd.log; return 1
    fi
    sleep 0.5
  done
}
docker_info() { sec "docker info"; docker info --format '{{.CgroupDriver}} {{.CgroupVersion}}' 2>&1; }
container() {
  docker image inspect board-busybox:1 >/dev/null 2>&1 || docker import /root/busybox.tar board-busybox:1 >/dev/null
  sec "container cgroup"; docker run --name probe --network none board-busybox:1 cat /proc/self/cgroup 2>&1
  sec "container id"; docker inspect --format '{{.Id}}' probe 2>&1
  docker rm probe >/dev/null
}
docker_down() {
  kill $dockerd_pid; wait $dockerd_pid
  kill $containerd_pid; wait $containerd_pid
}
"""
HEAD = ". /root/steps/lib\n"

# The Armbian board's life: Docker on the systemd driver, a full run; the
# switched board with Docker, then an undo; unified again.
LIFE = {
    1: "facts; docker_up && { docker_info; docker_down; }; cg; show /boot/armbianEnv.txt /etc/docker/daemon.json\n",
    2: "facts; cg -s; docker_up && { docker_info; container; docker_down; }; cg -u; show /boot/armbianEnv.txt\n",
    3: "facts; cg -s\n",
}
# The argument inside one quoted group with another: in the file, on the
# command line, and yet not seen by systemd.
QUOTED = {1: "facts; cg -s\n"}
# A board whose U-Boot reads extlinux.conf: a full run, then the next boot.
EXTLINUX = {1: "facts; cg; show /boot/extlinux/extlinux.conf\n", 2: "facts; cg -s\n"}

UNIFIED = ["/sys/fs/cgroup cgroup2fs"]
HYBRID = ["/sys/fs/cgroup tmpfs", "/sys/fs/cgroup/unified cgroup2fs", "/sys/fs/cgroup/memory cgroupfs"]
HOST_PATHS = ["/boot", "/etc/apt", "/etc/docker"]


class Checks:
    """Faults found, each named by the board and boot it was seen in."""

    def __init__(self):
        self.faults = []

    def expect(self, where, ok, what, seen):
        print(f"  {'ok  ' if ok else 'FAIL'} {what}")
        if not ok:
            print("       seen: " + seen.strip().replace("\n", "\n             "))
            self.faults.append(f"{where}: {what}")


def status_lines(text):
    """`name: value` lines of `cgroup -s` and the exit status after them."""
    found = {}
    for line in text.splitlines():
        name, sep, value = line.partition(": ")
        if sep:
            found.setdefault(name, []).append(value)
    return found


def words(cmdline):
    """The command line's words as systemd splits them: a quoted group is one word."""
    try:
        return shlex.split(cmdline)
    except ValueError:
        return []


def one(found, name):
    values = found.get(name, [])
    return values[0] if len(values) == 1 else None


def check_facts(c, where, report, hierarchy):
    c.expect(where, report.get("hierarchy", "").splitlines() == hierarchy,
             ("hybrid" if len(hierarchy) > 1 else "unified") + " hierarchy at /sys/fs/cgroup",
             report.get("hierarchy", "(no section)"))


def check_status(c, where, report, **want):
    """`cgroup -s` printed each of `want` once (exit_status: its status)."""
    text = report.get("cgroup -s", "(none)")
    s = status_lines(text)
    want = {k.replace("_", " "): str(v) for k, v in want.items()}
    c.expect(where, all(one(s, k) == v for k, v in want.items()),
             "cgroup -s: " + ", ".join(f"{k}: {v}" for k, v in want.items()), text)


def check_run(c, where, report, args=""):
    title = ("cgroup " + args).strip()
    text = report.get(title, "(none)")
    c.expect(where, text.rstrip().endswith("exit status: 0"), f"{title} exits 0", text)


def docker_facts(c, where, report, info):
    c.expect(where, report.get("docker info", "").strip() == info, f"docker info: {info}",
             report.get("dockerd did not come up", report.get("docker info", "(none)")))


def boot(c, b, what, hierarchy):
    """Boots `b` once, shows its report and checks the hierarchy it mounted."""
    where = f"{b.name} board, boot {b.boots + 1}"
    print(f"{where} ({what})")
    report = b.boot()
    show(report)
    check_facts(c, where, report, hierarchy)
    return where, report


def life(c, cached, work, binary):
    b = Board(cached, work, "armbian")
    b.armbian(ARMBIAN_ENV)
    b.put_root(files(binary, LIFE))
    where, r = boot(c, b, "a fresh board; Docker on the systemd driver; cgroup", UNIFIED)
    c.expect(where, C0 not in r.get("cmdline", ""), "no argument on the command line", r.get("cmdline", ""))
    docker_facts(c, where, r, "systemd 2")
    check_run(c, where, r)
    try:
        settings = json.loads(r.get("/etc/docker/daemon.json", ""))
    except ValueError:
        settings = {}
    c.expect(where, {k: settings.get(k) for k in ("storage-driver", "iptables", "bridge")}
             == {"storage-driver": "vfs", "iptables": False, "bridge": "none"},
             "daemon.json keeps Docker's settings", r.get("/etc/docker/daemon.json", "(none)"))

    where, r = boot(c, b, "as boot 1 left it: cgroup -s, Docker, cgroup -u", HYBRID)
    c.expect(where, C0 in words(r.get("cmdline", "")), "the argument a word of the command line", r.get("cmdline", ""))
    check_status(c, where, r, systemd=252, running="hybrid", command_line="legacy",
                 next_boot="legacy (/boot/armbianEnv.txt)", docker="cgroupfs (/etc/docker/daemon.json)",
                 state="switched", exit_status=0)
    docker_facts(c, where, r, "cgroupfs 1")
    cid = r.get("container id", "").strip()
    lines = r.get("container cgroup", "").splitlines()
    c.expect(where, re.fullmatch(r"[0-9a-f]{64}", cid) is not None
             and any(re.fullmatch(r"\d+:memory:/docker/" + cid, l) for l in lines),
             "the container's /proc/self/cgroup: N:memory:/docker/<its id>",
             r.get("container cgroup", "(none)") + "id: " + cid)
    check_run(c, where, r, "-u")

    where, r = boot(c, b, "as boot 2 left it, after the undo: cgroup -s", UNIFIED)
    check_status(c, where, r, systemd=252, running="unified", command_line="unified",
                 next_boot="unified (/boot/armbianEnv.txt)", state="not switched", exit_status=4)


def quoted(c, cached, work, binary):
    b = Board(cached, work, "quoted")
    b.armbian(ARMBIAN_ENV + f'extraboardargs="cma=64M {C0}"\n'.encode())
    b.put_root(files(binary, QUOTED))
    where, r = boot(c, b, "the argument inside a quoted group: cgroup -s", UNIFIED)
    c.expect(where, f'"cma=64M {C0}"' in r.get("cmdline", ""), "the group on the command line", r.get("cmdline", ""))
    check_status(c, where, r, running="unified", command_line="unified", next_boot="unified (/boot/armbianEnv.txt)",
                 state="not switched", exit_status=4)


def extlinux(c, cached, work, binary):
    b = Board(cached, work, "extlinux")
    b.extlinux()
    b.put_root(files(binary, EXTLINUX))
    where, r = boot(c, b, "distro boot reads /boot/extlinux/extlinux.conf; cgroup", UNIFIED)
    check_run(c, where, r)
    where, r = boot(c, b, "as boot 1 left it: cgroup -s", HYBRID)
    check_status(c, where, r, systemd=252, running="hybrid", command_line="legacy",
                 next_boot="legacy (/boot/extlinux/extlinux.conf)", docker="cgroupfs (/etc/docker/daemon.json)",
                 state="switched", exit_status=0)


def files(binary, steps):
    with open(binary, "rb") as f:
        found = {"/usr/local/sbin/cgroup": (f.read(), 0o755), "/root/steps/lib": (LIB.encode(), 0o644)}
    for n, body in steps.items():
        found[f"/root/steps/{n}"] = ((HEAD + body).encode(), 0o644)
    return found


def show(report):
    for title, text in report.items():
        if title != "end":
            print(f"    == {title} ==")
            for line in text.splitlines():
                print("    " + line)


def cached_disk(cache):
    """The disk every board starts from, built when the package versions or
    the files that build it changed; older builds and .debs go."""
    apt = packages.Apt(os.path.join(cache, "apt"))
    sources = [os.path.join(os.path.dirname(os.path.abspath(__file__)), n) for n in ("image.py", "packages.py")]
    versions = apt.versions()
    out = os.path.join(cache, packages.key(versions, *sources))
    if not os.path.exists(os.path.join(out, "done")):
        start = time.monotonic()
        versions, debs = apt.fetch(versions)
        out = os.path.join(cache, packages.key(versions, *sources))
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        kernel = image.build(debs.values(), out)
        with open(os.path.join(out, "done"), "w") as f:
            f.write("".join(f"{n} {v}\n" for n, v in sorted(versions.items())))
        print(f"built the board (kernel {kernel}, systemd {versions.get('systemd')}, "
              f"docker.io {versions.get('docker.io')}) in {time.monotonic() - start:.0f} s: {out}")
    for old in glob.glob(os.path.join(cache, "*", "done")):
        if os.path.dirname(old) != out:
            shutil.rmtree(os.path.dirname(old))
    return os.path.join(out, "disk.img")


def host_state():
    """Names, sizes and times of everything below the machine's own HOST_PATHS."""
    found = {}
    for top in HOST_PATHS:
        for dirpath, dirs, names in os.walk(top):
            for n in dirs + names:
                p = os.path.join(dirpath, n)
                try:
                    st = os.lstat(p)
                    found[p] = (st.st_size, st.st_mtime_ns)
                except OSError:
                    pass
    return found


def main():
    binary, cache = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    begin()
    need_root_and(["qemu-system-arm", board.UBOOT, "apt-get", "dpkg-deb", "tar", "mkimage", "sfdisk",
                   "mkfs.vfat", "mcopy", "mmd", "mkfs.ext4", "debugfs", "depmod", "dd", "cp", "truncate"])
    if not os.path.exists(binary):
        fail(f"no {binary}: `make armhf` builds it")
    before = host_state()
    try:
        disk = cached_disk(cache)
    except RuntimeError as e:
        fail(f"building the board: {e}")
    work = tempfile.mkdtemp(prefix="cgroup-board-")
    c = Checks()
    done = False
    try:
        life(c, disk, work, binary)
        quoted(c, disk, work, binary)
        extlinux(c, disk, work, binary)
        done = True
    finally:
        for img in glob.glob(os.path.join(work, "*.img")):
            os.remove(img)
        if not done:
            print(f"consoles kept in {work}")
    after = host_state()
    changed = sorted(p for p in set(before) | set(after) if before.get(p) != after.get(p))
    c.expect("the build machine", not changed, "its own /boot, /etc/apt and /etc/docker untouched", "\n".join(changed))
    if c.faults:
        print("FAIL:\n  " + "\n  ".join(c.faults) + f"\nconsoles kept in {work}")
        sys.exit(1)
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
