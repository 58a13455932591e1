#include "root.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

Entry file(std::string content, mode_t mode, uid_t owner) { return {Entry::file, std::move(content), mode, owner}; }
Entry dir() { return {Entry::dir, "", 0, 0}; }
Entry link(std::string target) { return {Entry::link, std::move(target), 0, 0}; }

namespace {

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool spit(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  return bool(f);
}

void walk(const std::string& top, const std::string& rel, Tree& t) {
  DIR* d = opendir((top + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string r = rel.empty() ? name : rel + "/" + name;
    if (r == "cgroup" || r == "qemu") continue;
    std::string full = top + "/" + r;
    struct stat st;
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      t[r] = dir();
      walk(top, r, t);
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t n = readlink(full.c_str(), buf, sizeof buf);
      t[r] = link(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
    } else {
      t[r] = file(slurp(full), st.st_mode & 07777, st.st_uid);
    }
  }
  closedir(d);
}

}  // namespace

std::string stripTimestamps(const std::string& err, bool& ok) {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  static const std::regex looksLike(R"(^\d{4}/)");
  std::string out;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, stamp))
      out += "T " + line.substr(m.length(0));
    else {
      if (std::regex_search(line, looksLike)) ok = false;
      out += line;
    }
    if (!in.eof()) out += '\n';
  }
  return out;
}

namespace {

// The binary under test: the native build's, or with CGROUP_TARGET set to
// an ARM build's name, that build's binary and the qemu-user emulator that
// runs it.
std::string target() {
  const char* t = getenv("CGROUP_TARGET");
  return t ? t : "";
}

std::string binaryPath() { return target().empty() ? CGROUP_BIN : std::string(CGROUP_BUILD_DIR) + "/" + target() + "/cgroup"; }

std::string emulatorPath() {
  if (target() == "armhf") return "/usr/bin/qemu-arm-static";
  if (target() == "arm64") return "/usr/bin/qemu-aarch64-static";
  return "";
}

bool copyExecutable(const std::string& from, const std::string& to) {
  std::string bytes = slurp(from);
  return !bytes.empty() && spit(to, bytes) && chmod(to.c_str(), 0755) == 0;
}

}  // namespace

Root::Root(const Tree& tree) {
  char tmpl[] = "/tmp/cgroup-root-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = std::string("mkdtemp: ") + strerror(errno);
    return;
  }
  path_ = tmpl;
  if (!copyExecutable(binaryPath(), path_ + "/cgroup")) {
    error_ = "cannot copy " + binaryPath();
    return;
  }
  if (!emulatorPath().empty() && !copyExecutable(emulatorPath(), path_ + "/qemu")) {
    error_ = "cannot copy " + emulatorPath();
    return;
  }
  for (const auto& [rel, e] : tree) {  // a map: parents come before children
    std::string full = path_ + "/" + rel;
    bool made = false;
    switch (e.kind) {
      case Entry::dir: made = mkdir(full.c_str(), 0755) == 0; break;
      case Entry::link: made = symlink(e.content.c_str(), full.c_str()) == 0; break;
      case Entry::file:
        made = spit(full, e.content) && chmod(full.c_str(), e.mode) == 0 &&
               chown(full.c_str(), e.owner, e.owner) == 0;
        break;
    }
    if (!made) {
      error_ = "cannot make " + full + ": " + strerror(errno);
      return;
    }
  }
}

Root::~Root() {
  if (path_.empty()) return;
  std::string cmd = "rm -rf '" + path_ + "'";
  (void)system(cmd.c_str());
}

Outcome Root::run(const std::vector<std::string>& args) const {
  Outcome r;
  std::string outPath = path_ + ".out", errPath = path_ + ".err";
  int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    if (chroot(path_.c_str()) != 0 || chdir("/") != 0) {
      dprintf(2, "chroot %s: %s\n", path_.c_str(), strerror(errno));
      _exit(127);
    }
    umask(022);
    std::vector<char*> argv;
    const char* program = "/cgroup";
    if (!emulatorPath().empty()) {
      program = "/qemu";
      for (const char* a : {"qemu", "-0", "cgroup", "/cgroup"}) argv.push_back(const_cast<char*>(a));
    } else {
      argv.push_back(const_cast<char*>("cgroup"));
    }
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    execve(program, argv.data(), envp);
    dprintf(2, "exec %s: %s\n", program, strerror(errno));
    _exit(127);
  }
  close(out);
  close(err);
  int ws = 0;
  if (pid > 0 && waitpid(pid, &ws, 0) == pid && WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
  r.out = slurp(outPath);
  r.err = stripTimestamps(slurp(errPath), r.timestampsWellFormed);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

Tree Root::tree() const {
  Tree t;
  walk(path_, "", t);
  return t;
}

std::map<std::string, ino_t> Root::inodes() const {
  std::map<std::string, ino_t> m;
  for (const auto& [rel, e] : tree()) {
    struct stat st;
    if (e.kind == Entry::file && lstat((path_ + "/" + rel).c_str(), &st) == 0) m[rel] = st.st_ino;
  }
  return m;
}
