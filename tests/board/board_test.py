"""Whole boards under qemu-system-arm: Debian 12 armhf (kernel 6.1,
systemd 252, Docker 20.10) and Debian 13 armhf (kernel 6.12, systemd 257,
Docker 26) booted through Debian's U-Boot for qemu from a disk with an
Armbian boot partition, and the static armhf binary run in each as root
through the board's life. What the command promises is checked where a
board keeps it: the hierarchy the next boot mounts, what `cgroup -s` says
there, and what dockerd reports and a container sees.

    python3 board_test.py build/armhf/cgroup [bookworm] [trixie]

The packages, the kernels, the initramfs and the disks are cached in the
cache folder (by default ~/.cache/cgroup/board, or under $XDG_CACHE_HOME),
one subfolder per release, keyed by the package versions; a cached run
spends only the boots. The boards' disks and consoles go to a temporary
folder, kept (less the disks) when the test fails.
"""

import glob
import hashlib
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
from board import ARMBIAN_ENV, Board, BootFailed
from chain import begin, cache_dir, fail, need_root_and

C0 = "systemd.unified_cgroup_hierarchy=0"
FORCE = "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=1"
# What earlier hands leave on a board they forced onto the unified
# hierarchy: systemd's switch to it, and the kernel's refusal of every
# controller on a v1 hierarchy.
C1 = "systemd.unified_cgroup_hierarchy=1"
NO_V1 = "cgroup_no_v1=all"
# The words of ARMBIAN_ENV's extraargs line, and of one that still holds
# both, with a word of the board's own between them.
EXTRAARGS = ["net.ifnames=0"]
LEFTOVER_EXTRAARGS = ["net.ifnames=0", NO_V1, "cma=64M", C1]

# Sourced by each boot's step; each section a `== title ==` line.
LIB = r"""
sec() { echo "== $* =="; }
facts() {
  sec cmdline; cat /proc/cmdline
  sec kernel; uname -r
  sec hierarchy
  for d in /sys/fs/cgroup /sys/fs/cgroup/unified /sys/fs/cgroup/memory /sys/fs/cgroup/pids; do
    [ -e $d ] && echo "$d $(stat -fc %T $d)"
  done
  sec "cgroup messages"; journalctl -b -o short-monotonic --no-pager 2>&1 | grep -iE 'cgroup' | cut -c1-200
}
cg() { sec "cgroup${*:+ $*}"; /usr/local/sbin/cgroup "$@" 2>&1; echo "exit status: $?"; }
show() { for f; do sec "$f"; cat "$f" 2>&1; done; }
# Each docker command is a Go program started under emulation, seconds of
# the guest's time: dockerd is waited for by its socket, and each question
# is asked once.
docker_up() {
  containerd >/run/containerd.log 2>&1 & containerd_pid=$!
  i=0
  until [ -S /run/containerd/containerd.sock ] || [ $i -gt 600 ]; do sleep 0.5; i=$((i + 1)); done
  dockerd --containerd=/run/containerd/containerd.sock >/run/dockerd.log 2>&1 & dockerd_pid=$!
  i=0
  until [ -S /var/run/docker.sock ] && docker info >/dev/null 2>&1; do
    i=$((i + 1))
    if [ $i -gt 300 ] || ! kill -0 $dockerd_pid 2>/dev/null; then
      sec "dockerd did not come up"; tail -n 20 /run/dockerd.log; return 1
    fi
    sleep 1
  done
}
docker_info() {
  docker info --format '{{.CgroupDriver}} {{.CgroupVersion}}{{"\n"}}{{.ServerVersion}}{{range .Warnings}}{{"\n"}}WARNING: {{.}}{{end}}' \
    >/run/docker-info 2>&1
  sec "docker info"; sed -n 1p /run/docker-info
  sec "docker version"; sed -n 2p /run/docker-info
  sec "docker warnings"; sed -n '3,$p' /run/docker-info
  sec "dockerd warnings"; grep -iE 'level=warn.*(memory|cpuset|cgroup)' /run/dockerd.log | cut -c1-200
}
container() {
  docker import /root/busybox.tar board-busybox:1 >/dev/null
  sec "container cgroup"
  docker run --rm --cidfile /run/probe.cid --network none board-busybox:1 cat /proc/self/cgroup 2>&1
  sec "container id"; cat /run/probe.cid; echo
}
docker_down() {
  kill $dockerd_pid; wait $dockerd_pid
  kill $containerd_pid; wait $containerd_pid
}
"""
HEAD = ". /root/steps/lib\n"

# The Armbian board's life: Docker on the systemd driver, a full run; the
# switched board with Docker, then an undo; unified again, the file as it
# was before the run.
DOCKER_BEFORE = "docker_up && { docker_info; docker_down; }; "
LIFE = {
    1: "facts; " + DOCKER_BEFORE + "sec 'sha256 before'; sha256sum </boot/armbianEnv.txt; "
       "cg; show /boot/armbianEnv.txt /etc/docker/daemon.json\n",
    2: "facts; cg -s; docker_up && { docker_info; container; docker_down; }; cg -u; show /boot/armbianEnv.txt; "
       "sec 'sha256 after the undo'; sha256sum </boot/armbianEnv.txt\n",
    3: "facts; cg -s\n",
}
# One boot and what `cgroup -s` says of it: a quoted group, the argument alone.
STATUS = {1: "facts; cg -s\n"}
# A board whose U-Boot reads extlinux.conf: a full run, then the next boot.
EXTLINUX = {1: "facts; cg; show /boot/extlinux/extlinux.conf\n", 2: "facts; cg -s\n"}

UNIFIED = ["/sys/fs/cgroup cgroup2fs"]


def env_with(extraargs):
    """ARMBIAN_ENV with these words in its extraargs line."""
    line = ("extraargs=" + " ".join(EXTRAARGS) + "\n").encode()
    assert ARMBIAN_ENV.count(line) == 1
    return ARMBIAN_ENV.replace(line, ("extraargs=" + " ".join(extraargs) + "\n").encode())


# The leftovers' file as the command edited it when it only added the
# argument: extraboardargs="<argument>" after them, cgroup_no_v1=all kept.
# systemd mounts the hybrid hierarchy and makes each controller's folder,
# but the kernel refuses every controller's mount ("cgroup: Disabled
# controller 'memory'"): the folders stay part of the tmpfs. `cgroup -o`
# gives daemon.json the cgroupfs driver as the full run does; `cgroup -s`
# names every controller missing (its state is shown, not checked).
UNEDITED_ENV = env_with(LEFTOVER_EXTRAARGS) + f'extraboardargs="{C0}"\n'.encode()
UNEDITED_HIERARCHY = ["/sys/fs/cgroup tmpfs", "/sys/fs/cgroup/unified cgroup2fs", "/sys/fs/cgroup/memory tmpfs",
                      "/sys/fs/cgroup/pids tmpfs"]
DOCKER_CONTROLLERS = ["cpu", "cpuacct", "memory", "pids", "blkio", "devices", "freezer", "cpuset"]
UNEDITED = {1: "facts; show /proc/cgroups; cg -o; cg -s; docker_up && { docker_info; container; docker_down; }\n"}

HOST_PATHS = ["/boot", "/etc/apt", "/etc/docker"]


class Release:
    """A Debian release as a board runs it, and what its hybrid hierarchy
    mounts: `memory`, the file system at /sys/fs/cgroup/memory."""

    def __init__(self, name, debian, systemd, docker, memory, docker_before, extraargs=EXTRAARGS):
        self.name, self.debian, self.systemd, self.docker = name, debian, systemd, docker
        # Docker started once before the run too, on the systemd driver:
        # Debian 12's board shows where a board starts; one such boot is
        # enough, Docker being the slowest part of a boot.
        self.docker_before = docker_before
        self.hybrid = ["/sys/fs/cgroup tmpfs", "/sys/fs/cgroup/unified cgroup2fs",
                       f"/sys/fs/cgroup/memory {memory}", "/sys/fs/cgroup/pids cgroupfs"]
        self.memory = memory == "cgroupfs"
        self.controller = "memory" if self.memory else "pids"  # a container's /proc/self/cgroup line checked
        self.words = [C0, FORCE] if systemd >= 256 else [C0]
        # The life's armbianEnv.txt before the run; the words the run takes
        # out of it (logged "删除 <word>"), and what the undo gives back.
        self.leftovers = [w for w in extraargs if w in (C1, NO_V1)]
        self.kept = [w for w in extraargs if w not in self.leftovers]
        self.env = env_with(extraargs)
        self.undone = env_with(self.kept)
        # As the run writes it: the argument (and the force word) after a
        # group of its own, in a line of its own.
        self.edited = self.undone + (f'extraboardargs="{C0}"' + "".join(" " + w for w in self.words[1:])
                                     + "\n").encode()

    def v1_controllers(self, report):
        """What `cgroup -s` must say of the v1 controllers on the kernel the
        report ran on: under the unified hierarchy the kernel's config tells,
        under the hybrid one what the kernel mounted."""
        if self.memory:
            return ", ".join(DOCKER_CONTROLLERS)
        if report.get("hierarchy", "").splitlines() != UNIFIED:
            return "no memory, no cpuset (memory and cpuset have no v1 hierarchy in /proc/cgroups)"
        return ("no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in "
                f"/boot/config-{report.get('kernel', '').strip()})")

    def needs(self, report):
        """What `cgroup -s` and the run must say Docker needs: nothing, on
        Debian's kernels, which have cgroup BPF, with a Docker of 20.10 or
        later; on 6.12, the v1 memory and cpuset controllers the switch
        would go without."""
        kernel = ".".join(report.get("kernel", "").strip().split("-")[0].split(".")[:2])
        lost = "" if self.memory else ("; the legacy hierarchy would have no memory and cpuset controllers "
                                       "(CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set)")
        return (f"nothing for Docker (kernel {kernel} with cgroup BPF, Docker {self.docker.rstrip('.')}: the unified "
                f"hierarchy serves it; software that needs v1 is the reason left{lost})")


# Debian 13's kernel 6.12 is built without CONFIG_MEMCG_V1 (and
# CONFIG_CPUSETS_V1): systemd's mount of the v1 memory controller fails
# ("cgroup: Unknown subsys name 'memory'"), its folder stays empty.
# Debian 12's life starts from extraargs that force the unified hierarchy:
# its kernel has every v1 controller, so the switched board shows the
# controllers come back (dockerd 20.10 does not start without the devices
# one, and the container's memory line is checked).
BOOKWORM = Release("bookworm", 12, 252, "20.10.", "cgroupfs", True, LEFTOVER_EXTRAARGS)
TRIXIE = Release("trixie", 13, 257, "26.", "tmpfs", False)
RELEASES = [BOOKWORM, TRIXIE]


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


def check_cmdline(c, where, report, want):
    """Each of `want` is a word of the command line as systemd splits it."""
    c.expect(where, all(w in words(report.get("cmdline", "")) for w in want),
             " and ".join(want) + " words of the command line", report.get("cmdline", ""))


def check_lines(c, where, report, title, wanted):
    """Each of `wanted` is found in a line of the section."""
    text = report.get(title, "(none)")
    for w in wanted:
        c.expect(where, any(w in line for line in text.splitlines()), f"{title}: {w!r}", text)


def docker_facts(c, where, report, info):
    c.expect(where, report.get("docker info", "").strip() == info, f"docker info: {info}",
             report.get("dockerd did not come up", report.get("docker info", "(none)")))


def boot(c, b, what, hierarchy):
    """Boots `b` once, shows its report and checks the hierarchy it mounted."""
    where = f"{b.name} board, boot {b.boots + 1}"
    print(f"{where} ({what})")
    try:
        report = b.boot()
    except BootFailed as e:
        fail(str(e))
    show(report)
    check_facts(c, where, report, hierarchy)
    return where, report


def life(c, rel, cached, work, binary):
    b = Board(cached, work, f"{rel.name}-armbian")
    b.armbian(rel.env)
    steps = dict(LIFE)
    if not rel.docker_before:
        steps[1] = steps[1].replace(DOCKER_BEFORE, "")
    b.put_root(files(binary, steps))
    where, r = boot(c, b, ("a board whose extraargs hold " + " and ".join(rel.leftovers) if rel.leftovers
                           else "a fresh board") + "; "
                    + ("Docker on the systemd driver; " if rel.docker_before else "") + "cgroup", UNIFIED)
    c.expect(where, C0 not in r.get("cmdline", ""), "no argument on the command line", r.get("cmdline", ""))
    if rel.leftovers:
        check_cmdline(c, where, r, rel.leftovers)
    if rel.docker_before:
        docker_facts(c, where, r, "systemd 2")
    check_run(c, where, r)
    if FORCE in rel.words:
        check_lines(c, where, r, "cgroup", [f"systemd {rel.systemd} needs {FORCE} beside {C0}"])
    logged = [l.split(" ", 2)[-1] for l in r.get("cgroup", "").splitlines() if "v1 controllers:" in l]
    warned = [] if rel.memory else [f"v1 controllers: {rel.v1_controllers(r)}: "
                                    "Docker will have no memory limits under the legacy hierarchy"]
    c.expect(where, logged == warned, "cgroup logs " + (f"one line: {warned[0]}" if warned else "no v1 controllers line"),
             r.get("cgroup", "(none)"))
    removed = [l.split(" ", 2)[-1] for l in r.get("cgroup", "").splitlines() if "删除" in l]
    want = [f"删除 {w}" for w in rel.leftovers]
    c.expect(where, sorted(removed) == sorted(want),
             "cgroup logs " + (" and ".join(want) + ", one line each" if want else "no word taken out"),
             r.get("cgroup", "(none)"))
    check_lines(c, where, r, "cgroup", ["needs: " + rel.needs(r)])
    check_lines(c, where, r, "/boot/armbianEnv.txt", rel.words)
    c.expect(where, r.get("/boot/armbianEnv.txt", "") == rel.edited.decode(),
             "armbianEnv.txt: every line as before" + (", extraargs without " + " and ".join(rel.leftovers)
                                                       if rel.leftovers else "")
             + ", and the argument's extraboardargs line", r.get("/boot/armbianEnv.txt", "(none)")
             + "want:\n" + rel.edited.decode())
    try:
        settings = json.loads(r.get("/etc/docker/daemon.json", ""))
    except ValueError:
        settings = {}
    c.expect(where, {k: settings.get(k) for k in ("storage-driver", "iptables", "bridge")}
             == {"storage-driver": "vfs", "iptables": False, "bridge": "none"},
             "daemon.json keeps Docker's settings", r.get("/etc/docker/daemon.json", "(none)"))

    first = r
    where, r = boot(c, b, "as boot 1 left it: cgroup -s, Docker, cgroup -u", rel.hybrid)
    check_cmdline(c, where, r, rel.words + rel.kept)
    if rel.leftovers:
        c.expect(where, not set(rel.leftovers) & set(words(r.get("cmdline", ""))),
                 "neither " + " nor ".join(rel.leftovers) + " on the command line", r.get("cmdline", ""))
    check_status(c, where, r, systemd=rel.systemd, running="hybrid", command_line="legacy",
                 next_boot="legacy (/boot/armbianEnv.txt)", docker="cgroupfs (/etc/docker/daemon.json)",
                 v1_controllers=rel.v1_controllers(r), state="switched", needs=rel.needs(r), exit_status=0)
    docker_facts(c, where, r, "cgroupfs 1")
    c.expect(where, r.get("docker version", "").startswith(rel.docker), f"dockerd {rel.docker}x",
             r.get("docker version", "(none)"))
    cid = r.get("container id", "").strip()
    lines = r.get("container cgroup", "").splitlines()
    pattern = rf"\d+:([\w,]*,)?{rel.controller}(,[\w,]*)?:/docker/"
    c.expect(where, re.fullmatch(r"[0-9a-f]{64}", cid) is not None
             and any(re.fullmatch(pattern + cid, l) for l in lines),
             f"the container's /proc/self/cgroup: N:{rel.controller}:/docker/<its id>",
             r.get("container cgroup", "(none)") + "id: " + cid)
    if FORCE in rel.words:
        check_lines(c, where, r, "cgroup messages", [f"Legacy support for cgroup v1 enabled via {FORCE}."])
    if not rel.memory:  # the kernel without v1 memory and cpuset: the kernel and dockerd say so
        check_lines(c, where, r, "cgroup messages", ["cgroup: Unknown subsys name 'memory'"])
        check_lines(c, where, r, "docker warnings", ["No memory limit support", "No cpuset support"])
    check_run(c, where, r, "-u")
    # The words the run took out stay out: the undo takes out what the
    # command added, and no more.
    before, sha = hashlib.sha256(rel.env).hexdigest(), hashlib.sha256(rel.undone).hexdigest()
    c.expect(where, r.get("/boot/armbianEnv.txt", "") == rel.undone.decode()
             and r.get("sha256 after the undo", "").split()[:1] == [sha]
             and first.get("sha256 before", "").split()[:1] == [before],
             "armbianEnv.txt byte for byte as before the run"
             + (", less " + " and ".join(rel.leftovers) if rel.leftovers else ""),
             first.get("sha256 before", "(none)") + r.get("sha256 after the undo", "(none)")
             + f"want {before} before, {sha} after\n" + r.get("/boot/armbianEnv.txt", "(none)"))

    where, r = boot(c, b, "as boot 2 left it, after the undo: cgroup -s", UNIFIED)
    check_status(c, where, r, systemd=rel.systemd, running="unified", command_line="unified",
                 next_boot="unified (/boot/armbianEnv.txt)", v1_controllers=rel.v1_controllers(r),
                 state="not switched", needs=rel.needs(r), exit_status=4)


def quoted(c, rel, cached, work, binary):
    b = Board(cached, work, f"{rel.name}-quoted")
    b.armbian(ARMBIAN_ENV + f'extraboardargs="cma=64M {C0}"\n'.encode())
    b.put_root(files(binary, STATUS))
    where, r = boot(c, b, "the argument inside a quoted group: cgroup -s", UNIFIED)
    c.expect(where, f'"cma=64M {C0}"' in r.get("cmdline", ""), "the group on the command line", r.get("cmdline", ""))
    check_status(c, where, r, running="unified", command_line="unified", next_boot="unified (/boot/armbianEnv.txt)",
                 state="not switched", exit_status=4)


def alone(c, rel, cached, work, binary):
    """The argument as systemd 255 and earlier need it, without the force
    word: systemd 256 and 257 boot the unified hierarchy anyway."""
    b = Board(cached, work, f"{rel.name}-alone")
    b.armbian(ARMBIAN_ENV + f'extraboardargs="{C0}"\n'.encode())
    b.put_root(files(binary, STATUS))
    where, r = boot(c, b, "the argument alone, no force word: cgroup -s", UNIFIED)
    check_cmdline(c, where, r, [C0])
    check_lines(c, where, r, "cgroup messages", ["Legacy cgroup v1 configured"])
    check_status(c, where, r, systemd=rel.systemd, running="unified", command_line="unified",
                 next_boot="unified (/boot/armbianEnv.txt)", state="not switched", exit_status=4)


def unedited(c, rel, cached, work, binary):
    """The leftovers' command line without the run's edit of it, as the
    command wrote it when it only added the argument: systemd mounts the
    hybrid hierarchy, but the kernel keeps every controller off it, and
    Docker cannot run there although every file names what it should."""
    b = Board(cached, work, f"{rel.name}-unedited")
    b.armbian(UNEDITED_ENV)
    b.put_root(files(binary, UNEDITED))
    where, r = boot(c, b, f"the argument added, {NO_V1} and {C1} left: cgroup -o, Docker", UNEDITED_HIERARCHY)
    check_cmdline(c, where, r, LEFTOVER_EXTRAARGS + [C0])
    c.expect(where, words(r.get("cmdline", ""))[-1:] == [C0], f"{C0} the last word, after {C1}",
             r.get("cmdline", ""))
    check_lines(c, where, r, "cgroup messages", [f"cgroup: Disabled controller '{n}'" for n in ("memory", "devices")])
    # /proc/cgroups' hierarchy column: 0 for a controller no v1 hierarchy holds.
    held = {f[0]: f[1] for f in (l.split() for l in r.get("/proc/cgroups", "").splitlines()) if len(f) == 4}
    c.expect(where, all(held.get(n) == "0" for n in DOCKER_CONTROLLERS),
             "/proc/cgroups: no v1 hierarchy holds " + ", ".join(DOCKER_CONTROLLERS), r.get("/proc/cgroups", "(none)"))
    check_run(c, where, r, "-o")
    check_status(c, where, r, running="hybrid", command_line="legacy", v1_controllers=", ".join(
        f"no {n}" for n in DOCKER_CONTROLLERS) + f" ({', '.join(DOCKER_CONTROLLERS[:-1])} and {DOCKER_CONTROLLERS[-1]} "
        "have no v1 hierarchy in /proc/cgroups)")
    # What the check of a switched board sees fail here: dockerd 20.10
    # stops for want of the devices controller; a dockerd that started
    # would run the container without a memory controller.
    cid = r.get("container id", "").strip()
    memory = [l for l in r.get("container cgroup", "").splitlines()
              if cid and re.fullmatch(r"\d+:([\w,]*,)?memory(,[\w,]*)?:/docker/" + cid, l)]
    down = r.get("dockerd did not come up")
    c.expect(where, "Devices cgroup isn't mounted" in down if down is not None else not memory,
             "dockerd does not start (\"Devices cgroup isn't mounted\"), or the container has no memory controller",
             down if down is not None else r.get("container cgroup", "(none)") + "id: " + cid)


def extlinux(c, rel, cached, work, binary):
    b = Board(cached, work, f"{rel.name}-extlinux")
    b.extlinux()
    b.put_root(files(binary, EXTLINUX))
    where, r = boot(c, b, "distro boot reads /boot/extlinux/extlinux.conf; cgroup", UNIFIED)
    check_run(c, where, r)
    where, r = boot(c, b, "as boot 1 left it: cgroup -s", rel.hybrid)
    check_status(c, where, r, systemd=rel.systemd, running="hybrid", command_line="legacy",
                 next_boot="legacy (/boot/extlinux/extlinux.conf)", docker="cgroupfs (/etc/docker/daemon.json)",
                 state="switched", exit_status=0)


# Boots that go no further, each with what its console must show: they
# fail as soon as it shows, not at BOOT_TIMEOUT.
STOPPED = [  # (name, boot script, armbianEnv.txt, what the failure names)
    ("script", "echo a broken boot script\nboot-this-board\n", ARMBIAN_ENV, "U-Boot prompt"),
    # A folder as the initramfs's init: the kernel finds no init to run.
    ("panic", None, ARMBIAN_ENV.replace(b"extraargs=", b"extraargs=rdinit=/lib "), "Kernel panic"),
]


def stopped(c, rel, cached, work, _binary):
    for name, script, env, named in STOPPED:
        b = Board(cached, work, f"{rel.name}-stopped-{name}")
        b.armbian(env, script)
        where = f"{b.name} board"
        print(f"{where} (a boot that stops: {named})")
        try:
            b.boot()
            c.expect(where, False, f"the boot fails naming the {named}", b.console[-2000:])
        except BootFailed as e:
            print(f"    {str(e).splitlines()[0]}")
            c.expect(where, named in str(e).splitlines()[0] and "still running" not in str(e),
                     f"the boot fails naming the {named}, {b.took:.0f} s in", str(e))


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


def cached_disk(cache, rel):
    """The disk every board of `rel` starts from, built when the package
    versions or the files that build it changed; older builds and .debs go."""
    apt = packages.Apt(os.path.join(cache, "apt"), rel.name)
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
        print(f"built the Debian {rel.debian} board (kernel {kernel}, systemd {versions.get('systemd')}, "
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


# What each release's boards go through, one board after another.
RUNS = {
    "bookworm": [life, quoted, unedited, extlinux, stopped],
    "trixie": [life, alone],
}


def main():
    binary = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or [rel.name for rel in RELEASES]
    releases = [rel for rel in RELEASES if rel.name in names]
    if len(releases) != len(names):
        fail(f"unknown release in {names}: the boards are {', '.join(rel.name for rel in RELEASES)}")
    cache = cache_dir("board")
    begin()
    need_root_and(["qemu-system-arm", board.UBOOT, "apt-get", "dpkg-deb", "tar", "mkimage", "sfdisk",
                   "mkfs.vfat", "mcopy", "mmd", "mkfs.ext4", "debugfs", "depmod", "dd", "cp", "truncate"])
    if not os.path.exists(binary):
        fail(f"no {binary}: `make armhf` builds it")
    before = host_state()
    disks = {}
    for rel in releases:
        try:
            disks[rel] = cached_disk(os.path.join(cache, rel.name), rel)
        except RuntimeError as e:
            fail(f"building the Debian {rel.debian} board: {e}")
    work = tempfile.mkdtemp(prefix="cgroup-board-")
    c = Checks()
    done = False
    try:
        for rel in releases:
            for run in RUNS[rel.name]:
                run(c, rel, disks[rel], work, binary)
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
