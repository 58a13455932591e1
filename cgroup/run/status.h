// The status report: which cgroup hierarchy runs now, which one the next
// boot gives, and which driver dockerd uses. It only reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"

// What /sys/fs/cgroup is: cgroup2 (unified), a tmpfs with cgroup2 on
// unified (hybrid) or without (legacy), or unknown.
std::string_view runningHierarchy();

struct Report {
  std::string systemd;  // the major version, or "none"
  std::string init;     // the next boot's init, and what decides its hierarchy
  std::string running;  // unified, hybrid, legacy or unknown
  std::string controllers;  // the v1 controllers the running kernel offers
  std::string commandLine;
  struct Line {
    std::string value, path;
  };
  std::vector<Line> nextBoots;
  // One for each boot file the next kernel upgrade writes anew; path
  // names it and the file it is made from.
  std::vector<Line> upgrades;
  bool noLegacy = false;  // systemd 258 or later: no legacy hierarchy at all
  // The running command line (now), or one a next boot or upgrade gives
  // (next), keeps cgroup_no_v1= naming a controller Docker uses: the
  // kernel leaves it off every v1 hierarchy, and dockerd 20.10 does not
  // start without devices.
  bool refusedNow = false, refusedNext = false;
  // One for each daemon.json a dockerd reads: the driver it takes (or
  // none, unreadable, does not start) and what the parentheses say.
  std::vector<Line> dockers;
  // Whether Docker here needs the legacy hierarchy: "needs: ..." (run/needs.h).
  std::string needs;
};

// One docker line for each daemon.json a dockerd reads: docker.service's,
// whose flags may set the driver or keep dockerd from starting, unless
// only the snap's folder is there; then the snap's. False when a file
// could not be read.
bool dockerLines(Report& r);

// switched, reboot needed, docker alone switched, not switched or cannot
// be switched, with its outcome.
Outcome state(const Report& r, std::string_view& text);

// The report's lines, in their order.
std::string reportText(const Report& r, std::string_view stateText);

// -s: prints the report; done, rebootNeeded or notSwitched by the state,
// failed when a file could not be read (for a reason other than its
// absence).
Outcome status();
