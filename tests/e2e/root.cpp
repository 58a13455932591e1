/*
 * Builds a throwaway root folder under /tmp from a Tree, runs the command chrooted into it, and
 * reads back the files, output and exit status. The constructor lays down the command, the
 * harness's own helpers and then the board's files; the mount calls may put other file systems
 * over its folders before a run. Each run forks, and the child sets up its own mounts, user and
 * limits before exec. Names the harness adds go into own_, which tree() and inodes() leave out, so
 * a caller sees the board's files alone. Building, mounting and chroot need root's rights.
 */
#include "root.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

Entry file(std::string content, mode_t mode, uid_t owner) { return {Entry::file, std::move(content), mode, owner}; }
// Folders and links carry mode 0 and owner 0 whatever the disk says, so comparing two trees checks
// modes and owners of files only.
Entry dir() { return {Entry::dir, "", 0, 0}; }
Entry link(std::string target) { return {Entry::link, std::move(target), 0, 0}; }

// A file that cannot be opened reads as "", the same as an empty one; callers that must tell them
// apart have to check for themselves.
std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The flush comes before the result is taken, so a full disk shows up as false here rather than
// being lost when the stream closes.
bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
  return bool(f.flush());
}

namespace {

// Adds what lies below top/rel to t, keyed by the path relative to top with no leading slash, such
// as "boot/extlinux/extlinux.conf". An empty rel means top itself.
void walk(const std::string& top, const std::string& rel, const std::set<std::string>& skip, Tree& t) {
  DIR* d = opendir((top + "/" + rel).c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string r = rel.empty() ? name : rel + "/" + name;
    // Skipping a folder here skips all that is below it, since the walk never descends into it.
    if (skip.count(r)) continue;
    std::string full = top + "/" + r;
    struct stat st;
    // lstat, not stat: a link is recorded as a link, and an absolute target, which would lead out
    // into the host's files, is not followed.
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      t[r] = dir();
      walk(top, r, skip, t);
    } else if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      ssize_t n = readlink(full.c_str(), buf, sizeof buf);
      // readlink writes no closing NUL, so the length must come from n; a failure gives an empty
      // target.
      t[r] = link(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0));
    } else {
      // The mask drops the file type bits: a regular file's 0100644 becomes 0644.
      t[r] = file(readFile(full), st.st_mode & 07777, st.st_uid);
    }
  }
  closedir(d);
}

// An unset CGROUP_TARGET and an empty one both mean the native build.
std::string target() {
  const char* t = getenv("CGROUP_TARGET");
  return t ? t : "";
}

std::string binaryPath() {
  return target().empty() ? CGROUP_BIN : std::string(CGROUP_BUILD_DIR) + "/" + target() + "/cgroup";
}

std::string emulatorPath() {
  if (target() == "armhf") return "/usr/bin/qemu-arm-static";
  if (target() == "arm64") return "/usr/bin/qemu-aarch64-static";
  return "";
}

// Creates the entry at path: a directory, a link, or a file with its bytes,
// mode and owner.
bool make(const std::string& path, const Entry& e) {
  switch (e.kind) {
    // A folder may already be there: the sanitized build's libraries
    // bring /lib and /usr/lib.
    case Entry::dir: return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
    case Entry::link: return symlink(e.content.c_str(), path.c_str()) == 0;
    case Entry::file:
      // chmod sets the exact mode, which the umask would otherwise have trimmed when the file was
      // created. The owner's number serves as the group's too.
      return writeFile(path, e.content) && chmod(path.c_str(), e.mode) == 0 &&
             chown(path.c_str(), e.owner, e.owner) == 0;
  }
  return false;
}

bool sanitized() { return target() == "asan"; }

// Empty bytes count as failure, because that is how readFile reports a source it could not open.
bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::string bytes = readFile(from);
  return !bytes.empty() && writeFile(to, bytes) && chmod(to.c_str(), mode) == 0;
}

// Makes each folder that ends in a slash, so the last part is made only when the path has a
// trailing slash: "/a/b/c" makes /a and /a/b, "/a/b/c/" makes /a/b/c as well. Starting at 1 passes
// over the leading slash.
bool makeParents(const std::string& path) {
  for (size_t i = 1; (i = path.find('/', i)) != std::string::npos; ++i)
    if (mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
  return true;
}

// The shared libraries ldd names for a dynamic binary.
std::vector<std::string> sharedLibraries(const std::string& bin) {
  std::vector<std::string> libs;
  FILE* p = popen(("ldd '" + bin + "'").c_str(), "r");
  if (!p) return libs;
  char line[4096];
  while (fgets(line, sizeof line, p)) {
    std::istringstream words(line);
    std::string w;
    // In a line such as "libc.so.6 => /lib/libc.so.6 (0x...)" only the path begins with a slash.
    // The loader's line, which has no arrow, is caught the same way.
    while (words >> w)
      if (w[0] == '/') libs.push_back(w);
  }
  pclose(p);
  return libs;
}

}  // namespace

// Puts "T " in place of the log's time stamp, so that expected output can be written as fixed
// text. The stamp is 20 characters: 10 of date, a space, 8 of time, a space. A line that starts
// like a stamp but does not match it in full is kept and sets ok to false; ok is never set to true
// here, so the caller must start it that way.
std::string stripTimestamps(const std::string& err, bool& ok) {
  static const std::regex stamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )");
  static const std::regex looksLike(R"(^\d{4}/)");
  std::string out;
  size_t at = 0;
  while (at < err.size()) {
    size_t nl = err.find('\n', at);
    // The end takes in the newline; a last line without one is kept without one.
    size_t end = nl == std::string::npos ? err.size() : nl + 1;
    std::string line = err.substr(at, end - at);
    std::smatch m;
    if (std::regex_search(line, m, stamp)) {
      out += "T " + line.substr(static_cast<size_t>(m.length(0)));
    } else {
      if (std::regex_search(line, looksLike)) ok = false;
      out += line;
    }
    at = end;
  }
  return out;
}

// On failure the reason is left in error_ and the building stops. path_ is set as soon as the
// folder exists, so the destructor removes a half-made root too.
Root::Root(const Tree& tree) {
  char tmpl[] = "/tmp/cgroup-root-XXXXXX";
  if (!mkdtemp(tmpl)) {
    error_ = std::string("mkdtemp: ") + strerror(errno);
    return;
  }
  path_ = tmpl;
  chmod(path_.c_str(), 0755);  // the root of a board, where any user may look
  own_.insert("cgroup");
  if (!copyFile(binaryPath(), path_ + "/cgroup", 0755)) {
    error_ = "cannot copy " + binaryPath();
    return;
  }
  if (!emulatorPath().empty()) {
    own_.insert("qemu");
    // A link where the file system allows it: nothing writes it, and it
    // spares copying 11 MB for every row.
    if (link(emulatorPath().c_str(), (path_ + "/qemu").c_str()) != 0 && !copyFile(emulatorPath(), path_ + "/qemu", 0755)) {
      error_ = "cannot copy " + emulatorPath();
      return;
    }
  }
  // Where a run mounts a command line and a cgroup hierarchy.
  own_.insert("proc");
  own_.insert("sys");
  // The trailing slash makes makeParents create the cgroup folder itself, not just its parents.
  if (mkdir((path_ + "/proc").c_str(), 0555) != 0 || !makeParents(path_ + "/sys/fs/cgroup/")) {
    error_ = "cannot make /proc and /sys/fs/cgroup in the root";
    return;
  }
  std::set<std::string> libDirs;
  if (sanitized()) {
    for (const std::string& lib : sharedLibraries(binaryPath())) {
      own_.insert(lib.substr(1));
      // Collects every folder above the library, without the leading slash:
      // /lib/x86_64-linux-gnu/libc.so.6 gives "lib" and "lib/x86_64-linux-gnu".
      for (size_t i = 1; (i = lib.find('/', i + 1)) != std::string::npos;) libDirs.insert(lib.substr(1, i - 1));
      if (!makeParents(path_ + lib) || !copyFile(lib, path_ + lib, 0755)) {
        error_ = "cannot copy " + lib;
        return;
      }
    }
  }
  for (const auto& [rel, e] : tree) {  // a map: parents come before children
    std::string full = path_ + "/" + rel;
    if (!make(full, e)) {
      error_ = "cannot make " + full + ": " + strerror(errno);
      return;
    }
  }
  // The libraries' folders are the harness's own unless the board's files
  // are in them too (lib/systemd/system, say).
  for (const std::string& d : libDirs) {
    // The slash after d keeps "lib64/x" from counting as inside "lib". A shared folder stays
    // visible in tree(), while the libraries in it are still hidden by their own entries in own_.
    bool shared = std::any_of(tree.begin(), tree.end(),
                              [&](const auto& entry) { return entry.first == d || entry.first.rfind(d + "/", 0) == 0; });
    if (!shared) own_.insert(d);
  }
}

// The mounts go first, or rm would delete through them and fail on the mount points. They go
// newest first, as a later one may sit inside an earlier one.
Root::~Root() {
  for (auto it = mounts_.rbegin(); it != mounts_.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  if (path_.empty()) return;
  std::string cmd = "rm -rf '" + path_ + "'";
  (void)system(cmd.c_str());
}

// Mounts a file system over a folder of the root without losing what the folder held: the mount
// hides the old entries, so they are read beforehand and made again on top. Returns "" on success,
// otherwise the reason.
template <class F>
std::string Root::mountOver(const std::string& rel, F mountIt) {
  // The first mount moves this process into a mount namespace of its own; making it private keeps
  // the mounts from spreading to the host. Children forked by run() inherit them.
  if (mounts_.empty()) {
    if (unshare(CLONE_NEWNS) != 0) return std::string("unshare -m: ") + strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("make / private: ") + strerror(errno);
  }
  std::string full = path_ + "/" + rel;
  Tree saved;
  walk(full, "", {}, saved);
  if (std::string why = mountIt(full); !why.empty()) return why;
  // Recorded before the entries are moved, so that the destructor unmounts it even when moving one
  // fails.
  mounts_.push_back(full);
  for (const auto& [r, e] : saved) {
    std::string p = full + "/" + r;
    if (!make(p, e)) return "cannot move " + r + " onto the new file system";
  }
  return "";
}

std::string Root::mountTmpfs(const std::string& rel, size_t bytes) {
  return mountOver(rel, [&](const std::string& full) {
    // A tmpfs would otherwise start with mode 1777, open to writing by any user.
    std::string opts = "size=" + std::to_string(bytes) + ",mode=0755";
    if (mount("tmpfs", full.c_str(), "tmpfs", 0, opts.c_str()) != 0) return "mount tmpfs: " + std::string(strerror(errno));
    return std::string();
  });
}

// The image lies in the root itself, so it is entered in own_. mkfs.vfat takes its size in KiB:
// 1048576 bytes become 1024. The masks give files 0777 less 0133, which is 0644, and folders 0755.
std::string Root::mountFat(const std::string& rel, size_t bytes) {
  std::string image = "fat" + std::to_string(mounts_.size()) + ".img";
  own_.insert(image);
  return mountOver(rel, [&](const std::string& full) {
    // Owner root and the modes the files are made with, so that moving
    // them over succeeds on a file system that keeps neither.
    std::string cmd = "mkfs.vfat -C '" + path_ + "/" + image + "' " + std::to_string(bytes / 1024) +
                      " >/dev/null && mount -o loop,uid=0,gid=0,fmask=0133,dmask=0022 '" + path_ + "/" + image +
                      "' '" + full + "'";
    if (system(cmd.c_str()) != 0) return std::string("cannot make and mount a FAT file system (mkfs.vfat, a loop device)");
    return std::string();
  });
}

// rel must already be a mount point, such as one made by mountTmpfs or mountFat; the kernel
// refuses to remount a plain folder.
std::string Root::remountReadOnly(const std::string& rel) {
  std::string full = path_ + "/" + rel;
  if (mount(nullptr, full.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return "remount read-only: " + std::string(strerror(errno));
  return "";
}

// Runs the command once and gathers its result. The scratch files lie beside the root, as path_
// plus a suffix, so that neither the command nor tree() sees them.
Outcome Root::run(const std::vector<std::string>& args, RunOptions options) const {
  Outcome r;
  std::string outPath = path_ + ".out", errPath = path_ + ".err";
  // A file-size limit applies to regular files only: /dev/null keeps the
  // command's output from being what the limit stops.
  int out = options.discardOutput ? open("/dev/null", O_WRONLY) : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = options.discardOutput ? open("/dev/null", O_WRONLY) : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string cmdlinePath = path_ + ".cmdline";
  if (options.cmdline) writeFile(cmdlinePath, *options.cmdline);
  std::string cgroupsPath = path_ + ".cgroups";
  // The sanitized build gets the real /proc, whose cgroups file would tell of this machine, so an
  // empty one covers it unless the row brings its own.
  bool bindCgroups = options.procCgroups || sanitized();
  if (bindCgroups) writeFile(cgroupsPath, options.procCgroups ? *options.procCgroups : "");
  std::string osreleasePath = path_ + ".osrelease", configGzPath = path_ + ".config.gz";
  if (options.osrelease) writeFile(osreleasePath, *options.osrelease);
  if (options.configGz) writeFile(configGzPath, *options.configGz);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    // A failed setup step ends the child with 127 and a line starting "harness:" on its standard
    // error, which tells it apart from the command's own messages. _exit avoids flushing stdio
    // buffers copied from the parent.
    auto die = [](const char* what) {
      dprintf(2, "harness: %s: %s\n", what, strerror(errno));
      _exit(127);
    };
    // Mounts of the run's own, gone with the child.
    if (sanitized() || options.cmdline || options.hostCmdline || bindCgroups || options.cgroups != Cgroups::none ||
        options.osrelease || options.configGz) {
      if (unshare(CLONE_NEWNS) != 0) die("unshare -m");
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) die("make / private");
    }
    // The sanitizers' leak check reads /proc.
    if (sanitized() && mount("proc", (path_ + "/proc").c_str(), "proc", 0, nullptr) != 0) die("mount proc");
    // A bind mount needs a file to land on: the real /proc has one, while the plain folder gets an
    // empty one first. This must follow the mount of proc, which would otherwise hide it.
    if (options.cmdline) {
      std::string at = path_ + "/proc/cmdline";
      if (!sanitized() && !writeFile(at, "")) die("make /proc/cmdline");
      if (mount(cmdlinePath.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) die("bind /proc/cmdline");
    }
    if (options.hostCmdline) {
      std::string at = path_ + "/proc/cmdline";
      if (!sanitized() && !writeFile(at, "")) die("make /proc/cmdline");
      if (mount("/proc/cmdline", at.c_str(), nullptr, MS_BIND, nullptr) != 0) die("bind /proc/cmdline");
    }
    if (bindCgroups) {
      std::string at = path_ + "/proc/cgroups";
      if (!sanitized() && !writeFile(at, "")) die("make /proc/cgroups");
      if (mount(cgroupsPath.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) die("bind /proc/cgroups");
    }
    // Nor does the real /proc's config of this machine's kernel count.
    std::string config = path_ + "/proc/config.gz";
    if (sanitized() && access(config.c_str(), F_OK) == 0 && mount("/dev/null", config.c_str(), nullptr, MS_BIND, nullptr) != 0)
      die("bind /proc/config.gz");
    if (options.osrelease) {
      std::string at = path_ + "/proc/sys/kernel/osrelease";
      if (!sanitized() && (!makeParents(at) || !writeFile(at, ""))) die("make /proc/sys/kernel/osrelease");
      if (mount(osreleasePath.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) die("bind /proc/sys/kernel/osrelease");
    }
    if (options.configGz) {
      if (!sanitized() && !writeFile(config, "")) die("make /proc/config.gz");
      if (mount(configGzPath.c_str(), config.c_str(), nullptr, MS_BIND, nullptr) != 0) die("bind /proc/config.gz");
    }
    std::string cg = path_ + "/sys/fs/cgroup";
    // MS_REC brings along the controllers' own mounts below the folder, as on a v1 or hybrid host.
    if (options.cgroups == Cgroups::host && mount("/sys/fs/cgroup", cg.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      die("bind /sys/fs/cgroup");
    if (options.cgroups == Cgroups::unified && mount("cgroup2", cg.c_str(), "cgroup2", 0, nullptr) != 0)
      die("mount cgroup2");
    // Legacy is a bare tmpfs; hybrid adds a cgroup2 mount at unified below it.
    if (options.cgroups == Cgroups::hybrid || options.cgroups == Cgroups::legacy) {
      if (mount("tmpfs", cg.c_str(), "tmpfs", 0, "mode=0755") != 0) die("mount tmpfs");
      if (options.cgroups == Cgroups::hybrid &&
          (mkdir((cg + "/unified").c_str(), 0755) != 0 ||
           mount("cgroup2", (cg + "/unified").c_str(), "cgroup2", 0, nullptr) != 0))
        die("mount cgroup2 on unified");
    }
    // From here the host's paths are out of reach, so the binds above had to come first.
    if (chroot(path_.c_str()) != 0 || chdir("/") != 0) die("chroot");
    umask(022);
    // The groups go before the user: after setuid the process no longer has the right to change
    // them.
    if (options.uid != 0 && (setgroups(0, nullptr) != 0 || setgid(options.uid) != 0 || setuid(options.uid) != 0))
      die("setuid");
    if (options.fsize != RLIM_INFINITY) {
      struct rlimit lim = {options.fsize, options.fsize};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) die("setrlimit");
    }
    std::vector<char*> argv;
    const char* program = "/cgroup";
    if (!emulatorPath().empty()) {
      program = "/qemu";
      // With -0 the emulator hands the command "cgroup" as its argv[0], the same name it gets when
      // run directly.
      for (const char* a : {"qemu", "-0", "cgroup", "/cgroup"}) argv.push_back(const_cast<char*>(a));
    } else {
      argv.push_back(const_cast<char*>("cgroup"));
    }
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    // Asked for last, so that the first stop the tracer sees comes from the exec and not from the
    // setup.
    if (options.tracer && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) die("ptrace");
    execve(program, argv.data(), envp);
    die("exec");
  }
  close(out);
  close(err);
  int ws = 0;
  // A tracer does the waiting itself and must return the final wait status; without one, waitpid
  // supplies it. If the fork failed, status and signal keep their defaults.
  if (pid > 0 && (options.tracer ? (ws = options.tracer(pid), true) : waitpid(pid, &ws, 0) == pid)) {
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
  }
  // With discarded output these files were never made, and both texts come back empty.
  r.out = readFile(outPath);
  r.err = stripTimestamps(readFile(errPath), r.timestampsWellFormed);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  unlink(cmdlinePath.c_str());
  unlink(cgroupsPath.c_str());
  unlink(osreleasePath.c_str());
  unlink(configGzPath.c_str());
  return r;
}

Tree Root::tree() const {
  Tree t;
  walk(path_, "", own_, t);
  return t;
}

// Lets a caller tell a file replaced by a new one from one left in place, even when the bytes are
// equal. Folders and links are left out.
std::map<std::string, ino_t> Root::inodes() const {
  std::map<std::string, ino_t> m;
  for (const auto& [rel, e] : tree()) {
    struct stat st;
    if (e.kind == Entry::file && lstat((path_ + "/" + rel).c_str(), &st) == 0) m[rel] = st.st_ino;
  }
  return m;
}
