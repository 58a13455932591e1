/*
 * Answers reads, comparisons, existence checks and listings as if the run's planned changes were
 * already made. The queries by path ask planned and plannedGone before turning to the disk, while
 * readOnDisk goes straight there. readFile reports a planned removal as an open failing with
 * ENOENT, so missing() sees it as an absent file.
 */
#include "common/file.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/log.h"
#include "common/memory.h"
#include "common/plan.h"

namespace {

// Takes errno at once, so it must be called before close or anything else that may change it.
Failure fail(const char* op) { return Failure{op, errno}; }

constexpr size_t editRoom = 65536;

}  // namespace

Failure readFile(const char* path, std::string& out) {
  out.clear();
  if (plannedGone(path)) return Failure{"open", ENOENT};
  if (std::shared_ptr<const std::string> p = planned(path)) {
    out = *p;
    return {};
  }
  return readOnDisk(path, out);
}

Failure readOnDisk(const char* path, std::string& out) {
  out.clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("open");
  struct stat st;
  Failure f;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    // Room for an edit's few more bytes, which the new content is then
    // made in (pages not written to cost nothing).
    auto size = static_cast<size_t>(st.st_size);
    out.reserve(size + editRoom);
    adviseHugePages(out.data(), out.capacity());
    // The bytes the size says, read straight into place with as few
    // calls as the kernel allows; a file that has grown since goes on below.
    out.resize(size);
    size_t got = 0;
    while (got < size) {
      ssize_t n = read(fd, out.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) f = fail("read");
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    // got below size means the file ended early or the read failed; out keeps the bytes that did
    // arrive. A file reporting size 0, as many under /proc do, goes on to the loop below, which
    // reads until end of file.
    if (f || got < size) {
      close(fd);
      return f;
    }
  }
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

Failure readShared(const char* path, std::shared_ptr<const std::string>& out) {
  // The condition also assigns out; when nothing is planned, readFile fills a fresh string, and
  // out is non-null even if that fails.
  if (!plannedGone(path) && (out = planned(path))) return {};
  auto text = std::make_shared<std::string>();
  Failure f = readFile(path, *text);
  out = std::move(text);
  return f;
}

bool holds(const char* path, std::string_view bytes) {
  if (std::shared_ptr<const std::string> p = planned(path)) return *p == bytes;
  if (plannedGone(path)) return false;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  bool same = true;
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Each matching chunk was cut from the front of bytes, so at end of file anything left there
      // means the file is shorter. A read error counts as different.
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

std::vector<std::string> confNames(const char* dir, std::string_view suffix) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n.size() > suffix.size() && n.ends_with(suffix)) names.emplace_back(n);
    }
    closedir(d);
  }
  for (std::string& n : plannedNames(dir))
    if (n.size() > suffix.size() && n.ends_with(suffix)) names.push_back(std::move(n));
  // Runs after both sources are merged, so a name found on disk but planned for removal is dropped
  // too.
  std::erase_if(names, [&](const std::string& n) { return plannedGone((std::string(dir) + "/" + n).c_str()); });
  std::sort(names.begin(), names.end());
  return names;
}

bool fileThere(const char* path) {
  if (planned(path)) return true;
  if (plannedGone(path)) return false;
  struct stat st;
  return stat(path, &st) == 0;
}
