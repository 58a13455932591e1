// The init the next boot starts: init= on the command line the loader
// passes (the kernel takes the last), else what /sbin/init leads to in the
// root; for busybox's and sysvinit's init, what /etc/inittab starts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/cmdline.h"

enum class InitKind { systemd, openrc, runit, sysvinit, other };

struct NextInit {
  InitKind kind = InitKind::systemd;
  // For other: what the next boot starts, as the refusal names it.
  std::string what = {};
  // No /sbin/init and no init= in the root: taken as systemd, as the
  // command always did.
  bool assumed = false;
};

// The value of the last init= before any "--" on a kernel command line;
// empty when there is none.
std::string initWord(std::string_view cmdline);

// What an init program the root holds at path is, by the name of the file
// its links lead to (systemd, busybox, runit-init, openrc-init) or, for a
// file named init, by what sysvinit's holds. inittab: the kind is
// /etc/inittab's to tell.
enum class Program { systemd, openrc, runit, inittab, unknown };
Program programKind(std::string_view resolvedName, std::string_view bytes);

// What /etc/inittab starts: /sbin/openrc, or /etc/init.d/rc or rcS (whose
// text rcText, when it runs /sbin/openrc, makes it OpenRC's wrapper, as
// Debian's openrc ships it); other when neither.
InitKind inittabStarts(std::string_view inittab, std::string_view rcText);

// The init of the next boot, for the boot files' command lines.
NextInit nextInit(const std::vector<Cmdline>& cmdlines);

// The same with the command lines the boot files give now.
NextInit nextInit();
