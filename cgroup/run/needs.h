// Whether Docker on this board needs the legacy cgroup hierarchy, and why,
// from what the board says of itself: the running kernel's release and
// config, and the Docker installed.
//
// The thresholds:
// - runc controls a container's devices on the unified hierarchy with a
//   BPF_CGROUP_DEVICE program (libcontainer/cgroups/devices/ebpf_linux.go:
//   "kernel >= 4.15", the kernel's commit ebc614f68736), which needs a
//   kernel built with CONFIG_CGROUP_BPF; without it every container fails
//   with "bpf_prog_query(BPF_CGROUP_DEVICE) failed".
// - Docker supports cgroup v2 from 20.10 on.
// - Kernels since 6.11 build the v1 memory controller only with
//   CONFIG_MEMCG_V1, since 6.12 the v1 cpuset one only with
//   CONFIG_CPUSETS_V1; before, CONFIG_MEMCG and CONFIG_CPUSETS build both.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "docker/installed.h"

constexpr std::string_view needsLegacy = "legacy";
constexpr std::string_view needsNothing = "nothing for Docker";
constexpr std::string_view needsUnknown = "cannot tell";

// What the decision reads, read elsewhere.
struct BoardFacts {
  std::string release;                  // the kernel's ("6.1.0-28-arm64"); "" unknown
  const std::string* config = nullptr;  // its config; none found
  std::string configLooked;             // where it was looked for, when none was found
  std::vector<DockerInstall> dockers;
};

struct Needs {
  std::string_view word;  // needsLegacy, needsNothing or needsUnknown
  std::string why;
};

Needs needsOf(const BoardFacts& b);

// "needs: <word> (<why>)", as -s prints it and a run logs it.
std::string needsLine(const Needs& n);

// Reads this board's facts and decides.
Needs boardNeeds();
