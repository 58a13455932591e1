#!/usr/bin/python3
"""The Ansible role against a fleet of throwaway boards, with the real
ansible-playbook.

Each board is a root folder reached through community.general.chroot: its
own etc/docker, boot and tmp, the build machine's /usr bind-mounted
read-only and /dev beside it, so that the modules find python3. The mounts
are made in a private mount namespace (the script runs itself again under
`unshare -m`), so the machine's own namespace never sees them; they are
undone there, and the roots are removed from outside afterwards.

Usage: fleet_test.py <project folder>   (as root)
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ANSIBLE_PLAYBOOK = "/usr/bin/ansible-playbook"
ARG = "systemd.unified_cgroup_hierarchy=0"

DAEMON_IN = '{\n  "exec-opts": ["native.cgroupdriver=systemd"],\n  "log-driver": "json-file"\n}\n'
DAEMON_OUT = '{"exec-opts":["native.cgroupdriver=cgroupfs"],"log-driver":"json-file"}\n'
DAEMON_UNDONE = '{"exec-opts":[],"log-driver":"json-file"}\n'
UENV_IN = "LINUX=/zImage\nAPPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8\n"
UENV_OUT = "LINUX=/zImage\nAPPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 " + ARG + "\n"
ARMBIAN_IN = "verbosity=1\nconsole=both\n"
ARMBIAN_OUT = 'verbosity=1\nconsole=both\nextraboardargs="' + ARG + '"\n'

DAEMON = "etc/docker/daemon.json"
UENV = "boot/uEnv.txt"
ARMBIAN = "boot/armbianEnv.txt"
FOLDER = object()  # a folder where a file is expected

IS_A_DIRECTORY = r"read /etc/docker/daemon.json: is a directory"
REFUSED = r"systemd 257 does not boot with " + re.escape(ARG) + r": nothing changed"

# One row per board. "files": what the board holds at the start; "systemd":
# the libsystemd-shared version its systemd folder shows; "check_changed":
# 1 where --check shows a diff (one task shows every file). For each run:
# (changed, failure line or None, cgroup_reboot_needed or None, files
# afterwards, None where they are as before the run).
BOARDS = [
    # Every file needs a change: changed once, a reboot needed; undo gives
    # the boot files back byte for byte.
    dict(name="board1", systemd="252",
         files={DAEMON: DAEMON_IN, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN},
         first=(1, None, True, {DAEMON: DAEMON_OUT, UENV: UENV_OUT, ARMBIAN: ARMBIAN_OUT}),
         check_changed=1,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN})),
    # Already switched: ok, not changed, no reboot.
    dict(name="board2", systemd="252",
         files={DAEMON: DAEMON_OUT, UENV: UENV_OUT, ARMBIAN: ARMBIAN_OUT},
         first=(0, None, False, None),
         check_changed=0,
         undo=(1, None, True, {DAEMON: DAEMON_UNDONE, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN})),
    # daemon.json is a folder: failed with the command's line, the boot
    # files untouched, and the other boards go on.
    dict(name="board3", systemd="252",
         files={DAEMON: FOLDER, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN},
         first=(0, IS_A_DIRECTORY, None, None),
         check_changed=0,
         undo=(0, IS_A_DIRECTORY, None, None)),
    # systemd 257 would not boot with the argument: refused, nothing
    # changed; in check mode too, so the throwaway root shows the board's
    # systemd. Undo is never refused (and here finds nothing to undo).
    dict(name="board4", systemd="257",
         files={DAEMON: DAEMON_IN, UENV: UENV_IN, ARMBIAN: ARMBIAN_IN},
         first=(0, REFUSED, None, None),
         check_changed=0,
         undo=(0, None, False, None)),
    # No boot files: daemon.json alone changes, so no reboot is needed.
    dict(name="board5", systemd="252",
         files={DAEMON: DAEMON_IN},
         first=(1, None, False, {DAEMON: DAEMON_OUT}),
         check_changed=1,
         undo=(1, None, False, {DAEMON: DAEMON_UNDONE})),
]

# Lines of board 1's diff that --check --diff must show.
BOARD1_DIFF = [
    "+" + UENV_OUT.splitlines()[1],
    '+extraboardargs="' + ARG + '"',
    "+" + DAEMON_OUT.rstrip("\n"),
]


class SetupError(Exception):
    pass


def fail(msg):
    print("FAIL: " + msg, flush=True)
    sys.exit(1)


def run(argv, **kw):
    return subprocess.run(argv, check=True, **kw)


# ---- the boards ------------------------------------------------------------

def systemd_folder():
    """usr/lib/<triplet>/systemd, where Debian keeps libsystemd-shared; each
    board gets a folder of its own mounted over it."""
    found = sorted(glob.glob("/usr/lib/*/systemd/libsystemd-shared-*.so"))
    if not found:
        raise SetupError("no /usr/lib/*/systemd/libsystemd-shared-*.so on this machine to stand in for a "
                         "board's systemd (apt-get install systemd)")
    return os.path.relpath(os.path.dirname(found[0]), "/")


def write_files(root, files):
    for rel, content in files.items():
        path = os.path.join(root, rel)
        if content is FOLDER:
            os.makedirs(path, exist_ok=True)
            continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(content)


def make_board(fleet, board, mounts):
    root = os.path.join(fleet, board["name"])
    for d in ("usr", "dev", "tmp", "etc/docker", "boot"):
        os.makedirs(os.path.join(root, d))
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    # A merged /usr: /bin, /lib and the rest are links into it.
    for name in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        if os.path.islink("/" + name):
            os.symlink(os.readlink("/" + name), os.path.join(root, name))
        elif os.path.exists("/" + name):
            raise SetupError("/%s is not a link into /usr on this machine; the boards need a merged /usr" % name)
    write_files(root, board["files"])

    bind_ro(os.path.join(root, "usr"), "/usr", mounts)
    bind_ro(os.path.join(root, "dev"), "/dev", mounts)
    lib = os.path.join(fleet, board["name"] + ".systemd")
    os.mkdir(lib)
    open(os.path.join(lib, "libsystemd-shared-%s.so" % board["systemd"]), "w").close()
    bind_ro(os.path.join(root, systemd_folder()), lib, mounts)
    return root


def bind_ro(target, source, mounts):
    try:
        run(["mount", "--bind", source, target])
        mounts.append(target)
        run(["mount", "-o", "remount,bind,ro", target])
    except subprocess.CalledProcessError as e:
        raise SetupError("cannot bind-mount %s on %s read-only: %s" % (source, target, e))


def unmount_all(mounts):
    ok = True
    for target in reversed(mounts):
        if subprocess.run(["umount", target]).returncode != 0:
            print("cannot unmount " + target, flush=True)
            ok = False
    return ok


def board_files(root):
    """Every file under etc/docker and boot, with its bytes (None: a folder)."""
    out = {}
    for top in ("etc/docker", "boot"):
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            for d in dirs:
                out[os.path.relpath(os.path.join(folder, d), root)] = None
            for f in files:
                path = os.path.join(folder, f)
                with open(path, "rb") as fh:
                    out[os.path.relpath(path, root)] = fh.read()
    return out


def leftovers(root):
    """What is left in the board's tmp besides Ansible's own folder."""
    return sorted(n for n in os.listdir(os.path.join(root, "tmp")) if n != ".ansible-tmp")


# ---- ansible-playbook ------------------------------------------------------

def write_ansible_files(fleet, roots):
    home = os.path.join(fleet, "ansible-home")
    os.mkdir(home)
    with open(os.path.join(fleet, "ansible.cfg"), "w") as f:
        f.write("[defaults]\nstdout_callback = default\n")
    with open(os.path.join(fleet, "inventory.yml"), "w") as f:
        f.write("boards:\n  hosts:\n")
        for name, root in roots.items():
            f.write("    %s:\n      ansible_host: %s\n" % (name, root))
        f.write("  vars:\n"
                "    ansible_connection: community.general.chroot\n"
                "    ansible_python_interpreter: /usr/bin/python3\n"
                "    ansible_remote_tmp: /tmp/.ansible-tmp\n"
                "    ansible_become: false\n")
    env = dict(os.environ)
    env.update(ANSIBLE_CONFIG=os.path.join(fleet, "ansible.cfg"), ANSIBLE_HOME=home,
               ANSIBLE_LOCAL_TEMP=os.path.join(home, "tmp"), ANSIBLE_NOCOLOR="1",
               ANSIBLE_FORCE_COLOR="0", ANSIBLE_RETRY_FILES_ENABLED="0", ANSIBLE_PIPELINING="1")
    return env


def playbook(project, fleet, env, title, *args):
    argv = [ANSIBLE_PLAYBOOK, "-i", os.path.join(fleet, "inventory.yml"),
            os.path.join(project, "tests", "fleet.yml"), "-e", "cgroup_reboot=false"] + list(args)
    print("==== %s: %s" % (title, " ".join(argv[3:])), flush=True)
    p = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=900)
    print(p.stdout, flush=True)
    return p.stdout


def recap(output):
    rows = {}
    for m in re.finditer(r"^(board\d)\s*: ok=(\d+)\s+changed=(\d+)\s+unreachable=(\d+)\s+failed=(\d+)",
                         output, re.M):
        rows[m.group(1)] = dict(ok=int(m.group(2)), changed=int(m.group(3)),
                                unreachable=int(m.group(4)), failed=int(m.group(5)))
    return rows


def reboot_facts(output):
    return {m.group(1): m.group(2) == "True" for m in re.finditer(
        r'^ok: \[(board\d)\] => \{\n\s*"msg": "cgroup_reboot_needed=(\w+)"', output, re.M)}


def second(board):
    """A second run changes nothing and fails where the first did."""
    _, failure, _, _ = board["first"]
    return (0, failure, None if failure else False, None)


def check_run(title, output, roots, before, expect, errors):
    rows = recap(output)
    facts = reboot_facts(output)
    for b in BOARDS:
        name = b["name"]
        changed, failure, reboot, after = expect(b)
        got = rows.get(name)
        if got is None:
            errors.append("%s: %s has no line in the recap" % (title, name))
            continue
        want_failed = 0 if failure is None else 1
        if (got["changed"], got["failed"], got["unreachable"]) != (changed, want_failed, 0) or got["ok"] == 0:
            errors.append("%s: %s recap %s, want changed=%d failed=%d unreachable=0 and ok>0"
                          % (title, name, got, changed, want_failed))
        if failure is not None and not re.search(
                r"^fatal: \[%s\]: FAILED! => \{.*\"msg\": \"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d %s\"" % (name, failure),
                output, re.M):
            errors.append("%s: %s did not fail with the log line /%s/" % (title, name, failure))
        if facts.get(name) != reboot:
            errors.append("%s: %s cgroup_reboot_needed %s, want %s" % (title, name, facts.get(name), reboot))
        want = dict(before[name])
        for rel, content in (after or {}).items():
            want[rel] = content.encode()
        got_files = board_files(roots[name])
        if got_files != want:
            errors.append("%s: %s files %r, want %r" % (title, name, got_files, want))
        if leftovers(roots[name]):
            errors.append("%s: %s tmp still holds %s" % (title, name, leftovers(roots[name])))


def check_check_mode(output, roots, before, errors):
    rows = recap(output)
    for b in BOARDS:
        name = b["name"]
        _, failure, _, _ = b["first"]
        got = rows.get(name)
        want_failed = 0 if failure is None else 1
        if got is None or (got["changed"], got["failed"], got["unreachable"]) != (b["check_changed"], want_failed, 0):
            errors.append("check mode: %s recap %s, want changed=%d failed=%d unreachable=0"
                          % (name, got, b["check_changed"], want_failed))
        if failure is not None and not re.search(r"^fatal: \[%s\]: FAILED! => \{.*%s" % (name, failure), output, re.M):
            errors.append("check mode: %s did not fail with the log line /%s/" % (name, failure))
        if board_files(roots[name]) != before[name]:
            errors.append("check mode: %s files changed: %r" % (name, board_files(roots[name])))
        if leftovers(roots[name]):
            errors.append("check mode: %s tmp still holds %s" % (name, leftovers(roots[name])))
    for line in BOARD1_DIFF:
        if not re.search("^" + re.escape(line) + "$", output, re.M):
            errors.append("check mode: the diff lacks %r" % line)


def fleet_test(project, fleet):
    mounts = []
    errors = []
    try:
        roots = {b["name"]: make_board(fleet, b, mounts) for b in BOARDS}
        env = write_ansible_files(fleet, roots)
        start = {name: board_files(root) for name, root in roots.items()}

        out = playbook(project, fleet, env, "check mode", "--check", "--diff")
        check_check_mode(out, roots, start, errors)

        out = playbook(project, fleet, env, "first run")
        check_run("first run", out, roots, start, lambda b: b["first"], errors)
        after_first = {name: board_files(root) for name, root in roots.items()}

        out = playbook(project, fleet, env, "second run")
        check_run("second run", out, roots, after_first, second, errors)

        out = playbook(project, fleet, env, "undo", "-e", "cgroup_undo=true")
        check_run("undo", out, roots, after_first, lambda b: b["undo"], errors)
    except SetupError as e:
        errors.append("cannot set up the fleet: %s" % e)
    except (OSError, subprocess.SubprocessError) as e:
        errors.append("fleet test stopped: %s" % e)
    finally:
        if not unmount_all(mounts):
            errors.append("mounts left in the test's namespace")
    return errors


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        # In the private mount namespace: argv[2] is the fleet folder.
        project = os.environ["CGROUP_PROJECT"]
        errors = fleet_test(project, sys.argv[2])
        for e in errors:
            print("FAIL: " + e, flush=True)
        sys.exit(1 if errors else 0)

    if len(sys.argv) != 2:
        fail("usage: fleet_test.py <project folder>")
    project = os.path.abspath(sys.argv[1])
    if os.geteuid() != 0:
        fail("the chroot connection needs root")
    for tool in (ANSIBLE_PLAYBOOK, "/usr/bin/unshare"):
        if not os.access(tool, os.X_OK):
            fail("%s is missing (tools/deps.sh cross installs ansible)" % tool)
    if not os.access(os.path.join(project, "build", "native", "cgroup"), os.X_OK):
        fail("build/native/cgroup is not built")

    fleet = tempfile.mkdtemp(prefix="cgroup-fleet-")
    status = 1
    try:
        env = dict(os.environ, CGROUP_PROJECT=project)
        status = subprocess.run(["unshare", "-m", "--propagation", "private",
                                 sys.executable, os.path.abspath(__file__), "--inside", fleet],
                                env=env).returncode
    finally:
        # The mounts lived in the other namespace only: here the boards are
        # plain folders.
        shutil.rmtree(fleet)
    if status != 0:
        fail("see above")
    print("fleet test passed", flush=True)


if __name__ == "__main__":
    main()
