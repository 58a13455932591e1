/*
 * Scans candidate folders for systemd's shared library and keeps the largest version found. Each
 * entry's name goes through libraryVersion, where 0 stands for "no version", so unrelated names
 * and unreadable folders drop out of the maximum without a case of their own.
 */
#include "run/systemd.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

constexpr std::string_view prefix = "libsystemd-shared-";

unsigned long largestIn(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  unsigned long v = 0;
  while (dirent* e = readdir(d)) v = std::max(v, libraryVersion(e->d_name));
  closedir(d);
  return v;
}

// Each direct subfolder of /usr/lib that has a systemd folder:
// /usr/lib/x86_64-linux-gnu/systemd on Debian and Ubuntu.
unsigned long largestInTriplets() {
  DIR* d = opendir("/usr/lib");
  if (!d) return 0;
  unsigned long v = 0;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    v = std::max(v, largestIn("/usr/lib/" + std::string(name) + "/systemd"));
  }
  closedir(d);
  return v;
}

}  // namespace

unsigned long libraryVersion(std::string_view name) {
  if (!name.starts_with(prefix) || !name.ends_with(".so")) return 0;
  name.remove_prefix(prefix.size());
  name.remove_suffix(3);
  unsigned long v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    unsigned d = static_cast<unsigned>(c - '0');
    // (ULONG_MAX - d) / 10 is the largest v for which v * 10 + d still fits, so the test comes
    // before the sum can wrap. Once at ULONG_MAX, v stays there.
    v = v > (ULONG_MAX - d) / 10 ? ULONG_MAX : v * 10 + d;
  }
  return v;
}

unsigned long installedSystemd() {
  unsigned long v = 0;
  for (const char* dir : {"/usr/lib/systemd", "/lib/systemd", "/usr/lib64/systemd"}) v = std::max(v, largestIn(dir));
  return std::max(v, largestInTriplets());
}
