"""Helpers shared by the tests that hand what the command writes to the
programs that read it at the next boot: U-Boot, systemd, dockerd."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def cache_dir(name):
    """The folder for downloads and what is built from them, outside the
    clone: $XDG_CACHE_HOME/cgroup/<name>, else ~/.cache/cgroup/<name>;
    made when missing."""
    top = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    path = os.path.join(top, "cgroup", name)
    os.makedirs(path, exist_ok=True)
    return path


def need_root_and(needs):
    """A machine that cannot run the readers fails the test, never skips it.
    `needs`: programs on the PATH, and files by their whole path."""
    if os.geteuid() != 0:
        fail("must run as root (chroot, mounts, dockerd)")
    missing = [p for p in needs if not (os.path.exists(p) if p.startswith("/") else shutil.which(p))]
    if missing:
        fail("missing on this machine: " + " ".join(missing) + " (sh tools/deps.sh cross installs them)")


class Root:
    """A throwaway root holding the static binary, an empty /etc/docker and
    `files` (path below the root: bytes), for several runs of the command
    chrooted into it one after the other. Leaves with the `with` block."""

    def __init__(self, binary, files):
        self.path = tempfile.mkdtemp(prefix="cgroup-chain-root-")
        os.chmod(self.path, 0o755)
        shutil.copy(binary, os.path.join(self.path, "cgroup"))
        os.makedirs(os.path.join(self.path, "etc/docker"))
        self.write(files)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        shutil.rmtree(self.path, ignore_errors=True)

    def write(self, files):
        for rel, data in files.items():
            path = os.path.join(self.path, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)

    def read(self, rels):
        """The bytes of each of `rels`; None for one that is not there."""
        out = {}
        for rel in rels:
            try:
                with open(os.path.join(self.path, rel), "rb") as f:
                    out[rel] = f.read()
            except FileNotFoundError:
                out[rel] = None
        return out

    def run(self, args=()):
        """The exit status, standard output and standard error of one run."""
        done = subprocess.run(["chroot", self.path, "/cgroup", *args], capture_output=True, timeout=30)
        return done.returncode, done.stdout.decode(errors="replace"), done.stderr.decode(errors="replace")


def systemd_library(version):
    """The file by whose name the command tells the installed systemd, as
    Debian and Ubuntu place it."""
    return {f"usr/lib/x86_64-linux-gnu/systemd/libsystemd-shared-{version}.so": b""}


def run_cgroup(binary, files, args=(), extra=None):
    """Runs the static binary chrooted into a throwaway root holding `files`
    and `extra` (path below the root: bytes) and an empty /etc/docker.
    Returns the exit status, its standard error and the bytes of each of
    `files` afterwards."""
    with Root(binary, {**(extra or {}), **files}) as root:
        status, _, err = root.run(args)
        return status, err, root.read(files)


def cache_dir(name):
    """The folder `name` of the project's cache, made when missing:
    $XDG_CACHE_HOME/cgroup/<name>, or ~/.cache/cgroup/<name> without it
    (a relative XDG_CACHE_HOME counts as none, as the XDG rules say)."""
    top = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(top):
        top = os.path.join(os.path.expanduser("~"), ".cache")
    path = os.path.join(top, "cgroup", name)
    os.makedirs(path, exist_ok=True)
    return path


def begin():
    """Output line by line, in order with the failures on standard error;
    a TERM (ctest's timeout, say) unwinds like a failure, so that the
    cleanup of every helper process still runs."""
    sys.stdout.reconfigure(line_buffering=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("FAIL: terminated"))


def finish(work, bad, logs):
    """Exits with the verdict. The work folder goes when every row passed and
    stays, for its `logs`, when one failed (or the test broke off before)."""
    if bad:
        print(f"{logs} kept in {work}")
    else:
        shutil.rmtree(work)
    sys.exit(1 if bad else 0)


def alive(pid):
    """Whether the process runs (a zombie has ended: only its parent's wait is missing)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def stop(pid, proc=None, grace=15):
    """Stops one helper process by its pid: TERM, then KILL after `grace`
    seconds. `proc`, when this process started it, is reaped."""
    for sig in (signal.SIGTERM, signal.SIGKILL):
        if not alive(pid):
            break
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            break
        deadline = time.monotonic() + grace
        while alive(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
    if proc:
        proc.wait()


def console_stop(console):
    """What the console shows of a boot that goes no further: a kernel
    panic's line, or U-Boot's prompt (its commands failed, or autoboot
    found nothing to boot); None while it may still go on."""
    panic = re.search(r"Kernel panic[^\n]*", console)
    if panic:
        return panic.group(0).strip()
    if re.search(r"(?:^|\n)=> $", console.replace("\r", "")):
        lines = [l.strip() for l in console.replace("\r", "").rstrip("\n =>").split("\n") if l.strip()]
        errors = [l for l in lines if re.search(r"(?i)fail|error|unknown command|bad |wrong ", l)]
        return "the U-Boot prompt `=> `" + (" after " + " / ".join((errors or lines)[-3:]) if lines else "")
    return None


def watch(proc, log, timeout):
    """Waits for `proc`, a machine whose console goes to the file `log`.
    Returns None when it ended by itself, else why it was stopped: what
    console_stop found on the console (as soon as it shows), or that
    `timeout` seconds passed. The machine is stopped either way."""
    deadline = time.monotonic() + timeout
    why = None
    try:
        while proc.poll() is None:
            with open(log, "rb") as f:
                why = console_stop(f.read()[-4096:].decode(errors="replace"))
            if why:
                break
            if time.monotonic() > deadline:
                why = f"still running after {timeout:.0f} s"
                break
            time.sleep(0.5)
    finally:
        stop(proc.pid, proc)
    return why


def become_subreaper():
    """Helpers that daemonize (containerd's shims) become children of this
    process instead of the machine's init, so they can be found and reaped."""
    import ctypes
    PR_SET_CHILD_SUBREAPER = 36
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        fail("prctl(PR_SET_CHILD_SUBREAPER): " + os.strerror(ctypes.get_errno()))


def children():
    """The pids of this process's living children (zombies are reaped)."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            break
        if pid == 0:
            break
    me = str(os.getpid())
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/stat") as f:
                if f.read().rsplit(")", 1)[1].split()[1] == me:
                    found.append(int(pid))
        except (OSError, IndexError):
            pass
    return found
