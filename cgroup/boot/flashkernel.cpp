// Debian's flash-kernel boards: /boot/boot.scr is a script image that
// flash-kernel makes at every kernel and initramfs update from a template,
// with LINUX_KERNEL_CMDLINE of /etc/default/flash-kernel in its
// `setenv bootargs "..."` line. A board is known by that file; Armbian's
// boot.scr, with its boot.cmd beside it, is not flash-kernel's.
#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/log.h"
#include "boot/madefrom.h"
#include "boot/scriptimage.h"
#include "boot/setenv.h"

namespace {

constexpr const char* defaults = "/etc/default/flash-kernel";

bool flashKernels(const BootFile&) { return fileThere(defaults) && !fileThere("/boot/boot.cmd"); }

// The script inside the image, or the outcome that leaves the file as it is
// (logged).
Stop script(const BootFile& b, std::string_view image, std::string_view& text) {
  switch (checkScriptImage(image, text)) {
    case ImageCheck::ok: break;
    case ImageCheck::notScript: logLine(std::string(b.path) + " is not a U-Boot script image: left as it is"); return Outcome::notChanged;
    case ImageCheck::headerCrc: logLine(std::string(b.path) + ": its header CRC is wrong: left as it is"); return Outcome::notChanged;
    case ImageCheck::dataCrc: logLine(std::string(b.path) + ": its data CRC is wrong: left as it is"); return Outcome::notChanged;
  }
  if (bootargsLines(text) == 0) {
    logLine(std::string(b.path) + " has no setenv bootargs \"...\" line: left as it is");
    return Outcome::notChanged;
  }
  return std::nullopt;
}

std::string_view shownScript(std::string_view image) { return scriptInImage(image); }

template <typename EditScript>
Outcome remake(const BootFile& b, EditScript editScript) {
  if (!flashKernels(b)) return Outcome::done;
  return remakeFile(
      b.path,
      [&](std::string_view image, Messages& messages, std::string& bytes) -> Stop {
        std::string_view text;
        if (Stop s = script(b, image, text)) return s;
        Pieces out;
        editScript(text, messages, out);
        bytes = equals(out, text) ? std::string(image) : withScript(image, joined(out));
        return std::nullopt;
      },
      shownScript);
}

Outcome editImage(const BootFile& b, bool force) {
  return remake(b, [&](std::string_view text, Messages& messages, Pieces& out) { editBootargs(text, force, messages, out, true); });
}

Outcome undoImage(const BootFile& b) {
  return remake(b, [&](std::string_view text, Messages& messages, Pieces& out) { undoBootargs(text, messages, out); });
}

Failure nextImage(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  if (!flashKernels(b)) return {};
  std::string image;
  bool there = false;
  if (Failure f = readBootFile(b.path, image, there, failedPath); f || !there) return f;
  std::string_view text;
  if (checkScriptImage(image, text) != ImageCheck::ok) {
    out.push_back({b.path, {""}});  // U-Boot refuses it: no argument reaches the kernel
    return {};
  }
  out.push_back({b.path, {scriptBootargs(text)}});
  return {};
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
