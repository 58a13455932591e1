"""EL 8's /boot/grub2/grubenv through its real reader and writer: grub-editenv
of Debian's grub-common (the same envblk code as EL's grub2-editenv, fetched
and unpacked as grub.py does). Each row's block is made by grub-editenv
itself; the command (the static binary, chrooted) edits the board, then
grub-editenv must list the block, and list kernelopts with the argument (and
on systemd 257 the force word), the block being byte for byte what
grub-editenv's own `set kernelopts=` of that value writes; `cgroup -u` must
give back the block grub-editenv wrote at first. A block with no room left
is refused and stays as it was. The entries' $kernelopts, expanded from the
block grub-editenv lists, must then give the command line `cgroup -s`
reads as legacy.

    python3 grubenv_test.py build/native/cgroup
"""

import os
import subprocess
import sys
import tempfile

import grub
from chain import Root, fail, need_root_and, systemd_library
from families import C0, FORCE

SAVED = "4f1c2a9e-4.18.0-348.el8.aarch64"
OPTS = "root=/dev/mapper/rhel-root ro crashkernel=auto resume=/dev/mapper/rhel-swap rd.lvm.lv=rhel/root rhgb quiet"
CFG = ("load_env -f ${config_directory}/grubenv\n"
       "if [ \"${next_entry}\" ] ; then\n   set default=\"${next_entry}\"\nelse\n   set default=\"${saved_entry}\"\nfi\n"
       "if [ -z \"${kernelopts}\" ]; then\n  set kernelopts=\"root=/dev/mapper/rhel-root ro \"\nfi\ninsmod blscfg\nblscfg\n")
ENTRY = (f"title Red Hat Enterprise Linux (4.18.0-348.el8.aarch64) 8.5 (Ootpa)\nversion 4.18.0-348.el8.aarch64\n"
         "linux /vmlinuz-4.18.0-348.el8.aarch64\ninitrd /initramfs-4.18.0-348.el8.aarch64.img\n"
         "options $kernelopts\nid rhel-20211027101345-4.18.0-348.el8.aarch64\ngrub_users $grub_users\n")

# name, the grub-editenv set arguments that make the block, the systemd
# version (None: none installed), and the kernelopts the edit must leave
# (None: refused, the block as it was).
ROWS = [
    ("el8", [f"saved_entry={SAVED}", f"kernelopts={OPTS}", "boot_success=0"], None, f"{OPTS} {C0}"),
    ("el8_replaces_c1", [f"kernelopts={OPTS} systemd.unified_cgroup_hierarchy=1", f"saved_entry={SAVED}"], None,
     f"{OPTS} {C0}"),
    ("el8_systemd_257", [f"saved_entry={SAVED}", f"kernelopts={OPTS}"], 257, f"{OPTS} {C0} {FORCE}"),
    # A backslash, which grub-editenv writes escaped.
    ("el8_backslash", [f"kernelopts={OPTS} rd.x=a\\b", f"saved_entry={SAVED}"], None, f"{OPTS} rd.x=a\\b {C0}"),
    # Filled to its last byte: no room for the argument.
    ("el8_full", ["kernelopts=FULL"], None, None),
]


def editenv(path, *args):
    done = subprocess.run([os.path.join(grub.unpacked(), "usr/bin/grub-editenv"), path, *args],
                          capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"grub-editenv {' '.join(args)}: {done.stderr.strip()}")
    return done.stdout


def listed(block):
    with tempfile.NamedTemporaryFile() as f:
        f.write(block)
        f.flush()
        return dict(line.split("=", 1) for line in editenv(f.name, "list").splitlines())


def made(sets):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "grubenv")
        editenv(path, "create")
        with open(path, "rb") as f:
            room = 1024 - len(f.read().rstrip(b"#"))
        for s in sets:
            editenv(path, "set", s.replace("FULL", "x" * (room - len("kernelopts=FULL\n") + 4)))
        with open(path, "rb") as f:
            return f.read()


def check_row(binary, name, sets, systemd, want):
    shipped = made(sets)
    files = {"boot/grub2/grub.cfg": CFG.encode(), "boot/grub2/grubenv": shipped,
             f"boot/loader/entries/{SAVED}.conf": ENTRY.encode(),
             "etc/docker/daemon.json": b'{"exec-opts":["native.cgroupdriver=cgroupfs"]}\n'}
    extra = systemd_library(systemd) if systemd else {}
    faults = []
    with Root(binary, {**files, **extra}) as root:
        status, _, err = root.run()
        edited = root.read(["boot/grub2/grubenv"])["boot/grub2/grubenv"]
        if want is None:
            if status != 1 or edited != shipped or "would not fit in its 1024 bytes" not in err:
                faults.append(f"not refused as it should be (status {status}): {err.strip()}")
            return faults
        if status != 0:
            return [f"cgroup exited {status}: {err.strip()}"]
        got = listed(edited).get("kernelopts")
        if got != want:
            faults.append(f"grub-editenv lists kernelopts={got!r}, not {want!r}")
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "grubenv")
            with open(path, "wb") as f:
                f.write(shipped)
            editenv(path, "set", f"kernelopts={want}")
            with open(path, "rb") as f:
                if f.read() != edited:
                    faults.append("the block differs from what grub-editenv's own set writes")
        # blscfg's $kernelopts, from the block as grub-editenv reads it, is
        # the line -s reads.
        status, out, _ = root.run(["-s"])
        if f"next boot: legacy (/boot/loader/entries/{SAVED}.conf)" not in out and systemd is None:
            faults.append("-s does not read the next boot as legacy:\n" + out)
        status, _, err = root.run(["-u"])
        back = root.read(["boot/grub2/grubenv"])["boot/grub2/grubenv"]
        expected_back = made([s.replace(" systemd.unified_cgroup_hierarchy=1", "") for s in sets])
        if status != 0 or back != expected_back:
            faults.append(f"-u (status {status}) did not give back the block grub-editenv wrote: {err.strip()}")
        elif listed(back).get("kernelopts") != listed(expected_back).get("kernelopts"):
            faults.append("after -u grub-editenv lists another kernelopts")
    return faults


def main():
    binary = os.path.abspath(sys.argv[1])
    need_root_and(["chroot", "apt-get", "dpkg-deb"])
    bad = 0
    for name, sets, systemd, want in ROWS:
        faults = check_row(binary, name, sets, systemd, want)
        print(("FAIL " if faults else "ok   ") + name)
        for f in faults:
            print("    " + f)
        bad += bool(faults)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
