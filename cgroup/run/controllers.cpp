#include "run/controllers.h"

#include "common/file.h"
#include "common/lines.h"
#include "run/kernel.h"

namespace {

// The controllers Docker's cgroupfs driver uses, in the order the report
// names them, with the kernel option that builds each one's v1 interface
// where there is such an option.
struct Wanted {
  std::string_view name;
  std::string_view v1Option;
};
constexpr Wanted wanted[] = {
    {"cpu", ""},     {"cpuacct", ""}, {"memory", "CONFIG_MEMCG_V1"}, {"pids", ""},
    {"blkio", ""},   {"devices", ""}, {"freezer", ""},               {"cpuset", "CONFIG_CPUSETS_V1"},
};
constexpr size_t count = sizeof wanted / sizeof wanted[0];

enum class Why { offered, unset, absent, disabled, unmounted };

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view field(std::string_view& line) {
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  size_t n = 0;
  while (n < line.size() && !isBlank(line[n])) n++;
  std::string_view f = line.substr(0, n);
  line.remove_prefix(n);
  return f;
}

// /proc/cgroups: a header line "#subsys_name hierarchy num_cgroups
// enabled", then one line a controller. False for a text without the
// header, which no kernel writes.
bool readCgroups(std::string_view text, bool v1Mounted, Why (&why)[count]) {
  if (text.substr(0, 12) != "#subsys_name") return false;
  for (Why& w : why) w = Why::absent;
  eachLine(text, [&](std::string_view line, size_t) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    std::string_view name = field(line);
    std::string_view hierarchy = field(line);
    field(line);
    std::string_view enabled = field(line);
    for (size_t i = 0; i < count; i++) {
      if (wanted[i].name != name) continue;
      why[i] = enabled == "0" ? Why::disabled : v1Mounted && hierarchy == "0" ? Why::unmounted : Why::offered;
    }
  });
  return true;
}

// A config file says "# CONFIG_X is not set" for an option turned off;
// kernels older than the option have no line for it and build the v1
// interface with the controller.
bool unset(std::string_view config, std::string_view option) {
  std::string line = "# " + std::string(option) + " is not set";
  for (size_t at = config.find(line); at != std::string_view::npos; at = config.find(line, at + 1)) {
    bool starts = at == 0 || config[at - 1] == '\n';
    size_t end = at + line.size();
    bool ends = end == config.size() || config[end] == '\n';
    if (starts && ends) return true;
  }
  return false;
}

// "a", "a and b", "a, b and c".
std::string joined(const std::string (&items)[count], size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) {
    if (i) s += i + 1 == n ? " and " : ", ";
    s += items[i];
  }
  return s;
}

// One clause of the reason: what the names have in common.
void addClause(std::string& why, const std::string (&items)[count], size_t n, std::string_view one,
               std::string_view many, std::string_view where) {
  if (n == 0) return;
  if (!why.empty()) why += "; ";
  why += joined(items, n) + " " + std::string(n == 1 ? one : many) + " " + std::string(where);
}

}  // namespace

Controllers v1Controllers(const KernelFacts& k) {
  Controllers c;
  Why why[count];
  for (Why& w : why) w = Why::offered;
  bool fromCgroups = k.cgroups && readCgroups(*k.cgroups, k.v1Mounted, why);
  if (!fromCgroups && !k.config) {
    c.text = "unknown";
    return c;
  }
  c.known = true;
  if (k.config && !(fromCgroups && k.v1Mounted))
    for (size_t i = 0; i < count; i++)
      if (!wanted[i].v1Option.empty() && unset(*k.config, wanted[i].v1Option)) why[i] = Why::unset;

  std::string missing, options[count], absent[count], disabled[count], unmounted[count];
  size_t nOptions = 0, nAbsent = 0, nDisabled = 0, nUnmounted = 0;
  for (size_t i = 0; i < count; i++) {
    std::string name(wanted[i].name);
    if (why[i] == Why::offered) continue;
    if (name == "memory") c.memory = false;
    if (!missing.empty()) missing += ", ";
    missing += "no " + name;
    if (why[i] == Why::unset) options[nOptions++] = std::string(wanted[i].v1Option);
    if (why[i] == Why::absent) absent[nAbsent++] = name;
    if (why[i] == Why::disabled) disabled[nDisabled++] = name;
    if (why[i] == Why::unmounted) unmounted[nUnmounted++] = name;
  }
  if (missing.empty()) {
    for (const Wanted& w : wanted) c.text += (c.text.empty() ? "" : ", ") + std::string(w.name);
    return c;
  }
  std::string reason;
  addClause(reason, options, nOptions, "is not set", "are not set", "in " + k.configPath);
  addClause(reason, absent, nAbsent, "is not", "are not", "in /proc/cgroups");
  addClause(reason, disabled, nDisabled, "is disabled", "are disabled", "in /proc/cgroups");
  addClause(reason, unmounted, nUnmounted, "has no v1 hierarchy", "have no v1 hierarchy", "in /proc/cgroups");
  c.text = missing + " (" + reason + ")";
  return c;
}

Controllers runningControllers(bool v1Mounted) {
  KernelFacts k;
  k.v1Mounted = v1Mounted;
  std::string cgroups;
  if (!readFile("/proc/cgroups", cgroups)) k.cgroups = &cgroups;
  KernelConfig config = readKernelConfig(kernelRelease());
  if (config.found) {
    k.config = &config.text;
    k.configPath = config.path;
  }
  return v1Controllers(k);
}

std::string controllersWarning(const Controllers& c) {
  if (!c.known || c.text.compare(0, 3, "no ") != 0) return "";
  return "v1 controllers: " + c.text + ": Docker will " +
         (c.memory ? "go without them" : "have no memory limits") + " under the legacy hierarchy";
}
