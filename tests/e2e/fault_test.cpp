// What happens to the files when writing them fails: a full disk, a
// read-only file system, no permission, and a kill in the middle of a
// write. Every case ends with the files holding their old or their new
// bytes and one log line naming the file and the cause.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <regex>

#include "root.h"

namespace {

const std::string DJ = "etc/docker/daemon.json";
const std::string UE = "boot/uEnv.txt";
const std::string AE = "boot/armbianEnv.txt";
const std::string systemdJson = R"({"exec-opts":["native.cgroupdriver=systemd"],"debug":true})";
const std::string cgroupfsJson = "{\"debug\":true,\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"]}\n";
const std::string c0 = "systemd.unified_cgroup_hierarchy=0";
// Boot files that need a change the editor does not log: only the failure
// is logged.
const std::string uenvOld = "LINUX=/zImage\n";
const std::string uenvNew = uenvOld + "APPEND=" + c0 + "\n";
const std::string armbianOld = "verbosity=1\n";
const std::string armbianNew = armbianOld + "extraboardargs=\"" + c0 + "\"\n";

Tree board(const std::string& json, const std::string& uenv, const std::string& armbian) {
  return {{"etc", dir()}, {"etc/docker", dir()}, {"boot", dir()}, {DJ, file(json)}, {UE, file(uenv)}, {AE, file(armbian)}};
}

// Fills the file system under dir so that not one more byte fits.
void fill(Root& root, const std::string& dir) {
  std::string filler = root.path() + "/" + dir + "/filler";
  FILE* f = fopen(filler.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::string block(4096, 'x');
  while (fwrite(block.data(), 1, block.size(), f) == block.size() && fflush(f) == 0) {
  }
  fclose(f);
  for (;;) {  // the last partial block, byte by byte
    f = fopen(filler.c_str(), "a");
    bool more = f && fputc('x', f) != EOF && fflush(f) == 0;
    if (f) fclose(f);
    if (!more) break;
  }
}

#define SETUP_OR_SKIP(what)                       \
  do {                                            \
    std::string why = (what);                     \
    if (!why.empty()) GTEST_SKIP() << why;        \
  } while (0)

struct Fault {
  const char* name;
  Tree before;
  std::vector<std::string> args;
  const char* where;  // the directory that fails, as the command sees it
  enum { full, readOnly, noPermission } kind;
  std::string err;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

const std::string notWritten = "T not written: /etc/docker/daemon.json, /boot/uEnv.txt, /boot/armbianEnv.txt\n";
const std::string bootNotWritten = "T not written: /boot/uEnv.txt, /boot/armbianEnv.txt\n";

// Every new file is made before the first is put in place: a failure on any
// leaves every file as it was, daemon.json too, so that the board is never
// half-switched (Docker on cgroupfs, the kernel unified).
const Fault faults[] = {
    {"full_etc_docker", board(systemdJson, uenvOld, armbianOld), {"-o"}, "etc/docker", Fault::full,
     "T write /etc/docker/daemon.json: no space left on device\nT not written: /etc/docker/daemon.json\n"},
    {"full_boot", board(cgroupfsJson, uenvOld, armbianOld), {}, "boot", Fault::full,
     "T write /boot/uEnv.txt: no space left on device\n" + bootNotWritten},
    {"read_only_etc_docker", board(systemdJson, uenvOld, armbianOld), {}, "etc/docker", Fault::readOnly,
     "T open /etc/docker/daemon.json: read-only file system\n" + notWritten},
    {"read_only_boot", board(cgroupfsJson, uenvOld, armbianOld), {}, "boot", Fault::readOnly,
     "T open /boot/uEnv.txt: read-only file system\n" + bootNotWritten},
    {"read_only_boot_daemon_json_needs_change", board(systemdJson, uenvOld, armbianOld), {}, "boot", Fault::readOnly,
     "T open /boot/uEnv.txt: read-only file system\n" + notWritten},
    {"full_boot_daemon_json_needs_change", board(systemdJson, uenvOld, armbianOld), {}, "boot", Fault::full,
     "T write /boot/uEnv.txt: no space left on device\n" + notWritten},
    {"read_only_boot_second_file", board(cgroupfsJson, uenvNew, armbianOld), {}, "boot", Fault::readOnly,
     "T open /boot/armbianEnv.txt: read-only file system\nT not written: /boot/armbianEnv.txt\n"},
    {"no_permission_etc_docker", board(systemdJson, uenvOld, armbianOld), {}, "etc/docker", Fault::noPermission,
     "T open /etc/docker/daemon.json: permission denied\n" + notWritten},
    {"no_permission_boot", board(cgroupfsJson, uenvOld, armbianOld), {}, "boot", Fault::noPermission,
     "T open /boot/uEnv.txt: permission denied\n" + bootNotWritten},
};

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, FileUnchangedOneLogLine) {
  const Fault& f = GetParam();
  ASSERT_EQ(geteuid(), 0u) << "the fault tests chroot and mount, so they run as root";
  Root root(f.before);
  ASSERT_TRUE(root.ok()) << root.error();
  RunOptions options;
  if (f.kind == Fault::noPermission) {
    options.uid = 65534;  // nobody, on files and directories owned by root
  } else {
    SETUP_OR_SKIP(root.mountTmpfs(f.where, 64 * 1024));
    if (f.kind == Fault::full) fill(root, f.where);
    if (f.kind == Fault::readOnly) SETUP_OR_SKIP(root.remountReadOnly(f.where));
  }
  Tree before = root.tree();
  auto inodes = root.inodes();

  Outcome r = root.run(f.args, options);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, f.err);
  EXPECT_EQ(root.tree(), before);  // byte for byte, and no temporary file
  EXPECT_EQ(root.inodes(), inodes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Faults, testing::ValuesIn(faults),
                         [](const testing::TestParamInfo<Fault>& i) { return std::string(i.param.name); });

// Nothing to change: a read-only /boot and /etc/docker are no obstacle.
TEST(Faults, ReadOnlyButNothingToChange) {
  Root root(board(cgroupfsJson, uenvNew, armbianNew));
  ASSERT_TRUE(root.ok()) << root.error();
  SETUP_OR_SKIP(root.mountTmpfs("boot", 64 * 1024));
  SETUP_OR_SKIP(root.mountTmpfs("etc/docker", 64 * 1024));
  SETUP_OR_SKIP(root.remountReadOnly("boot"));
  SETUP_OR_SKIP(root.remountReadOnly("etc/docker"));
  Tree before = root.tree();
  Outcome r = root.run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "map[debug:true exec-opts:[native.cgroupdriver=cgroupfs]]\n" + uenvNew + "\n" + armbianNew + "\n");
  EXPECT_EQ(root.tree(), before);
}

// Killed by a file-size limit at every byte of every write: each file holds
// its old or its new bytes, never anything else, and a normal run after
// the kill finishes the job.
struct Kill {
  const char* name;
  // /etc/docker and /boot as they are, or each on a file system of its own
  enum { asIs, tmpfs, fat } fs;
};

void PrintTo(const Kill& k, std::ostream* os) { *os << k.name; }

const Kill kills[] = {
    // Whatever the machine's own file system is: only the temporary file
    // being written when the kill came may stay behind, where the file
    // system has no unnamed files.
    {"root_file_system", Kill::asIs},
    // A file system with unnamed files: the new file has no name while it
    // is written, so no kill leaves one behind.
    {"tmpfs", Kill::tmpfs},
    // No unnamed files: the new file is made under a temporary name, which
    // is all a kill may leave.
    {"fat", Kill::fat},
};

// /etc/docker and /boot on the kill's file systems; why not, when the
// machine cannot mount them.
std::string mountFor(Root& root, const Kill& k) {
  for (const char* dir : {"etc/docker", "boot"}) {
    std::string why = k.fs == Kill::tmpfs ? root.mountTmpfs(dir, 64 * 1024)
                      : k.fs == Kill::fat ? root.mountFat(dir, 1024 * 1024)
                                          : std::string();
    if (!why.empty()) return why;
  }
  return {};
}

// The board every kill test starts from, each file's old and new bytes,
// and the temporary names a kill may leave where files cannot be unnamed.
const Tree start = board(systemdJson, uenvOld, armbianOld);
const std::map<std::string, std::pair<std::string, std::string>> files = {
    {DJ, {systemdJson, cgroupfsJson}}, {UE, {uenvOld, uenvNew}}, {AE, {armbianOld, armbianNew}}};
const std::regex temporary(R"(^(etc/docker/\.daemon\.json|boot/\.uEnv\.txt|boot/\.armbianEnv\.txt)\.[A-Za-z0-9]{6}$)");

class KilledMidWrite : public testing::TestWithParam<Kill> {};

TEST_P(KilledMidWrite, OldOrNewBytes) {
  const Kill& k = GetParam();
  size_t largest = std::max({cgroupfsJson.size(), uenvNew.size(), armbianNew.size()});
  int killed = 0;
  for (size_t n = 0; n <= largest; ++n) {
    Root root(start);
    ASSERT_TRUE(root.ok()) << root.error();
    SETUP_OR_SKIP(mountFor(root, k));
    Outcome r = root.run({}, RunOptions{.fsize = n, .discardOutput = true});
    if (r.signal) ++killed;
    EXPECT_TRUE(r.signal == SIGXFSZ || r.status == 0) << "limit " << n << ": status " << r.status << " signal " << r.signal;
    for (const auto& [rel, e] : root.tree()) {
      auto it = files.find(rel);
      if (it != files.end()) {
        EXPECT_TRUE(e.content == it->second.first || e.content == it->second.second) << "limit " << n << ": " << rel;
      } else if (!start.count(rel)) {
        EXPECT_TRUE(k.fs != Kill::tmpfs && std::regex_match(rel, temporary)) << "limit " << n << ": left " << rel;
      }
    }
    Outcome again = root.run({});
    EXPECT_EQ(again.status, 0) << "limit " << n << ": " << again.err;
    Tree after = root.tree();
    for (const auto& [rel, contents] : files) EXPECT_EQ(after[rel].content, contents.second) << "limit " << n;
  }
  EXPECT_GT(killed, 0);
}

#if defined(__x86_64__)
// Where a traced run is killed (SIGKILL): once `bytes` bytes have gone into
// regular files, the write that crosses the mark cut short to the bytes
// that fit; or at the entry (before it) or the exit (after it) of the
// `rename`-th rename.
struct KillAt {
  size_t bytes = SIZE_MAX;
  int rename = 0;
  bool afterRename = false;
};

// What the traced run did until it ended or was killed.
struct Traced {
  int status = 0;            // its wait status
  bool killed = false;       // the kill point came
  size_t written = 0;        // bytes written to regular files
  size_t writtenAtFirst = 0;  // of them, before the first rename
  int renames = 0;           // renames entered
  std::string error;         // a call this tracer cannot follow
};

bool regularFile(pid_t pid, unsigned long long fd) {
  struct stat st;
  std::string at = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
  return stat(at.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Follows the system calls of the child that asked to be traced (it stops
// at its exec) and kills it at the point. The syscalls are this machine's:
// qemu-user and the sanitized build make them as the native binary does.
Traced traceAndKill(pid_t pid, KillAt at) {
  Traced t;
  if (waitpid(pid, &t.status, 0) != pid || !WIFSTOPPED(t.status)) return t;  // the exec failed
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
  bool entry = true, cut = false, regularWrite = false;
  long long call = -1;
  int deliver = 0;
  auto stop = [&] {
    kill(pid, SIGKILL);
    t.killed = t.error.empty();
  };
  while (!t.killed && t.error.empty()) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, deliver) != 0) {
      t.error = std::string("ptrace: ") + strerror(errno);
      break;
    }
    deliver = 0;
    if (waitpid(pid, &t.status, 0) != pid || WIFEXITED(t.status) || WIFSIGNALED(t.status)) return t;
    if (WSTOPSIG(t.status) != (SIGTRAP | 0x80)) {
      deliver = WSTOPSIG(t.status);  // a signal of its own: delivered
      continue;
    }
    user_regs_struct regs;
    if (ptrace(PTRACE_GETREGS, pid, nullptr, &regs) != 0) {
      t.error = std::string("ptrace: ") + strerror(errno);
      break;
    }
    if (entry) {
      call = static_cast<long long>(regs.orig_rax);
      regularWrite = false;
      if (call == SYS_write || call == SYS_pwrite64) {
        regularWrite = regularFile(pid, regs.rdi);
        if (regularWrite && t.written >= at.bytes) {
          stop();  // at the mark, before any byte of this write
        } else if (regularWrite && regs.rdx > at.bytes - t.written) {
          regs.rdx = at.bytes - t.written;  // the bytes up to the mark
          cut = ptrace(PTRACE_SETREGS, pid, nullptr, &regs) == 0;
          if (!cut) t.error = "cannot cut a write short";
        }
      } else if (call == SYS_writev || call == SYS_pwritev || call == SYS_pwritev2) {
        if (regularFile(pid, regs.rdi)) t.error = "a writev to a regular file, which this tracer cannot cut";
      } else if (call == SYS_rename || call == SYS_renameat || call == SYS_renameat2) {
        if (++t.renames == 1) t.writtenAtFirst = t.written;
        if (t.renames == at.rename && !at.afterRename) stop();
      }
    } else {
      long long result = static_cast<long long>(regs.rax);
      if (regularWrite && result > 0) t.written += static_cast<size_t>(result);
      if (cut) stop();
      if ((call == SYS_rename || call == SYS_renameat || call == SYS_renameat2) && t.renames == at.rename &&
          at.afterRename)
        stop();
    }
    entry = !entry;
  }
  if (!t.error.empty()) kill(pid, SIGKILL);
  while (waitpid(pid, &t.status, 0) == pid && !WIFEXITED(t.status) && !WIFSIGNALED(t.status))
    ptrace(PTRACE_CONT, pid, nullptr, 0);
  return t;
}

std::string describe(const KillAt& at) {
  if (at.rename) return std::string(at.afterRename ? "after" : "before") + " rename " + std::to_string(at.rename);
  return "after " + std::to_string(at.bytes) + " bytes";
}

// The order a run writes in: every new file is written and synced before
// the first rename. Killed at every byte of every write, every file holds
// its old bytes; killed before or after each rename, as many files hold
// their new bytes as renames were done, the others their old bytes, none
// anything else. A normal run after a kill that left any trace finishes
// the job.
TEST_P(KilledMidWrite, EveryByteAndEveryRename) {
  const Kill& k = GetParam();
  const size_t total = cgroupfsJson.size() + uenvNew.size() + armbianNew.size();
  std::vector<KillAt> points;
  for (size_t n = 0; n < total; ++n) points.push_back({.bytes = n});
  for (int r = 1; r <= static_cast<int>(files.size()); ++r)
    for (bool after : {false, true}) points.push_back({.rename = r, .afterRename = after});
  // One root for all the kills (the sanitized build's libraries are copied
  // in once), put back as it was before each.
  Root root(start);
  ASSERT_TRUE(root.ok()) << root.error();
  SETUP_OR_SKIP(mountFor(root, k));
  const Tree before = root.tree();
  for (const KillAt& at : points) {
    const std::string where = describe(at);
    for (const auto& [rel, e] : root.tree())
      if (!before.count(rel)) unlink((root.path() + "/" + rel).c_str());
    for (const auto& [rel, contents] : files) writeFile(root.path() + "/" + rel, contents.first);
    ASSERT_EQ(root.tree(), before) << where << ": the board cannot be put back";
    Traced t;
    Outcome r = root.run({}, RunOptions{.discardOutput = true, .tracer = [&](pid_t pid) {
                                          t = traceAndKill(pid, at);
                                          return t.status;
                                        }});
    ASSERT_EQ(t.error, "") << where;
    EXPECT_TRUE(t.killed && r.signal == SIGKILL)
        << where << ": never reached (status " << r.status << ", " << t.written << " bytes, " << t.renames
        << " renames)";
    if (at.rename == 1)
      EXPECT_EQ(t.writtenAtFirst, total) << where << ": not every new file written before the first rename";
    const size_t renamed = at.rename ? static_cast<size_t>(at.rename - (at.afterRename ? 0 : 1)) : 0;
    size_t holdingNew = 0, temporaries = 0;
    const Tree killed = root.tree();
    for (const auto& [rel, e] : killed) {
      auto it = files.find(rel);
      if (it != files.end()) {
        EXPECT_TRUE(e.content == it->second.first || e.content == it->second.second) << where << ": " << rel;
        holdingNew += e.content == it->second.second;
      } else if (!start.count(rel)) {
        EXPECT_TRUE(std::regex_match(rel, temporary)) << where << ": left " << rel;
        ++temporaries;
      }
    }
    EXPECT_EQ(holdingNew, renamed) << where << ": files holding their new bytes";
    // Unnamed new files leave nothing; the one linked to its temporary
    // name right before the rename the kill stopped stays.
    if (k.fs == Kill::tmpfs) EXPECT_LE(temporaries, at.rename && !at.afterRename ? 1u : 0u) << where;
    if (killed == before) continue;  // the next run is a first run, as in the other tests
    Outcome again = root.run({});
    EXPECT_EQ(again.status, 0) << where << ": " << again.err;
    Tree after = root.tree();
    for (const auto& [rel, contents] : files) EXPECT_EQ(after[rel].content, contents.second) << where;
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(Cases, KilledMidWrite, testing::ValuesIn(kills),
                         [](const testing::TestParamInfo<Kill>& i) { return std::string(i.param.name); });

}  // namespace
