// cgroup -s on boards in every state: /proc/cmdline a bind-mounted file,
// /sys/fs/cgroup one of the three hierarchies in a mount namespace of the
// run's own. It only reads: every row's files stay as they were.
#include <zlib.h>

#include <cstdio>
#include <iostream>

#include "mkimage.h"
#include "rows.h"

namespace {

const std::string lib252 = "libsystemd-shared-252.so";
Tree on252(Tree t) { return systemd(triplet, lib252, std::move(t)); }

std::string report(const std::string& systemd, const std::string& running, const std::string& cmdline,
                   const std::string& nextBoots, const std::string& docker, const std::string& state,
                   const std::string& v1 = "unknown", const std::string& needs = needsNoConfig) {
  return "systemd: " + systemd + "\ninit: systemd" + (systemd == "none" ? "" : " " + systemd) +
         " (no /sbin/init)\nrunning: " + running + "\nv1 controllers: " + v1 + "\ncommand line: " + cmdline +
         "\n" + nextBoots + "docker: " + docker + "\nstate: " + state + "\n" + needs;
}
const std::string cgroupfs = "cgroupfs (/etc/docker/daemon.json)";

// The bytes gzip makes of text, as the kernel's /proc/config.gz holds them.
std::string gzipped(const std::string& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, text.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}
// A Debian 12 kernel and its config; a vendor 4.4 kernel's, without cgroup BPF.
const std::string bookwormRelease = "6.1.0-28-arm64";
const std::string bookwormConfig = "CONFIG_CGROUPS=y\nCONFIG_BPF_SYSCALL=y\nCONFIG_CGROUP_BPF=y\nCONFIG_MEMCG=y\nCONFIG_CPUSETS=y\n";
const std::string vendor44 = "CONFIG_CGROUPS=y\nCONFIG_MEMCG=y\nCONFIG_CGROUP_DEVICE=y\n# CONFIG_BPF_SYSCALL is not set\n";
// dpkg's status file holding one package besides bash.
const std::string dpkgStatus = "var/lib/dpkg/status";
const std::string ceVersion = "5:26.1.4-1~debian.12~bookworm";
std::string dpkg(const std::string& package, const std::string& version) {
  return "Package: bash\nStatus: install ok installed\nVersion: 5.2.15-2+b7\n\nPackage: " + package +
         "\nStatus: install ok installed\nPriority: optional\nVersion: " + version + "\n";
}
// A board not switched yet: the needs rows' files besides.
Tree notSwitched(Tree t) {
  t[AE] = file(armbian);
  return on252(withFolders(std::move(t)));
}
const std::string everyController = "cpu, cpuacct, memory, pids, blkio, devices, freezer, cpuset";
std::string needsReport(const std::string& needs, const std::string& v1 = everyController) {
  return report("252", "unified", "unified", next("unified", "/boot/armbianEnv.txt"), "none (/etc/docker/daemon.json)",
                "not switched", v1, needs);
}
const std::string bootArgs = "root=/dev/mmcblk0p1 rootwait console=ttyS0,115200 ";
const std::string unit = "usr/lib/systemd/system/docker.service";
const std::string ceUnit = "[Service]\nExecStart=/usr/bin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock\n";
const std::string dropIn = "etc/systemd/system/docker.service.d/override.conf";
std::string flagged(const std::string& flags) { return "[Service]\nExecStart=\nExecStart=/usr/bin/dockerd " + flags + "\n"; }
const std::string snap = "var/snap/docker/current/config/daemon.json";
// A GRUB menu: the first entry with the argument when legacyFirst, then
// the recovery entry, without.
std::string grubMenu(const std::string& defaultLine, bool legacyFirst) {
  return defaultLine + "\nmenuentry 'Debian GNU/Linux' {\n\tlinux /boot/vmlinuz root=UUID=1 ro quiet" +
         (legacyFirst ? " " + c0 : "") + "\n}\nsubmenu 'Advanced options' {\n\tmenuentry 'recovery mode' {\n"
         "\t\tlinux /boot/vmlinuz root=UUID=1 ro single\n\t}\n}\n";
}

const Row rows[] = {
    // Booted with the argument, every boot file keeps it, docker on
    // cgroupfs: switched.
    {.name = "switched", .args = {"-s"}, .before = on252({{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"), cgroupfs, "switched"),
     .status = 0, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    {.name = "switched_legacy_ignores_o_and_u", .args = {"-s", "-o", "-u"},
     .before = on252({{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}),
     .out = report("252", "legacy", "legacy", next("legacy", "/boot/armbianEnv.txt"), cgroupfs, "switched"),
     .status = 0, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::legacy},
    // Written, not yet booted.
    {.name = "reboot_needed", .args = {"-s"}, .before = on252({{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}),
     .out = report("252", "unified", "unified", next("legacy", "/boot/armbianEnv.txt"), cgroupfs, "reboot needed"),
     .status = 3, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    // Undone, not yet booted: the board still runs the legacy hierarchy.
    {.name = "reboot_needed_after_undo", .args = {"-s"},
     .before = on252({{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbian)}}),
     .out = report("252", "hybrid", "legacy", next("unified", "/boot/armbianEnv.txt"),
                   "default (/etc/docker/daemon.json)", "reboot needed"),
     .status = 3, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    // A value that ends in a backslash is read to its end, and reported.
    {.name = "value_ends_in_backslash", .args = {"-s"}, .before = on252({{UE, file("APPEND=X\\\n")}}),
     .out = report("252", "unified", "unified", next("unified", "/boot/uEnv.txt"), "none (/etc/docker/daemon.json)",
                   "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    {.name = "not_switched", .args = {"-s"}, .before = on252({{AE, file(armbian)}}),
     .out = report("252", "unified", "unified", next("unified", "/boot/armbianEnv.txt"),
                   "none (/etc/docker/daemon.json)", "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    // systemd 257 reads the argument alone as nothing: unified now and at
    // the next boot, though every file holds it.
    {.name = "systemd_257_without_force_word", .args = {"-s"},
     .before = systemd(triplet, "libsystemd-shared-257.so", {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}),
     .out = report("257", "unified", "unified", next("unified", "/boot/armbianEnv.txt"), cgroupfs, "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::unified},
    {.name = "systemd_257_with_force_word", .args = {"-s"},
     .before = systemd(triplet, "libsystemd-shared-257.so",
                       {{DJ, file(cgroupfsJson)}, {AE, file(armbian + "extraboardargs=\"" + c0 + "\" " + F + "\n")}}),
     .out = report("257", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"), cgroupfs, "switched"),
     .status = 0, .untouched = true, .cmdline = bootArgs + c0 + " " + F + "\n", .cgroups = Cgroups::hybrid},
    // The argument hidden in a quoted group reaches systemd as part of
    // another word.
    {.name = "quoted_group_hides_the_argument", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)}, {AE, file(armbian + "extraboardargs=\"cma=64M " + c0 + "\"\n")}}),
     .out = report("252", "unified", "unified", next("unified", "/boot/armbianEnv.txt"), cgroupfs, "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\"cma=64M " + c0 + "\"\n", .cgroups = Cgroups::unified},
    // Each family's file by its own loader's reading: APPEND through an
    // unquoted setenv, extraargs for DietPi, the default label's append,
    // the first line of cmdline.txt (the stub is none).
    {.name = "every_family", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)}, {UE, file("APPEND=\"root=LABEL=ROOTFS " + c0 + "\"\n")},
                      {"boot/dietpiEnv.txt", file("extraargs=net.ifnames=0\n")}, {"boot/extlinux", dir()},
                      {"boot/extlinux/extlinux.conf",
                       file("default b\nlabel a\n append root=x\nlabel b\n append root=x " + c0 + "\n")},
                      {"boot/firmware", dir()}, {"boot/firmware/cmdline.txt", file("root=x " + c0 + "\nquiet\n")},
                      {"boot/cmdline.txt", file("DO NOT EDIT THIS FILE\n")}}),
     .out = report("252", "unified", "unified",
                   next("legacy", "/boot/uEnv.txt") + next("unified", "/boot/dietpiEnv.txt") +
                       next("legacy", "/boot/extlinux/extlinux.conf") + next("legacy", "/boot/firmware/cmdline.txt"),
                   cgroupfs, "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    // A script that passes only extraargs: an extraboardargs line is not
    // read.
    {.name = "boot_script_decides", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)}, {"boot/boot.cmd", file("setenv bootargs \"root=${rootdev} ${extraargs}\"\n")},
                      {AE, file(armbianDone)}}),
     .out = report("252", "unified", "unified", next("unified", "/boot/armbianEnv.txt"), cgroupfs, "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    // Flags of docker.service: the flag's driver when the file has no
    // "exec-opts", dockerd not starting when it has; the file --config-file
    // names. The snap's daemon.json has a line of its own, and every file a
    // dockerd reads must be on cgroupfs.
    {.name = "flag_sets_the_driver", .args = {"-s"},
     .before = on252(withFolders({{DJ, file("{}")}, {AE, file(armbianDone)}, {unit, file(ceUnit)},
                                  {dropIn, file(flagged("--exec-opt=native.cgroupdriver=cgroupfs"))}})),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"),
                   "cgroupfs (--exec-opt in /" + dropIn + ")", "switched"),
     .status = 0, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    {.name = "flag_from_defaults", .args = {"-s"},
     .before = on252(withFolders({{AE, file(armbianDone)}, {unit, file("[Service]\nEnvironmentFile=/etc/default/docker\n"
                                                                       "ExecStart=/usr/sbin/dockerd $DOCKER_OPTS\n")},
                                  {"etc/default/docker", file("DOCKER_OPTS='--exec-opt native.cgroupdriver=systemd'\n")}})),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"),
                   "systemd (--exec-opt in /etc/default/docker)", "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    {.name = "flag_and_exec_opts", .args = {"-s"},
     .before = on252(withFolders({{DJ, file("{\"exec-opts\":[]}")}, {AE, file(armbianDone)}, {unit, file(ceUnit)},
                                  {dropIn, file(flagged("--exec-opt native.cgroupdriver=cgroupfs"))}})),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"),
                   "does not start (--exec-opt in /" + dropIn + " and \"exec-opts\" in /etc/docker/daemon.json)",
                   "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    {.name = "config_file_flag", .args = {"-s"},
     .before = on252(withFolders({{DJ, file(cgroupfsJson)}, {"srv/d.json", file(systemdJson)}, {AE, file(armbianDone)},
                                  {unit, file(ceUnit)}, {dropIn, file(flagged("--config-file /srv/d.json"))}})),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"), "systemd (/srv/d.json)",
                   "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    {.name = "snap_left_on_systemd", .args = {"-s"},
     .before = on252(withFolders({{DJ, file(cgroupfsJson)}, {snap, file(systemdJson)}, {AE, file(armbianDone)}})),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"),
                   cgroupfs + "\ndocker: systemd (/" + snap + ")", "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    {.name = "snap_without_etc_docker", .args = {"-s"},
     .before = on252(withFolders({{snap, file(cgroupfsJson)}, {AE, file(armbianDone)}})),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"), "cgroupfs (/" + snap + ")",
                   "switched"),
     .status = 0, .untouched = true, .noDockerDir = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    // The kernel lists memory and cpuset, but its config builds no v1
    // interface for them: a warning on the report, the state as it is.
    {.name = "kernel_without_v1_memory", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}, {trixieConfigPath, file(trixieConfig)}}),
     .out = report("252", "unified", "unified", next("legacy", "/boot/armbianEnv.txt"), cgroupfs, "reboot needed",
                   "no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in /" + trixieConfigPath + ")",
                   trixieNeeds),
     .status = 3, .untouched = true, .cmdline = bootArgs + "\n", .procCgroups = procCgroups,
     .cgroups = Cgroups::unified, .osrelease = trixieRelease + "\n"},
    // Booted hybrid, the kernel's own word on what it mounted: a controller
    // no v1 hierarchy holds is missing, whatever the config says.
    {.name = "hybrid_without_v1_memory", .args = {"-s"}, .before = on252({{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}),
     .out = report("252", "hybrid", "legacy", next("legacy", "/boot/armbianEnv.txt"), cgroupfs, "switched",
                   "no memory, no cpuset (memory and cpuset have no v1 hierarchy in /proc/cgroups)"),
     .status = 0, .untouched = true, .cmdline = bootArgs + c0 + "\n", .procCgroups = procCgroupsHybrid,
     .cgroups = Cgroups::hybrid},
    {.name = "kernel_with_every_v1_controller", .args = {"-s"}, .before = on252({{AE, file(armbian)}}),
     .out = report("252", "unified", "unified", next("unified", "/boot/armbianEnv.txt"),
                   "none (/etc/docker/daemon.json)", "not switched",
                   "cpu, cpuacct, memory, pids, blkio, devices, freezer, cpuset"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .procCgroups = procCgroups,
     .cgroups = Cgroups::unified},
    // GRUB boots its first entry by default: that one's line counts.
    {.name = "grub_first_entry", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)}, {"boot/grub/grub.cfg", file(grubMenu("set default=\"0\"", true))},
                      {"etc/default/grub", file("GRUB_CMDLINE_LINUX=\"" + c0 + "\"\nGRUB_CMDLINE_LINUX_DEFAULT=\"quiet\"\n")}}),
     .out = report("252", "hybrid", "legacy",
                   next("legacy", "/boot/grub/grub.cfg") + upgrade("legacy", "/boot/grub/grub.cfg", "/etc/default/grub"),
                   cgroupfs, "switched"),
     .status = 0, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    // Legacy until the next update-grub, which writes GRUB_CMDLINE_LINUX_DEFAULT
    // after the argument: its =1 wins then. Not switched.
    {.name = "grub_default_undoes_it_at_the_next_upgrade", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)}, {"boot/grub/grub.cfg", file(grubMenu("set default=\"0\"", true))},
                      {"etc/default/grub", file("GRUB_CMDLINE_LINUX=\"" + c0 + "\"\nGRUB_CMDLINE_LINUX_DEFAULT=\"quiet " + c1 +
                                                "\"\n")}}),
     .out = report("252", "hybrid", "legacy",
                   next("legacy", "/boot/grub/grub.cfg") + upgrade("unified", "/boot/grub/grub.cfg", "/etc/default/grub"),
                   cgroupfs, "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    // Another default (the saved entry): whichever boots, so legacy only
    // if every entry is, and the recovery entry is not.
    {.name = "grub_saved_entry", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)},
                      {"boot/grub/grub.cfg", file(grubMenu("set default=\"${saved_entry}\"", true))}}),
     .out = report("252", "hybrid", "legacy",
                   next("unified", "/boot/grub/grub.cfg") + upgrade("unified", "/boot/grub/grub.cfg", "/etc/default/grub"),
                   cgroupfs, "reboot needed"),
     .status = 3, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::hybrid},
    // systemd-boot's default entry: the newest kernel's, named by its file.
    {.name = "bls_default_entry", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)},
                      {"boot/loader/entries/debian-6.1.0-9.conf", file("options root=UUID=1 ro\n")},
                      {"boot/loader/entries/debian-6.1.0-13.conf", file("options root=UUID=1 ro " + c0 + "\n")},
                      {"etc/kernel/cmdline", file("root=UUID=1 ro " + c0 + "\n")}}),
     .out = report("252", "unified", "unified",
                   next("legacy", "/boot/loader/entries/debian-6.1.0-13.conf") +
                       upgrade("legacy", "/boot/loader/entries/", "/etc/kernel/cmdline"),
                   cgroupfs, "reboot needed"),
     .status = 3, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    // flash-kernel's script: what its bootargs lines leave.
    {.name = "flash_kernel_script", .args = {"-s"},
     .before = on252({{DJ, file(cgroupfsJson)}, {"etc/default/flash-kernel", file("LINUX_KERNEL_CMDLINE=\"quiet " + c0 + "\"\n")},
                      {"boot/boot.scr", file(mkimage("setenv bootargs \" ${bootargs} quiet " + c0 + "\"\n"))}}),
     .out = report("252", "legacy", "legacy",
                   next("legacy", "/boot/boot.scr") + upgrade("legacy", "/boot/boot.scr", "/etc/default/flash-kernel"),
                   cgroupfs, "switched"),
     .status = 0, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::legacy},
    // systemd 258 and later have no legacy hierarchy: no run can switch
    // the board, which is not the same as not switched yet.
    {.name = "systemd_259_cannot_be_switched", .args = {"-s"},
     .before = systemd(triplet, "libsystemd-shared-259.so", {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}),
     .out = report("259", "unified", "unified", next("unified", "/boot/armbianEnv.txt"), cgroupfs, "cannot be switched"),
     .status = 5, .untouched = true, .cmdline = bootArgs + c0 + "\n", .cgroups = Cgroups::unified},
    // What cannot be found is said so.
    {.name = "nothing_to_look_at", .args = {"-s"},
     .out = report("none", "unknown", "unknown", noNextBoot, "none (/etc/docker/daemon.json)", "not switched"), .status = 4,
     .withoutProc = true},
    {.name = "daemon_json_not_an_object", .args = {"-s"}, .before = on252({{DJ, file("{\"exec-opts\":")}}),
     .out = report("252", "unified", "unified", noNextBoot,
                   "unreadable (/etc/docker/daemon.json: unexpected end of JSON input)", "not switched"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    {.name = "daemon_json_a_directory", .args = {"-s"}, .before = on252({{DJ, dir()}}),
     .out = report("252", "unified", "unified", noNextBoot, "unreadable (read /etc/docker/daemon.json: is a directory)",
                   "not switched"),
     .err = "T read /etc/docker/daemon.json: is a directory\n", .status = 1, .cmdline = bootArgs + "\n",
     .cgroups = Cgroups::unified},
    {.name = "unit_a_directory", .args = {"-s"}, .before = on252(withFolders({{DJ, file(cgroupfsJson)}, {unit, dir()}})),
     .out = report("252", "unified", "unified", noNextBoot, "unreadable (read /" + unit + ": is a directory)", "not switched"),
     .err = "T read /" + unit + ": is a directory\n", .status = 1, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified},
    {.name = "boot_file_a_directory", .args = {"-s"}, .before = on252({{DJ, file(cgroupfsJson)}, {AE, dir()}}),
     .out = report("252", "unified", "unified", next("unreadable", "/boot/armbianEnv.txt"), cgroupfs, "docker alone switched"),
     .err = "T read /boot/armbianEnv.txt: is a directory\n", .status = 1, .cmdline = bootArgs + "\n",
     .cgroups = Cgroups::unified},

    // What Docker needs, from the kernel's release and config and the
    // Docker the package manager records: each reason.
    {.name = "needs_legacy_vendor_kernel", .args = {"-s"},
     .before = notSwitched({{"boot/config-4.4.194", file(vendor44)}, {dpkgStatus, file(dpkg("docker-ce", ceVersion))}}),
     .out = needsReport("needs: legacy (kernel 4.4.194 has no CONFIG_CGROUP_BPF: runc cannot control devices on the "
                        "unified hierarchy)\n"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified, .osrelease = "4.4.194\n"},
    // No config, but a kernel older than cgroup BPF's device programs.
    {.name = "needs_legacy_kernel_before_4_15", .args = {"-s"}, .before = notSwitched({}),
     .out = needsReport("needs: legacy (kernel 4.9.337 predates cgroup BPF device control, 4.15: runc cannot control "
                        "devices on the unified hierarchy)\n",
                        "unknown"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified,
     .osrelease = "4.9.337-tegra\n"},
    // The kernel's own gzip'd config.
    {.name = "needs_legacy_old_docker_io", .args = {"-s"},
     .before = notSwitched({{dpkgStatus, file(dpkg("docker.io", "18.09.1+dfsg1-7.1+deb10u3"))}}),
     .out = needsReport("needs: legacy (docker.io 18.09 predates cgroup v2 support, 20.10)\n"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified,
     .osrelease = bookwormRelease + "\n", .configGz = gzipped(bookwormConfig)},
    {.name = "needs_legacy_old_snap", .args = {"-s"},
     .before = notSwitched(withFolders({{"snap/docker/current/meta/snap.yaml", file("name: docker\nversion: 18.06.1-ce\n")}})),
     .out = needsReport("needs: legacy (docker snap 18.06 predates cgroup v2 support, 20.10)\n"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified,
     .osrelease = bookwormRelease + "\n", .configGz = gzipped(bookwormConfig)},
    // Debian 12 with Docker's docker-ce, the config where the kernel
    // package puts it.
    {.name = "needs_nothing_for_docker", .args = {"-s"},
     .before = notSwitched({{"boot/config-" + bookwormRelease, file(bookwormConfig)},
                            {dpkgStatus, file(dpkg("docker-ce", ceVersion))}}),
     .out = needsReport("needs: nothing for Docker (kernel 6.1 with cgroup BPF, Docker 26: the unified hierarchy serves "
                        "it; software that needs v1 is the reason left)\n"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified,
     .osrelease = bookwormRelease + "\n"},
    // Alpine's docker-engine on a kernel without the v1 memory and cpuset
    // interfaces; a config.gz that does not unpack gives way to /boot's.
    {.name = "needs_nothing_apk_config_gz_not_gzip", .args = {"-s"},
     .before = notSwitched({{trixieConfigPath, file(trixieConfig)},
                            {"lib/apk/db/installed", file("P:docker-engine\nV:26.1.5-r0\nA:aarch64\n\n")}}),
     .out = needsReport("needs: nothing for Docker (kernel 6.12 with cgroup BPF, Docker 26: the unified hierarchy serves "
                        "it; software that needs v1 is the reason left; the legacy hierarchy would have no memory and "
                        "cpuset controllers (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set))\n",
                        "no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in /" + trixieConfigPath + ")"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified,
     .osrelease = trixieRelease + "\n", .configGz = trixieConfig},
    {.name = "needs_cannot_tell_no_config", .args = {"-s"}, .before = notSwitched({}),
     .out = needsReport("needs: cannot tell (no kernel config: /proc/config.gz and /boot/config-6.1.0 missing)\n", "unknown"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified, .osrelease = "6.1.0\n"},
    // Docker's static binaries: no package records the version.
    {.name = "needs_cannot_tell_static_dockerd", .args = {"-s"},
     .before = notSwitched(withFolders({{"usr/local/bin/dockerd", file("", 0755)}})),
     .out = needsReport("needs: cannot tell (/usr/local/bin/dockerd: no package records its version)\n"),
     .status = 4, .untouched = true, .cmdline = bootArgs + "\n", .cgroups = Cgroups::unified,
     .osrelease = bookwormRelease + "\n", .configGz = gzipped(bookwormConfig)},
};

class Status : public testing::TestWithParam<Row> {};

TEST_P(Status, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, Status, testing::ValuesIn(rows), rowName);

// This machine's own hierarchy and command line, bind-mounted into the
// root: what -s says runs must be what stat says is mounted.
TEST(Status, AgreesWithThisMachine) {
  auto statType = [](const char* path) {
    std::string out;
    FILE* p = popen(("stat -fc %T " + std::string(path) + " 2>/dev/null").c_str(), "r");
    char buf[128];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (p) pclose(p);
    return out;
  };
  std::string type = statType("/sys/fs/cgroup");
  ASSERT_FALSE(type.empty()) << "stat -fc %T /sys/fs/cgroup said nothing";
  std::string running = type == "cgroup2fs\n"                         ? "unified"
                        : type != "tmpfs\n"                            ? "unknown"
                        : statType("/sys/fs/cgroup/unified") == "cgroup2fs\n" ? "hybrid"
                                                                         : "legacy";
  Root root({{"etc", dir()}, {"etc/docker", dir()}, {"boot", dir()}});
  ASSERT_TRUE(root.ok()) << root.error();
  RunOptions options;
  options.hostCmdline = true;
  options.cgroups = Cgroups::host;
  Outcome r = root.run({"-s"}, options);
  std::cout << r.out;
  EXPECT_NE(r.out.find("\nrunning: " + running + "\n"), std::string::npos) << "stat says " << type << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 4);  // no daemon.json in the root: never switched
}

}  // namespace
