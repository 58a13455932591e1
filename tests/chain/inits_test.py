"""The inits that mount the cgroup hierarchies themselves, given what the
command writes. Each board starts as its image ships it; the command runs
(the static binary, chrooted), then `cgroup -u`; at each stage the init's
own script runs against the root's files, chrooted with busybox, `mount`
and `mountpoint` stubbed so that what it would mount is written down:

- OpenRC's cgroups service from Debian's openrc package (apt-get download
  into the cache folder, dpkg-deb -x; never installed), after the files
  openrc-run sources for it (/etc/rc.conf, /etc/rc.conf.d/*.conf,
  /etc/conf.d/cgroups), in that order;
- Debian's cgroupfs-mount package: its init script and program, run from
  the runlevel links as sysv-rc runs them (rcS.d, then rc2.d, each S link
  with "start");
- Void's core service 00-pseudofs.sh, whose CGROUP_MODE text no Debian
  package carries: modelled line for line from void-linux/void-runit
  core-services/00-pseudofs.sh (CGROUP_MODE's case and the two mounts),
  after /etc/runit/1's `. /etc/rc.conf`.

The hierarchy mounted must be the one `cgroup -s` says the next boot
gets; where the command refuses, nothing it read changes; after -u every
file the init reads is as it was before the run.

    python3 inits_test.py build/native/cgroup
"""

import glob
import os
import re
import subprocess
import sys
import tempfile

from chain import Root, begin, cache_dir, fail, need_root_and

BUSYBOX = "/bin/busybox"
APPLETS = ["sh", "awk", "grep", "mkdir", "rmdir", "cat", "test", "[", "printf", "echo", "true", "false", "realpath"]
PROC_CGROUPS = b"#subsys_name\thierarchy\tnum_cgroups\tenabled\ncpuset\t0\t1\t1\ncpu\t0\t1\t1\nmemory\t0\t1\t1\n" \
               b"devices\t0\t1\t1\nfreezer\t0\t1\t1\npids\t0\t1\t1\n"

# What the stubs write down: each mount's type and mount point, one line each.
STUBS = {
    "bin/mount": b"#!/bin/sh\n# mount [-n] -t TYPE [-o OPTS] WHAT WHERE: the type and the mount point\n"
                 b"t=; while [ $# -gt 2 ]; do case $1 in -t) t=$2; shift;; esac; shift; done\n"
                 b"case $2 in /*) p=$2;; *) p=$(pwd)/$2;; esac\necho \"$t $p\" >> /mounts\n",
    "bin/mountpoint": b"#!/bin/sh\n# mountpoint -q PATH: mounted when a stubbed mount put something there\n"
                      b"case $2 in /*) p=$2;; *) p=$(pwd)/$2;; esac\ngrep -q \" $p\\$\" /mounts 2>/dev/null\n",
    "lib/lsb/init-functions": b"log_begin_msg() { :; }\nlog_end_msg() { :; }\nlog_success_msg() { :; }\n"
                              b"log_failure_msg() { :; }\n",
}

# openrc-run's helpers the cgroups service calls, as the real ones behave
# for it (functions.sh's yesno; mountinfo -q as mountpoint -q).
OPENRC_HARNESS = b"""ebegin() { :; }
eend() { :; }
yesno() { case "$1" in [Yy][Ee][Ss]|[Tt][Rr][Uu][Ee]|[Oo][Nn]|1) return 0;; esac; return 1; }
mountinfo() { [ "$1" = -q ] && shift; mountpoint -q "$1"; }
RC_LIBEXECDIR=/lib/rc
# openrc-run.sh: /etc/rc.conf, then /etc/rc.conf.d/*.conf, then the service's conf.d file.
[ -e /etc/rc.conf ] && . /etc/rc.conf
if [ -d /etc/rc.conf.d ]; then
	for _f in /etc/rc.conf.d/*.conf; do
		[ -e "$_f" ] && . "$_f"
	done
fi
[ -e /etc/conf.d/cgroups ] && . /etc/conf.d/cgroups
. /lib/rc/sh/rc-cgroup.sh
. /etc/init.d/cgroups
start
"""

# /etc/runit/1 sources /etc/rc.conf, then runs each core service.
RUNIT_HARNESS = b"""msg() { :; }
. /etc/rc.conf
. /etc/runit/core-services/00-pseudofs.sh
"""

# void-linux/void-runit core-services/00-pseudofs.sh, the cgroup part as
# void-runit writes it since dbd145d (CGROUP_MODE, unified by default).
PSEUDOFS = b"""if [ -z "$VIRTUALIZATION" ]; then
    _cgroupv1=""
    _cgroupv2=""

    case "${CGROUP_MODE:-unified}" in
        legacy)
            _cgroupv1="/sys/fs/cgroup"
            ;;
        hybrid)
            _cgroupv1="/sys/fs/cgroup"
            _cgroupv2="${_cgroupv1}/unified"
            ;;
        unified)
            _cgroupv2="/sys/fs/cgroup"
            ;;
    esac

    # cgroup v1
    if [ -n "$_cgroupv1" ]; then
        mountpoint -q "$_cgroupv1" || mount -o mode=0755 -t tmpfs cgroup "$_cgroupv1"
        while read -r _subsys_name _hierarchy _num_cgroups _enabled; do
            [ "$_enabled" = "1" ] || continue
            _controller="${_cgroupv1}/${_subsys_name}"
            mkdir -p "$_controller"
            mountpoint -q "$_controller" || mount -t cgroup -o "$_subsys_name" cgroup "$_controller"
        done < /proc/cgroups
    fi

    # cgroup v2
    if [ -n "$_cgroupv2" ]; then
        mkdir -p "$_cgroupv2"
        mountpoint -q "$_cgroupv2" || mount -t cgroup2 -o nsdelegate cgroup2 "$_cgroupv2"
    fi
fi
"""


def package(name):
    """The files of Debian's package, unpacked once into the cache folder."""
    top = cache_dir("init")
    unpacked = os.path.join(top, name)
    if not os.path.isdir(unpacked):
        debs = glob.glob(os.path.join(top, name + "_*.deb"))
        if not debs:
            subprocess.run(["apt-get", "download", name], cwd=top, check=True, capture_output=True)
            debs = glob.glob(os.path.join(top, name + "_*.deb"))
        if not debs:
            fail(f"apt-get download {name} gave no .deb in {top}")
        part = tempfile.mkdtemp(prefix=name + ".", dir=top)
        subprocess.run(["dpkg-deb", "-x", debs[0], part], check=True)
        os.rename(part, unpacked)
    return unpacked


def read(path):
    with open(path, "rb") as f:
        return f.read()


def hierarchy(mounts):
    """What the mounts written down make of /sys/fs/cgroup."""
    points = {line.split(" ", 1)[1]: line.split(" ", 1)[0] for line in mounts}
    top = points.get("/sys/fs/cgroup")
    if top == "cgroup2":
        return "unified"
    if top == "tmpfs" and "/sys/fs/cgroup/memory" in points:
        return "hybrid" if points.get("/sys/fs/cgroup/unified") == "cgroup2" else "legacy"
    return "nothing" if not points else "other: " + " ".join(mounts)


def tools(root):
    """busybox and its applets, and the stubs, in the root for good: an
    Alpine's /sbin/init is busybox itself."""
    root.write({"bin/busybox": read(BUSYBOX), **STUBS})
    for applet in APPLETS:
        link = os.path.join(root.path, "bin", applet)
        if not os.path.lexists(link):
            os.symlink("busybox", link)
    for rel in ["bin/busybox", *STUBS]:
        os.chmod(os.path.join(root.path, rel), 0o755)


def mounted_by(root, harness):
    """Runs the init's own script chrooted into the root with busybox and
    the stubs; the mounts it asked for."""
    work = {"proc/cgroups": PROC_CGROUPS, "proc/filesystems": b"nodev\tcgroup\nnodev\tcgroup2\n", "run/harness": harness}
    root.write(work)
    os.makedirs(os.path.join(root.path, "sys/fs/cgroup"), exist_ok=True)
    mounts = os.path.join(root.path, "mounts")
    done = subprocess.run(["chroot", root.path, "/bin/sh", "/run/harness"], capture_output=True, timeout=60,
                          env={"PATH": "/bin:/usr/bin:/sbin"})
    lines = read(mounts).decode().splitlines() if os.path.exists(mounts) else []
    # The root as the command sees it again.
    for rel in [*work, "mounts"]:
        if os.path.lexists(os.path.join(root.path, rel)):
            os.remove(os.path.join(root.path, rel))
    if done.returncode != 0:
        raise Fault("the init's script failed: " + done.stderr.decode(errors="replace").strip())
    return lines


class Fault(Exception):
    pass


def sysv_harness(levels):
    """mountall.sh's cgroup2 lines of /etc/fstab first, then sysv-rc's
    order: each S link of rcS.d, then of the default runlevel's folder,
    with "start"."""
    return ("awk '!/^#/ && $3 == \"cgroup2\" { print $2 }' /etc/fstab | while read -r d; do mount -t cgroup2 c \"$d\"; done\n"
            "for l in " + " ".join(f"/etc/rc{l}.d/S*" for l in levels) +
            "; do if [ -e \"$l\" ]; then sh \"$l\" start; fi; done\n").encode()


def rows():
    openrc = package("openrc")
    cgroupfs = package("cgroupfs-mount")
    service = read(os.path.join(openrc, "etc/init.d/cgroups"))
    debian_rc = read(os.path.join(openrc, "etc/rc.conf"))
    if b"${rc_cgroup_mode:-hybrid}" not in service:
        fail("Debian's cgroups service no longer defaults to hybrid: the rows below need a look")
    alpine_rc = debian_rc.replace(b'#rc_cgroup_mode="hybrid"', b'rc_cgroup_mode="unified"')
    if alpine_rc == debian_rc:
        fail("Debian's rc.conf has no #rc_cgroup_mode=\"hybrid\" line")
    openrc_board = {"sbin/init": None, "etc/inittab": b"::sysinit:/sbin/openrc sysinit\n::wait:/sbin/openrc default\n",
                    "etc/init.d/cgroups": service, "lib/rc/sh/rc-cgroup.sh": read(os.path.join(openrc, "lib/rc/sh/rc-cgroup.sh"))}
    sysv = {"sbin/init": b"\x7fELF No inittab file found\0",
            "etc/inittab": b"id:2:initdefault:\nsi::sysinit:/etc/init.d/rcS\nl2:2:wait:/etc/init.d/rc 2\n",
            "etc/init.d/cgroupfs-mount": read(os.path.join(cgroupfs, "etc/init.d/cgroupfs-mount")),
            "usr/bin/cgroupfs-mount": read(os.path.join(cgroupfs, "usr/bin/cgroupfs-mount")),
            "etc/fstab": b"proc /proc proc defaults 0 0\n"}
    runit = {"sbin/init": None, "etc/runit/core-services/00-pseudofs.sh": PSEUDOFS,
             "etc/rc.conf": b"# /etc/rc.conf - system configuration for void\n\n#CGROUP_MODE=unified\n"}
    enabled = {"etc/rc2.d/S01cgroupfs-mount": "../init.d/cgroupfs-mount"}
    return [
        # name, files, links (path: target), harness, what the run must do
        ("openrc as Debian ships rc.conf", {**openrc_board, "etc/rc.conf": debian_rc}, {"sbin/init": "/bin/busybox"},
         OPENRC_HARNESS, "switch"),
        ("openrc with rc_cgroup_mode unified", {**openrc_board, "etc/rc.conf": alpine_rc}, {"sbin/init": "/bin/busybox"},
         OPENRC_HARNESS, "switch"),
        ("openrc overridden by conf.d/cgroups",
         {**openrc_board, "etc/rc.conf": alpine_rc, "etc/conf.d/cgroups": b'rc_cgroup_mode="unified"\n'},
         {"sbin/init": "/bin/busybox"}, OPENRC_HARNESS, "refuse"),
        ("void runit", runit, {"sbin/init": "/usr/bin/runit-init"}, RUNIT_HARNESS, "switch"),
        ("cgroupfs-mount enabled", sysv, enabled, sysv_harness(["S", "2"]), "docker alone"),
        ("cgroupfs-mount with a cgroup2 fstab line",
         {**sysv, "etc/fstab": b"proc /proc proc defaults 0 0\ncgroup2 /sys/fs/cgroup cgroup2 rw,nosuid 0 0\n"}, enabled,
         sysv_harness(["S", "2"]), "refuse"),
        ("cgroupfs-mount not enabled", sysv, {}, sysv_harness(["S", "2"]), "refuse"),
    ]


def status_hierarchy(out):
    """The next boot's hierarchy as cgroup -s tells it."""
    m = re.search(r"^next boot: (\w+) ", out, re.M)
    return {"legacy": ("hybrid", "legacy"), "unified": ("unified",)}.get(m.group(1) if m else "", ("nothing",))


def run_row(binary, row):
    name, files, links, harness, want = row
    with Root(binary, {rel: data for rel, data in files.items() if data is not None}) as root:
        for rel, target in links.items():
            path = os.path.join(root.path, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            os.symlink(target, path)
        tools(root)
        for rel in ("usr/bin/cgroupfs-mount", "etc/init.d/cgroupfs-mount"):
            if rel in files:
                os.chmod(os.path.join(root.path, rel), 0o755)
        if "/usr/bin/runit-init" in links.values():
            root.write({"usr/bin/runit-init": b""})
        root.write({"etc/docker/daemon.json": b'{"exec-opts":["native.cgroupdriver=systemd"]}\n'})
        watched = sorted(rel for rel in files if rel.startswith("etc/"))
        before = root.read(watched + ["etc/rc.conf"])
        mounts_before = mounted_by(root, harness)
        _, said_before, _ = root.run(["-s"])
        status, _, err = root.run()
        after = root.read(watched + ["etc/rc.conf"])
        mounts_after = mounted_by(root, harness)
        _, said_after, _ = root.run(["-s"])
        back_status, _, back_err = root.run(["-u"])
        back = root.read(watched + ["etc/rc.conf"])
        mounts_back = mounted_by(root, harness)
    faults = []
    got = {"before": hierarchy(mounts_before), "after": hierarchy(mounts_after), "after -u": hierarchy(mounts_back)}
    for stage, said in (("before", said_before), ("after", said_after)):
        if got[stage] not in status_hierarchy(said):
            faults.append(f"{stage}: the init mounts {got[stage]}, cgroup -s says {said.strip()!r}")
    if want == "refuse":
        if status != 1 or after != before:
            faults.append(f"refused: exit {status}, files changed: {after != before}: {err.strip()}")
        if got["after"] in ("hybrid", "legacy"):
            faults.append("refused, yet the init mounts the v1 hierarchies: the refusal is not needed")
    else:
        if status != 0:
            faults.append(f"exit {status}: {err.strip()}")
        if got["after"] not in ("hybrid", "legacy"):
            faults.append(f"after the run the init mounts {got['after']}")
        if want == "docker alone" and after != before:
            faults.append("files besides daemon.json changed: " + " ".join(r for r in after if after[r] != before[r]))
        if "systemd.unified_cgroup_hierarchy" in err:
            faults.append("a systemd word was written: " + err.strip())
    if back != before or (want != "refuse" and back_status != 0):
        faults.append(f"-u: exit {back_status}, files as before: {back == before}: {back_err.strip()}")
    if got["after -u"] != got["before"]:
        faults.append(f"after -u the init mounts {got['after -u']}, before the run {got['before']}")
    return got, faults


def main():
    begin()
    if len(sys.argv) != 2:
        fail("usage: inits_test.py CGROUP_BINARY")
    need_root_and(["chroot", "apt-get", "dpkg-deb", BUSYBOX])
    bad = 0
    for row in rows():
        try:
            got, faults = run_row(os.path.abspath(sys.argv[1]), row)
        except Fault as e:
            got, faults = {}, [str(e)]
        print(f"{'FAIL' if faults else 'ok  '} {row[0]}: " + ", ".join(f"{k} {v}" for k, v in got.items()))
        for f in faults:
            print("     " + f)
        bad += bool(faults)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
