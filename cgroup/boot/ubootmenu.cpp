#include "boot/ubootmenu.h"

#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "boot/extlinux.h"
#include "common/file.h"
#include "common/lines.h"
#include "common/log.h"
#include "boot/madefrom.h"
#include "common/plan.h"
#include "common/words.h"

namespace {

// U_BOOT_PARAMETERS as u-boot-update sources it.
const ShellVariable params = {paramsName, ubootDefaults, {"/usr/share/u-boot-menu/conf.d", "/etc/u-boot-menu/conf.d"}};
// The files of the administrator's: a package's fragment is never written.
const ShellVariable ownParams = {paramsName, ubootDefaults, {"/etc/u-boot-menu/conf.d"}};

// /etc/kernel/cmdline as u-boot-update takes it: root= taken out, leading
// blanks gone.
std::string withoutRoot(std::string_view cmdline) {
  std::string out;
  for (size_t at = 0; at < cmdline.size();) {
    size_t r = cmdline.find("root=", at);
    if (r == std::string_view::npos) {
      out += cmdline.substr(at);
      break;
    }
    out += cmdline.substr(at, r - at);
    at = r + 5;
    while (at < cmdline.size() && cmdline[at] != ' ' && cmdline[at] != '\t' && cmdline[at] != '\n') ++at;
  }
  size_t start = out.find_first_not_of(" \t");
  out.erase(0, start == std::string::npos ? out.size() : start);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool writtenByUpdate(const BootFile& b) {
  std::string text;
  return !readFile(b.path, text) && writtenByUbootUpdate(text);
}

// What u-boot-update writes the next time is made from U_BOOT_PARAMETERS:
// the argument goes where it takes that from.
Outcome editParams(const BootFile& b, bool force) {
  ParamsSource s = findParamsSource();
  switch (s.where) {
    case ParamsSource::defaults: return editShellVariable(params, {}, force);
    case ParamsSource::cmdlineFile: return editCmdlineFile(kernelCmdlineFile, force, true);
    case ParamsSource::addToDefaults:
      // Beside an empty one too: that would leave the argument alone, without "ro quiet".
      return editFile(ubootDefaults, IfMissing::create, [&](std::string_view text, Messages& messages, Pieces& out) {
        addAssignment(text, paramsName, s.current, force, messages, out);
        return Stop();
      });
    // The administrator's fragment, which may add to a package's: the
    // package's words stay, and the check refuses those the next
    // u-boot-update would keep.
    case ParamsSource::adminFragment: return editShellVariable(ownParams, {}, force);
    case ParamsSource::packageFragment:
      return editFile(ownFragment, IfMissing::create, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
        if (!text.empty()) {
          logLine(std::string(ownFragment) + " is not one this command wrote: not changed");
          return Outcome::notChanged;
        }
        add(out, ownFragmentHead);
        addAssignment({}, paramsName, "$U_BOOT_PARAMETERS", force, messages, out);
        return std::nullopt;
      });
    case ParamsSource::unknown: break;
  }
  logLine(s.fragment + " could not be read: " + std::string(b.path) + " not changed");
  return Outcome::failed;
}

// The command's own fragment goes once it holds nothing of the command's.
void removeOwnFragment() {
  std::string text;
  if (readFile(ownFragment, text)) return;
  if (text != std::string(ownFragmentHead) + std::string(paramsName) + "=\"$U_BOOT_PARAMETERS\"\n") return;
  planRemoval(ownFragment);
  logLine(std::string(ownFragment) + " holds nothing else: it goes");
}

Outcome undoParams(const BootFile&) {
  if (Outcome o = undoShellVariable(ownParams); o != Outcome::done) return o;
  removeOwnFragment();
  return undoCmdlineFile(kernelCmdlineFile);
}

// "append ${U_BOOT_ROOT} ${U_BOOT_PARAMETERS}" as u-boot-update writes it
// from the files as they are now.
Failure upgradeParams(const BootFile&, Upgrade& u, std::string& failedPath) {
  std::vector<ShellFile> files;
  if (Failure f = sourced(params, files, failedPath)) return f;
  std::string value = shellValue(files, paramsName);
  LastAssignment last = lastAssignment(files, paramsName);
  u.from = last.file ? last.file->path : ubootDefaults;
  if (last.file && last.line.find(kernelCmdlineFile) != std::string_view::npos) u.from = kernelCmdlineFile;
  if (trimSpace(value).empty()) {
    std::string cmdline;
    Failure f = readFile(kernelCmdlineFile, cmdline);
    if (f && !missing(f)) {
      failedPath = kernelCmdlineFile;
      return f;
    }
    value = withoutRoot(cmdline);
    u.from = kernelCmdlineFile;
    if (value.empty()) {
      value = "ro quiet";
      u.from = ubootDefaults;
    }
  }
  u.cmdlines = {shellValue(files, "U_BOOT_ROOT") + " " + value};
  return {};
}

}  // namespace

ParamsSource paramsSource(const std::vector<ShellFile>& files, std::optional<std::string_view> cmdline) {
  LastAssignment last = lastAssignment(files, paramsName);
  bool fromCmdline = last.file && last.line.find(kernelCmdlineFile) != std::string_view::npos;
  if (last.file && !fromCmdline && !last.value.empty()) {
    if (last.file->path == ubootDefaults) return {ParamsSource::defaults, {}, {}};
    if (last.file->path.starts_with("/usr/")) return {ParamsSource::packageFragment, {}, last.file->path};
    return {ParamsSource::adminFragment, {}, last.file->path};
  }
  std::string fromFile = cmdline ? withoutRoot(*cmdline) : std::string();
  if (fromCmdline || !fromFile.empty()) return {ParamsSource::cmdlineFile, {}, {}};
  return {ParamsSource::addToDefaults, "ro quiet", {}};
}

ParamsSource findParamsSource() {
  std::vector<ShellFile> files;
  std::string failedPath;
  if (readShellFiles(sourcedPaths(params), files, failedPath)) return {ParamsSource::unknown, {}, failedPath};
  std::string cmdline;
  Failure r = readFile(kernelCmdlineFile, cmdline);
  return paramsSource(files, r ? std::nullopt : std::optional<std::string_view>(cmdline));
}

const Source ubootMenu = {writtenByUpdate, editParams, undoParams, upgradeParams};
