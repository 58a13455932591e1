// A throwaway root directory holding a board's files, and the real static
// binary run chrooted into it. Nothing here touches the machine's own /etc
// or /boot: a root that cannot be made is a failed test.
#pragma once

#include <sys/types.h>

#include <map>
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
  std::string out;
  std::string err;  // each log line's timestamp replaced by "T "
  bool timestampsWellFormed = true;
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

  // Runs /cgroup with argv[0] "cgroup" and these arguments, umask 022.
  Outcome run(const std::vector<std::string>& args) const;

  // Every entry below the root, the binary and the emulator left out.
  Tree tree() const;
  // Inode numbers of the regular files, to see what was rewritten.
  std::map<std::string, ino_t> inodes() const;

 private:
  std::string path_;
  std::string error_;
};

// Turns log lines "YYYY/MM/DD HH:MM:SS msg" into "T msg"; sets ok to false
// when a line starts like a timestamp but is not one.
std::string stripTimestamps(const std::string& err, bool& ok);
