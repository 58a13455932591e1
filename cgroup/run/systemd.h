// The major version of the systemd installed on this system, told by the
// file name of its shared library (libsystemd-shared-257.so). No program is
// started and no environment variable read.
#pragma once

#include <string_view>

// systemd 256 and 257 boot the legacy hierarchy only with the force word
// beside the argument; 258 and later have none.
constexpr unsigned long firstNeedingForce = 256;
constexpr unsigned long firstWithoutLegacy = 258;

// N of a file name "libsystemd-shared-N<anything>.so", or 0 for any other
// name. Digits past what an unsigned long holds saturate.
unsigned long libraryVersion(std::string_view name);

// The largest version found in /usr/lib/systemd, /lib/systemd,
// /usr/lib64/systemd and /usr/lib/*/systemd; 0 when there is none. A
// folder that cannot be read is skipped.
unsigned long installedSystemd();
