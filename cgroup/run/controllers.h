// Which of the v1 cgroup controllers Docker uses the running kernel
// offers. Kernels since 6.11 can build the memory and cpuset controllers
// for the unified hierarchy alone (CONFIG_MEMCG_V1, CONFIG_CPUSETS_V1
// unset): /proc/cgroups still lists them, but the legacy hierarchy has
// no such controller, and Docker no memory limits there.
#pragma once

#include <string>
#include <string_view>

// What /proc/cgroups and the kernel's config file say, read elsewhere:
// an absent text is one that could not be read.
struct KernelFacts {
  const std::string* cgroups = nullptr;  // /proc/cgroups
  const std::string* config = nullptr;   // the kernel's config
  std::string configPath;                // where config came from
  // The legacy or hybrid hierarchy runs: a controller no v1 hierarchy
  // holds (hierarchy 0 in /proc/cgroups) is missing, whatever the config
  // says, for that is what the kernel mounted.
  bool v1Mounted = false;
};

struct Controllers {
  bool known = false;
  bool memory = true;  // the memory controller is offered
  // "cpu, cpuacct, ..." when all are offered, else
  // "no memory, no cpuset (<why>)"; "unknown" when nothing could be read.
  std::string text;
};

Controllers v1Controllers(const KernelFacts& k);

// Reads /proc/cgroups and the running kernel's config (run/kernel.h);
// v1Mounted as in KernelFacts.
Controllers runningControllers(bool v1Mounted);

// The full run's warning when a controller is missing, or "" when none is.
std::string controllersWarning(const Controllers& c);
