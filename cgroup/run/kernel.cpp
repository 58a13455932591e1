/*
 * Each function tries one source and falls back to the next; the release names the /boot file.
 */
#include "run/kernel.h"

#include <sys/utsname.h>

#include "common/file.h"
#include "common/gunzip.h"

std::string kernelRelease() {
  std::string text;
  if (!readFile("/proc/sys/kernel/osrelease", text)) {
    // Cuts at the first newline: "6.1.0\n" gives "6.1.0", and an empty first line falls through to
    // uname().
    size_t end = text.find('\n');
    text.resize(end == std::string::npos ? text.size() : end);
    if (!text.empty()) return text;
  }
  struct utsname u;
  return uname(&u) == 0 ? std::string(u.release) : std::string();
}

KernelConfig readKernelConfig(const std::string& release) {
  KernelConfig k;
  std::string packed;
  if (!readFile("/proc/config.gz", packed) && gunzip(packed, k.text, 64 << 20)) {
    k.found = true;
    k.path = "/proc/config.gz";
    return k;
  }
  // Drops whatever a failed unpack left, so that text stays empty unless found is set.
  k.text.clear();
  k.looked = "/proc/config.gz";
  if (release.empty()) return k;
  std::string path = "/boot/config-" + release;
  if (!readFile(path.c_str(), k.text)) {
    k.found = true;
    k.path = path;
    return k;
  }
  k.text.clear();
  k.looked += " and " + path;
  return k;
}
