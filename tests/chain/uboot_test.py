"""Boot files through the whole chain: the command edits each one (the
static binary, chrooted), the real U-Boot of the qemu boards (32-bit and
64-bit) imports it and builds the kernel command line the way boards do,
and systemd's own command-line reader must then find the argument there as
a word of its own, with every argument the command line held before.

    python3 uboot_test.py build/native/cgroup
"""

import functools
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass

from chain import begin, fail, finish, need_root_and, run_cgroup, stop

C0 = "systemd.unified_cgroup_hierarchy=0"
C1 = "systemd.unified_cgroup_hierarchy=1"
KEYS = {"armbianEnv.txt": "extraboardargs", "uEnv.txt": "APPEND"}

ARMBIAN = (b"verbosity=1\nbootlogo=false\nconsole=both\noverlay_prefix=sun8i-h3\n"
           b"rootdev=UUID=8f6a3c2e-1d7b-4b7e-9a54-2c1e0f3b9d11\nrootfstype=ext4\n")
TVBOX = b"LINUX=/zImage\nINITRD=/uInitrd\nFDT=/dtb/amlogic/meson-gxl-s905x-p212.dtb\n"
TVBOX_ARGS = (b"root=LABEL=ROOTFS rootflags=data=writeback rw console=ttyAML0,115200n8 "
              b"console=tty0 no_console_suspend consoleblank=0 fsck.fix=yes net.ifnames=0")


@dataclass
class Row:
    name: str
    file: str           # armbianEnv.txt or uEnv.txt, below /boot
    before: bytes
    hand: bytes = b""   # when set: this content, written by hand, is what U-Boot reads
    hidden: bool = False  # systemd must NOT see the argument (the row proves the check can fail)
    after: bytes = b""  # what U-Boot reads: the command's output, or `hand`


ROWS = [
    # The common Armbian board: the command adds the whole line, quoted.
    Row("no key line", "armbianEnv.txt", ARMBIAN),
    # A TV box that was on the unified hierarchy on purpose.
    Row("APPEND with =1", "uEnv.txt", TVBOX + b"APPEND=" + TVBOX_ARGS + b" " + C1.encode() + b"\n"),
    # U-Boot ignores a commented line: the arguments only reach the kernel
    # once the command uncomments it.
    Row("commented APPEND", "uEnv.txt", TVBOX + b"#APPEND=" + TVBOX_ARGS + b"\n"),
    # The quoted group: inside the quotes the argument would be part of the
    # word cma=..., so it goes after the closing quote.
    Row("extraboardargs=\"cma=256M\"", "armbianEnv.txt", ARMBIAN + b'extraboardargs="cma=256M"\n'),
    # =1 inside the group: replaced, and moved out of it.
    Row("=1 inside a group", "armbianEnv.txt", ARMBIAN + b'extraboardargs="cma=256M ' + C1.encode() + b'"\n'),
    # Written earlier by another tool: in the file, yet hidden from systemd.
    Row("group already holding it", "armbianEnv.txt", ARMBIAN + b'extraboardargs="cma=256M ' + C0.encode() + b'"\n'),
    # A uEnv.txt saved on Windows: U-Boot keeps each line's carriage return
    # in its value; the rewritten key line has none, the others keep theirs.
    Row("CRLF lines", "uEnv.txt", (TVBOX + b"APPEND=" + TVBOX_ARGS + b"\n").replace(b"\n", b"\r\n")),
    # The added key line must not be glued onto the last line.
    Row("unterminated last line", "armbianEnv.txt", ARMBIAN + b"usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u"),
    # What a plain append inside the quotes would write: systemd reads the
    # group as one word whose key is cma, and never sees the argument.
    Row("old: appended inside the quotes", "armbianEnv.txt", ARMBIAN + b'extraboardargs="cma=256M"\n',
        hand=ARMBIAN + b'extraboardargs="cma=256M ' + C0.encode() + b'"\n', hidden=True),
]

UBOOTS = [  # (name, qemu command, mkimage architecture)
    ("qemu_arm", ["qemu-system-arm", "-M", "virt"], "arm"),
    ("qemu_arm64", ["qemu-system-aarch64", "-M", "virt", "-cpu", "cortex-a53"], "arm64"),
]

# What Armbian's boot scripts do (config/bootscripts/boot-*.cmd): defaults,
# then the file imported as text, then one quoted setenv of bootargs.
ARMBIAN_SCRIPT = """\
setenv rootdev "/dev/mmcblk0p1"
setenv verbosity "1"
setenv console "both"
setenv rootfstype "ext4"
setenv consoleargs
setenv extraargs
setenv extraboardargs
setenv usbstoragequirks
setenv bootargs
setenv prefix "{dir}/"
load virtio 0:1 ${{load_addr}} ${{prefix}}armbianEnv.txt
env import -t ${{load_addr}} ${{filesize}}
if test "${{console}}" = "display" || test "${{console}}" = "both"; then setenv consoleargs "console=tty1"; fi
if test "${{console}}" = "serial" || test "${{console}}" = "both"; then setenv consoleargs "console=ttyS0,115200 ${{consoleargs}}"; fi
setenv bootargs "root=${{rootdev}} rootwait rootfstype=${{rootfstype}} ${{consoleargs}} consoleblank=0 loglevel=${{verbosity}} usb-storage.quirks=${{usbstoragequirks}} ${{extraargs}} ${{extraboardargs}}"
"""

# What the TV-box images that read uEnv.txt do: import, then an unquoted setenv.
TVBOX_SCRIPT = """\
setenv APPEND
setenv bootargs
load virtio 0:1 ${{load_addr}} {dir}/uEnv.txt
env import -t ${{load_addr}} ${{filesize}}
setenv bootargs ${{APPEND}}
"""

PROBE = "chain-probe.service"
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
    return [w for w in text.replace('"', " ").split() if w not in (C0, C1)]


@functools.lru_cache(maxsize=None)
def systemd_sees(cmdline, word):
    """Whether systemd reads `word` as a word of its own in `cmdline`: the
    word is replaced by a probe systemd.mask=... and systemd-debug-generator,
    with systemd's reader of the command line, must make the probe's link."""
    probed = cmdline.replace(word, "systemd.mask=" + PROBE)
    out = tempfile.mkdtemp(prefix="cgroup-chain-gen-")
    try:
        dirs = [os.path.join(out, d) for d in ("normal", "early", "late")]
        for d in dirs:
            os.mkdir(d)
        env = dict(os.environ, SYSTEMD_PROC_CMDLINE=probed, SYSTEMD_LOG_LEVEL="err")
        done = subprocess.run([GENERATOR, *dirs], env=env, capture_output=True, timeout=30)
        if done.returncode != 0:
            fail("systemd-debug-generator: " + done.stderr.decode(errors="replace"))
        return any(os.path.lexists(os.path.join(d, PROBE)) for d in dirs)
    finally:
        shutil.rmtree(out)


def write_rows(binary, stage):
    """Each row's file before, and the file the command writes from it, in
    a folder of the FAT partition of their own. Returns the boot script."""
    script = ["setenv load_addr 0x44000000"]
    for i, row in enumerate(ROWS):
        row.after = row.hand
        if not row.hand:
            status, err, after = run_cgroup(binary, {"boot/" + row.file: row.before})
            if status != 0:
                fail(f"{row.name}: the command exited {status}:\n{err}")
            row.after = after["boot/" + row.file]
        for when, data in (("before", row.before), ("after", row.after)):
            folder = f"r{i}/{when}"
            os.makedirs(os.path.join(stage, folder))
            with open(os.path.join(stage, folder, row.file), "wb") as f:
                f.write(data)
            body = ARMBIAN_SCRIPT if row.file == "armbianEnv.txt" else TVBOX_SCRIPT
            script += [body.format(dir=folder).rstrip("\n"), f"echo ==bootargs {i} {when}==",
                       "printenv bootargs", "echo ==end=="]
    return "\n".join(script + ["poweroff", ""])


def make_disk(stage, script, arch, img):
    """An MBR with one FAT partition at 1 MiB holding the rows and boot.scr."""
    cmd_file, scr = img + ".cmd", img + ".scr"
    with open(cmd_file, "w") as f:
        f.write(script)
    steps = [
        ["mkimage", "-C", "none", "-A", arch, "-T", "script", "-d", cmd_file, scr],
        ["truncate", "-s", "16M", img],
        ["sfdisk", "-q", img],
        ["mkfs.vfat", "--offset", "2048", img, str(15 * 1024)],
        ["mcopy", "-s", "-i", img + "@@1M", *[os.path.join(stage, n) for n in sorted(os.listdir(stage))], "::"],
        ["mcopy", "-i", img + "@@1M", scr, "::boot.scr"],
    ]
    for cmd in steps:
        done = subprocess.run(cmd, input=b"start=2048, type=c\n", capture_output=True)
        if done.returncode != 0:
            fail(" ".join(cmd) + ": " + done.stderr.decode(errors="replace"))


def boot(qemu, firmware, img, log):
    """Runs U-Boot on the disk until the script powers the board off and
    returns the bootargs it printed for each (row, before/after)."""
    cmd = [*qemu, "-m", "256", "-nographic", "-nic", "none", "-no-reboot", "-bios", firmware,
           "-drive", f"if=none,file={img},format=raw,id=d", "-device", "virtio-blk-device,drive=d"]
    with open(log, "wb") as out:
        proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        try:
            proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            fail(f"{qemu[0]} did not power off within 60 s; its console: {log}")
        finally:
            stop(proc.pid, proc)
    with open(log, "rb") as f:
        console = f.read().decode(errors="replace").replace("\r\n", "\n")
    found = {}
    for m in re.finditer(r"==bootargs (\d+) (\w+)==\n(.*?)==end==", console, re.S):
        line = next((l for l in m.group(3).split("\n") if l.startswith("bootargs=")), "bootargs=")
        found[(int(m.group(1)), m.group(2))] = line[len("bootargs="):]
    return found


def check_row(i, row, bootargs):
    """The row's verdicts for one U-Boot: a list of faults, empty when fine."""
    before, after = bootargs.get((i, "before")), bootargs.get((i, "after"))
    if before is None or after is None:
        return ["U-Boot printed no bootargs for it"]
    faults = []
    if systemd_sees(before, C0):
        faults.append("systemd already saw the argument before: the row tests nothing")
    if row.hidden:
        if systemd_sees(after, C0):
            faults.append("systemd sees the argument, yet this line must hide it")
        return faults
    if not systemd_sees(after, C0):
        faults.append("systemd does not see " + C0 + " as a word of its own")
    # Every argument held before: the words of what U-Boot built from the
    # file before, and of the key line (a commented one too, which U-Boot
    # skips), each found by systemd as a word of its own after. Words, not
    # systemd's view of before: there a group was one word, and taking the
    # argument out of the group is the point.
    held = words(before) + [w for v in key_values(row.before, KEYS[row.file]) for w in words(v)]
    for w in dict.fromkeys(held):
        if not systemd_sees(after, w):
            faults.append("systemd no longer sees " + w)
    return faults


def main():
    binary = os.path.abspath(sys.argv[1])
    begin()
    need_root_and(["chroot", "mkimage", "sfdisk", "mkfs.vfat", "mcopy", "truncate", GENERATOR,
                   "qemu-system-arm", "qemu-system-aarch64",
                   "/usr/lib/u-boot/qemu_arm/u-boot.bin", "/usr/lib/u-boot/qemu_arm64/u-boot.bin"])
    work = tempfile.mkdtemp(prefix="cgroup-chain-uboot-")
    stage = os.path.join(work, "fat")
    os.mkdir(stage)
    script = write_rows(binary, stage)
    read = {}
    for name, qemu, arch in UBOOTS:
        img = os.path.join(work, name + ".img")
        make_disk(stage, script, arch, img)
        read[name] = boot(qemu, f"/usr/lib/u-boot/{name}/u-boot.bin", img, os.path.join(work, name + ".log"))
    bad = 0
    for i, row in enumerate(ROWS):
        print(f"{row.name}\n  file before: {row.before!r}\n  file after:  {row.after!r}")
        for name, bootargs in read.items():
            faults = check_row(i, row, bootargs)
            print(f"  {'ok  ' if not faults else 'FAIL'} {name}\n"
                  f"       bootargs before: {bootargs.get((i, 'before'))!r}\n"
                  f"       bootargs after:  {bootargs.get((i, 'after'))!r}")
            for f in faults:
                print("       " + f)
            bad += bool(faults)
    finish(work, bad, "U-Boot consoles")


if __name__ == "__main__":
    main()
