// One end-to-end row: the real static binary, chrooted into a throwaway
// root, with the arguments, the files before, and what the command prints,
// logs, leaves on disk and exits with; and the board files the rows share.
#pragma once

#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "root.h"

struct Row {
  const char* name;
  std::vector<std::string> args;
  Tree before;  // besides etc/, etc/docker/ and boot/
  std::string out;
  std::string err;             // log lines as "T message"
  std::optional<Tree> after;   // what replaces `before`; none: as before
  int status;
  bool untouched = false;      // no file was rewritten (same inodes)
  bool noDockerDir = false;    // the board has no /etc/docker
  std::optional<std::string> cmdline;  // /proc/cmdline, when there is one
  std::optional<std::string> procCgroups;  // /proc/cgroups, when there is one
  Cgroups cgroups = Cgroups::none;     // what is mounted at /sys/fs/cgroup
  bool withoutProc = false;            // needs a root without /proc (the sanitized build mounts it)
  std::optional<std::string> osrelease;  // /proc/sys/kernel/osrelease; none: this machine's release
  std::optional<std::string> configGz;   // /proc/config.gz, when there is one
};

void PrintTo(const Row& r, std::ostream* os);
void PrintTo(const Entry& e, std::ostream* os);

// Runs the row and checks everything it names.
void checkRow(const Row& row);

// The name gtest shows for a row.
inline std::string rowName(const testing::TestParamInfo<Row>& i) { return i.param.name; }

inline const std::string DJ = "etc/docker/daemon.json";
inline const std::string systemdJson = R"({"exec-opts":["native.cgroupdriver=systemd"]})";
inline const std::string cgroupfsJson = "{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"]}\n";
inline const std::string cgroupfsDump = "map[exec-opts:[native.cgroupdriver=cgroupfs]]\n";
inline const std::string usage =
    "Usage of cgroup:\n  -n\tdry run: plan and check as a run does, name the files it would write, write nothing\n"
    "  -o\tonly docker\n  -s\tstatus: what runs now and what the next boot will run\n"
    "  -u\tundo: remove the cgroupfs driver and the kernel argument\n"
    "Switches dockerd to the cgroupfs driver and the kernel to the legacy cgroup hierarchy; -u takes both back.\n";

inline const std::string UE = "boot/uEnv.txt";
inline const std::string AE = "boot/armbianEnv.txt";
inline const std::string c0 = "systemd.unified_cgroup_hierarchy=0";
inline const std::string c1 = "systemd.unified_cgroup_hierarchy=1";
inline const std::string armbian =
    "verbosity=1\nbootlogo=false\nconsole=both\noverlay_prefix=meson\n"
    "rootdev=UUID=8f6a3c2e-1d7b-4b7e-9a54-2c1e0f3b9d11\nrootfstype=ext4\n"
    "usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u\n";
inline const std::string armbianDone = armbian + "extraboardargs=\"" + c0 + "\"\n";
inline const std::string uenvHead = "LINUX=/zImage\r\nINITRD=/uInitrd\r\n#APPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 ";
inline const std::string uenv = uenvHead + c1 + " quiet\r\n";
inline const std::string uenvDone = "LINUX=/zImage\r\nINITRD=/uInitrd\r\nAPPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 " +
                                    c0 + " quiet\n";
inline const std::string replaced = "T 不包含 " + c0 + "\nT 包含 " + c1 + ", 替换为 " + c0 + "\n";
inline const std::string removedLog = "T 删除 " + c0 + "\n";
// The last line of a run that wrote a boot file, or daemon.json alone.
inline const std::string reboot = "T reboot the board for the legacy cgroup hierarchy to take effect\n";
inline const std::string restart = "T restart Docker for the cgroupfs driver to take effect\n";
inline const std::string rebootBack = "T reboot the board for the unified cgroup hierarchy to take effect\n";
inline const std::string restartBack = "T restart Docker for its own cgroup driver to take effect\n";
// The refusal of a board with no boot file the command knows.
inline const std::string noBootFile =
    "T no boot file this command knows is on this board: nothing written; cgroup -o switches Docker alone\n";
// -s on a root without /sbin/init and without systemd's library: systemd
// is taken as the init, as the command always did.
inline const std::string noInit = "init: systemd (no /sbin/init)\n";
// -s there: a line that says why no next boot can be told.
inline const std::string noNextBoot = "next boot: unknown (no boot file this command knows is on this board)\n";

// What the rows of every family log and print alike: the argument added
// to a value that lacked it, a forward run's refusal, and the -s lines
// that name a boot file and what the next kernel upgrade makes it from.
inline const std::string appended = "T 不包含 " + c0 + "\nT 增加 " + c0 + "\n";
inline std::string refused(const std::string& why) {
  return "T " + why + ": nothing written; cgroup -o switches Docker alone\n";
}
inline std::string next(const std::string& v, const std::string& path) { return "next boot: " + v + " (" + path + ")\n"; }
inline std::string upgrade(const std::string& v, const std::string& path, const std::string& from) {
  return "after the next kernel upgrade: " + v + " (" + path + " from " + from + ")\n";
}

// The board's files that a forward run changes, before and after.
inline const Tree board = {{DJ, file(systemdJson)}, {UE, file(uenv)}, {AE, file(armbian)}};

// The tree with the folders above each of its entries.
inline Tree withFolders(Tree t) {
  Tree all = t;
  for (const auto& [path, e] : t)
    for (size_t i = 0; (i = path.find('/', i + 1)) != std::string::npos;) all.emplace(path.substr(0, i), dir());
  return all;
}

// A systemd shared library file at dir/name, with the folders above it.
inline Tree systemd(const std::string& folder, const std::string& name, Tree t = board) {
  t[folder + "/" + name] = file("");
  return withFolders(std::move(t));
}
inline const std::string triplet = "usr/lib/x86_64-linux-gnu/systemd";
// The running kernel's config file, where Debian's kernel packages put it,
// and what Debian 13's says of the v1 memory and cpuset controllers; the
// controllers as /proc/cgroups lists them on such a kernel.
// Inline, so that the rows of every unit that includes this are made after it.
inline const std::string kernelConfig = [] {
  struct utsname u;
  return "boot/config-" + std::string(uname(&u) == 0 ? u.release : "unknown");
}();
inline const std::string trixieConfig =
    "CONFIG_CGROUPS=y\nCONFIG_BPF_SYSCALL=y\nCONFIG_CGROUP_BPF=y\nCONFIG_MEMCG=y\n# CONFIG_MEMCG_V1 is not set\n"
    "CONFIG_CPUSETS=y\n# CONFIG_CPUSETS_V1 is not set\n";
// A Debian 13 kernel's release, as /proc/sys/kernel/osrelease says it, and
// its config where its package puts it; what -s says Docker needs there
// when no Docker is installed.
inline const std::string trixieRelease = "6.12.43+deb13-arm64";
inline const std::string trixieConfigPath = "boot/config-" + trixieRelease;
inline const std::string trixieNeeds =
    "needs: nothing for Docker (kernel 6.12 with cgroup BPF, no Docker installed: the unified hierarchy serves Docker "
    "20.10 and later; software that needs v1 is the reason left; the legacy hierarchy would have no memory and cpuset "
    "controllers (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set))\n";
inline const std::string procCgroups =
    "#subsys_name\thierarchy\tnum_cgroups\tenabled\ncpuset\t0\t1\t1\ncpu\t0\t1\t1\ncpuacct\t0\t1\t1\n"
    "blkio\t0\t1\t1\nmemory\t0\t1\t1\ndevices\t0\t1\t1\nfreezer\t0\t1\t1\npids\t0\t1\t1\n";
// The same kernel booted hybrid: no v1 hierarchy holds memory and cpuset.
inline const std::string procCgroupsHybrid =
    "#subsys_name\thierarchy\tnum_cgroups\tenabled\ncpuset\t0\t1\t1\ncpu\t2\t40\t1\ncpuacct\t2\t40\t1\n"
    "blkio\t3\t40\t1\nmemory\t0\t1\t1\ndevices\t4\t40\t1\nfreezer\t5\t2\t1\npids\t6\t40\t1\n";
// -s's last line on a root that holds no kernel config: the running
// kernel's release is this machine's.
inline const std::string needsNoConfig =
    "needs: cannot tell (no kernel config: /proc/config.gz and /" + kernelConfig + " missing)\n";
inline const std::string F = "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=1";
inline const std::string addingForce = "T 增加 " + F + "\n";

