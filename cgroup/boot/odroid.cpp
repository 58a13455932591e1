// Hardkernel's Odroid images: boot.ini, a U-Boot script whose first
// meaningful line names the board (ODROIDN2-UBOOT-CONFIG, ODROIDXU-...),
// each later line run through U-Boot's shell on its own. The bootini
// package copies its own boot.ini over the file at every upgrade.
#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/lines.h"
#include "common/log.h"
#include "boot/setenv.h"
#include "common/words.h"

namespace {

bool hasHeader(std::string_view text) {
  bool decided = false, found = false;
  eachLine(text, [&](std::string_view line, size_t) {
    if (decided) return;
    std::string_view t = trimSpace(line);
    if (t.empty() || t.starts_with('#')) return;
    decided = true;
    found = t.starts_with("ODROID") && t.ends_with("-UBOOT-CONFIG");
  });
  return found;
}

// The outcome that leaves a file the command cannot read as Odroid's as it
// is (logged); nothing for one it can.
Stop unreadable(const BootFile& b, std::string_view text) {
  if (!hasHeader(text)) {
    logLine(std::string(b.path) + " does not start with ODROID...-UBOOT-CONFIG: left as it is");
    return Outcome::notChanged;
  }
  if (bootargsLines(text) == 0) {
    logLine(std::string(b.path) + " has no setenv bootargs \"...\" line: left as it is");
    return Outcome::notChanged;
  }
  return std::nullopt;
}

Outcome editIni(const BootFile& b, bool force) {
  return editFile(b.path, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    if (Stop s = unreadable(b, text)) return s;
    editBootargs(text, force, messages, out);
    messages.push_back("an upgrade of the bootini package writes " + std::string(b.path) +
                       " anew (keeping this one as boot.ini.old): run cgroup again after it");
    return std::nullopt;
  });
}

Outcome undoIni(const BootFile& b) {
  return editFile(b.path, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    if (Stop s = unreadable(b, text)) return s;
    undoBootargs(text, messages, out);
    return std::nullopt;
  });
}

Failure nextIni(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  std::string text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  if (hasHeader(text)) out.push_back({b.path, {scriptBootargs(text)}});
  return {};
}

}  // namespace

const Format odroidBootIni = {editIni, undoIni, nextIni};
