/*
 * Decides whether a run may write its planned files. The checks run after the planning steps and
 * before the write, and each answers true or logs one reason and answers false, which ends the
 * run. The two boot checks share a path: look for an unmounted boot partition, read the next boots
 * and kernel upgrades, let applyOwner adjust both lists, then test each command line. The forward
 * check demands proof of a legacy boot, while the way back only looks for leftover legacy words,
 * so they treat empty lists differently.
 */
#include "run/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "boot/bootfiles.h"
#include "common/file.h"
#include "common/lines.h"
#include "common/log.h"
#include "run/owner.h"
#include "run/status.h"
#include "common/words.h"
#include "init/inits.h"

namespace {

constexpr std::string_view dockerAlone = ": nothing written; cgroup -o switches Docker alone";
constexpr std::string_view dockerBackAlone = ": nothing written; cgroup -u -o takes Docker back alone";
// Where the owner of the boot files writes Docker's too, -o is no way out.
constexpr std::string_view nothingWritten = ": nothing written";

// Returns false in every case, so that a check can log its reason and fail in one return
// statement.
bool refuse(const std::string& why, std::string_view tail) {
  logLine(why + std::string(tail));
  return false;
}

// The boot files' next boots and the next kernel upgrades, or false with a
// read failure logged.
bool readBoard(std::vector<NextBoot>& boots, std::vector<Upgrade>& upgrades, std::string_view tail) {
  std::string failedPath;
  Failure f = nextBoots(boots, failedPath);
  // Skipped after a failure, so that f and failedPath still describe the first one.
  if (!f) f = nextUpgrades(upgrades, failedPath);
  if (f) return refuse(failureText(f, failedPath.c_str()), tail);
  return true;
}

// The character after the prefix must be a slash: /boot/efi counts, /bootstrap does not. Equality
// is tested first, so that index is within the string when it is read.
bool bootPartition(std::string_view mountPoint) {
  for (std::string_view p : {"/boot", "/efi", "/media/boot"})
    if (mountPoint == p || (mountPoint.starts_with(p) && mountPoint[p.size()] == '/')) return true;
  return false;
}

// The fields of a line of /etc/fstab or /proc/self/mountinfo, split at
// blanks and tabs.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (blank(line[at]) || line[at] == '\n' || line[at] == '\r')) ++at;
    size_t end = at;
    while (end < line.size() && !blank(line[end]) && line[end] != '\n' && line[end] != '\r') ++end;
    if (end > at) out.push_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

// fstab and mountinfo write a blank in a path as \040.
std::string unescaped(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // A first digit of at most 3 keeps the value within one byte: \040 is 0 * 64 + 4 * 8 + 0 = 32,
    // a blank. A backslash with fewer than three characters after it is copied as it is.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3') {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Mounted: another file system than its parent folder's, or a mount point
// the kernel lists (a bind mount of the same file system).
bool mounted(const std::string& path) {
  struct stat here, up;
  // The parent of /boot comes out empty here and becomes the root folder.
  std::string parent = path.substr(0, path.rfind('/'));
  if (parent.empty()) parent = "/";
  if (stat(path.c_str(), &here) != 0) return false;
  if (stat(parent.c_str(), &up) == 0 && here.st_dev != up.st_dev) return true;
  std::string info;
  // An unreadable mountinfo counts as not mounted, which makes the boot checks refuse.
  if (readFile("/proc/self/mountinfo", info)) return false;
  bool found = false;
  eachLine(info, [&](std::string_view line, size_t) {
    std::vector<std::string_view> f = fields(line);
    // The fifth field of a mountinfo line is the mount point. It is unescaped first because path
    // is already in plain form.
    found = found || (f.size() > 4 && unescaped(f[4]) == path);
  });
  return found;
}

}  // namespace

std::string unmountedBootPartition() {
  std::string fstab;
  // Without a readable fstab no partition is known to be missing, so this is no ground to refuse.
  if (readFile("/etc/fstab", fstab)) return {};
  std::string unmounted;
  eachLine(fstab, [&](std::string_view line, size_t) {
    std::vector<std::string_view> f = fields(line);
    // eachLine cannot be stopped early, so once a mount point is found the remaining lines are
    // passed over, which keeps the first one.
    if (!unmounted.empty() || f.size() < 3 || f[0].starts_with('#') || f[2] == "swap") return;
    std::string point = unescaped(f[1]);
    while (point.size() > 1 && point.back() == '/') point.pop_back();
    // The slashes at the end had to go first: with /boot/ the parent taken in mounted would be
    // /boot itself, and mountinfo lists the path without the slash.
    if (bootPartition(point) && !mounted(point)) unmounted = point;
  });
  return unmounted;
}

std::string notLegacy(std::string_view cmdline, unsigned long systemd) {
  // The hierarchy is tested before the controllers, so a command line that fails both is reported
  // for the hierarchy.
  if (hierarchyRead(cmdline, systemd) != Hierarchy::legacy) return "boot the unified hierarchy";
  std::string word;
  if (refusesDockerControllers(cmdline, word)) return "keep " + word;
  return {};
}

bool bootsLegacy(unsigned long systemd) {
  // Comes before the boot files are read: with the partition unmounted, its mount point shows the
  // folder underneath instead of the partition's files.
  if (std::string point = unmountedBootPartition(); !point.empty())
    return refuse(point + " is listed in /etc/fstab but not mounted", dockerAlone);
  std::vector<NextBoot> boots;
  std::vector<Upgrade> upgrades;
  if (!readBoard(boots, upgrades, dockerAlone)) return false;
  BootOwner owner = bootOwner();
  applyOwner(owner, boots, upgrades);
  std::string_view tail = owner.dockerToo ? nothingWritten : dockerAlone;
  // Without this test an empty list would pass the loop below and count as a legacy boot.
  if (boots.empty()) return refuse(std::string(noBootFile), dockerAlone);
  for (const NextBoot& b : boots) {
    // A file the command must leave as it is counts as it stands; when
    // that is not enough, its reason is the refusal's.
    if (b.cmdlines.empty()) return refuse(b.why.empty() ? b.path + " would boot the unified hierarchy" : b.why, tail);
    for (std::string_view c : b.cmdlines)
      if (std::string why = notLegacy(c, systemd); !why.empty())
        return refuse(b.why.empty() ? b.path + " would " + why : b.why, tail);
  }
  for (const Upgrade& u : upgrades)
    for (std::string_view c : u.cmdlines)
      if (std::string why = notLegacy(c, systemd); !why.empty())
        return refuse("after the next kernel upgrade " + u.path + " (from " + u.from + ") would " + why, dockerAlone);
  return true;
}

bool bootsUnified() {
  if (std::string point = unmountedBootPartition(); !point.empty())
    return refuse(point + " is listed in /etc/fstab but not mounted", dockerBackAlone);
  std::vector<NextBoot> boots;
  std::vector<Upgrade> upgrades;
  if (!readBoard(boots, upgrades, dockerBackAlone)) return false;
  BootOwner owner = bootOwner();
  applyOwner(owner, boots, upgrades, true);
  std::string_view tail = owner.dockerToo ? nothingWritten : dockerBackAlone;
  auto keeps = [](std::string_view cmdline) {
    WordReader r{cmdline};
    for (std::string_view w; nextWord(r, w);)
      if (legacyWord(w)) return true;
    return false;
  };
  for (const NextBoot& b : boots) {
    // An entry without command lines passes here, as it keeps no legacy word, whereas bootsLegacy
    // refuses it.
    if (std::any_of(b.cmdlines.begin(), b.cmdlines.end(), keeps))
      return refuse(b.why.empty() ? b.path + " would still boot the legacy hierarchy" : b.why, tail);
  }
  for (const Upgrade& u : upgrades)
    if (std::any_of(u.cmdlines.begin(), u.cmdlines.end(), keeps))
      return refuse("after the next kernel upgrade " + u.path + " (from " + u.from + ") would still boot the legacy hierarchy",
                    dockerBackAlone);
  return true;
}

bool initBootsLegacy(const NextInit& next) {
  // notLegacy is called without a test, so the init of this kind must provide one; notBack in
  // initTakesBack may be absent.
  std::string why = initOf(next.kind).notLegacy(next);
  return why.empty() || refuse(why, dockerAlone);
}

bool initTakesBack(const NextInit& next) {
  const Init& i = initOf(next.kind);
  // An init without notBack has no objection to raise, and the check passes.
  std::string why = i.notBack ? i.notBack(next) : std::string();
  return why.empty() || refuse(why, dockerBackAlone);
}

bool dockerTakesCgroupfs() {
  Report r;
  // An unreadable daemon.json fails the check, since the driver it selects cannot be known.
  if (!dockerLines(r)) {
    logLine("a daemon.json could not be read: nothing written");
    return false;
  }
  // The first line with another driver ends the check, so one reason is logged even if several
  // differ.
  for (const Report::Line& l : r.dockers)
    if (l.value != "cgroupfs") {
      logLine("dockerd would take " + l.value + " (" + l.path + "): nothing written");
      return false;
    }
  return true;
}
