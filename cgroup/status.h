// The status report: which cgroup hierarchy runs now, which one the next
// boot gives, and which driver dockerd uses. It only reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

// What /sys/fs/cgroup is: cgroup2 (unified), a tmpfs with cgroup2 on
// unified (hybrid) or without (legacy), or unknown.
std::string_view runningHierarchy();

struct Report {
  std::string systemd;  // the major version, or "none"
  std::string running;  // unified, hybrid, legacy or unknown
  std::string controllers;  // the v1 controllers the running kernel offers
  std::string commandLine;
  struct Line {
    std::string value, path;
  };
  std::vector<Line> nextBoots;
  std::string docker;  // the value with its parentheses
  std::string dockerDriver;
};

// switched, reboot needed or not switched, with its outcome.
Outcome state(const Report& r, std::string_view& text);

// The report's lines, in their order.
std::string reportText(const Report& r, std::string_view stateText);

// -s: prints the report; done, rebootNeeded or notSwitched by the state,
// failed when a file could not be read (for a reason other than its
// absence).
Outcome status();
