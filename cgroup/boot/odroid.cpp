// Hardkernel's Odroid images: boot.ini, a U-Boot script whose first
// meaningful line names the board (ODROIDN2-UBOOT-CONFIG, ODROIDXU-...),
// each later line run through U-Boot's shell on its own. The bootini
// package copies its own boot.ini over the file at every upgrade.
// DietPi's for the XU4 keeps the user's words in `setenv bootrootfs "..."`,
// above "### DO NOT EDIT ANYTHING BELOW THIS LINE ###", and builds
// `setenv bootargs "${bootrootfs} ${videoconfig} ${hid_quirks}"` below it:
// there the argument goes into bootrootfs, and nothing below the mark changes.
#include "boot/odroid.h"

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

constexpr std::string_view mark = "DO NOT EDIT ANYTHING BELOW THIS LINE";
constexpr std::string_view rootfs = "bootrootfs";

// Where DietPi's mark line starts; npos without one.
size_t markAt(std::string_view text) {
  size_t found = std::string_view::npos;
  eachLine(text, [&](std::string_view line, size_t at) {
    if (found == std::string_view::npos && trimSpace(line).starts_with('#') && line.find(mark) != std::string_view::npos) found = at;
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
  if (size_t m = markAt(text); m != std::string_view::npos) {
    if (setenvLines(text.substr(0, m), rootfs, false) != 0) return std::nullopt;
    logLine(std::string(b.path) + " has no setenv bootrootfs \"...\" line above its DO NOT EDIT ANYTHING BELOW THIS LINE: left as it is");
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
    if (markAt(text) != std::string_view::npos) {
      editDietPiIni(text, force, messages, out);
      return std::nullopt;
    }
    editBootargs(text, force, messages, out);
    messages.push_back("an upgrade of the bootini package writes " + std::string(b.path) +
                       " anew (keeping this one as boot.ini.old): run cgroup again after it");
    return std::nullopt;
  });
}

Outcome undoIni(const BootFile& b) {
  return editFile(b.path, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    if (Stop s = unreadable(b, text)) return s;
    if (markAt(text) != std::string_view::npos) {
      undoDietPiIni(text, messages, out);
      return std::nullopt;
    }
    undoBootargs(text, messages, out);
    return std::nullopt;
  });
}

Failure nextIni(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  std::string text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  if (hasHeader(text)) out.push_back({b.path, {dietPiBootargs(text)}});
  return {};
}

}  // namespace

void editDietPiIni(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out) {
  size_t m = markAt(text);
  if (m == std::string_view::npos) m = text.size();
  editSetenv(text.substr(0, m), rootfs, false, force, messages, out);
  add(out, text.substr(m));
}

// A setenv bootargs below the mark loses its legacy words too: an edit
// there came from an older run of the command.
void undoDietPiIni(std::string_view text, std::vector<std::string>& messages, Pieces& out) {
  size_t m = markAt(text);
  if (m == std::string_view::npos) m = text.size();
  undoSetenv(text.substr(0, m), rootfs, false, messages, out);
  undoBootargs(text.substr(m), messages, out);
}

std::string dietPiBootargs(std::string_view text) {
  if (setenvLines(text, rootfs, false) == 0) return scriptBootargs(text);
  return expandedVariable(scriptBootargs(text), rootfs, scriptValue(text, rootfs));
}

const Format odroidBootIni = {editIni, undoIni, nextIni};
