// runit on Void: stage 1 (/etc/runit/1) sources /etc/rc.conf, then runs
// the core services, whose 00-pseudofs.sh mounts by CGROUP_MODE (its own
// default where rc.conf sets none: hybrid at first, unified since
// void-runit dbd145d; before CGROUP_MODE, always the v1 hierarchies).
#include "init/mode.h"

namespace {

std::vector<std::string> sourced() { return {"/etc/rc.conf"}; }

const ModeInit runit = {"runit", {"CGROUP_MODE", "CGROUP_MODE=hybrid"}, "/etc/rc.conf", sourced,
                        "/etc/runit/core-services/00-pseudofs.sh"};

Outcome edit() { return editMode(runit); }
Outcome undo() { return undoMode(runit); }
std::string notLegacy(const NextInit&) { return modeNotLegacy(runit); }
InitReport report(const NextInit&) { return modeReport(runit); }

}  // namespace

const Init runitInit = {InitKind::runit, edit, undo, notLegacy, nullptr, report};
