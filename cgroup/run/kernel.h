// The running kernel: its release and the config it was built with, as
// the files that say them have them.
#pragma once

#include <string>

// The release as /proc/sys/kernel/osrelease says it ("6.1.0-28-arm64"),
// else as uname() does where /proc is not mounted; "" when neither tells.
std::string kernelRelease();

// The config of the running kernel: the kernel's own /proc/config.gz
// (IKCONFIG_PROC), else /boot/config-<release> as the distributions'
// kernel packages install it. A config.gz that does not unpack counts as
// none there.
struct KernelConfig {
  bool found = false;
  std::string text;
  std::string path;     // where text came from
  std::string looked;   // "/proc/config.gz and /boot/config-<release>", when none was found
};
KernelConfig readKernelConfig(const std::string& release);
