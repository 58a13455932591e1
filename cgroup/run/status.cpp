#include "run/status.h"

#include <sys/statfs.h>

#include <algorithm>
#include <cerrno>

#include "boot/bootfiles.h"
#include "run/controllers.h"
#include "run/needs.h"
#include "run/owner.h"
#include "docker/docker.h"
#include "common/file.h"
#include "common/log.h"
#include "run/systemd.h"
#include "json/value.h"
#include "common/words.h"
#include "init/inits.h"

namespace {

constexpr long cgroup2Magic = 0x63677270;
constexpr long tmpfsMagic = 0x01021994;

bool isCgroup2(const char* path) {
  struct statfs s;
  return statfs(path, &s) == 0 && static_cast<long>(s.f_type) == cgroup2Magic;
}

std::string_view name(Hierarchy h) { return h == Hierarchy::legacy ? "legacy" : "unified"; }

// legacy and hybrid both mount the v1 controllers that Docker's cgroupfs
// driver needs; a next boot only ever says legacy or unified.
std::string_view kindOf(std::string_view running) { return running == "hybrid" ? "legacy" : running; }

// The docker line of the daemon.json at path: the driver its "exec-opts"
// select, none when it is missing, unreadable with the reason; held tells
// whether it has "exec-opts" at all. False when it could not be read.
bool fileLine(const std::string& path, Report::Line& l, bool& held) {
  held = false;
  l = {"none", path};
  // Shared: the run's check reads the new file as planned, not a copy.
  std::shared_ptr<const std::string> text;
  Failure f = readShared(path.c_str(), text);
  if (missing(f)) return true;
  if (f) {
    logLine(failureText(f, path.c_str()));
    l = {"unreadable", failureText(f, path.c_str())};
    return false;
  }
  Document d;  // exec-opts alone: a small document
  std::string err;
  if (readJson(*text, d, err, {}, "exec-opts") == ReadResult::failure) {
    l = {"unreadable", path + ": " + err};
    return true;
  }
  held = hasExecOpts(d);
  l.value = selectedDriver(d);
  return true;
}

// The next boot and upgrade lines of the boot files, as systemd reads
// their command lines; false when one could not be read.
bool bootLines(Report& r, unsigned long n) {
  bool readable = true;
  std::string word;
  std::vector<NextBoot> boots;
  std::string failedPath;
  if (Failure g = nextBoots(boots, failedPath)) {
    logLine(failureText(g, failedPath.c_str()));
    readable = false;
  }
  std::vector<Upgrade> upgrades;
  std::string upgradeFailed;
  Failure upgradeFailure = nextUpgrades(upgrades, upgradeFailed);
  BootOwner owner = bootOwner();
  applyOwner(owner, boots, upgrades);
  for (const NextBoot& b : boots) {
    // Several command lines: whichever boots, legacy only when each is.
    bool legacy = !b.cmdlines.empty() && std::all_of(b.cmdlines.begin(), b.cmdlines.end(), [&](std::string_view c) {
      return hierarchyRead(c, n) == Hierarchy::legacy;
    });
    // A file the command must leave as it is: legacy as it stands, else
    // the reason it cannot be made so.
    if (!b.why.empty() && !legacy) {
      r.nextBoots.push_back({"unknown", b.why});
      continue;
    }
    for (std::string_view c : b.cmdlines) r.refusedNext = r.refusedNext || refusesDockerControllers(c, word);
    r.nextBoots.push_back({std::string(name(legacy ? Hierarchy::legacy : Hierarchy::unified)), b.path});
  }
  if (!readable && !failedPath.empty()) r.nextBoots.push_back({"unreadable", failedPath});
  if (readable && boots.empty()) r.nextBoots.push_back({"unknown", std::string(noBootFile)});

  // What the next kernel upgrade writes is the owner's, where there is one.
  if (upgradeFailure && owner.why.empty()) {
    logLine(failureText(upgradeFailure, upgradeFailed.c_str()));
    readable = false;
    r.upgrades.push_back({"unreadable", upgradeFailed});
  }
  for (const Upgrade& u : upgrades) {
    for (std::string_view c : u.cmdlines) r.refusedNext = r.refusedNext || refusesDockerControllers(c, word);
    bool legacy = std::all_of(u.cmdlines.begin(), u.cmdlines.end(), [&](std::string_view c) {
      return hierarchyRead(c, n) == Hierarchy::legacy;
    });
    r.upgrades.push_back({legacy ? "legacy" : "unified", u.path + " from " + u.from});
  }

  return readable;
}

}  // namespace

bool dockerLines(Report& r) {
  bool readable = true;
  bool snap = fileThere(snapDaemonJson);
  DockerFlags flags;
  std::string failedPath;
  Report::Line l;
  bool held = false;
  if (Failure f = dockerFlags(flags, failedPath)) {
    logLine(failureText(f, failedPath.c_str()));
    r.dockers.push_back({"unreadable", failureText(f, failedPath.c_str())});
    readable = false;
  } else if (std::string path = serviceDaemonJson(flags); !snap || folderThere(path)) {
    readable = fileLine(path, l, held);
    if (!flags.execOpts.empty() && l.value != "unreadable") {
      std::string from = "--exec-opt in " + flags.execOptFrom;
      std::string driver = flagDriver(flags);
      if (held)
        l = {"does not start", from + " and \"exec-opts\" in " + path};
      else if (!driver.empty())
        l = {driver, from};
    }
    r.dockers.push_back(l);
  }
  if (snap) {
    readable = fileLine(snapDaemonJson, l, held) && readable;
    r.dockers.push_back(l);
  }
  return readable;
}

std::string_view runningHierarchy() {
  struct statfs s;
  if (statfs("/sys/fs/cgroup", &s) != 0) return "unknown";
  long type = static_cast<long>(s.f_type);
  if (type == cgroup2Magic) return "unified";
  if (type == tmpfsMagic) return isCgroup2("/sys/fs/cgroup/unified") ? "hybrid" : "legacy";
  return "unknown";
}

Outcome state(const Report& r, std::string_view& text) {
  // The next boot and the boot after the next kernel upgrade alike.
  auto all = [&](std::string_view v) {
    auto is = [&](const Report::Line& l) { return l.value == v; };
    return std::all_of(r.nextBoots.begin(), r.nextBoots.end(), is) && std::all_of(r.upgrades.begin(), r.upgrades.end(), is);
  };
  std::string_view running = kindOf(r.running);
  bool cgroupfs = !r.dockers.empty() && std::all_of(r.dockers.begin(), r.dockers.end(), [](const Report::Line& l) {
    return l.value == "cgroupfs";
  });
  if (r.noLegacy) {
    text = "cannot be switched";
    return Outcome::cannotSwitch;
  }
  if (running == "legacy" && all("legacy") && cgroupfs && !r.refusedNow && !r.refusedNext) {
    text = "switched";
    return Outcome::done;
  }
  for (std::string_view next : {"legacy", "unified"})
    if (!r.nextBoots.empty() && all(next) && running != "unknown" && running != next &&
        !(next == "legacy" && r.refusedNext)) {
      text = "reboot needed";
      return Outcome::rebootNeeded;
    }
  // After -o: Docker on cgroupfs, no boot file on its way to the legacy hierarchy.
  auto none = [&](const std::vector<Report::Line>& lines) {
    return std::none_of(lines.begin(), lines.end(), [](const Report::Line& l) { return l.value == "legacy"; });
  };
  bool dockerAlone = cgroupfs && running == "unified" && none(r.nextBoots) && none(r.upgrades);
  text = dockerAlone ? "docker alone switched" : "not switched";
  return Outcome::notSwitched;
}

std::string reportText(const Report& r, std::string_view stateText) {
  std::string s = "systemd: " + r.systemd + "\n";
  s += "init: " + r.init + "\n";
  s += "running: " + r.running + "\n";
  s += "v1 controllers: " + r.controllers + "\n";
  s += "command line: " + r.commandLine + "\n";
  for (const Report::Line& l : r.nextBoots) s += "next boot: " + l.value + " (" + l.path + ")\n";
  for (const Report::Line& l : r.upgrades) s += "after the next kernel upgrade: " + l.value + " (" + l.path + ")\n";
  for (const Report::Line& l : r.dockers) s += "docker: " + l.value + " (" + l.path + ")\n";
  s += "state: " + std::string(stateText) + "\n";
  if (!r.needs.empty()) s += r.needs + "\n";
  return s;
}

Outcome status() {
  bool readable = true;
  Report r;
  unsigned long n = installedSystemd();
  r.systemd = n ? std::to_string(n) : "none";
  r.noLegacy = n >= firstWithoutLegacy;
  r.running = runningHierarchy();
  r.controllers = runningControllers(kindOf(r.running) == "legacy").text;

  std::string cmdline;
  Failure f = readFile("/proc/cmdline", cmdline);
  if (f && !missing(f)) {
    logLine(failureText(f, "/proc/cmdline"));
    readable = false;
  }
  r.commandLine = f ? "unknown" : std::string(name(hierarchyRead(cmdline, n)));
  std::string word;
  r.refusedNow = !f && refusesDockerControllers(cmdline, word);

  NextInit next = boardInit();
  const Init& init = initOf(next.kind);
  r.init = systemdInitLine(next, n);
  if (init.report) {
    // Its own files decide the next boot's hierarchy; the boot files'
    // words are systemd's, which this init does not read.
    InitReport i = init.report(next);
    r.init = i.line;
    r.noLegacy = false;  // no systemd of its own to lack the legacy hierarchy
    r.nextBoots.push_back({i.value, i.from});
  } else if (!bootLines(r, n)) {
    readable = false;
  }

  readable = dockerLines(r) && readable;
  r.needs = needsLine(boardNeeds());
  std::string_view text;
  Outcome o = state(r, text);
  printOut(reportText(r, text));
  return readable ? o : Outcome::failed;
}
