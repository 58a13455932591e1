#include "rows.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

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

// The paths a run changed, as -n names them: "would write" for a file
// made or changed, "would remove" for one gone.
std::set<std::string> changedFiles(const Tree& before, const Tree& after) {
  std::set<std::string> lines;
  for (const auto& [path, e] : after) {
    auto was = before.find(path);
    if (e.kind != Entry::dir && (was == before.end() || !(was->second == e))) lines.insert("T would write /" + path);
  }
  for (const auto& [path, e] : before)
    if (e.kind != Entry::dir && !after.count(path)) lines.insert("T would remove /" + path);
  return lines;
}

// A path the command names, with the tree's links followed, as the path
// of the tree whose file it writes ("/etc/docker/daemon.json" to
// "T would write /srv/daemon.json").
std::string resolved(const Tree& tree, std::string line) {
  size_t cut = line.find(" /") + 2;
  std::string head = line.substr(0, cut), path = line.substr(cut);
  for (int hops = 0; hops < 40; ++hops) {
    bool followed = false;
    for (size_t end = path.find('/'); !followed; end = path.find('/', end + 1)) {
      std::string prefix = path.substr(0, end);
      auto e = tree.find(prefix);
      if (e != tree.end() && e->second.kind == Entry::link) {
        const std::string& to = e->second.content;
        std::string parent = prefix.rfind('/') == std::string::npos ? "" : prefix.substr(0, prefix.rfind('/') + 1);
        std::string rest = end == std::string::npos ? "" : path.substr(end);
        path = (to.starts_with('/') ? to.substr(1) : parent + to) + rest;
        followed = true;
      }
      if (end == std::string::npos) break;
    }
    if (!followed) break;
  }
  std::vector<std::string> parts;  // ".." and "." taken as the kernel takes them
  for (size_t at = 0; at <= path.size();) {
    size_t end = std::min(path.find('/', at), path.size());
    std::string part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string normal;
  for (const std::string& p : parts) normal += (normal.empty() ? "" : "/") + p;
  return head + normal;
}

// The same row with -n before its arguments, on a board of its own: the
// same output, log and status, every file as it was, and one line naming
// each file the run changed.
void checkDryRun(const Row& row, const RunOptions& options) {
  Tree before = withBase(row, row.before);
  Root root(before);
  ASSERT_TRUE(root.ok()) << root.error();
  auto inodes = root.inodes();
  std::vector<std::string> args = {"-n"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  Outcome r = root.run(args, options);
  EXPECT_EQ(r.status, row.status) << "-n";
  EXPECT_EQ(r.out, row.out) << "-n";
  std::string err;
  std::set<std::string> named;
  for (size_t at = 0; at < r.err.size();) {
    size_t nl = r.err.find('\n', at);
    std::string line = r.err.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? r.err.size() : nl + 1;
    if (line.starts_with("T would write ") || line.starts_with("T would remove "))
      named.insert(resolved(before, line));
    else
      err += line + "\n";
  }
  EXPECT_EQ(err, row.err) << "-n";
  EXPECT_EQ(named, changedFiles(before, row.after ? withBase(row, *row.after) : before)) << "-n";
  EXPECT_EQ(root.tree(), before) << "-n";
  EXPECT_EQ(root.inodes(), inodes) << "-n";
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
  if (row.osrelease) options.osrelease = &*row.osrelease;
  if (row.configGz) options.configGz = &*row.configGz;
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
  // The dry run's code is the same in every build: the native one runs
  // each row's twin; the others (each run a slow start under qemu-user or
  // the sanitizers) only the rows that ask for -n.
  if (!target && std::find(row.args.begin(), row.args.end(), "-n") == row.args.end()) checkDryRun(row, options);
}
