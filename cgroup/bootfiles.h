// The boot files the command knows: where each family of boards keeps the
// kernel command line its loader reads, and the runs over all of them.
#pragma once

#include <string>
#include <vector>

#include "file.h"
#include "outcome.h"

enum class BootKind {
  env,        // name=value lines U-Boot imports; one variable reaches the kernel
  extlinux,   // extlinux.conf: each label's append line
  firstLine,  // the first line is the command line, as it is
};

struct BootFile {
  const char* path;
  BootKind kind;
  // env: the variable; with scripted, the one used when the board has no
  // boot script to tell which variable it passes.
  const char* variable;
  bool scripted;    // env: the board's boot script chooses the variable
  bool logMissing;  // a missing file is logged, not skipped silently
  bool atBoot;      // the loader reads it at boot; otherwise a file another one is made from
};

// In the order the run handles them.
inline constexpr BootFile bootFiles[] = {
    // TV boxes whose vendor script imports it and runs setenv bootargs ${APPEND}.
    {"/boot/uEnv.txt", BootKind::env, "APPEND", false, true, true},
    // Armbian: boot.cmd/boot.scr builds bootargs from ${extraargs} ${extraboardargs}.
    {"/boot/armbianEnv.txt", BootKind::env, "extraboardargs", true, true, true},
    // Orange Pi's and DietPi's own images.
    {"/boot/orangepiEnv.txt", BootKind::env, "extraargs", true, false, true},
    {"/boot/dietpiEnv.txt", BootKind::env, "extraargs", true, false, true},
    // U-Boot's distro boot (sysboot), Debian's u-boot-menu among its writers.
    {"/boot/extlinux/extlinux.conf", BootKind::extlinux, "", false, false, true},
    // Raspberry Pi OS since bookworm; /boot/cmdline.txt before it (a stub
    // now, which stays as it is).
    {"/boot/firmware/cmdline.txt", BootKind::firstLine, "", false, false, true},
    {"/boot/cmdline.txt", BootKind::firstLine, "", false, false, true},
    // Debian's own Raspberry Pi images make firmware/cmdline.txt from it at
    // every kernel update.
    {"/etc/default/raspi-extra-cmdline", BootKind::firstLine, "", false, false, false},
};

// Gives every boot file present the argument, and with force the force
// word beside it.
Outcome editBootFiles(bool force);

// Takes out of every boot file present the words systemd reads as the
// legacy setting.
Outcome undoBootFiles();

// The command line a boot file present gives the kernel at the next boot,
// as its loader builds it.
struct NextBoot {
  const char* path;
  std::string cmdline;
};

// The files the loader reads at boot, each that is present; a failure
// other than "does not exist" is returned with its path.
Failure nextBoots(std::vector<NextBoot>& out, const char*& failedPath);
