"""Helpers shared by the tests that hand what the command writes to the
programs that read it at the next boot: U-Boot, systemd, dockerd."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def need_root_and(needs):
    """A machine that cannot run the readers fails the test, never skips it.
    `needs`: programs on the PATH, and files by their whole path."""
    if os.geteuid() != 0:
        fail("must run as root (chroot, mounts, dockerd)")
    missing = [p for p in needs if not (os.path.exists(p) if p.startswith("/") else shutil.which(p))]
    if missing:
        fail("missing on this machine: " + " ".join(missing) + " (sh tools/deps.sh cross installs them)")


def run_cgroup(binary, files, args=()):
    """Runs the static binary chrooted into a throwaway root holding `files`
    (path below the root: bytes) and an empty /etc/docker. Returns the exit
    status, its standard error and the bytes of each of `files` afterwards."""
    root = tempfile.mkdtemp(prefix="cgroup-chain-root-")
    try:
        os.chmod(root, 0o755)
        shutil.copy(binary, os.path.join(root, "cgroup"))
        os.makedirs(os.path.join(root, "etc/docker"))
        for rel, data in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        done = subprocess.run(["chroot", root, "/cgroup", *args], capture_output=True, timeout=30)
        after = {}
        for rel in files:
            with open(os.path.join(root, rel), "rb") as f:
                after[rel] = f.read()
        return done.returncode, done.stderr.decode(errors="replace"), after
    finally:
        shutil.rmtree(root, ignore_errors=True)


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def stop(pid, proc=None, grace=15):
    """Stops one helper process by its pid: TERM, then KILL after `grace`
    seconds. `proc`, when this process started it, is reaped."""
    if pid is None or not alive(pid):
        if proc:
            proc.poll()
        return
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        if proc and proc.poll() is not None:
            return
        if not proc and not alive(pid):
            return
        time.sleep(0.05)
    os.kill(pid, signal.SIGKILL)
    if proc:
        proc.wait()
