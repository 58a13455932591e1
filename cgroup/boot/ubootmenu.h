// Debian's u-boot-menu: u-boot-update writes extlinux.conf anew at every
// kernel upgrade, with "append ${U_BOOT_ROOT} ${U_BOOT_PARAMETERS}" for
// each label. U_BOOT_PARAMETERS comes from /etc/default/u-boot, then the
// conf.d fragments (later wins, all shell files); when it is empty, from
// /etc/kernel/cmdline without root=; else "ro quiet".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/shellvars.h"

constexpr const char* ubootDefaults = "/etc/default/u-boot";
constexpr std::string_view paramsName = "U_BOOT_PARAMETERS";

// Where the argument must go so that u-boot-update keeps it.
struct ParamsSource {
  enum Where {
    defaults,       // U_BOOT_PARAMETERS as /etc/default/u-boot sets it
    cmdlineFile,    // /etc/kernel/cmdline
    addToDefaults,  // a new U_BOOT_PARAMETERS in /etc/default/u-boot: current and the argument
    adminFragment,  // the administrator's fragment in /etc/u-boot-menu/conf.d sets it
    // A package's fragment in /usr/share/u-boot-menu/conf.d sets it: the
    // package's next upgrade writes that anew, so the argument goes into
    // a fragment of the command's own, sourced after it.
    packageFragment,
    unknown,  // a fragment could not be read
  } where;
  std::string current;   // addToDefaults: the value u-boot-update uses now
  std::string fragment;  // the fragment's path (unknown: the one not read)
};

// The command's own fragment, where a package's sets U_BOOT_PARAMETERS,
// and the line it starts with: a fragment there that does not is the
// administrator's, and the way back leaves it.
constexpr const char* ownFragment = "/etc/u-boot-menu/conf.d/cgroup.conf";
constexpr std::string_view ownFragmentHead =
    "# Written by cgroup for Docker's legacy cgroup hierarchy: u-boot-update keeps the argument from here.\n";

// files: /etc/default/u-boot (when present), then the fragments in the
// order u-boot-update reads them; cmdline: /etc/kernel/cmdline's bytes.
ParamsSource paramsSource(const std::vector<ShellFile>& files, std::optional<std::string_view> cmdline);

// The same, read from this system's files. A fragment that cannot be read
// makes the source unknown.
ParamsSource findParamsSource();
