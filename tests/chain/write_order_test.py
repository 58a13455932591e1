"""The order of the system calls by which the command replaces files, as the
kernel sees them: the real static binary runs under strace, chrooted into a
throwaway root whose daemon.json and boot files need changes. For each file
written, the new file's bytes are written (exactly the file's new content),
then that file is fsynced, then renamed over the path (the path's links
followed), then the folder holding the path is fsynced before the next
rename; and every new file is written and fsynced before the first rename,
so that a power cut before it leaves every file old. No file is written in
place, and no other file is renamed.

    python3 write_order_test.py build/native/cgroup
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from chain import Root, begin, fail, need_root_and

C0 = "systemd.unified_cgroup_hierarchy=0"
DJ = "etc/docker/daemon.json"
UE = "boot/uEnv.txt"
AE = "boot/armbianEnv.txt"
SYSTEMD_JSON = b'{"exec-opts":["native.cgroupdriver=systemd"],"debug":true}'
CGROUPFS_JSON = b'{"debug":true,"exec-opts":["native.cgroupdriver=cgroupfs"]}\n'
UENV = b"LINUX=/zImage\n"
ARMBIAN = b"verbosity=1\n"
# (path below the root, its bytes before, its bytes after the run)
BOARD = [(DJ, SYSTEMD_JSON, CGROUPFS_JSON),
         (UE, UENV, UENV + f"APPEND={C0}\n".encode()),
         (AE, ARMBIAN, ARMBIAN + f'extraboardargs="{C0}"\n'.encode())]

# Each row: a name, the board's files, links (path: target) and the folder
# put on a FAT file system of its own ("" for none).
ROWS = [
    # The root's own file system: unnamed new files (O_TMPFILE), linked
    # to a temporary name right before the rename.
    ("the root's own file system", BOARD, {}, ""),
    # FAT has no unnamed files: each new file is made under its temporary
    # name (.NAME.XXXXXX), and the renames still come only after every
    # file is synced.
    ("/boot on FAT", BOARD, {}, "boot"),
    # daemon.json a link to another folder: the new file goes beside the
    # link's target, and that folder is the one synced.
    ("daemon.json a link into /srv/docker",
     [("srv/docker/daemon.json", SYSTEMD_JSON, CGROUPFS_JSON)] + BOARD[1:], {DJ: "/srv/docker/daemon.json"}, ""),
]

TRACED = ("execve,chroot,chdir,open,openat,openat2,creat,close,dup,dup2,dup3,fcntl,"
          "write,pwrite64,writev,pwritev,pwritev2,ftruncate,fallocate,fsync,fdatasync,sync_file_range,syncfs,sync,"
          "link,linkat,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat")
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2"}
LINE = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+|\?)")


def split_args(text):
    """strace's argument list split at its top-level commas."""
    args, depth, quoted, cur = [], 0, False, ""
    i = 0
    while i < len(text):
        c = text[i]
        if quoted:
            cur += c
            if c == "\\":
                cur += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted, cur = True, cur + c
        elif c in "[{(":
            depth, cur = depth + 1, cur + c
        elif c in "]})":
            depth, cur = depth - 1, cur + c
        elif c == "," and depth == 0:
            args.append(cur.strip())
            cur = ""
        else:
            cur += c
        i += 1
    if cur.strip():
        args.append(cur.strip())
    return args


def text(arg):
    """The bytes of a string argument strace printed with -xx (every byte
    as \\xNN); a string strace cut short ends in `...`, which is a fault."""
    m = re.fullmatch(r'"((?:\\x[0-9a-f]{2})*)"(\.\.\.)?', arg)
    if not m or m.group(2):
        fail(f"not a whole string as strace -xx prints it: {arg[:80]}")
    return bytes.fromhex(m.group(1).replace("\\x", ""))


class File:
    """A new file the command made: where, what was written to it and when."""

    def __init__(self, dir, name):
        self.dir = dir        # the folder it was made in
        self.name = name      # its name there (None while unnamed)
        self.data = bytearray()
        self.writes = []      # indexes of the calls writing to it
        self.syncs = []       # indexes of its fsyncs
        self.renamed = None   # (index, the path it was renamed over)
        self.made_named = name is not None  # made under a name (O_CREAT), not unnamed (O_TMPFILE)


def trace_events(log):
    """The calls of the command itself (after chroot's execve of /cgroup) as
    (index, name, arguments, result)."""
    events = []
    with open(log, "rb") as f:
        lines = f.read().decode("ascii", errors="replace").splitlines()
    started = False
    for line in lines:
        if "<unfinished" in line or "resumed>" in line:
            fail(f"strace split a call (threads?): {line}")
        m = LINE.match(line)
        if not m:
            continue  # signals, exit lines
        name, args, result = m.group(2), split_args(m.group(3)), m.group(4)
        if name == "execve" and result == "0" and args and text(args[0]) == b"/cgroup":
            started, events = True, []
            continue
        if started:
            events.append((len(events), name, args, int(result) if result != "?" else None))
    if not started:
        fail("strace never saw /cgroup start")
    return events


def replay(events):
    """What the calls did: the new files made (File), the folders synced as
    (index, folder), and the faults of calls that write outside that
    order."""
    fds, files, dir_syncs, faults = {}, [], [], []

    def path_of(dirfd, rel):
        base = "/" if dirfd == "AT_FDCWD" else fds.get(int(dirfd), ("dir", "?"))[1]
        return os.path.normpath(os.path.join(base, rel))

    def named(path):
        return next((f for f in files if f.name == path and f.renamed is None), None)

    for i, name, args, result in events:
        ok = result is not None and result >= 0
        if name in ("open", "openat", "creat") and ok:
            dirfd, rel = ("AT_FDCWD", args[0]) if name != "openat" else (args[0], args[1])
            flags = (args[1] if name == "open" else args[2] if name == "openat" else "O_CREAT")
            path = path_of(dirfd, text(rel).decode())
            if "O_TMPFILE" in flags:
                f = File(path, None)
                files.append(f)
                fds[result] = ("new", f)
            elif "O_CREAT" in flags:
                f = File(os.path.dirname(path), path)
                files.append(f)
                fds[result] = ("new", f)
            elif "O_DIRECTORY" in flags:
                fds[result] = ("dir", path)
            else:
                fds[result] = ("old", path)
                if "O_TRUNC" in flags:
                    faults.append(f"#{i}: {path} opened with O_TRUNC, emptied in place")
        elif name == "openat2":
            faults.append(f"#{i}: openat2, which this test does not follow")
        elif name in ("dup", "dup2", "dup3") or (name == "fcntl" and "F_DUPFD" in args[1]):
            if ok and int(args[0]) in fds:
                fds[result] = fds[int(args[0])]
        elif name == "close":
            fds.pop(int(args[0]), None)
        elif name in WRITES:
            kind, what = fds.get(int(args[0]), (None, None))
            if kind is None:
                continue  # standard output and error, open before the command started
            if kind != "new":
                faults.append(f"#{i}: {name} to {what}, written in place")
                continue
            if name == "write":
                data = text(args[1])
            elif name == "writev":
                data = b"".join(text(b) for b in re.findall(r'iov_base=("[^"]*"(?:\.\.\.)?)', args[1]))
            else:
                faults.append(f"#{i}: {name} to a new file, which this test does not follow")
                continue
            if not ok or result != len(data):
                faults.append(f"#{i}: {name} of {len(data)} bytes returned {result}")
            what.writes.append(i)
            what.data += data[:max(result or 0, 0)]
        elif name in ("ftruncate", "fallocate"):
            kind, what = fds.get(int(args[0]), (None, None))
            if kind in ("old", "new"):
                faults.append(f"#{i}: {name} of {what if kind == 'old' else 'a new file'}")
        elif name in ("fsync", "fdatasync") and ok:
            kind, what = fds.get(int(args[0]), (None, None))
            if kind == "new":
                what.syncs.append(i)
            elif kind == "dir":
                dir_syncs.append((i, what))
        elif name in ("sync_file_range", "syncfs", "sync"):
            faults.append(f"#{i}: {name}, which this test does not count as the file's fsync")
        elif name == "linkat" and ok:
            flags = args[4]
            if "AT_EMPTY_PATH" in flags and text(args[1]) == b"":
                kind, what = fds.get(int(args[0]), (None, None))
                src = what if kind == "new" else None
            else:
                m = re.fullmatch(rb"/proc/self/fd/(\d+)", text(args[1]))
                kind, what = fds.get(int(m.group(1)), (None, None)) if m else (None, None)
                src = what if kind == "new" else None
            if src is None:
                faults.append(f"#{i}: linkat of something other than a new file: {args}")
            else:
                src.name = path_of(args[2], text(args[3]).decode())
        elif name in ("rename", "renameat", "renameat2") and ok:
            if name == "rename":
                old, new = path_of("AT_FDCWD", text(args[0]).decode()), path_of("AT_FDCWD", text(args[1]).decode())
            else:
                old, new = path_of(args[0], text(args[1]).decode()), path_of(args[2], text(args[3]).decode())
            f = named(old)
            if f is None:
                faults.append(f"#{i}: {old} renamed over {new}: not a new file of this run")
            else:
                f.renamed = (i, new)
        elif name in ("unlink", "unlinkat") and ok:
            path = path_of("AT_FDCWD", text(args[0]).decode()) if name == "unlink" else path_of(args[0], text(args[1]).decode())
            f = named(path)
            if f is not None:
                f.name = None
            else:
                faults.append(f"#{i}: {path} removed")
    return files, dir_syncs, faults


def order_faults(files, dir_syncs, changed):
    """The faults of the write order, for the paths that must change
    (path: new bytes)."""
    faults = []
    renamed = [f for f in files if f.renamed]
    by_target = {}
    for f in renamed:
        by_target.setdefault(f.renamed[1], []).append(f)
    for path in sorted(set(by_target) - set(changed)):
        faults.append(f"{path} replaced, yet it must not change")
    renames = sorted(f.renamed[0] for f in renamed)
    first_rename = renames[0] if renames else None
    for path, new in sorted(changed.items()):
        got = by_target.get(path, [])
        if len(got) != 1:
            faults.append(f"{path}: {len(got)} renames over it, not one")
            continue
        f = got[0]
        at = f.renamed[0]
        if bytes(f.data) != new:
            faults.append(f"{path}: the new file got {bytes(f.data)!r}, not {new!r}")
        if f.dir != os.path.dirname(path):
            faults.append(f"{path}: the new file was made in {f.dir}, not beside it")
        if not f.writes:
            faults.append(f"{path}: nothing written to the new file")
            continue
        synced = [s for s in f.syncs if s > f.writes[-1]]
        if not synced:
            faults.append(f"{path}: the new file is not fsynced after its last write (#{f.writes[-1]})")
        elif synced[0] > at:
            faults.append(f"{path}: the new file is fsynced (#{synced[0]}) only after its rename (#{at})")
        if f.writes[-1] > first_rename:
            faults.append(f"{path}: written (#{f.writes[-1]}) after the first rename (#{first_rename})")
        if synced and synced[0] > first_rename:
            faults.append(f"{path}: fsynced (#{synced[0]}) after the first rename (#{first_rename})")
        following = next((r for r in renames if r > at), None)
        folder = os.path.dirname(path)
        dir_synced = [i for i, d in dir_syncs if d == folder and i > at and (following is None or i < following)]
        if not dir_synced:
            faults.append(f"{path}: {folder} is not fsynced after the rename (#{at})"
                          + (f" and before the next one (#{following})" if following else ""))
    return faults


def timeline(files, dir_syncs):
    """One line a new file: its writes, fsyncs, rename and the folder syncs
    after it, by call index."""
    out = []
    for f in files:
        where = f.renamed[1] if f.renamed else f"(never renamed; made in {f.dir})"
        dirs = [i for i, d in dir_syncs if f.renamed and d == os.path.dirname(f.renamed[1]) and i > f.renamed[0]]
        made = "named" if f.made_named else "unnamed"
        out.append(f"  {where} ({made}): writes {f.writes}, fsync {f.syncs}, rename "
                   f"{f.renamed[0] if f.renamed else '-'}, folder fsync {dirs[:1]}")
    return out


def run_row(binary, row, work):
    """Runs the command under strace on the row's board. Returns the number
    of calls traced, the timeline of the new files and the faults."""
    name, board, links, fat = row
    with Root(binary, {}) as root:
        staged, kept = os.path.join(work, "fat-before"), os.path.join(work, "fat-after")
        for rel, before, _ in board:
            if fat and rel.startswith(fat + "/"):
                dest = os.path.join(staged, os.path.relpath(rel, fat))
                os.makedirs(os.path.dirname(dest), exist_ok=True)
                with open(dest, "wb") as f:
                    f.write(before)
            else:
                root.write({rel: before})
        for rel, target in links.items():
            os.makedirs(os.path.dirname(os.path.join(root.path, rel)), exist_ok=True)
            os.symlink(target, os.path.join(root.path, rel))
        log = os.path.join(work, "strace.log")
        strace = ["strace", "-f", "-qq", "-xx", "-s", "1048576", "-o", log, "-e", "trace=" + TRACED,
                  "chroot", root.path, "/cgroup"]
        if fat:
            # A FAT image of its own, mounted over the folder by fusefat (a
            # FAT file system in user space, so that no kernel driver is
            # needed) in a mount namespace of the run's own, the files
            # copied onto it before the run and off it after; fusefat is
            # stopped by its pid.
            img = os.path.join(work, "fat.img")
            done = subprocess.run(["mkfs.vfat", "-C", img, "4096"], capture_output=True)
            if done.returncode != 0:
                fail("mkfs.vfat: " + done.stderr.decode(errors="replace"))
            os.makedirs(os.path.join(root.path, fat), exist_ok=True)
            os.makedirs(kept)
            script = """set -e
img=$1 dir=$2 staged=$3 kept=$4; shift 4
fusefat -o rw+ -s -f "$img" "$dir" >/dev/null 2>&1 &
fs=$!
n=0
until grep -q " $dir fuse" /proc/self/mounts; do
  n=$((n + 1)); if [ $n -gt 200 ]; then kill $fs; echo "fusefat did not mount $img" >&2; exit 97; fi; sleep 0.05
done
cp -r "$staged/." "$dir"
status=0; "$@" || status=$?
cp -r "$dir/." "$kept"
umount "$dir" || kill $fs
wait $fs || true
exit $status"""
            cmd = ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                   img, os.path.join(root.path, fat), staged, kept, *strace]
        else:
            cmd = strace
        done = subprocess.run(cmd, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        if done.returncode != 0:
            fail(f"{name}: the run exited {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
        events = trace_events(log)
        new_files, dir_syncs, faults = replay(events)
        for rel in links:
            if not os.path.islink(os.path.join(root.path, rel)):
                faults.append(f"/{rel}: no longer a link")
        for rel, _, after in board:
            on_disk = os.path.join(kept, os.path.relpath(rel, fat)) if fat and rel.startswith(fat + "/") else \
                os.path.join(root.path, rel)
            with open(on_disk, "rb") as f:
                if f.read() != after:
                    faults.append(f"/{rel}: does not hold its new bytes after the run")
        changed = {"/" + rel: after for rel, before, after in board if after != before}
        for f in new_files:
            if fat and f.renamed and f.renamed[1].startswith(f"/{fat}/") and not f.made_named:
                faults.append(f"{f.renamed[1]}: its new file was unnamed on FAT, which has none: the row tests nothing")
        faults += order_faults(new_files, dir_syncs, changed)
        return len(events), timeline(new_files, dir_syncs), faults


def main():
    binary = os.path.abspath(sys.argv[1])
    begin()
    need_root_and(["strace", "chroot", "unshare", "umount", "mkfs.vfat", "fusefat", "cp"])
    work = tempfile.mkdtemp(prefix="cgroup-write-order-")
    bad = good = 0
    try:
        for row in ROWS:
            row_work = tempfile.mkdtemp(dir=work)
            calls, lines, faults = run_row(binary, row, row_work)
            print(f"{'ok  ' if not faults else 'FAIL'} {row[0]}: {calls} calls traced")
            for line in lines:
                print(line)
            for f in faults:
                print("  FAIL " + f)
            bad += bool(faults)
            good += not faults
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"write order: {good} passed, {bad} failed")
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
