"""Boot files that a kernel upgrade writes anew, through the whole chain:
GRUB's grub.cfg (update-grub), the loader entry of
systemd-boot (kernel-install) and flash-kernel's boot.scr. Each board starts
as its family ships it, the boot file being what the family's generator
wrote; the command edits it (the static binary, chrooted), the generator runs
again as at a kernel upgrade, `cgroup -u` takes the edit back and the
generator runs once more. At each stage the real reader takes the command
line from the file: GRUB's every `linux` line (its shell's words, as its
x86 loader hands them to the kernel), systemd-boot's `options`, and for
boot.scr Debian's U-Boot for qemu_arm64, which loads the script and
`source`s it (checking its CRCs) and prints the bootargs it built. systemd's
own command-line reader must then find the argument (and the force word on
systemd 257) as a word of its own, with every word the line held before;
and `cgroup -s`, run on the same files, must tell the next boot's hierarchy
as the readers make it.

    python3 generators_test.py build/native/cgroup
"""

import collections
import functools
import os
import re
import sys
import tempfile
import time

import flashkernel
import grub
import kernelinstall
from chain import Root, begin, fail, finish, need_root_and, systemd_library
from families import C0, FORCE
from generated import ADDED_WORDS, BLS, FLASH, GRUB, READ, UBOOT_VARIANTS, bls_running, rows
from uboot_test import GENERATOR, boot_all, generated_units, make_disk, next_boot, systemd_sees, words

EDITED = {"after", "after, upgraded"}
UBOOT = (["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a53"], "/usr/lib/u-boot/qemu_arm64/u-boot.bin")
SCRIPT_ADDR = "0x48000000"  # where the outer script loads each stage's boot.scr: clear of U-Boot's own addresses


def run_board(binary, row):
    """Takes the row's board through the command, the generator and back:
    its files, what `cgroup -s` printed and the command's runs at each stage
    go into the row."""
    family = row.family
    extra = systemd_library(row.systemd) if row.systemd else {}
    with Root(binary, {}) as root:
        family.module.prepare(root.path)
        root.write({**family.module.BOARD, **row.files, **extra})

        def upgrade(stage_files=None):
            # kernel-install takes /proc/cmdline where there is no
            # /etc/kernel/cmdline: until the board reboots, the line it was
            # shipped booting (the module's); after the reboot that follows
            # the edit and its upgrade, the line of the entry it booted.
            try:
                if family is BLS and stage_files:
                    family.module.run(root.path, bls_running(stage_files))
                else:
                    family.module.run(root.path)
            except RuntimeError as e:
                fail(f"{family.name}, {row.name}: {e}")

        def stage(name):
            row.stages[name] = root.read(row.watched())
            _, out, _ = root.run(["-s"])
            row.status[name] = out

        if row.generated:  # the image ships what its generator wrote
            upgrade()
            if row.spoil:
                rel = family.file
                root.write({rel: row.spoil(root.read([rel])[rel])})
        stage("before")
        if row.hand:
            row.hand(root)
            row.runs["after"] = (0, "")
        else:
            status, _, err = root.run([])
            row.runs["after"] = (status, err)
        stage("after")
        if row.generated:
            upgrade()  # right after the edit, before any reboot
            stage("after, upgraded")
        status, _, err = root.run(["-u"])
        row.runs["undone"] = (status, err)
        stage("undone")
        if row.generated:
            upgrade(row.stages["after, upgraded"])  # rebooted once with the edit
            stage("undone, upgraded")


def script_checks(scr):
    """Whether U-Boot's source would take the boot.scr: a script image
    whose CRCs match."""
    try:
        flashkernel.script_text(scr)
    except ValueError:
        return False
    return flashkernel.crcs_match(scr)


def write_disk_rows(flash_rows, stage_dir):
    """Each flash-kernel row's boot.scr (and armbianEnv.txt) at each stage in
    a folder of its own on the FAT partition. Returns the boot script that
    loads and sources each, with each variant of the environment, and
    prints the bootargs it built between markers."""
    script = ["setenv devtype virtio", "setenv devnum 0", "setenv distro_bootpart 1", "setenv bootpart 1"]
    for i, row in enumerate(flash_rows):
        for j, (name, files) in enumerate(row.stages.items()):
            folder = f"fk/r{i}/s{j}"
            for rel in ("boot/boot.scr", "boot/armbianEnv.txt"):
                if files.get(rel) is not None:
                    os.makedirs(os.path.join(stage_dir, folder), exist_ok=True)
                    with open(os.path.join(stage_dir, folder, os.path.basename(rel)), "wb") as f:
                        f.write(files[rel])
            for v, (_, console) in enumerate(UBOOT_VARIANTS):
                # What the earlier script set must not leak into this one;
                # distro boot sets prefix to the folder of the boot.scr.
                script += [f"echo ==bootargs {v} {i} {j}==",
                           "setenv bootargs", f"setenv console {console}".rstrip(),
                           "setenv fk_kvers", "setenv fk_image_locations", f"setenv prefix /{folder}/",
                           f"if load virtio 0:1 {SCRIPT_ADDR} /{folder}/boot.scr; then source {SCRIPT_ADDR}; fi",
                           "printenv bootargs", "echo ==end=="]
    return "\n".join(script + ["poweroff", ""])


def uboot_read(log):
    """(variant, row, stage): (the bootargs U-Boot built or None, the other
    lines it printed there)."""
    with open(log, "rb") as f:
        console = f.read().decode(errors="replace").replace("\r\n", "\n")
    found = {}
    for m in re.finditer(r"==bootargs (\d+) (\d+) (\d+)==\n(.*?)==end==", console, re.S):
        lines = [l for l in m.group(4).split("\n") if l.strip()]
        line = next((l[len("bootargs="):] for l in lines if l.startswith("bootargs=")), None)
        said = [l.strip() for l in lines if not l.startswith("bootargs=") and "bytes read in" not in l]
        found[tuple(int(g) for g in m.group(1, 2, 3))] = (line, said)
    return found


def boot_flash_rows(flash_rows, work):
    """One boot of U-Boot for every flash-kernel row and stage; fills each
    row's `read` and `said`."""
    stage_dir = os.path.join(work, "fat")
    os.mkdir(stage_dir)
    script = write_disk_rows(flash_rows, stage_dir)
    img, log = os.path.join(work, "qemu_arm64.img"), os.path.join(work, "qemu_arm64.log")
    make_disk(stage_dir, script, "arm64", img)
    for (qemu, _, _, _), why in boot_all([(UBOOT[0], UBOOT[1], img, log)], timeout=300):
        fail(f"{qemu[0]} did not power off: {why}; its console: {log}")
    found = uboot_read(log)
    for i, row in enumerate(flash_rows):
        for v, (reader, _) in enumerate(UBOOT_VARIANTS):
            row.read[reader], row.said[reader] = {}, {}
            for j, stage in enumerate(row.stages):
                if (v, i, j) not in found:
                    fail(f"U-Boot never reached {row.name}, {stage}; its console: {log}")
                line, lines = found[(v, i, j)]
                row.read[reader][stage] = [("bootargs", line)]
                row.said[reader][stage] = lines


# The key systemd reads the hierarchy from, as a word's start: `-` and `_`
# alike, then `=` and a value or nothing (the bare key).
HIERARCHY_KEY = re.compile(r'(?<![^\s"])systemd\.unified[-_]cgroup[-_]hierarchy(?=[=\s"]|$)')
# A setting systemd-debug-generator reads the same way (the last word wins,
# a boolean value, the bare key true) and shows: true makes it link
# debug-shell.service into the wants of the target that boots.
PROBE_KEY = "systemd.debug_shell"


@functools.lru_cache(maxsize=None)
def systemd_reads_legacy(cmdline):
    """Whether systemd's reader of the command line takes the legacy setting
    from `cmdline`: the last word of the hierarchy's key, in any spelling,
    with a false value. Each such word becomes the probe key with its value
    (inside a quoted group too, where it stays part of that word), after a
    first `PROBE_KEY=1` that stands for no key at all; systemd-debug-generator
    then links debug-shell.service unless the last of them is false."""
    probed = PROBE_KEY + "=1 " + HIERARCHY_KEY.sub(PROBE_KEY, cmdline)
    # Wanted by the target that boots: default.target, or rescue.target on
    # a line with `single`.
    return "debug-shell.service" not in generated_units(probed)


def expected(row, stage, label=""):
    """Whether systemd must read the argument from the entry `label` at the
    stage: True, False, or None where the row does not say (its hand edit,
    before the upgrade)."""
    if stage == "before" or row.refused:
        return False
    if row.hidden:
        if stage == "after":
            return None
        return stage in EDITED and bool(row.seen_in) and row.seen_in in label
    return stage in EDITED


def spoken(line):
    """The words of a command line the loader built, quotes taken off."""
    return line.replace('"', " ").split()


def check_reader(row, reader, tally):
    """The row's faults for one reader. Each stage where the reader built a
    command line counts in tally["compared"], and in tally["agreed"] when
    `cgroup -s` agrees with it."""
    faults = []
    needed = [C0, FORCE] if row.systemd else [C0]
    cmdlines = row.read[reader]
    before = cmdlines["before"]
    for stage, lines in cmdlines.items():
        if row.refused and row.stages[stage][FLASH.file] == row.stages["before"][FLASH.file]:
            # The image as the row spoilt it, which U-Boot must refuse: no
            # command line, so nothing for `cgroup -s` to agree with.
            if script_checks(row.stages[stage][FLASH.file]):
                faults.append(f"{stage}: the spoilt boot.scr checks: the row tests nothing")
            faults += [f"{stage}: {reader} took a boot.scr it must refuse: {l!r}" for _, l in lines if l is not None]
            continue
        if len(lines) != len(before) or not lines:
            faults.append(f"{stage}: {len(lines)} command lines, {len(before)} before")
            continue
        legacy_default = None
        for k, ((label, line), (_, old)) in enumerate(zip(lines, before)):
            where = f"{stage}, {label}" if len(lines) > 1 else stage
            want = expected(row, stage, label)
            if line is None:
                faults.append(f"{where}: {reader} built no command line")
                continue
            seen = [systemd_sees(line, w) for w in needed]
            # What systemd mounts: the key's last word false, and on 256
            # and 257 the force word beside it.
            legacy = systemd_reads_legacy(line) and all(seen[1:])
            if k == 0:
                legacy_default = legacy
            if want is True:
                faults += [f"{where}: systemd does not see {w} as a word of its own" for w, s in zip(needed, seen) if not s]
                if seen[0] and not legacy:
                    faults.append(f"{where}: systemd sees the argument but reads the unified hierarchy: "
                                  "a later word undoes it")
            elif want is False and stage == "before" and (seen[0] or legacy):
                faults.append(f"{where}: systemd already reads the argument before: the row tests nothing")
            elif want is False and row.hidden and stage in EDITED and legacy:
                faults.append(f"{where}: systemd reads the legacy hierarchy, yet the upgrade must have lost it")
            elif want is False and not (row.hidden and stage in EDITED):
                faults += [f"{where}: systemd still sees {w}" for w, s in zip(needed, seen) if s]
                if legacy:
                    faults.append(f"{where}: systemd reads the legacy hierarchy")
            if stage != "before" and old is not None:
                # The words the command takes out go, at the edit and for
                # good: -u puts none back.
                faults += [f"{where}: {w} is still there" for w in row.dropped if w in spoken(line)]
                held = [w for w in words(old) if w not in row.dropped]
                now = [w for w in words(line) if w not in row.dropped]
                faults += [f"{where}: systemd no longer sees {w}" for w in dict.fromkeys(held)
                           if not systemd_sees(line, w)]
                gone = collections.Counter(held) - collections.Counter(now)
                new = collections.Counter(now) - collections.Counter(held)
                if gone or new:
                    faults.append(f"{where}: words besides the argument changed: lost {sorted(gone.elements())}, "
                                  f"gained {sorted(new.elements())}")
        if legacy_default is None:
            continue
        # The next boot takes the first entry (GRUB_DEFAULT=0), the one
        # entry, the bootargs of the script.
        real = "legacy" if legacy_default else "unified"
        said = next_boot(row.status[stage], "/" + row.boot_file())
        tally["compared"] += 1
        if said == real:
            tally["agreed"] += 1
        else:
            faults.append(f"{stage}: cgroup -s says {said} where {reader} makes it {real}")
    return faults


def row_faults(row):
    """What must hold of the row's files and runs whatever the readers make
    of them."""
    faults = []
    want = f"systemd: {row.systemd or 'none'}"
    for stage, text in row.status.items():
        if want not in text.split("\n"):
            faults.append(f"{stage}: cgroup -s does not say {want!r}")
        named = re.findall(r"^next boot: \w+ \((.*)\)$", text, re.M)
        if named != ["/" + row.boot_file()]:
            faults.append(f"{stage}: cgroup -s names the next boot files {named}, not /{row.boot_file()} alone")
    names = list(row.stages)
    for i, stage in enumerate(names[1:], 1):
        gone = [rel for rel, data in row.stages[names[i - 1]].items() if data is not None and row.stages[stage][rel] is None]
        faults += [f"{stage}: {rel} was deleted" for rel in gone]
    for stage in row.runs:  # a run of the command, against the stage before it
        prior = names[names.index(stage) - 1]
        faults += [f"{stage}: {rel} changed" for rel in row.kept
                   if row.stages[stage][rel] != row.stages[prior][rel]]
    for stage, (status, err) in row.runs.items():
        if row.hand and stage == "after":
            continue
        want_status = 1 if row.refused and stage == "after" else 0
        if status != want_status:
            faults.append(f"{stage}: the command exited {status}, not {want_status}: {err.strip()}")
        if row.refused and stage == "after":
            # The file's own line, then the refusal naming it: nothing written.
            named = [l for l in err.split("\n") if "/" + row.family.file in l]
            refusal = f"/{row.family.file} would boot the unified hierarchy: nothing written; cgroup -o switches Docker alone"
            if len(named) != 2 or not named[0].endswith(" " + row.refused) or not named[1].endswith(" " + refusal):
                faults.append(f"{stage}: not the log lines {row.refused!r} and {refusal!r} but {named}")
        if stage == "after" and not row.hand:
            # Each word taken out is logged, and only those.
            removed = {l.split(" 删除 ", 1)[1] for l in err.split("\n") if " 删除 " in l}
            faults += [f"{stage}: no log line 删除 {w}" for w in row.dropped if w not in removed]
            faults += [f"{stage}: logged 删除 {w}, which the row does not take out" for w in sorted(removed - set(row.dropped))]
    if row.family is BLS:
        for stage, files in row.stages.items():
            text = (files.get("etc/kernel/cmdline") or b"").decode(errors="replace")
            faults += [f"{stage}: /etc/kernel/cmdline holds {w}, which the loader or kernel-install adds"
                       for w in text.split() if w.startswith(ADDED_WORDS)]
        if "etc/kernel/cmdline" not in row.files and not row.hand and row.stages["after"]["etc/kernel/cmdline"] is None:
            faults.append("after: no /etc/kernel/cmdline: the next kernel-install takes the running line")
    return faults


def script_lines(scr):
    """What to print of a boot.scr: whether U-Boot takes it, and the
    `setenv bootargs` lines of its script."""
    try:
        text = flashkernel.script_text(scr)
    except ValueError:
        return ["(not a script image)"]
    state = "(CRCs match)" if flashkernel.crcs_match(scr) else "(CRCs wrong)"
    return [state] + [l.strip() for l in text.splitlines() if l.strip().startswith("setenv bootargs")]


def changed_lines(row):
    """For each file of the row that changes, the lines that differ between
    its stages, at each stage: the settings and other files; of the boot
    file, only a boot.scr's (what its readers print of grub.cfg or the
    entry is the same text)."""
    out = {}
    for rel in row.watched():
        if rel == row.family.file and row.family is not FLASH:
            continue
        texts = {}
        for stage, files in row.stages.items():
            data = files[rel]
            if data is not None and rel == FLASH.file:
                data = "\n".join(script_lines(data)).encode()
            texts[stage] = None if data is None else data.decode(errors="replace")
        if len(set(texts.values())) == 1:
            continue
        split = {s: t.splitlines() if t is not None else None for s, t in texts.items()}
        common = set.intersection(*(set(l) for l in split.values() if l is not None))
        out[rel] = {s: ("(none)" if l is None else list(dict.fromkeys(x.strip() for x in l if x not in common)))
                    for s, l in split.items()}
    return out


def main():
    binary = os.path.abspath(sys.argv[1])
    begin()
    need_root_and(["chroot", "mkimage", "sfdisk", "mkfs.vfat", "mcopy", "truncate", "unshare", GENERATOR,
                   UBOOT[0][0], UBOOT[1], *grub.NEEDS, *kernelinstall.NEEDS, *flashkernel.NEEDS])
    start = time.monotonic()
    work = tempfile.mkdtemp(prefix="cgroup-chain-generators-")
    table = rows(work)
    for row in table:
        run_board(binary, row)
    boards = time.monotonic() - start
    flash_rows = [r for r in table if r.family is FLASH]
    boot_flash_rows(flash_rows, work)
    for row in table:
        if row.family is not FLASH:
            reader = row.family.readers[0]
            row.read[reader] = {s: READ[row.family.name](f) for s, f in row.stages.items()}
    bad = good = 0
    tally = {"agreed": 0, "compared": 0}
    for family in (GRUB, BLS, FLASH):
        print(f"== {family.name} (/{family.file}, written anew by {family.generator})")
        for row in (r for r in table if r.family is family):
            title = row.name + (f" (systemd {row.systemd})" if row.systemd else "")
            print(title)
            for rel, stages in changed_lines(row).items():
                print(f"  /{rel}:")
                for s, lines in stages.items():
                    print(f"    {s + ':':17} {lines}")
            faults = row_faults(row)
            for f in faults:
                print("  FAIL " + f)
            for reader in family.readers:
                fs = check_reader(row, reader, tally)
                faults += fs
                print(f"  {'ok  ' if not fs else 'FAIL'} {reader}")
                for s, lines in row.read[reader].items():
                    shown = list(dict.fromkeys(l for _, l in lines))
                    print(f"       {s + ':':17} {' | '.join(repr(l) for l in shown)}"
                          f"  (-s: {next_boot(row.status[s], '/' + row.boot_file())})")
                    for l in row.said.get(reader, {}).get(s, []) if shown == [None] else []:
                        print(f"       {'':17} U-Boot: {l}")
                for f in fs:
                    print("       " + f)
            if faults:
                verdict = f"FAIL {family.name}: {title}: {len(faults)} faults"
            elif row.hidden:
                verdict = f"ok   {family.name}: {title}: systemd does not see it after the upgrade, as this row expects"
            elif row.refused:
                verdict = f"ok   {family.name}: {title}: refused, left as it was, the argument nowhere"
            else:
                upgraded = " and the upgrade" if row.generated else ""
                verdict = f"ok   {family.name}: {title}: systemd sees the argument after the edit{upgraded}, not after -u"
            print(verdict)
            bad += bool(faults)
            good += not faults
    print(f"cgroup -s agreed with the readers {tally['agreed']} times of {tally['compared']}")
    print(f"boards and generators {boards:.0f} s, all {time.monotonic() - start:.0f} s")
    print(f"generators: {good} passed, {bad} failed")
    finish(work, bad, "the boards' U-Boot console")


if __name__ == "__main__":
    main()
