#include "common/replace.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

Failure fail(const char* op) { return Failure{op, errno}; }

// Follows symbolic links at path to the file they finally name (which may
// not exist yet). Relative link texts are taken from the link's directory.
Failure followLinks(const char* path, std::string& target) {
  target = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
    if (hops == 40) return Failure{"open", ELOOP};
    std::string link(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n;
    for (;;) {
      n = readlink(target.c_str(), link.data(), link.size());
      if (n < 0) return fail("open");
      if (static_cast<size_t>(n) < link.size()) break;
      link.resize(link.size() * 2);  // the link grew since lstat
    }
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return Failure{"open", ENOENT};
    if (link[0] == '/') {
      target = link;
    } else {
      size_t slash = target.rfind('/');
      target = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
  }
}

Failure writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    if (n == 0) return Failure{"write", EIO};
    s.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Gives the new file the mode and owner the replaced one had. Where the file
// system keeps neither (FAT), setting them fails, and that is no failure.
void copyModeAndOwner(int fd, bool existed, const struct stat& old) {
  if (!existed) {
    mode_t mask = umask(0);
    umask(mask);
    (void)fchmod(fd, 0666 & ~mask);
    return;
  }
  // Owner first: changing it clears set-id bits that fchmod then restores.
  if (old.st_uid != geteuid() || old.st_gid != getegid()) (void)fchown(fd, old.st_uid, old.st_gid);
  (void)fchmod(fd, old.st_mode & 07777);
}

Failure syncDir(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail("sync");
  Failure f;
  // Some file systems cannot sync a directory; the rename is done anyway.
  if (fsync(fd) != 0 && errno != EINVAL) f = fail("sync");
  close(fd);
  return f;
}
}  // namespace

namespace {

// Where the new file goes and what it replaces.
struct Place {
  std::string target;  // the path with its links followed
  std::string dir;     // the directory holding it
  std::string prefix;  // the directory with its slash, then "." and the name
  bool existed = false;
  struct stat old {};
};

Failure findPlace(const char* path, Place& p) {
  if (Failure f = followLinks(path, p.target)) return f;
  p.existed = stat(p.target.c_str(), &p.old) == 0;
  if (!p.existed && errno != ENOENT) return fail("open");
  size_t slash = p.target.rfind('/');
  p.dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.target.substr(0, slash);
  std::string base = slash == std::string::npos ? p.target : p.target.substr(slash + 1);
  p.prefix = (slash == std::string::npos ? std::string() : p.target.substr(0, slash + 1)) + "." + base;
  return {};
}

// The pieces one after the other, the mode and owner, and an fsync.
Failure fill(int fd, const Place& p, std::span<const std::string_view> pieces) {
  copyModeAndOwner(fd, p.existed, p.old);
  for (std::string_view s : pieces)
    if (Failure f = writeAll(fd, s)) return f;
  if (fsync(fd) != 0) return fail("write");
  return {};
}

// ".name.XXXXXX" beside the target, the X's random letters and digits.
std::string temporaryName(const Place& p) {
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char r[6] = {};
  if (getrandom(r, sizeof r, 0) != sizeof r) {
    unsigned long t = static_cast<unsigned long>(time(nullptr)) ^ static_cast<unsigned long>(getpid()) << 16;
    for (unsigned char& c : r) c = static_cast<unsigned char>(t >>= 5);
  }
  std::string name = p.prefix + ".";
  for (unsigned char c : r) name += letters[c % 62];
  return name;
}

// Gives the unnamed file fd a temporary name: directly (which root may
// do), or through /proc. False when neither way works here.
bool linkUnnamed(int fd, const Place& p, std::string& name) {
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  for (int tries = 0; tries < 100; ++tries) {
    name = temporaryName(p);
    if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) continue;
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Creates the folder and those above it that are missing (0755, as a
// package would), each with a sync of the one holding it; the ones made
// go to made, the outermost first.
Failure makeFolders(const std::string& dir, std::vector<std::string>& made) {
  struct stat st;
  if (dir.empty() || stat(dir.c_str(), &st) == 0) return {};
  if (errno != ENOENT) return fail("open");
  size_t slash = dir.rfind('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
  if (Failure f = makeFolders(parent, made)) return f;
  if (mkdir(dir.c_str(), 0755) != 0) return fail("mkdir");
  made.push_back(dir);
  return syncDir(parent);
}

}  // namespace

Failure makeNewFile(const char* path, std::span<const std::string_view> pieces, NewFile& n) {
  Place p;
  if (Failure f = findPlace(path, p)) return f;
  if (!p.existed)
    if (Failure f = makeFolders(p.dir, n.folders)) {
      discard(n);
      return f;
    }
  n.target = p.target;
  n.dir = p.dir;
  n.prefix = p.prefix;
  // An unnamed file, so that a kill leaves nothing behind; it gets a name
  // only right before the rename.
  int fd = open(p.dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  bool named = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR);
  if (named) {
    // mkostemp creates with O_EXCL, so it never opens an existing file or
    // follows a link planted under the temporary name.
    n.tmp = p.prefix + ".XXXXXX";
    fd = mkostemp(n.tmp.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    n.tmp.clear();
    return fail("open");
  }
  n.fd = fd;
  if (Failure f = fill(fd, p, pieces)) {
    discard(n);
    return f;
  }
  return {};
}

namespace {

// The bytes of the unnamed file copied into a named one, where it cannot
// be linked.
Failure copyToNamed(NewFile& n) {
  struct stat st;
  if (fstat(n.fd, &st) != 0) return fail("write");
  std::string tmp = n.prefix + ".XXXXXX";
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail("open");
  Failure f;
  char buf[65536];
  for (off_t at = 0;;) {
    ssize_t r = pread(n.fd, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      f = fail("write");
      break;
    }
    if (r == 0) break;
    if ((f = writeAll(fd, std::string_view(buf, static_cast<size_t>(r))))) break;
    at += r;
  }
  if (!f) {
    (void)fchown(fd, st.st_uid, st.st_gid);
    (void)fchmod(fd, st.st_mode & 07777);
    if (fsync(fd) != 0) f = fail("write");
  }
  if (close(fd) != 0 && !f) f = fail("write");
  if (f) {
    unlink(tmp.c_str());
    return f;
  }
  n.tmp = tmp;
  return {};
}

}  // namespace

Failure putInPlace(NewFile& n) {
  Failure f;
  if (n.tmp.empty()) {
    Place p;
    p.prefix = n.prefix;
    if (!linkUnnamed(n.fd, p, n.tmp)) {
      n.tmp.clear();
      f = copyToNamed(n);
    }
  }
  if (n.fd >= 0 && close(n.fd) != 0 && !f) f = fail("write");
  n.fd = -1;
  if (f) {
    discard(n);
    return f;
  }
  if (rename(n.tmp.c_str(), n.target.c_str()) != 0) {
    f = fail("rename");
    discard(n);
    return f;
  }
  n.tmp.clear();
  n.folders.clear();
  return syncDir(n.dir);
}

Failure removeFile(const std::string& target) {
  if (unlink(target.c_str()) != 0) return fail("remove");
  size_t slash = target.rfind('/');
  return syncDir(slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash));
}

void discard(NewFile& n) {
  if (n.fd >= 0) close(n.fd);
  n.fd = -1;
  if (!n.tmp.empty()) unlink(n.tmp.c_str());
  n.tmp.clear();
  // Folders made for a file that is not put in place go again.
  for (auto f = n.folders.rbegin(); f != n.folders.rend(); ++f) rmdir(f->c_str());
  n.folders.clear();
}


std::string linkTarget(const char* path) {
  std::string target;
  if (followLinks(path, target)) return path;
  return target;
}

