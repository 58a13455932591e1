#!/usr/bin/python3
"""The Ansible collection cgroup_tools.cgroup against a fleet of throwaway
boards, with the real ansible-playbook: built from ansible/ and the three
binaries as `make collection` builds it, installed into a collections path
of the fleet's own, and run from there.

Each board is a root folder reached through community.general.chroot: its
own etc/docker, boot and tmp, the build machine's /usr bind-mounted
read-only (with the files a board's packages put there laid over it, as
a read-only overlay) and /dev beside it, so that the modules find
python3; a tmpfs where a board's boot partition is mounted, and
/sys/fs/cgroup as systemd mounts it on a board that runs a hierarchy.
The machine's /usr/sbin/init leads to its systemd, which is each board's
/sbin/init; a board of another init has its own laid over /usr (busybox's
link, sysvinit's file, Void's runit-init with its /sbin a link to usr/bin).
The mounts are made in a private mount namespace (the script runs itself
again under `unshare -m`), so the machine's own namespace never sees
them; they are undone there, and the roots are removed from outside
afterwards.

Usage: fleet_test.py <project folder>   (as root)
CGROUP_FLEET_ROWS=rolling runs the rolling rows alone (fleet_rolling.py).
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

from fleet_boards import *  # noqa: F401,F403
from fleet_playbook import *  # noqa: F401,F403
from fleet_plugin import *  # noqa: F401,F403

# The builds the collection carries.
TARGETS = ("native", "armhf", "arm64")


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
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if isinstance(content, Link):
            os.symlink(content, path)
            continue
        with open(path, "wb") as f:
            f.write(content if isinstance(content, bytes) else content.encode())
        if isinstance(content, Executable):
            os.chmod(path, 0o755)


def make_board(fleet, board, mounts):
    root = os.path.join(fleet, board["name"])
    # The snap's board has no /etc/docker: its dockerd reads the snap's file.
    for d in ("usr", "dev", "tmp", "boot") + (() if board.get("snap") else ("etc/docker",)):
        os.makedirs(os.path.join(root, d))
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    # A merged /usr: /bin, /lib and the rest are links into it (a board's
    # own where it has one, as Void's /sbin to usr/bin).
    links = board.get("links", {})
    for name in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        if name in links:
            os.symlink(links[name], os.path.join(root, name))
        elif os.path.islink("/" + name):
            os.symlink(os.readlink("/" + name), os.path.join(root, name))
        elif os.path.exists("/" + name):
            raise SetupError("/%s is not a link into /usr on this machine; the boards need a merged /usr" % name)
    for rel in board.get("mounted", []):
        # A partition of its own: a tmpfs, mounted before its files are put in.
        os.makedirs(os.path.join(root, rel))
        mount_tmpfs(os.path.join(root, rel), mounts)
    write_files(root, board["files"])
    running = board.get("running")
    if running:
        # /proc/cmdline a plain file: the board has no /proc of its own.
        write_files(root, {"proc/cmdline": running["cmdline"]})
        mount_cgroup(os.path.join(root, "sys/fs/cgroup"), running["hierarchy"], mounts)

    if board.get("usr"):
        # Files a package of the board's put under /usr: in a folder of
        # their own, laid over the machine's /usr, read-only alike.
        own = os.path.join(fleet, board["name"] + ".usr")
        write_files(own, {os.path.relpath(rel, "usr"): content for rel, content in board["usr"].items()})
        overlay_ro(os.path.join(root, "usr"), [own, "/usr"], mounts)
    else:
        bind_ro(os.path.join(root, "usr"), "/usr", mounts)
    bind_ro(os.path.join(root, "dev"), "/dev", mounts)
    # The board's systemd folder: its library, or none on a board without
    # systemd.
    lib = os.path.join(fleet, board["name"] + ".systemd")
    os.mkdir(lib)
    if board["systemd"] != "none":
        open(os.path.join(lib, "libsystemd-shared-%s.so" % board["systemd"]), "w").close()
    bind_ro(os.path.join(root, systemd_folder()), lib, mounts)
    return root


def mount_tmpfs(target, mounts):
    try:
        run(["mount", "-t", "tmpfs", "-o", "mode=755", "tmpfs", target])
        mounts.append(target)
    except subprocess.CalledProcessError as e:
        raise SetupError("cannot mount a tmpfs on %s: %s" % (target, e))


def mount_cgroup(target, hierarchy, mounts):
    """/sys/fs/cgroup as systemd mounts it for the legacy hierarchy (a
    tmpfs), the hybrid one (a tmpfs, and cgroup2 on its unified) or the
    unified one (cgroup2)."""
    try:
        os.makedirs(target)
        if hierarchy == "unified":
            run(["mount", "-t", "cgroup2", "cgroup2", target])
            mounts.append(target)
            return
        mount_tmpfs(target, mounts)
        if hierarchy == "hybrid":
            os.mkdir(os.path.join(target, "unified"))
            run(["mount", "-t", "cgroup2", "cgroup2", os.path.join(target, "unified")])
            mounts.append(os.path.join(target, "unified"))
    except (OSError, subprocess.CalledProcessError) as e:
        raise SetupError("cannot mount the %s hierarchy on %s: %s" % (hierarchy, target, e))


def bind_ro(target, source, mounts):
    try:
        run(["mount", "--bind", source, target])
        mounts.append(target)
        run(["mount", "-o", "remount,bind,ro", target])
    except subprocess.CalledProcessError as e:
        raise SetupError("cannot bind-mount %s on %s read-only: %s" % (source, target, e))


def overlay_ro(target, layers, mounts):
    """The layers as one read-only folder, the first over the others (an
    overlay with no upper layer is read-only)."""
    try:
        run(["mount", "-t", "overlay", "overlay", "-o", "lowerdir=" + ":".join(layers), target])
        mounts.append(target)
    except subprocess.CalledProcessError as e:
        raise SetupError("cannot lay %s over one another on %s: %s" % (", ".join(layers), target, e))


def unmount_all(mounts):
    ok = True
    for target in reversed(mounts):
        # A board's reboot stand-in mounts the hierarchy of its next boot
        # over the one it ran: those go first.
        if target.endswith("/sys/fs/cgroup"):
            while os.path.ismount(target) and subprocess.run(["umount", target]).returncode == 0:
                pass
            if os.path.ismount(target):
                print("cannot unmount " + target, flush=True)
                ok = False
            continue
        if subprocess.run(["umount", target]).returncode != 0:
            print("cannot unmount " + target, flush=True)
            ok = False
    return ok



def install_collection(project, fleet):
    """The collection built as `make collection` builds it, ansible/ with
    the three binaries in its role's files/ folder, and installed into a
    collections path of the fleet's own, the only one the playbooks see.
    Returns that path and the installed collection's folder."""
    src = os.path.join(fleet, "collection-src")
    shutil.copytree(os.path.join(project, "ansible"), src, ignore=shutil.ignore_patterns("__pycache__"))
    for target in TARGETS:
        dest = os.path.join(src, "roles", "cgroup", "files", target, "cgroup")
        os.makedirs(os.path.dirname(dest))
        shutil.copy(os.path.join(project, "build", target, "cgroup"), dest)
        os.chmod(dest, 0o755)
    out = os.path.join(fleet, "collection-build")
    path = os.path.join(fleet, "collections")
    try:
        run(["/usr/bin/ansible-galaxy", "collection", "build", "--output-path", out, src], stdout=subprocess.DEVNULL)
        tarballs = glob.glob(os.path.join(out, "cgroup_tools-cgroup-*.tar.gz"))
        if len(tarballs) != 1:
            raise SetupError("ansible-galaxy collection build made %s" % tarballs)
        run(["/usr/bin/ansible-galaxy", "collection", "install", "-p", path, tarballs[0]], stdout=subprocess.DEVNULL,
            env=dict(os.environ, ANSIBLE_COLLECTIONS_PATH=path))
    except subprocess.CalledProcessError as e:
        raise SetupError("cannot build and install the collection: %s" % e)
    installed = os.path.join(path, "ansible_collections", "cgroup_tools", "cgroup")
    for target in TARGETS:
        if not os.access(os.path.join(installed, "roles", "cgroup", "files", target, "cgroup"), os.X_OK):
            raise SetupError("the installed collection lacks its %s binary" % target)
    return path, installed


def fleet_test(project, fleet, only="all"):
    mounts = []
    errors = []
    try:
        collections, installed = install_collection(project, fleet)
        check_parse(installed, errors)
        import fleet_rolling
        roots = {b["name"]: make_board(fleet, b, mounts) for b in BOARDS + fleet_rolling.ROLLING}
        env = write_ansible_files(fleet, roots, collections)
        start = {name: board_files(root) for name, root in roots.items()}
        if only in ("all", "rolling"):
            fleet_rolling.rolling_test(project, fleet, env, roots, errors)
        if only == "rolling":
            return errors

        # With reboots on: check mode neither reboots nor counts one.
        out = playbook(project, fleet, env, "check mode", "--check", "--diff", "-e", "cgroup_reboot=true")
        check_check_mode(out, roots, start, errors)
        import fleet_diff
        fleet_diff.check_check_diff(out, start, errors)
        check_status("check mode", "check", out, errors)
        check_log("check mode", out, errors, removes=True)

        out = playbook(project, fleet, env, "first run", "--diff")
        check_run("first run", out, roots, start, lambda b: b["first"], errors)
        check_first_diff(out, start, errors)
        check_status("first run", "first", out, errors)
        check_warning("first run", out, errors)
        check_log("first run", out, errors, removes=True)
        after_first = {name: board_files(root) for name, root in roots.items()}

        out = playbook(project, fleet, env, "second run")
        check_run("second run", out, roots, after_first, second, errors)
        check_status("second run", "first", out, errors)
        check_warning("second run", out, errors)
        check_log("second run", out, errors)

        out = playbook(project, fleet, env, "undo", "-e", "cgroup_undo=true")
        check_run("undo", out, roots, after_first, lambda b: b["undo"], errors)
        check_status("undo", "undo", out, errors)
        check_log("undo", out, errors, undo=True)
    except SetupError as e:
        errors.append("cannot set up the fleet: %s" % e)
    except ImportError as e:
        errors.append("cannot load the collection's action plugin with %s: %s" % (sys.executable, e))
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
        errors = fleet_test(project, sys.argv[2], os.environ.get("CGROUP_FLEET_ROWS", "all"))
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
    for target in TARGETS:
        if not os.access(os.path.join(project, "build", target, "cgroup"), os.X_OK):
            fail("build/%s/cgroup is not built (make test-builds)" % target)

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
