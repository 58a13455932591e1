// sysvinit's rc (Devuan, Debian with sysvinit-core): nothing reads
// systemd's words. The v1 hierarchies are mounted by the cgroupfs-mount
// package's init script, or by docker.io's own /etc/init.d/docker (its
// cgroupfs_mount function), where one is enabled in runlevel S or the
// default one; both mount nothing when an uncommented line of /etc/fstab
// mentions cgroup (grep -v '^#' /etc/fstab | grep -q cgroup), and leave a
// mounted /sys/fs/cgroup as it is.
#include "common/file.h"
#include "common/lines.h"
#include "common/words.h"
#include "init/inits.h"

namespace {

// The default runlevel of /etc/inittab's initdefault line; 2 without one.
std::string defaultRunlevel() {
  std::string inittab, level = "2";
  if (readFile("/etc/inittab", inittab)) return level;
  eachLine(inittab, [&](std::string_view line, size_t) {
    size_t c = line.find(':');
    if (line.starts_with('#') || c == std::string_view::npos) return;
    size_t d = line.find(':', c + 1);
    if (d != std::string_view::npos && line.substr(d + 1).starts_with("initdefault:") && d > c + 1)
      level = std::string(line.substr(c + 1, d - c - 1));
  });
  return level;
}

// The start link of the script in the folder (S, two digits, its name)
// that leads to a file; empty when none does.
std::string startLink(const std::string& dir, std::string_view script) {
  for (const std::string& n : confNames(dir.c_str(), script)) {
    std::string_view prefix = std::string_view(n).substr(0, n.size() - script.size());
    bool digits = prefix.size() > 1 && prefix[0] == 'S' &&
                  prefix.substr(1).find_first_not_of("0123456789") == std::string_view::npos;
    std::string path = dir + "/" + n;
    if (digits && fileThere(path.c_str())) return path;
  }
  return {};
}

// The uncommented line of /etc/fstab that mentions cgroup; empty when none.
std::string fstabCgroupLine() {
  std::string fstab, found;
  if (readFile("/etc/fstab", fstab)) return {};
  eachLine(fstab, [&](std::string_view line, size_t) {
    if (found.empty() && !line.starts_with('#') && line.find("cgroup") != std::string_view::npos)
      found = std::string(trimSpace(line));
  });
  return found;
}

// What mounts the v1 hierarchies at the next boot: an enabled script's
// start link, or empty.
struct Mounter {
  const char* script;  // in /etc/init.d
  const char* needs;   // a program the script runs, or bytes its text holds
  bool program;
};
const Mounter mounters[] = {
    {"cgroupfs-mount", "/usr/bin/cgroupfs-mount", true},
    {"docker", "cgroupfs_mount", false},
};

std::string v1Mounter() {
  std::string level = defaultRunlevel();
  for (const Mounter& m : mounters) {
    std::string path = "/etc/init.d/" + std::string(m.script), text;
    if (readFile(path.c_str(), text)) continue;
    if (m.program ? !fileThere(m.needs) : text.find(m.needs) == std::string::npos) continue;
    for (const std::string& dir : {std::string("/etc/rcS.d"), "/etc/rc" + level + ".d"})
      if (std::string link = startLink(dir, m.script); !link.empty()) return link;
  }
  return {};
}

std::string notLegacy(const NextInit&) {
  if (std::string line = fstabCgroupLine(); !line.empty())
    return "/etc/fstab's line \"" + line +
           "\" keeps cgroupfs-mount and /etc/init.d/docker from mounting the v1 hierarchies: take it out";
  if (v1Mounter().empty())
    return "nothing in runlevels S and " + defaultRunlevel() +
           " mounts the v1 hierarchies: install cgroupfs-mount and enable it (update-rc.d cgroupfs-mount defaults)";
  return {};
}

InitReport report(const NextInit&) {
  if (std::string line = fstabCgroupLine(); !line.empty())
    return {"sysvinit (cgroup in /etc/fstab: " + line + ")", line.find("cgroup2") != std::string::npos ? "unified" : "unknown",
            "/etc/fstab"};
  if (std::string link = v1Mounter(); !link.empty()) return {"sysvinit (" + link + " mounts the v1 hierarchies)", "legacy", link};
  return {"sysvinit (nothing mounts the v1 hierarchies)", "unknown", "nothing mounts the v1 hierarchies"};
}

Outcome nothing() { return Outcome::done; }

}  // namespace

const Init sysvinitInit = {InitKind::sysvinit, nothing, nothing, notLegacy, nullptr, report};
