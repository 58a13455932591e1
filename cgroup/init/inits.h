// What each init the next boot may start does with the cgroup hierarchy,
// one row an init: the run's edit and its undo, the check of the board
// as planned, and what -s says of it.
#pragma once

#include <string>

#include "common/outcome.h"
#include "init/nextinit.h"

// What -s says of the init: the init: line's text, and the next boot's
// hierarchy (legacy, unified or unknown) with what decides it.
struct InitReport {
  std::string line, value, from;
};

struct Init {
  InitKind kind;
  // The edit of a forward run and of -u, planned; null for systemd, whose
  // boot files get its words, as the run always did.
  Outcome (*edit)();
  Outcome (*undo)();
  // Why the board as planned would not mount the v1 hierarchies at the
  // next boot; empty when it would.
  std::string (*notLegacy)(const NextInit&);
  // Why -u cannot be taken on this board; empty when it can. Null: never.
  std::string (*notBack)(const NextInit&);
  InitReport (*report)(const NextInit&);
};

// The row of the init.
const Init& initOf(InitKind kind);

// The rows of each init, in the unit of its own.
extern const Init openrcInit, runitInit, sysvinitInit;

// -s's init: line for systemd: its version, and "(no /sbin/init)" where
// it is taken as the init for want of one.
std::string systemdInitLine(const NextInit& next, unsigned long systemd);
