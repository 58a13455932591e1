// Debian's flash-kernel boards: /boot/boot.scr is a script image that
// flash-kernel makes at every kernel and initramfs update from a template,
// with LINUX_KERNEL_CMDLINE of /etc/default/flash-kernel in its
// `setenv bootargs "..."` line. A board is known by that file; Armbian's
// boot.scr, with its boot.cmd beside it, is not flash-kernel's.
#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/log.h"
#include "boot/madefrom.h"
#include "boot/scriptfile.h"
#include "boot/setenv.h"

namespace {

constexpr const char* defaults = "/etc/default/flash-kernel";

bool flashKernels(const BootFile&) { return fileThere(defaults) && !fileThere("/boot/boot.cmd"); }

// The outcome that leaves a script the command cannot edit as it is
// (logged); nothing for one it can.
Stop noBootargs(const char* path, std::string_view text) {
  if (bootargsLines(text) != 0) return std::nullopt;
  logLine(std::string(path) + " has no setenv bootargs \"...\" line: left as it is");
  return Outcome::notChanged;
}

Outcome editImage(const BootFile& b, bool force) {
  if (!flashKernels(b)) return Outcome::done;
  return remakeScriptImage(b.path, noBootargs, [&](std::string_view text, Messages& messages, Pieces& out) {
    editBootargs(text, force, messages, out, true);
  });
}

Outcome undoImage(const BootFile& b) {
  if (!flashKernels(b)) return Outcome::done;
  return remakeScriptImage(b.path, noBootargs, [](std::string_view text, Messages& messages, Pieces& out) {
    undoBootargs(text, messages, out);
  });
}

Failure nextImage(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  if (!flashKernels(b)) return {};
  return nextScriptImage(b.path, scriptBootargs, out, failedPath);
}

// LINUX_KERNEL_CMDLINE as flash-kernel sources it; with none set, it
// writes nothing there, and the new one holds the argument alone.
// LINUX_KERNEL_CMDLINE_DEFAULTS stands on the same command line before it.
const ShellVariable cmdline = {"LINUX_KERNEL_CMDLINE", defaults, {}, ".conf", {"LINUX_KERNEL_CMDLINE_DEFAULTS"}};

Outcome editDefaults(const BootFile&, bool force) { return editShellVariable(cmdline, {}, force); }
Outcome undoDefaults(const BootFile&) { return undoShellVariable(cmdline); }

// The template's "@@LINUX_KERNEL_CMDLINE_DEFAULTS@@ ${bootargs}
// @@LINUX_KERNEL_CMDLINE@@", U-Boot's own bootargs left out.
Failure upgradeDefaults(const BootFile&, Upgrade& u, std::string& failedPath) {
  std::vector<ShellFile> files;
  if (Failure f = sourced(cmdline, files, failedPath)) return f;
  u.from = defaults;
  u.cmdlines = {shellValue(files, "LINUX_KERNEL_CMDLINE_DEFAULTS") + " " + shellValue(files, cmdline.name)};
  return {};
}

}  // namespace

const Format flashKernelScript = {editImage, undoImage, nextImage};
const Source flashKernelDefaults = {flashKernels, editDefaults, undoDefaults, upgradeDefaults};
