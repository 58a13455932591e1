// A throwaway root directory holding a board's files, and the real binary
// run chrooted into it. Nothing here touches the machine's own /etc or
// /boot: a root that cannot be made is a failed test.
//
// The binary is the native build's, or the one that CGROUP_TARGET names:
// "armhf" and "arm64" run through qemu-user copied into the root; "asan",
// the sanitized build, gets its shared libraries copied in and /proc
// mounted in a mount namespace of its own.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct Entry {
  enum Kind { file, dir, link } kind = file;
  std::string content;  // a file's bytes, a link's target
  mode_t mode = 0644;   // permission bits of a file
  uid_t owner = 0;      // owner and group of a file
  bool operator==(const Entry&) const = default;
};

// Paths relative to the root ("etc/docker/daemon.json").
using Tree = std::map<std::string, Entry>;

Entry file(std::string content, mode_t mode = 0644, uid_t owner = 0);
Entry dir();
Entry link(std::string target);

struct Outcome {
  int status = -1;  // exit status, or -1 when the command did not exit
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;  // each log line's timestamp replaced by "T "
  bool timestampsWellFormed = true;
};

// What the command finds at /sys/fs/cgroup: nothing mounted, the unified
// hierarchy (cgroup2), the hybrid one (a tmpfs with cgroup2 on unified),
// or a tmpfs alone; or this machine's own, bind-mounted.
enum class Cgroups { none, unified, hybrid, legacy, host };

struct RunOptions {
  uid_t uid = 0;                 // run as this user and group
  rlim_t fsize = RLIM_INFINITY;  // largest file the command may write
  bool discardOutput = false;    // standard output and error to /dev/null
  // These bytes bind-mounted at /proc/cmdline (none: no /proc/cmdline).
  const std::string* cmdline = nullptr;
  bool hostCmdline = false;  // this machine's /proc/cmdline instead
  // These bytes bind-mounted at /proc/cgroups (none: no /proc/cgroups; the
  // sanitized build, whose /proc is real, gets an empty file there, which
  // the command reads as no /proc/cgroups, and /dev/null over config.gz).
  const std::string* procCgroups = nullptr;
  Cgroups cgroups = Cgroups::none;
  // These bytes bind-mounted at /proc/sys/kernel/osrelease (none: the
  // command falls back on uname's, this machine's kernel release) and at
  // /proc/config.gz (none: no config.gz, as above).
  const std::string* osrelease = nullptr;
  const std::string* configGz = nullptr;
  // When set, the command runs traced: right before its exec the child
  // asks to be traced (PTRACE_TRACEME), and this function, given its pid,
  // follows it in place of the plain wait and returns its wait status.
  std::function<int(pid_t)> tracer;
};

class Root {
 public:
  // Makes a fresh root with the binary at /cgroup and the entries given.
  explicit Root(const Tree& tree);
  ~Root();
  Root(const Root&) = delete;
  Root& operator=(const Root&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& path() const { return path_; }

  // Puts a tmpfs of that many bytes over the directory rel, moving what it
  // held onto it. The mount lives in the calling process's own mount
  // namespace (made here) and is gone when the process ends. Returns an
  // error text, empty on success.
  std::string mountTmpfs(const std::string& rel, size_t bytes);
  // The same with a FAT file system (as a board's /boot often is), on a
  // loop device over an image file in the root.
  std::string mountFat(const std::string& rel, size_t bytes);
  std::string remountReadOnly(const std::string& rel);

  // Runs /cgroup with argv[0] "cgroup" and these arguments, umask 022.
  Outcome run(const std::vector<std::string>& args, RunOptions options = {}) const;

  // Every entry below the root, what the harness put there left out.
  Tree tree() const;
  // Inode numbers of the regular files, to see what was rewritten.
  std::map<std::string, ino_t> inodes() const;

 private:
  // Mounts a file system over rel with mountIt (given the full path) in
  // the process's own mount namespace, and moves what rel held onto it.
  template <class F>
  std::string mountOver(const std::string& rel, F mountIt);

  std::string path_;
  std::string error_;
  std::set<std::string> own_;  // top-level names the harness made
  std::vector<std::string> mounts_;
};

// Turns log lines "YYYY/MM/DD HH:MM:SS msg" into "T msg"; sets ok to false
// when a line starts like a timestamp but is not one.
std::string stripTimestamps(const std::string& err, bool& ok);

// Writes bytes to path outside any root (for large generated inputs).
bool writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);
