/*
 * Turns an init kind into its row of functions, so a caller can edit, undo, check and report
 * without knowing which init it has.
 */
#include "init/inits.h"

namespace {

// Changes no file; the refusal comes from unknownInit, whose text is never empty.
Outcome nothing() { return Outcome::done; }

// An init this command does not know: refused both ways.
std::string unknownInit(const NextInit& next) {
  return "the next boot's init is " + next.what + ", which this command does not know";
}
InitReport unknownReport(const NextInit& next) { return {"unknown (" + next.what + ")", "unknown", unknownInit(next)}; }

const Init systemdInit = {InitKind::systemd, nullptr, nullptr, nullptr, nullptr, nullptr};
const Init otherInit = {InitKind::other, nothing, nothing, unknownInit, unknownInit, unknownReport};

const Init* const rows[] = {&systemdInit, &openrcInit, &runitInit, &sysvinitInit, &otherInit};

}  // namespace

const Init& initOf(InitKind kind) {
  for (const Init* i : rows)
    if (i->kind == kind) return *i;
  // A kind without a row is treated as unknown, and so refused.
  return otherInit;
}

std::string systemdInitLine(const NextInit& next, unsigned long systemd) {
  std::string s = systemd ? "systemd " + std::to_string(systemd) : "systemd";
  return next.assumed ? s + " (no /sbin/init)" : s;
}
