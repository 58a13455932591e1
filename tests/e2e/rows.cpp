#include "rows.h"

#include <unistd.h>

#include <cstdlib>

void PrintTo(const Entry& e, std::ostream* os) {
  const char* kinds[] = {"file", "dir", "link"};
  *os << kinds[e.kind] << " mode " << std::oct << e.mode << std::dec << " owner " << e.owner << " "
      << testing::PrintToString(e.content);
}

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

namespace {

Tree withBase(const Row& row, const Tree& t) {
  Tree all = {{"etc", dir()}, {"boot", dir()}};
  if (!row.noDockerDir) all["etc/docker"] = dir();
  all.insert(t.begin(), t.end());
  return all;
}

}  // namespace

void checkRow(const Row& row) {
  ASSERT_EQ(geteuid(), 0u) << "the end-to-end tests chroot, so they run as root";
  const char* target = getenv("CGROUP_TARGET");
  if (row.withoutProc && target && std::string(target) == "asan")
    GTEST_SKIP() << "the sanitized build's runs have /proc mounted";
  Tree before = withBase(row, row.before);
  Root root(before);
  ASSERT_TRUE(root.ok()) << root.error();
  auto inodes = root.inodes();

  RunOptions options;
  if (row.cmdline) options.cmdline = &*row.cmdline;
  if (row.procCgroups) options.procCgroups = &*row.procCgroups;
  options.cgroups = row.cgroups;
  Outcome r = root.run(row.args, options);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(r.out, row.out);
  EXPECT_EQ(r.err, row.err);
  EXPECT_TRUE(r.timestampsWellFormed) << r.err;
  EXPECT_EQ(root.tree(), row.after ? withBase(row, *row.after) : before);
  if (row.untouched) {
    EXPECT_EQ(root.inodes(), inodes);
  }
}
