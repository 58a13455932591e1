#include "file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "log.h"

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

Failure readFile(const char* path, std::string& out) {
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open");
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out.reserve(static_cast<size_t>(st.st_size));
  Failure f;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      f = fail("read");
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return f;
}

bool holds(const char* path, std::string_view bytes) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool same = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      same = n == 0 && bytes.empty();
      break;
    }
    size_t k = static_cast<size_t>(n);
    if (k > bytes.size() || memcmp(buf, bytes.data(), k) != 0) {
      same = false;
      break;
    }
    bytes.remove_prefix(k);
  }
  close(fd);
  return same;
}

bool missing(Failure f) { return f && f.err == ENOENT && std::string_view(f.op) == "open"; }

std::string failureText(Failure f, const char* path) {
  return std::string(f.op) + " " + path + ": " + errorText(f.err);
}

Failure replaceFile(const char* path, std::string_view bytes) {
  std::string target;
  if (Failure f = followLinks(path, target)) return f;

  struct stat old;
  bool existed = stat(target.c_str(), &old) == 0;
  if (!existed && errno != ENOENT) return fail("open");

  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmp = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + "." +
                    base + ".XXXXXX";

  // mkostemp creates with O_EXCL, so it never opens an existing file or
  // follows a link planted under the temporary name.
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return fail("open");
  copyModeAndOwner(fd, existed, old);

  Failure f = writeAll(fd, bytes);
  if (!f && fsync(fd) != 0) f = fail("write");
  if (close(fd) != 0 && !f) f = fail("write");
  if (!f && rename(tmp.c_str(), target.c_str()) != 0) f = fail("rename");
  if (f) {
    unlink(tmp.c_str());
    return f;
  }
  return syncDir(dir);
}
