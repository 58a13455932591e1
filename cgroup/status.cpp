/*
 * Gathers the running hierarchy, the kernel command line, the next boots and Docker's driver into
 * a Report, derives one state from it and prints both. status() fills the fields in turn, state()
 * judges them and reportText() lays them out. A source that fails to read does not stop the
 * report: its place says unknown or unreadable, and only the outcome turns to failed.
 */
#include "status.h"

#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>

#include "bootfiles.h"
#include "controllers.h"
#include "docker.h"
#include "file.h"
#include "log.h"
#include "systemd.h"
#include "value.h"
#include "words.h"

namespace {

constexpr long cgroup2Magic = 0x63677270;
constexpr long tmpfsMagic = 0x01021994;
constexpr const char* daemonJson = "/etc/docker/daemon.json";

bool isCgroup2(const char* path) {
  struct statfs s;
  return statfs(path, &s) == 0 && static_cast<long>(s.f_type) == cgroup2Magic;
}

std::string_view name(Hierarchy h) { return h == Hierarchy::legacy ? "legacy" : "unified"; }

// legacy and hybrid both mount the v1 controllers that Docker's cgroupfs
// driver needs; a next boot only ever says legacy or unified.
std::string_view kindOf(std::string_view running) { return running == "hybrid" ? "legacy" : running; }

// The docker line's value and the driver, or false when daemon.json could
// not be read at all.
bool dockerLine(Report& r) {
  std::string text;
  Failure f = readFile(daemonJson, text);
  std::string where = std::string(" (") + daemonJson + ")";
  if (missing(f)) {
    r.dockerDriver = "none";
    r.docker = "none" + where;
    return true;
  }
  if (f) {
    logLine(failureText(f, daemonJson));
    r.dockerDriver = "unreadable";
    r.docker = "unreadable (" + failureText(f, daemonJson) + ")";
    return false;
  }
  Document d(text.size());
  std::string err;
  // A file that was read but does not parse still returns true: the driver "unreadable" is enough
  // to keep state() from saying switched.
  if (readJson(text, d, err) == ReadResult::failure) {
    r.dockerDriver = "unreadable";
    r.docker = "unreadable (" + std::string(daemonJson) + ": " + err + ")";
    return true;
  }
  r.dockerDriver = selectedDriver(d);
  r.docker = r.dockerDriver + where;
  return true;
}

}  // namespace

std::string_view runningHierarchy() {
  struct statfs s;
  if (statfs("/sys/fs/cgroup", &s) != 0) return "unknown";
  long type = static_cast<long>(s.f_type);
  if (type == cgroup2Magic) return "unified";
  if (type == tmpfsMagic) return isCgroup2("/sys/fs/cgroup/unified") ? "hybrid" : "legacy";
  return "unknown";
}

Outcome state(const Report& r, std::string_view& text) {
  // True for an empty list as well, so without boot entries the running hierarchy and the driver
  // alone decide "switched". The loop below therefore tests for emptiness itself.
  auto all = [&](std::string_view v) {
    return std::all_of(r.nextBoots.begin(), r.nextBoots.end(), [&](const Report::Line& l) { return l.value == v; });
  };
  std::string_view running = kindOf(r.running);
  if (running == "legacy" && all("legacy") && r.dockerDriver == "cgroupfs") {
    text = "switched";
    return Outcome::done;
  }
  // All next boots must agree: running hybrid (counted as legacy) with each entry unified needs a
  // reboot, while one legacy and one unified entry give "not switched".
  for (std::string_view next : {"legacy", "unified"})
    if (!r.nextBoots.empty() && all(next) && running != "unknown" && running != next) {
      text = "reboot needed";
      return Outcome::rebootNeeded;
    }
  text = "not switched";
  return Outcome::notSwitched;
}

std::string reportText(const Report& r, std::string_view stateText) {
  std::string s = "systemd: " + r.systemd + "\n";
  s += "running: " + r.running + "\n";
  s += "v1 controllers: " + r.controllers + "\n";
  s += "command line: " + r.commandLine + "\n";
  for (const Report::Line& l : r.nextBoots) s += "next boot: " + l.value + " (" + l.path + ")\n";
  s += "docker: " + r.docker + "\n";
  s += "state: " + std::string(stateText) + "\n";
  return s;
}

Outcome status() {
  bool readable = true;
  Report r;
  unsigned long n = installedSystemd();
  r.systemd = n ? std::to_string(n) : "none";
  r.running = runningHierarchy();
  r.controllers = runningControllers().text;

  std::string cmdline;
  Failure f = readFile("/proc/cmdline", cmdline);
  // An absent /proc/cmdline shows as "unknown" but does not count as a failure.
  if (f && !missing(f)) {
    logLine(failureText(f, "/proc/cmdline"));
    readable = false;
  }
  r.commandLine = f ? "unknown" : std::string(name(hierarchyRead(cmdline, n)));

  std::vector<NextBoot> boots;
  const char* failedPath = nullptr;
  if (Failure g = nextBoots(boots, failedPath)) {
    logLine(failureText(g, failedPath));
    readable = false;
  }
  for (const NextBoot& b : boots) r.nextBoots.push_back({std::string(name(hierarchyRead(b.cmdline, n))), b.path});
  // "unreadable" equals neither legacy nor unified, so this line keeps all() from holding for
  // either.
  if (!readable && failedPath) r.nextBoots.push_back({"unreadable", failedPath});

  // dockerLine stands first so that it runs even when readable is already false; the other way
  // round, && would skip it and leave the docker line empty.
  readable = dockerLine(r) && readable;
  std::string_view text;
  Outcome o = state(r, text);
  printOut(reportText(r, text));
  return readable ? o : Outcome::failed;
}
