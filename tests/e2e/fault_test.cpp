// What happens to the files when writing them fails: a full disk, a
// read-only file system, no permission, and a kill in the middle of a
// write. Every case ends with the files holding their old or their new
// bytes and one log line naming the file and the cause.
#include <gtest/gtest.h>
#include <unistd.h>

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

const Fault faults[] = {
    {"full_etc_docker", board(systemdJson, uenvOld, armbianOld), {"-o"}, "etc/docker", Fault::full,
     "T write /etc/docker/daemon.json: no space left on device\n"},
    {"full_boot", board(cgroupfsJson, uenvOld, armbianOld), {}, "boot", Fault::full,
     "T write /boot/uEnv.txt: no space left on device\n"},
    {"read_only_etc_docker", board(systemdJson, uenvOld, armbianOld), {}, "etc/docker", Fault::readOnly,
     "T open /etc/docker/daemon.json: read-only file system\n"},
    {"read_only_boot", board(cgroupfsJson, uenvOld, armbianOld), {}, "boot", Fault::readOnly,
     "T open /boot/uEnv.txt: read-only file system\n"},
    {"read_only_boot_second_file", board(cgroupfsJson, uenvNew, armbianOld), {}, "boot", Fault::readOnly,
     "T open /boot/armbianEnv.txt: read-only file system\n"},
    {"no_permission_etc_docker", board(systemdJson, uenvOld, armbianOld), {}, "etc/docker", Fault::noPermission,
     "T open /etc/docker/daemon.json: permission denied\n"},
    {"no_permission_boot", board(cgroupfsJson, uenvOld, armbianOld), {}, "boot", Fault::noPermission,
     "T open /boot/uEnv.txt: permission denied\n"},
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

class KilledMidWrite : public testing::TestWithParam<Kill> {};

TEST_P(KilledMidWrite, OldOrNewBytes) {
  const Kill& k = GetParam();
  const Tree start = board(systemdJson, uenvOld, armbianOld);
  const std::map<std::string, std::pair<std::string, std::string>> files = {
      {DJ, {systemdJson, cgroupfsJson}}, {UE, {uenvOld, uenvNew}}, {AE, {armbianOld, armbianNew}}};
  const std::regex temporary(R"(^(etc/docker/\.daemon\.json|boot/\.uEnv\.txt|boot/\.armbianEnv\.txt)\.[A-Za-z0-9]{6}$)");
  size_t largest = std::max({cgroupfsJson.size(), uenvNew.size(), armbianNew.size()});
  int killed = 0;
  for (size_t n = 0; n <= largest; ++n) {
    Root root(start);
    ASSERT_TRUE(root.ok()) << root.error();
    if (k.fs == Kill::tmpfs) {
      SETUP_OR_SKIP(root.mountTmpfs("etc/docker", 64 * 1024));
      SETUP_OR_SKIP(root.mountTmpfs("boot", 64 * 1024));
    }
    if (k.fs == Kill::fat) {
      SETUP_OR_SKIP(root.mountFat("etc/docker", 1024 * 1024));
      SETUP_OR_SKIP(root.mountFat("boot", 1024 * 1024));
    }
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

INSTANTIATE_TEST_SUITE_P(Cases, KilledMidWrite, testing::ValuesIn(kills),
                         [](const testing::TestParamInfo<Kill>& i) { return std::string(i.param.name); });

}  // namespace
