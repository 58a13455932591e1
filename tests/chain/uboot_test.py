"""Boot files of every family of boards through the whole chain: the
command edits each board's files (the static binary, chrooted), then takes
its edit back with -u; at each step the real reader of the family reads the
file: U-Boot of the qemu boards (32-bit and 64-bit) running the family's
boot script or its sysboot, or the lines of an Odroid boot.ini through its
shell, u-boot-update writing extlinux.conf anew where a kernel upgrade
would, the first line of cmdline.txt; and where no real loader runs here,
one written from its rules (readers.py): the Jetson's launcher, the Pi
firmware following config.txt to its command line file. systemd's own
command-line reader must then find the argument (and the force word on
systemd 257) as a word of its own, with every argument the command line held
before; and `cgroup -s`, run on the same files, must tell the next boot's
hierarchy just as the readers make it. Nothing under the root's usr/ may
change at any stage (a package's files, which its upgrade writes anew); a
file the command makes of its own (u-boot-menu's fragment) must hold
exactly its bytes while the edit stands and be gone after the undo; where a
family ships its key line, the undo gives back every byte. A boot script
U-Boot cannot run must end the run at U-Boot's prompt as soon as it shows,
not at the timeout.

    python3 uboot_test.py build/native/cgroup
"""

import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import readers
import ubootupdate
from chain import Root, begin, fail, finish, need_root_and, stop, systemd_library, watch
from families import C0, C1, CBOOTARGS, FAMILIES, FORCE, ROWS

UBOOTS = [  # (name, qemu command, mkimage architecture)
    ("qemu_arm", ["qemu-system-arm", "-M", "virt"], "arm"),
    ("qemu_arm64", ["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a53"], "arm64"),
]
FIRST_LINE = "first line"  # the reader of cmdline.txt: the firmware takes its first line
BOOT_INI = "boot.ini"  # Hardkernel's U-Boot runs each line after the header through its shell
ENV_SYSBOOT = "env+sysboot"  # a script imports the file, then sysboot reads the file that passes its variables
L4T = "L4TLauncher"  # the Jetson's UEFI launcher (readers.l4t_launcher)
PI_CONFIG = "config.txt"  # the Pi firmware, through config.txt (readers.pi_cmdline_file)
UBOOT_LOADERS = ("env", "sysboot", BOOT_INI, ENV_SYSBOOT)  # those the qemu boards' U-Boot runs

# The first meaningful line of a boot.ini Hardkernel's U-Boot runs, and the
# commands of a line that load or boot files, which the test's disk has not.
ODROID_HEADER = re.compile(r"ODROID\w*-UBOOT-CONFIG")
NEEDS_FILES = re.compile(r"(?:^|;|\bthen\b|\belse\b)\s*(?:load|fatload|ext4load|unzip|fdt|booti|bootm|bootz|boot)\b")

# Where the edit stands at each stage: what systemd must then read.
EDITED, PLAIN = "edited", "plain"
FORCED = (256, 257)  # the systemd versions that take the legacy hierarchy only with the force word
STAGE_KIND = {"before": PLAIN, "after": EDITED, "after, upgraded": EDITED, "undone": PLAIN, "undone, upgraded": PLAIN}

GENERATOR = "/usr/lib/systemd/system-generators/systemd-debug-generator"


def key_values(text, key):
    """The values of the file's key lines, commented ones too."""
    values = []
    for line in text.decode(errors="replace").split("\n"):
        for lead in (key, "#" + key, "# " + key):
            if line.startswith(lead + "="):
                values.append(line[len(lead) + 1:])
    return values


def words(text):
    """The arguments of a command line as its writer means them: blank
    separated, quotes taken off; the argument and the one it replaces left
    out, since they are checked on their own."""
    return [w for w in text.replace('"', " ").split() if w not in (C0, C1, FORCE)]


def generated_units(cmdline):
    """The names systemd-debug-generator, reading `cmdline` with systemd's
    own reader of the command line, puts into its three output folders."""
    out = tempfile.mkdtemp(prefix="cgroup-chain-gen-")
    try:
        dirs = [os.path.join(out, d) for d in ("normal", "early", "late")]
        for d in dirs:
            os.mkdir(d)
        env = dict(os.environ, SYSTEMD_PROC_CMDLINE=cmdline, SYSTEMD_LOG_LEVEL="err")
        done = subprocess.run([GENERATOR, *dirs], env=env, capture_output=True, timeout=30)
        if done.returncode != 0:
            fail("systemd-debug-generator: " + done.stderr.decode(errors="replace"))
        return {n for d in dirs for _, sub, names in os.walk(d) for n in names + sub}
    finally:
        shutil.rmtree(out)


@functools.lru_cache(maxsize=None)
def systemd_sees(cmdline, word):
    """Whether systemd reads `word` as a word of its own in `cmdline`: each
    occurrence of the word is replaced by a probe systemd.mask=... of its own
    and systemd-debug-generator, with systemd's reader of the command line,
    must make the link of one of them."""
    parts = cmdline.split(word)
    probes = [f"chain-probe-{k}.service" for k in range(len(parts) - 1)]
    probed = parts[0] + "".join("systemd.mask=" + p + rest for p, rest in zip(probes, parts[1:]))
    return bool(generated_units(probed) & set(probes))


def script_image(text, arch, path):
    """A boot.scr made from the script text, as mkimage makes it for boards."""
    with open(path + ".cmd", "w") as f:
        f.write(text)
    done = subprocess.run(["mkimage", "-C", "none", "-A", arch, "-T", "script", "-d", path + ".cmd", path],
                          capture_output=True)
    if done.returncode != 0:
        fail("mkimage: " + done.stderr.decode(errors="replace"))
    with open(path, "rb") as f:
        return f.read()


def board_files(row, work):
    """The row's files, with the family's boot script in the forms it ships."""
    files = dict(row.files)
    script = row.family.script.format(prefix="/boot/")
    if "boot.ini" in row.family.ships:
        files["boot/boot.ini"] = script.encode()
    if "boot.cmd" in row.family.ships:
        files["boot/boot.cmd"] = script.encode()
    if "boot.scr" in row.family.ships:
        files["boot/boot.scr"] = script_image(script, "arm", os.path.join(work, "boot.scr"))
    return files


def tree(top):
    """Every file below the folder `top`: path below it: bytes (links as
    the path they name)."""
    found = {}
    for d, subs, names in os.walk(top):
        for n in names + [s for s in subs if os.path.islink(os.path.join(d, s))]:
            path = os.path.join(d, n)
            rel = os.path.relpath(path, top)
            if os.path.islink(path):
                found[rel] = "-> " + os.readlink(path)
            else:
                with open(path, "rb") as f:
                    found[rel] = f.read()
    return found


def hand_files(row):
    """The files a hand-made row writes in place of the command's run."""
    return row.hand if isinstance(row.hand, dict) else {row.family.file: row.hand} if row.hand else {}


def run_board(binary, row, work):
    """Takes the row's board through the command and back: its files, the
    exit status and log of the run that made them, what `cgroup -s` printed
    and the files under usr/ at each stage go into the row."""
    files = board_files(row, work)
    watched = sorted(set(files) | {row.family.file} | set(row.made) | set(hand_files(row)))
    extra = systemd_library(row.systemd) if row.systemd else {}
    with Root(binary, {**files, **extra}) as root:
        def upgrade():
            try:
                ubootupdate.run(root.path)
            except RuntimeError as e:
                fail(f"{row.family.name}, {row.name}: {e}")

        def stage(name):
            row.stages[name] = root.read(watched)
            row.usr[name] = tree(os.path.join(root.path, "usr"))
            _, out, _ = root.run(["-s"])
            row.status[name] = out

        def command(name, args):
            status, _, err = root.run(args)
            row.exits[name] = status
            stage(name)
            row.logs[name] = err
            if row.family.regenerated:  # then a kernel upgrade
                upgrade()
                stage(name + ", upgraded")

        if row.family.regenerated:  # the image ships what u-boot-update wrote
            ubootupdate.prepare(root.path)
            upgrade()
        stage("before")
        if row.hand:
            root.write(hand_files(row))
            stage("after")
        else:
            command("after", [])
        command("undone", ["-u"])


def refusal_faults(binary, work):
    """systemd 258 has no legacy hierarchy: the command must change nothing
    at all on a board holding every family's files."""
    board = {**board_files(ROWS[0], work), **ROWS[0].files}
    for row in ROWS:
        # Not the Jetson's: its release file would make every extlinux.conf
        # the launcher's, and u-boot-menu's would go unread.
        if not row.refused and (row.family.loader != "env" or row.family.regenerated) and row.family.loader != L4T:
            board.update(row.files)
    board.update(next(r for r in ROWS if r.family.regenerated).files)
    board["boot/extlinux/extlinux.conf"] = b"## Do not edit this file manually, use: u-boot-update\n" + \
        next(r for r in ROWS if r.family.loader == "sysboot").files["boot/extlinux/extlinux.conf"]
    faults = []
    with Root(binary, {**board, **systemd_library(258)}) as root:
        before = tree(root.path)
        status, _, err = root.run()
        if status != 1:
            faults.append(f"exited {status}, not 1")
        if not any(l.endswith(" systemd 258 has no legacy cgroup hierarchy: nothing changed") for l in err.split("\n")):
            faults.append("no refusal line: " + err)
        if tree(root.path) != before:
            after = tree(root.path)
            faults.append("files written: " + " ".join(sorted(r for r in set(after) | set(before)
                                                              if after.get(r) != before.get(r))))
    return faults


def loader_file(rel):
    """The file's path below a stage's folder on the boot disk."""
    return "extlinux/extlinux.conf" if rel.endswith("extlinux.conf") else os.path.basename(rel)


def ini_lines(data):
    """The lines of a boot.ini that Hardkernel's U-Boot runs after its
    header, less those that load or boot files; None for a file without the
    header, which it does not run at all."""
    lines = data.decode(errors="replace").split("\n")
    meaningful = [i for i, l in enumerate(lines) if l.strip() and not l.strip().startswith("#")]
    if not meaningful or not ODROID_HEADER.fullmatch(lines[meaningful[0]].strip()):
        return None
    return [l for l in lines[meaningful[0] + 1:] if not NEEDS_FILES.search(l)]


def write_disk_rows(stage_dir):
    """Each row's family file at each stage in a folder of the FAT partition
    of its own, and the kernel files the extlinux labels name. Returns the
    boot script that reads each one (the lines of a boot.ini run in it) and
    prints what it built, and which of its readings is each (row, stage)'s.
    An extlinux.conf whose bytes an earlier stage had already is read once:
    sysboot builds the same line of the same bytes (they expand no variable),
    and each reading of a u-boot-update menu waits out its 5 s timeout."""
    script = ["setenv load_addr 0x44000000", "setenv pxe_addr 0x48000000", "setenv devtype virtio",
              "setenv devnum 0:1"]
    kernels = set()
    readings = {}  # (row, stage): reading
    sysboots = {}  # the bytes of an extlinux.conf: its reading
    count = 0
    for i, row in enumerate(ROWS):
        if row.family.loader not in UBOOT_LOADERS:
            continue
        for j, (name, files) in enumerate(row.stages.items()):
            data = files[row.family.file]
            if row.family.loader == "sysboot" and b"${" not in data and data in sysboots:
                readings[(i, j)] = sysboots[data]
                continue
            n = readings[(i, j)] = count
            count += 1
            if row.family.loader == "sysboot":
                sysboots[data] = n
            folder = f"n{n}"
            for rel in (row.family.file, row.family.shown) if row.family.shown else (row.family.file,):
                path = os.path.join(stage_dir, folder, loader_file(rel))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "wb") as f:
                    f.write(files[rel])
            script.append(f"echo ==bootargs {n} {row.family.loader}==")
            if row.family.loader == ENV_SYSBOOT:
                script.append(row.family.script.format(prefix=f"/{folder}/").rstrip("\n"))
                text = files[row.family.shown].decode(errors="replace")
                kernels |= set(re.findall(r"^\s*(?:kernel|linux|initrd)\s+/(\S+)$", text, re.M | re.I))
            elif row.family.loader == "env":
                script += [row.family.script.format(prefix=f"/{folder}/").rstrip("\n"), "printenv bootargs"]
            elif row.family.loader == BOOT_INI:
                lines = ini_lines(files[row.family.file])
                if lines is not None:  # from the default environment, which holds no bootargs
                    script += ["setenv bootargs", *lines, "printenv bootargs"]
            else:
                script.append(f"sysboot virtio 0:1 any ${{pxe_addr}} /{folder}/extlinux/extlinux.conf")
                text = files[row.family.file].decode(errors="replace")
                kernels |= set(re.findall(r"^\s*(?:kernel|linux|initrd)\s+/(\S+)$", text, re.M | re.I))
            script.append("echo ==end==")
    for k in kernels:
        os.makedirs(os.path.join(stage_dir, os.path.dirname(k)), exist_ok=True)
        with open(os.path.join(stage_dir, k), "wb") as f:
            f.write(b"not a kernel\n")
    return "\n".join(script + ["poweroff", ""]), readings


def make_disk(stage_dir, script, arch, img):
    """An MBR with one FAT partition at 1 MiB holding the rows and boot.scr."""
    scr = img + ".scr"
    script_image(script, arch, scr)
    steps = [
        ["truncate", "-s", "32M", img],
        ["sfdisk", "-q", img],
        ["mkfs.vfat", "--offset", "2048", img, str(31 * 1024)],
        ["mcopy", "-s", "-i", img + "@@1M", *[os.path.join(stage_dir, n) for n in sorted(os.listdir(stage_dir))], "::"],
        ["mcopy", "-i", img + "@@1M", scr, "::boot.scr"],
    ]
    for cmd in steps:
        done = subprocess.run(cmd, input=b"start=2048, type=c\n", capture_output=True)
        if done.returncode != 0:
            fail(" ".join(cmd) + ": " + done.stderr.decode(errors="replace"))


def boot_all(boards, timeout=900):
    """Runs U-Boot on each disk, side by side, until each script powers its
    board off. `boards`: (qemu command, firmware, disk image, console log).
    Returns the boards that did not power off, each with why (see
    chain.watch): U-Boot's prompt or a panic as soon as its console shows
    it, the timeout else."""
    procs = []
    try:
        for qemu, firmware, img, log in boards:
            cmd = [*qemu, "-m", "256", "-nographic", "-nic", "none", "-no-reboot", "-bios", firmware,
                   "-drive", f"if=none,file={img},format=raw,id=d", "-device", "virtio-blk-device,drive=d"]
            with open(log, "wb") as out:
                procs.append(subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT))
        deadline = time.monotonic() + timeout
        stopped = []
        for proc, board in zip(procs, boards):
            why = watch(proc, board[3], max(0, deadline - time.monotonic()))
            if why:
                stopped.append((board, why))
        return stopped
    finally:
        for proc in procs:
            stop(proc.pid, proc)


def broken_script_faults(work):
    """A boot script U-Boot cannot run ends at its prompt: the run must
    stop as soon as the console shows it, naming it."""
    faults = []
    stage_dir = os.path.join(work, "broken")
    os.mkdir(stage_dir)
    with open(os.path.join(stage_dir, "readme.txt"), "w") as f:
        f.write("no boot file here\n")
    for name, qemu, arch in UBOOTS:
        img = os.path.join(work, name + ".broken.img")
        make_disk(stage_dir, "echo a broken boot script\nboot-this-board\n", arch, img)
        start = time.monotonic()
        stopped = boot_all([(qemu, f"/usr/lib/u-boot/{name}/u-boot.bin", img, img + ".log")])
        took = time.monotonic() - start
        why = stopped[0][1] if stopped else "powered off"
        print(f"  {name}: {why} ({took:.0f} s)")
        if "U-Boot prompt" not in why:
            faults.append(f"{name}: {why}, not the U-Boot prompt")
    return faults


def bootargs(log, readings):
    """The command line U-Boot built for each (row, stage), from its console:
    the bootargs a script or a boot.ini set, the first append sysboot printed
    (its default label's); None when it built none. `readings`: the reading
    of each (row, stage) on the console."""
    with open(log, "rb") as f:
        console = f.read().decode(errors="replace").replace("\r\n", "\n")
    found = {}
    for m in re.finditer(r"==bootargs (\d+) (\S+)==\n(.*?)==end==", console, re.S):
        lines = m.group(3).split("\n")
        if m.group(2) == "env":  # an empty bootargs is not printed
            line = next((l[len("bootargs="):] for l in lines if l.startswith("bootargs=")), "")
        elif m.group(2) == BOOT_INI:  # none printed: the file did not run
            line = next((l[len("bootargs="):] for l in lines if l.startswith("bootargs=")), None)
        else:
            line = next((l[len("append: "):] for l in lines if l.startswith("append: ")), None)
        found[int(m.group(1))] = line
    return {at: found.get(n) for at, n in readings.items()}


def first_line(data):
    return data.split(b"\n", 1)[0].decode(errors="replace")


def next_boot(status_text, path):
    """What `cgroup -s` says of the file's next boot: legacy, unified, or None."""
    m = re.search(r"^next boot: (\w+) \(" + re.escape(path) + r"\)$", status_text, re.M)
    return m.group(1) if m else None


def check_stages(row, cmdlines, agreed, rel=None):
    """The row's verdicts for one reader of the file `rel` (the family's
    file when None): a list of faults, empty when fine. `cmdlines`: stage
    name: the command line the reader built. Every stage where the reader
    built one where `cgroup -s` agrees counts in `agreed`."""
    faults = []
    rel = rel or row.family.file
    before = cmdlines["before"]
    if row.refused:  # the file as it was: the reader makes of it what it made before
        for stage, line in cmdlines.items():
            if line != before:
                faults.append(f"{stage}: the loader made {line!r} of it, not {before!r} as before")
            if next_boot(row.status[stage], "/" + rel) == "legacy":
                faults.append(f"{stage}: cgroup -s says legacy of a file it left as it was")
        return faults
    if row.unbootable:
        for stage, line in cmdlines.items():
            if line is not None:
                faults.append(f"{stage}: the loader booted it with {line!r}")
        return faults
    held = words(before or "")
    if row.family.key:
        held += [w for v in key_values(row.files[row.family.file], row.family.key) for w in words(v)]
    needed = [C0, FORCE] if row.systemd in FORCED else [C0]
    for stage, line in cmdlines.items():
        if line is None:
            faults.append(f"{stage}: the loader built no command line")
            continue
        seen = [systemd_sees(line, w) for w in needed]
        if FORCE not in needed and stage != "before" and not row.hidden and systemd_sees(line, FORCE):
            faults.append(f"{stage}: systemd sees {FORCE}, which systemd {row.systemd or '(none found)'} does not need")
        edited = STAGE_KIND[stage] == EDITED
        if stage == "before" and seen[0]:
            faults.append("systemd already saw the argument before: the row tests nothing")
        elif edited and row.hidden:
            if seen[0]:
                faults.append(f"{stage}: systemd sees the argument, yet this line must hide it")
        elif edited:
            faults += [f"{stage}: systemd does not see {w} as a word of its own" for w, s in zip(needed, seen) if not s]
        elif stage != "before":
            faults += [f"{stage}: systemd still sees {w}" for w, s in zip(needed, seen) if s]
        if stage != "before" and not row.hidden:
            # Words, not systemd's view of before: there a group was one word,
            # and taking the argument out of the group is the point.
            faults += [f"{stage}: systemd no longer sees {w}" for w in dict.fromkeys(held) if not systemd_sees(line, w)]
        real = "legacy" if all(seen) else "unified"
        said = next_boot(row.status[stage], "/" + rel)
        if said == real:
            agreed.append(1)
        else:
            faults.append(f"{stage}: cgroup -s says {said} where the readers make it {real}")
    return faults


def pi_named(row, files):
    """The file the Pi firmware reads the command line from, for each board
    of readers.PI_MODELS, given the stage's `files`."""
    folder = os.path.dirname(row.family.file)
    return {board: readers.pi_cmdline_file(files, folder, board) for board in readers.PI_MODELS}


def read_files(row):
    """The files whose lines the row prints: those the loader reads the
    argument from."""
    if row.family.loader == PI_CONFIG:
        return sorted(set(pi_named(row, row.stages["before"]).values()))
    return [row.family.file, *(rel for rel in row.family.later if rel in row.files)]


def row_faults(row):
    """What must hold of the row's files whatever the readers make of them."""
    faults = []
    # A refused row's run exits 1, writing nothing; its undo, with nothing
    # to take back, 0; the others' runs 0.
    for s, status in row.exits.items():
        want = 1 if row.refused and s == "after" else 0
        if status != want:
            faults.append(f"{s}: exited {status}, not {want}: " + " / ".join(row.logs[s].strip().split("\n")[-2:]))
    want = f"systemd: {row.systemd or 'none'}"
    faults += [f"{s}: cgroup -s does not say {want!r}" for s, t in row.status.items() if want not in t.split("\n")]
    edited = {row.family.file} if row.family.loader != PI_CONFIG else set(read_files(row))
    shipped = set(row.files) - edited - {*row.family.later, "etc/default/u-boot", "etc/kernel/cmdline"}
    shipped |= {"boot/boot.cmd", "boot/boot.scr", "boot/boot.ini"} & set(row.stages["before"]) - {row.family.file}
    shipped -= set(hand_files(row))
    if row.refused:
        shipped |= set(row.files)
    for s, files in row.stages.items():
        faults += [f"{s}: {rel} changed" for rel in sorted(shipped) if files[rel] != row.stages["before"][rel]]
    if row.refused:  # the refusal, one line naming the file
        faults += [f"after: the log does not name /{row.family.file}"
                   for log in [row.logs.get("after", "")] if "/" + row.family.file not in log]
    elif row.family.notice and "after" in row.logs and row.family.notice not in row.logs["after"]:
        faults.append(f"after: the log does not mention {row.family.notice}")
    if row.family.kept:
        kept = [l for l in row.files[row.family.file].splitlines(keepends=True) if l.startswith(row.family.kept.encode())]
        for s, files in row.stages.items():
            lines = files[row.family.file].splitlines(keepends=True)
            faults += [f"{s}: {l!r} is gone" for l in dict.fromkeys(kept) if lines.count(l) < kept.count(l)]
    # Nothing under usr/ is the command's, nor u-boot-update's, to write.
    extra = systemd_library(row.systemd) if row.systemd else {}
    usr = {rel[len("usr/"):]: data for rel, data in {**row.files, **extra}.items() if rel.startswith("usr/")}
    faults += [f"{s}: the files under usr/ changed: " + " ".join(sorted(r for r in set(found) | set(usr)
                                                                       if found.get(r) != usr.get(r)))
               for s, found in row.usr.items() if found != usr]
    # The command's own files: exactly their bytes while the edit stands,
    # gone before it and after the undo.
    for rel, data in row.made.items():
        for s, files in row.stages.items():
            want = data if STAGE_KIND[s] == EDITED else None
            if files[rel] != want:
                faults.append(f"{s}: /{rel} is {files[rel]!r}, not {want!r}")
    if row.family.restores and not row.hand and not row.refused:
        for s, files in row.stages.items():
            if STAGE_KIND[s] == PLAIN:
                faults += [f"{s}: /{rel} is not as it was before the run" for rel in sorted(files)
                           if files[rel] != row.stages["before"][rel]]
    crs = [files[row.family.file].count(b"\r") for files in row.stages.values()]
    if row.family.loader == "sysboot" and len(set(crs)) > 1:
        faults.append(f"carriage returns at the stages: {crs}")
    return faults


def changed_lines(row, rel):
    """The lines of the file that differ between its stages, at each stage:
    what to print of a file, most of which no stage changes."""
    split = {s: f[rel].splitlines(keepends=True) for s, f in row.stages.items()}
    common = set.intersection(*(set(lines) for lines in split.values()))
    return {s: [l for l in lines if l not in common] for s, lines in split.items()}


def launcher_readers(row):
    """The Jetson's launcher on each stage of the file: one reader for each
    label it keeps, any of which its menu may boot."""
    made = {}
    for s, files in row.stages.items():
        try:
            default, labels = readers.l4t_launcher(files[row.family.file], CBOOTARGS)
        except ValueError as e:
            fail(f"{row.family.name}, {row.name}: {s}: the launcher boots none of its labels: {e}")
        for label, line in labels:
            name = f"{L4T}, label {label}" + (" (the default)" if label == default else "")
            made.setdefault(name, (row.family.file, dict.fromkeys(row.stages)))[1][s] = line
    return made


def firmware_readers(row):
    """The Pi firmware on each stage: one reader for each file a board of
    readers.PI_MODELS reads the command line from; None where a stage has
    that board read another file."""
    made = {}
    for rel in read_files(row):
        boards = [b for b, named in pi_named(row, row.stages["before"]).items() if named == rel]
        cmdlines = {s: readers.first_line(files[rel]) if all(pi_named(row, files)[b] == rel for b in boards) else None
                    for s, files in row.stages.items()}
        made[f"firmware of a {', '.join(boards)} (the first line of /{rel})"] = (rel, cmdlines)
    return made


def row_readers(row, i, read):
    """reader: (the file `cgroup -s` names, stage: the command line the
    reader built), for each of the row's readers. `read`: each U-Boot's
    command lines by (row, stage)."""
    family = row.family
    if family.loader == FIRST_LINE:
        return {FIRST_LINE + ("" if rel == family.file else " of /" + rel):
                (rel, {s: first_line(f[rel]) for s, f in row.stages.items()}) for rel in read_files(row)}
    if family.loader == L4T:
        return launcher_readers(row)
    if family.loader == PI_CONFIG:
        return firmware_readers(row)
    return {name: (family.shown or family.file, {s: found.get((i, j)) for j, s in enumerate(row.stages)})
            for name, found in read.items()}


def main():
    binary = os.path.abspath(sys.argv[1])
    begin()
    need_root_and(["chroot", "mkimage", "sfdisk", "mkfs.vfat", "mcopy", "truncate", "unshare", "linux-version",
                   GENERATOR, ubootupdate.PROGRAM, "qemu-system-arm", "qemu-system-aarch64",
                   "/usr/lib/u-boot/qemu_arm/u-boot.bin", "/usr/lib/u-boot/qemu_arm64/u-boot.bin"])
    work = tempfile.mkdtemp(prefix="cgroup-chain-uboot-")
    for row in ROWS:
        run_board(binary, row, work)
    stage_dir = os.path.join(work, "fat")
    os.mkdir(stage_dir)
    script, readings = write_disk_rows(stage_dir)
    boards = []
    for name, qemu, arch in UBOOTS:
        img = os.path.join(work, name + ".img")
        make_disk(stage_dir, script, arch, img)
        boards.append((qemu, f"/usr/lib/u-boot/{name}/u-boot.bin", img, os.path.join(work, name + ".log")))
    for (qemu, _, _, log), why in boot_all(boards):
        fail(f"{qemu[0]} did not power off: {why}; its console: {log}")
    read = {name: bootargs(board[3], readings) for (name, _, _), board in zip(UBOOTS, boards)}
    bad, agreed, compared = 0, [], 0
    for family in FAMILIES:
        print(f"== {family.name} ({family.loader}: /{family.file})")
        for row in (r for r in ROWS if r.family is family):
            faults = row_faults(row)
            print(f"{row.name}" + (f" (systemd {row.systemd})" if row.systemd else ""))
            for rel in read_files(row) + sorted(set(hand_files(row)) - set(read_files(row))):
                for s, lines in changed_lines(row, rel).items():
                    print(f"  {s + ':':17} {lines}" if rel == family.file else f"  {s + ':':17} /{rel}: {lines}")
            for rel in row.made:
                print(f"  {'made:':17} /{rel}: " + ", ".join(f"{s}: {f[rel]!r}" for s, f in row.stages.items()))
            for f in faults:
                print("  FAIL " + f)
            failed = bool(faults)
            for name, (rel, cmdlines) in row_readers(row, ROWS.index(row), read).items():
                fs = check_stages(row, cmdlines, agreed, rel)
                compared += 0 if row.unbootable or row.refused else len(cmdlines)
                print(f"  {'ok  ' if not fs else 'FAIL'} {name}")
                for s, line in cmdlines.items():
                    print(f"       {s + ':':17} {line!r}  (-s: {next_boot(row.status[s], '/' + rel)})")
                for f in fs:
                    print("       " + f)
                failed = failed or bool(fs)
            # A row marked with a fault of the command fails until the
            # command is mended; then the mark must go.
            if row.fault and failed:
                print(f"  (this row fails on a fault of the command: {row.fault})")
            elif row.fault:
                print(f"  FAIL the row passes, yet it is marked as failing on a fault of the command: take the mark off")
                failed = True
            bad += failed
    print("== a broken boot script")
    faults = broken_script_faults(work)
    print(f"== a broken boot script: {'ok' if not faults else 'FAIL'}: stopped at the prompt, named")
    for f in faults:
        print("  " + f)
    bad += bool(faults)
    faults = refusal_faults(binary, work)
    print(f"== systemd 258: {'ok' if not faults else 'FAIL'}: refused, nothing written")
    for f in faults:
        print("  " + f)
    bad += bool(faults)
    print(f"cgroup -s agreed with the readers {len(agreed)} times of {compared}")
    finish(work, bad, "U-Boot consoles")


if __name__ == "__main__":
    main()
