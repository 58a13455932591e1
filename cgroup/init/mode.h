// An init that mounts the hierarchy a shell setting names (OpenRC's
// rc_cgroup_mode, Void's CGROUP_MODE): the files it sources, the script
// whose default counts where none sets it, and what the run and -s make of
// it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "init/inits.h"
#include "init/rcconf.h"

struct ModeInit {
  std::string_view name;  // "openrc", as -s names it
  RcSetting setting;
  const char* file;  // where the edit goes: /etc/rc.conf
  // The files the init sources before it mounts, in its order.
  std::vector<std::string> (*sourced)();
  // The script that mounts, whose "${NAME:-default}" counts where no file
  // sets the name; a script without the name mounts the v1 hierarchies
  // whatever the files say (void-runit before CGROUP_MODE).
  const char* script;
};

// The default in a script's "${name:-default}"; empty when it has none.
std::string scriptDefault(std::string_view script, std::string_view name);

// The mode the next boot mounts: the setting's value and the file that
// sets it; where none does, the script's default and the script. A script
// that is not there: value empty, from the script.
RcMode nextMode(const ModeInit& m);

Outcome editMode(const ModeInit& m);
Outcome undoMode(const ModeInit& m);
// Empty when the mode as planned mounts the v1 hierarchies, else why not.
std::string modeNotLegacy(const ModeInit& m);
InitReport modeReport(const ModeInit& m);
