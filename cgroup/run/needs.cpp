#include "run/needs.h"

#include "run/kernel.h"

namespace {

// The leading numbers of a version, "6.1.0" of "6.1.0-28-arm64": up to
// three, each with its text as written ("09" of "18.09").
struct Version {
  unsigned long n[3] = {0, 0, 0};
  std::string_view part[3];
  size_t parts = 0;
};

Version versionOf(std::string_view s) {
  Version v;
  size_t at = 0;
  while (v.parts < 3) {
    size_t end = at;
    unsigned long n = 0;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9' && end - at < 9) n = n * 10 + static_cast<unsigned long>(s[end++] - '0');
    if (end == at) break;
    v.n[v.parts] = n;
    v.part[v.parts++] = s.substr(at, end - at);
    if (end >= s.size() || s[end] != '.') break;
    at = end + 1;
  }
  return v;
}

// The first n parts as written: "6.1" of 6.1.0.
std::string written(const Version& v, size_t n) {
  std::string s;
  for (size_t i = 0; i < n && i < v.parts; i++) s += (i ? "." : "") + std::string(v.part[i]);
  return s;
}

bool before(const Version& v, unsigned long major, unsigned long minor) {
  return v.n[0] < major || (v.n[0] == major && v.n[1] < minor);
}

// dpkg's [epoch:]upstream[-revision]: the epoch goes; the numbers lead.
Version dockerVersion(std::string_view recorded) {
  size_t colon = recorded.find(':');
  if (colon != std::string_view::npos && recorded.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos)
    recorded.remove_prefix(colon + 1);
  return versionOf(recorded);
}

// A whole line "CONFIG_X=y" (or =m, which no cgroup option takes).
bool optionSet(std::string_view config, std::string_view option) {
  std::string line = std::string(option) + "=y";
  for (size_t at = config.find(line); at != std::string_view::npos; at = config.find(line, at + 1)) {
    size_t end = at + line.size();
    if ((at == 0 || config[at - 1] == '\n') && (end == config.size() || config[end] == '\n' || config[end] == '\r'))
      return true;
  }
  return false;
}

// The v1 controllers a kernel since 6.11 may build for the unified
// hierarchy alone: the option that builds the controller, the one that
// adds its v1 interface, and the release that split them.
struct SplitController {
  std::string_view name, option, v1Option;
  unsigned long major, minor;
};
constexpr SplitController splits[] = {
    {"memory", "CONFIG_MEMCG", "CONFIG_MEMCG_V1", 6, 11},
    {"cpuset", "CONFIG_CPUSETS", "CONFIG_CPUSETS_V1", 6, 12},
};

// "; the legacy hierarchy would have no memory controller (CONFIG_MEMCG_V1
// is not set)", or "" when it would lose nothing.
std::string lostUnderLegacy(const Version& kernel, std::string_view config) {
  std::string names, options;
  size_t n = 0;
  for (const SplitController& s : splits) {
    if (before(kernel, s.major, s.minor) || !optionSet(config, s.option) || optionSet(config, s.v1Option)) continue;
    names += (n ? " and " : "") + std::string(s.name);
    options += (n ? " and " : "") + std::string(s.v1Option);
    n++;
  }
  if (n == 0) return "";
  return "; the legacy hierarchy would have no " + names + (n == 1 ? " controller (" : " controllers (") + options +
         (n == 1 ? " is not set)" : " are not set)");
}

const std::string runcDevices = ": runc cannot control devices on the unified hierarchy";

}  // namespace

Needs needsOf(const BoardFacts& b) {
  Version kernel = versionOf(b.release);
  std::string kernelText = "kernel " + written(kernel, 3);
  if (kernel.parts >= 2 && b.config && !optionSet(*b.config, "CONFIG_CGROUP_BPF"))
    return {needsLegacy, kernelText + " has no CONFIG_CGROUP_BPF" + runcDevices};
  if (kernel.parts >= 2 && before(kernel, 4, 15))
    return {needsLegacy, kernelText + " predates cgroup BPF device control, 4.15" + runcDevices};

  // The oldest Docker whose version is recorded decides; one that records
  // none leaves the answer open once nothing else needs the legacy hierarchy.
  const DockerInstall* oldest = nullptr;
  const DockerInstall* unread = nullptr;
  Version oldestVersion;
  for (const DockerInstall& d : b.dockers) {
    Version v = dockerVersion(d.version);
    if (v.parts < 2) {
      if (!unread) unread = &d;
    } else if (!oldest || before(v, oldestVersion.n[0], oldestVersion.n[1])) {
      oldest = &d;
      oldestVersion = v;
    }
  }
  if (oldest && before(oldestVersion, 20, 10))
    return {needsLegacy, oldest->name + " " + written(oldestVersion, 2) + " predates cgroup v2 support, 20.10"};

  if (b.release.empty()) return {needsUnknown, "no kernel release: /proc/sys/kernel/osrelease missing"};
  if (kernel.parts < 2) return {needsUnknown, "kernel release \"" + b.release + "\" names no version"};
  if (!b.config) return {needsUnknown, "no kernel config: " + b.configLooked + " missing"};
  if (unread)
    return {needsUnknown, unread->version.empty() ? unread->name + ": no package records its version"
                                                  : unread->name + " records version \"" + unread->version + "\""};

  // Docker's releases were named year.month until 20.10, by a major
  // version from 23.0 on.
  size_t named = oldestVersion.n[0] < 23 ? 2 : 1;
  std::string docker = oldest ? "Docker " + written(oldestVersion, named) + ": the unified hierarchy serves it"
                              : "no Docker installed: the unified hierarchy serves Docker 20.10 and later";
  return {needsNothing, "kernel " + written(kernel, 2) + " with cgroup BPF, " + docker +
                            "; software that needs v1 is the reason left" + lostUnderLegacy(kernel, *b.config)};
}

std::string needsLine(const Needs& n) { return "needs: " + std::string(n.word) + " (" + n.why + ")"; }

Needs boardNeeds() {
  BoardFacts b;
  b.release = kernelRelease();
  KernelConfig config = readKernelConfig(b.release);
  if (config.found) b.config = &config.text;
  b.configLooked = config.looked;
  b.dockers = installedDockers();
  return needsOf(b);
}
