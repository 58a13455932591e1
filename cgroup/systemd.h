// The major version of the systemd installed on this system, told by the
// file name of its shared library (libsystemd-shared-257.so). No program is
// started and no environment variable read.
#pragma once

#include <string_view>

// The first systemd that no longer boots under the legacy hierarchy as it
// is (256 and 257 need a force switch, 258 has no legacy hierarchy).
constexpr unsigned long firstWithoutLegacy = 256;

// N of a file name "libsystemd-shared-N<anything>.so", or 0 for any other
// name. Digits past what an unsigned long holds saturate.
unsigned long libraryVersion(std::string_view name);

// The largest version found in /usr/lib/systemd, /lib/systemd,
// /usr/lib64/systemd and /usr/lib/*/systemd; 0 when there is none. A
// folder that cannot be read is skipped.
unsigned long installedSystemd();
