"""daemon.json through the whole chain: the command edits each file (the
static binary, chrooted, with -o), then Debian's dockerd starts on the file
it wrote and must report the cgroupfs driver, keep every other setting, and
run a container in the /docker/<id> cgroup. Rows whose board passes flags to
dockerd through a docker.service drop-in start dockerd with those flags.

Debian 12's dockerd (20.10, the machine's docker.io) runs every file; Debian
13's (26, fetched with an apt set-up of the test's own and unpacked into the
cache folder) checks each file the command writes with `dockerd --validate`,
which reads the JSON and the flags against the file but not the driver's
value.

Each dockerd has its own socket, data root, exec root and pid file in a
temporary folder and sets up no network; it runs in a mount namespace of
its own whose /run is an empty tmpfs, so it starts its own containerd even
where the machine runs one. The machine's /etc/docker, /var/lib/docker,
/run/docker and containerd folders are compared before and after.

    python3 dockerd_test.py build/native/cgroup
"""

import glob
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
from dataclasses import dataclass, field

from chain import alive, become_subreaper, begin, cache_dir, children, fail, finish, need_root_and, run_cgroup, stop

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board"))
import packages  # noqa: E402  the board test's private apt set-up

DOCKER = "/usr/bin/docker"  # Debian's client, whatever else is on the PATH
IMAGE = "chain-busybox:1"
HOST_PATHS = ["/etc/docker", "/var/lib/docker", "/run/docker", "/run/containerd", "/var/lib/containerd"]
# cat the cgroup file, then the open-files limits, for the rows that set them
PROBE = "cat /proc/self/cgroup; echo nofile=$(ulimit -Sn)/$(ulimit -Hn)"


@dataclass
class Row:
    name: str
    before: str                              # daemon.json; {d} is the row's temporary folder
    info: dict = field(default_factory=dict)  # docker info template: what it shows (a list: in any order)
    inspect: dict = field(default_factory=dict)  # docker inspect template of the container: what it must show
    inside: str = ""                         # a line the container must print
    driver_before: str = ""                  # the driver dockerd reports on the file before
    old: str = ""                            # what the command wrote before it knew every spelling
    flags: list = field(default_factory=list)  # what docker.service's drop-in passes to dockerd
    refused: bool = False                    # the command refuses the flags and the file together


ROWS = [
    # Boards on SD cards keep logs small: driver and options must survive.
    Row("log options", '{"log-driver": "local", "log-opts": {"max-size": "10m", "max-file": "3", "compress": "true"}}',
        info={"{{.LoggingDriver}}": "local"},
        inspect={"{{json .HostConfig.LogConfig}}": '{"Type":"local","Config":{"compress":"true","max-file":"3","max-size":"10m"}}'}),
    # Where Docker Hub is slow or blocked; arrays of texts, an insecure LAN registry.
    Row("registry mirrors", '{\n  "registry-mirrors": ["https://mirror.gcr.io/", "https://docker.m.daocloud.io/"],\n'
        '  "insecure-registries": ["registry.lan:5000"]\n}\n',
        info={"{{json .RegistryConfig.Mirrors}}": '["https://mirror.gcr.io/","https://docker.m.daocloud.io/"]',
              '{{(index .RegistryConfig.IndexConfigs "registry.lan:5000").Secure}}': "false"}),
    # Images on a USB disk instead of the SD card.
    Row("data root", '{"data-root": "{d}/mnt/usb/docker", "log-level": "warn"}',
        info={"{{.DockerRootDir}}": "{d}/mnt/usb/docker"}),
    # Nested objects with numbers dockerd reads as integers (below the
    # machine's own limits: raising the hard one needs more than root here).
    Row("default ulimits", '{"default-ulimits": {"nofile": {"Name": "nofile", "Hard": 4096, "Soft": 2048}}}',
        inside="nofile=2048/4096"),
    # A map of runtimes; the container runs under the one made the default.
    Row("runtimes map", '{"runtimes": {"runc-debug": {"path": "runc", "runtimeArgs": ["--debug"]}}, '
        '"default-runtime": "runc-debug"}',
        info={"{{.DefaultRuntime}}": "runc-debug", '{{(index .Runtimes "runc-debug").Path}}': "runc"},
        inspect={"{{.HostConfig.Runtime}}": "runc-debug"}),
    # Integers dockerd refuses in any other form, texts in UTF-8 and as \u escapes.
    Row("numbers and non-ASCII texts", '{"labels": ["位置=客厅", "owner=J\\u00f6rg", "note=🐳 größer"], '
        '"max-concurrent-downloads": 3, "max-concurrent-uploads": 2, "max-download-attempts": 5, '
        '"shutdown-timeout": 20, "debug": true}',
        info={"{{json .Labels}}": ["位置=客厅", "owner=Jörg", "note=🐳 größer"], "{{.Debug}}": "true"}),
    # The usual file from the Kubernetes set-up guides. Before the command,
    # dockerd reports systemd: the driver check can fail.
    Row("had the systemd driver", '{\n  "exec-opts": ["native.cgroupdriver=systemd"],\n  "log-driver": "json-file",\n'
        '  "log-opts": {"max-size": "100m"}\n}\n',
        info={"{{.LoggingDriver}}": "json-file"}, driver_before="systemd",
        inspect={"{{json .HostConfig.LogConfig}}": '{"Type":"json-file","Config":{"max-size":"100m"}}'}),
    # dockerd before 28 takes the first entry it reads as the driver option:
    # appending cgroupfs after this one, as the command did, left Docker on
    # systemd.
    Row("driver in another spelling", '{"exec-opts": ["Native.CgroupDriver = systemd"]}', driver_before="systemd",
        old='{"exec-opts":["Native.CgroupDriver = systemd","native.cgroupdriver=cgroupfs"]}'),
    # The driver set by a flag: with "exec-opts" in the file too, dockerd
    # does not start, so the command changes nothing and says so.
    Row("flag sets systemd", '{"log-driver": "local"}', flags=["--exec-opt", "native.cgroupdriver=systemd"],
        driver_before="systemd", refused=True, info={"{{.LoggingDriver}}": "local"}),
    # The flag already selects cgroupfs: the file stays as it is.
    Row("flag sets cgroupfs", '{"log-driver": "local"}', flags=["--exec-opt=native.cgroupdriver=cgroupfs"],
        info={"{{.LoggingDriver}}": "local"}),
]

# docker-ce's unit, and a drop-in that replaces its command line.
UNIT = "usr/lib/systemd/system/docker.service"
DROP_IN = "etc/systemd/system/docker.service.d/override.conf"
CE_UNIT = b"[Service]\nType=notify\nExecStart=/usr/bin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock\n"
CONFLICT = ("the following directives are specified both as a flag and in the configuration file: exec-opts: "
            "(from flag: [native.cgroupdriver=systemd], from file: [native.cgroupdriver=cgroupfs])")


def docker(d, *args, **kw):
    done = subprocess.run([DOCKER, "-H", f"unix://{d}/sock", *args], capture_output=True, timeout=60, **kw)
    if done.returncode != 0:
        raise Fault(f"docker {' '.join(args)}: {done.stderr.decode(errors='replace').strip()}")
    return done.stdout.decode().rstrip("\n")


class Fault(Exception):
    """What a row found wrong; the row fails, the other rows still run."""


def host_state():
    """What the test must never change: the entries of each folder, None for
    a missing one; in /etc/docker with their sizes and times too. Only the
    names elsewhere: a dockerd the machine runs may write in its own."""
    state = {}
    for top in HOST_PATHS:
        if not os.path.lexists(top):
            state[top] = None
            continue
        entries = []
        for base, dirs, files in os.walk(top):
            for name in dirs + files:
                path = os.path.join(base, name)
                st = os.lstat(path)
                entries.append((path, st.st_size, st.st_mtime_ns) if top == "/etc/docker" else path)
        state[top] = sorted(entries)
    return state


def docker_cgroups():
    """The cgroup dockerd makes for its containers, in each hierarchy."""
    return set(glob.glob("/sys/fs/cgroup/docker") + glob.glob("/sys/fs/cgroup/*/docker"))


def with_key_path(f, d):
    """The file as the command wrote it, with one member put first: where
    dockerd keeps its key (it has no flag for it, and would otherwise write
    the machine's /etc/docker/key.json). Every byte of the file follows."""
    text = f.decode()
    at = len(text) - len(text.lstrip())
    if text[at:at + 1] != "{":
        raise Fault("daemon.json is not an object: " + text)
    rest = text[at + 1:]
    member = '"deprecated-key-path":' + json.dumps(f"{d}/key.json") + ("" if rest.lstrip().startswith("}") else ",")
    return (text[:at + 1] + member + rest).encode()


def flags(config, d):
    """What this test needs of dockerd, as flags for the keys the file does
    not hold (dockerd refuses a setting given both ways). A file holding one
    of those that keep it off the machine's network and folders is an error."""
    wanted = {"data-root": f"{d}/data", "storage-driver": "vfs", "exec-root": f"{d}/exec",
              "pidfile": f"{d}/pid", "hosts": f"unix://{d}/sock", "iptables": "false",
              "ip-forward": "false", "bridge": "none"}
    held = json.loads(config)
    out = []
    for key, value in wanted.items():
        if key not in held:
            out.append(f"--{'host' if key == 'hosts' else key}={value}")
        elif key == "data-root" and not str(held[key]).startswith(d + "/"):
            raise Fault(f"the row's data-root lies outside {d}")
        elif key not in ("data-root", "storage-driver"):
            raise Fault(f"the row's file sets {key}: this test must set it")
    return out


def launch(config, d, extra):
    """dockerd on `config` (bytes) with the flags `extra` besides the
    test's own. Returns its process."""
    path = f"{d}/daemon.json"
    with open(path, "wb") as f:
        f.write(config)
    # Its own mount namespace with an empty /run: the containerd it starts
    # and the shims put their sockets there, never in the machine's /run.
    cmd = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
           'mount -t tmpfs -o mode=0755 tmpfs /run && exec "$@"', "sh",
           "dockerd", f"--config-file={path}", *flags(config, d), *extra]
    with open(f"{d}/dockerd.log", "ab") as log:
        return subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)


def refuses(config, d, extra, words):
    """dockerd on `config` with the flags `extra` must exit at once, its log
    saying `words`."""
    proc = launch(config, d, extra)
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        stop_dockerd(proc, d)
        raise Fault("dockerd started where it must refuse: " + tail(f"{d}/dockerd.log"))
    said = tail(f"{d}/dockerd.log")
    if proc.returncode == 0 or words not in said:
        raise Fault(f"dockerd exited {proc.returncode} without saying {words!r}: {said}")
    return said.strip().splitlines()[-1]


def start(config, d, extra=()):
    """dockerd on `config` (bytes), ready to answer. Returns its process."""
    proc = launch(config, d, extra)
    try:
        deadline = time.monotonic() + 60
        while not (os.path.exists(f"{d}/sock") and answers(d)):
            if proc.poll() is not None:
                raise Fault(f"dockerd exited {proc.returncode}: " + tail(f"{d}/dockerd.log"))
            if time.monotonic() > deadline:
                raise Fault("dockerd did not answer within 60 s: " + tail(f"{d}/dockerd.log"))
            time.sleep(0.1)
        with open(f"{d}/pid") as f:
            if f.read().strip() != str(proc.pid):
                raise Fault(f"{d}/pid names another process than the dockerd started, {proc.pid}")
    except BaseException:
        stop_dockerd(proc, d)
        raise
    return proc


def answers(d):
    done = subprocess.run([DOCKER, "-H", f"unix://{d}/sock", "version", "--format", "{{.Server.Version}}"],
                          capture_output=True, timeout=60)
    return done.returncode == 0


def tail(path):
    with open(path, "rb") as f:
        return f.read()[-2000:].decode(errors="replace")


def stop_dockerd(proc, d):
    """dockerd by its pid, then its containerd by the pid it wrote, should
    dockerd have had to be killed and left it behind."""
    containerd = None
    try:
        with open(f"{d}/exec/containerd/containerd.pid") as f:
            containerd = int(f.read().strip())
    except (OSError, ValueError):
        pass
    stop(proc.pid, proc)
    if containerd and alive(containerd):
        stop(containerd)


def busybox_tar(work):
    """A tar of a directory holding Debian's static busybox and the two
    commands the container runs."""
    root = os.path.join(work, "busybox")
    os.makedirs(os.path.join(root, "bin"))
    shutil.copy("/bin/busybox", os.path.join(root, "bin/busybox"))
    for name in ("sh", "cat"):
        os.symlink("busybox", os.path.join(root, "bin", name))
    path = os.path.join(work, "busybox.tar")
    with tarfile.open(path, "w") as t:
        t.add(root, arcname=".")
    return path


def check_daemon(d, info, want_driver):
    driver = docker(d, "info", "--format", "{{.CgroupDriver}}")
    if driver != want_driver:
        raise Fault(f"docker info: cgroup driver {driver}, not {want_driver}")
    for template, want in info.items():
        got = docker(d, "info", "--format", template)
        same = sorted(json.loads(got)) == sorted(want) if isinstance(want, list) else got == want.replace("{d}", d)
        if not same:
            raise Fault(f"docker info {template}: {got!r}, not {want!r}")


def check_container(d, row, tar):
    with open(tar, "rb") as f:
        docker(d, "import", "-", IMAGE, stdin=f)
    # The host's cgroup namespace, so that the file names the real cgroup on
    # both hierarchies (Docker gives a private one under the unified one).
    # No AppArmor profile: loading one needs apparmor_parser, which a machine
    # with AppArmor in its kernel may lack; the cgroup is the same either way.
    cid = docker(d, "create", "--network", "none", "--cgroupns", "host", "--security-opt", "apparmor=unconfined",
                 IMAGE, "sh", "-c", PROBE)
    out = docker(d, "start", "-a", cid)
    for template, want in row.inspect.items():
        got = docker(d, "inspect", "--format", template, cid)
        if got != want:
            raise Fault(f"docker inspect {template}: {got!r}, not {want!r}")
    docker(d, "rm", cid)
    lines = out.split("\n")
    groups = [l.split(":", 2)[2] for l in lines if l.count(":") >= 2]
    if not groups or any(g != "/docker/" + cid for g in groups):
        raise Fault(f"the container's /proc/self/cgroup does not name /docker/{cid}:\n{out}")
    if row.inside and row.inside not in lines:
        raise Fault(f"the container printed no line {row.inside!r}:\n{out}")


def drop_in(flags):
    return ("[Service]\nExecStart=\nExecStart=/usr/bin/dockerd -H fd:// " + " ".join(flags) + "\n").encode()


def driver_on(config, d, extra, want):
    """dockerd on `config` with the flags `extra` must report the driver `want`."""
    proc = start(with_key_path(config, d), d, extra)
    try:
        check_daemon(d, {}, want)
    finally:
        stop_dockerd(proc, d)


class Validator:
    """Debian 13's dockerd, fetched once into the cache folder by version:
    `dockerd --validate` on a file and flags."""

    def __init__(self):
        top = cache_dir("docker-trixie")
        version, deb = packages.Apt(os.path.join(top, "apt"), suite="trixie", arch="amd64",
                                    names=["docker.io"]).download("docker.io")
        self.dockerd = os.path.join(top, version, "usr/sbin/dockerd")
        if not os.path.exists(self.dockerd):
            unpacked = tempfile.mkdtemp(prefix=version + ".", dir=top)
            subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
            shutil.rmtree(os.path.join(top, version), ignore_errors=True)
            os.rename(unpacked, os.path.join(top, version))
        self.version = subprocess.run([self.dockerd, "--version"], capture_output=True, text=True).stdout.strip()

    def check(self, config, d, extra, words=None):
        """`dockerd --validate` on `config` as it is: valid, or, with
        `words`, refused with them. Returns the last line it printed."""
        path = f"{d}/validate.json"
        with open(path, "wb") as f:
            f.write(config)
        done = subprocess.run([self.dockerd, "--validate", "--config-file", path, *extra], capture_output=True,
                              text=True, timeout=60)
        said = (done.stdout + done.stderr).strip()
        if (done.returncode == 0) != (words is None) or (words and words not in said):
            raise Fault(f"dockerd --validate {' '.join(extra)} exited {done.returncode}: {said}")
        return said.splitlines()[-1] if said else ""


def run_row(binary, row, d, tar, validator):
    before = row.before.replace("{d}", d).encode()
    files = {"etc/docker/daemon.json": before}
    unit = {UNIT: CE_UNIT, DROP_IN: drop_in(row.flags)} if row.flags else {UNIT: CE_UNIT}
    status, err, after = run_cgroup(binary, files, ["-o"], unit)
    written = after["etc/docker/daemon.json"]
    print(f"  file before: {before.decode()!r}\n  file after:  {written.decode()!r}")
    print(f"  26 --validate: {validator.check(written, d, row.flags)}")
    if row.refused:
        line = (f"/{DROP_IN} passes --exec-opt to dockerd: with \"exec-opts\" in /etc/docker/daemon.json as well, "
                "dockerd does not start; change native.cgroupdriver there")
        if status != 1 or not err.endswith(line + "\n") or written != before:
            raise Fault(f"the command exited {status}, file {written!r}, where it must refuse: {err}")
        # What it writes on the board without the flag, with the flag.
        _, _, alone = run_cgroup(binary, files, ["-o"], {UNIT: CE_UNIT})
        would = alone["etc/docker/daemon.json"]
        print(f"  without the flag it writes {would.decode()!r}, which dockerd refuses beside it:")
        print(f"  20.10: {refuses(with_key_path(would, d), d, row.flags, CONFLICT)}")
        print(f"  26 --validate: {validator.check(would, d, row.flags, CONFLICT)}")
        driver_on(before, d, row.flags, row.driver_before)
        print(f"  the file as the command left it: dockerd starts, cgroup driver {row.driver_before}")
        return
    if status != 0:
        raise Fault(f"the command exited {status}: {err}")
    for label, config in (("before the command", before), ("as the command wrote it before", row.old.encode())):
        if row.driver_before and config:
            driver_on(config, d, row.flags, row.driver_before)
            print(f"  {label}: cgroup driver {row.driver_before}")
    if row.flags and written != before:
        raise Fault("the flag selects cgroupfs: the file must stay as it was")
    proc = start(with_key_path(written, d), d, row.flags)
    try:
        if not os.path.exists(f"{d}/key.json"):
            raise Fault("dockerd wrote its key elsewhere than " + d)
        check_daemon(d, row.info, "cgroupfs")
        check_container(d, row, tar)
    finally:
        stop_dockerd(proc, d)


def main():
    binary = os.path.abspath(sys.argv[1])
    begin()
    need_root_and(["chroot", "unshare", "mount", "dockerd", "containerd", "runc", DOCKER, "/bin/busybox", "apt-get",
                   "dpkg-deb"])
    become_subreaper()
    try:
        validator = Validator()
    except (RuntimeError, subprocess.CalledProcessError, OSError) as e:
        fail(f"cannot fetch Debian 13's dockerd: {e}")
    version = subprocess.run(["dockerd", "--version"], capture_output=True, text=True).stdout.strip()
    print(f"dockerd: {version}; validating with {validator.version}")
    host, cgroups = host_state(), docker_cgroups()
    work = tempfile.mkdtemp(prefix="cgroup-chain-docker-")
    bad = 0
    try:
        tar = busybox_tar(work)
        for i, row in enumerate(ROWS):
            d = os.path.join(work, f"r{i}")
            os.mkdir(d)
            print(row.name)
            started = time.monotonic()
            try:
                run_row(binary, row, d, tar, validator)
                print(f"  ok ({time.monotonic() - started:.1f} s)")
            except (Fault, subprocess.TimeoutExpired) as e:
                print(f"  FAIL: {e}")
                bad += 1
            for pid in children():  # none may outlive dockerd: the shims are ours
                print(f"  FAIL: process {pid} still running after dockerd stopped; stopping it")
                stop(pid)
                bad += 1
    finally:
        for group in sorted(docker_cgroups() - cgroups):  # the test made them: empty now
            try:
                os.rmdir(group)
            except OSError as e:
                print(f"FAIL: cannot remove {group}: {e.strerror} (a container left in it?)")
                bad += 1
        now = host_state()
        for top in HOST_PATHS:
            if now[top] != host[top]:
                print(f"FAIL: the machine's {top} changed during the test")
                bad += 1
    finish(work, bad, "dockerd logs")


if __name__ == "__main__":
    main()
