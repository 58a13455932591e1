// Debian's raspi-firmware: its kernel hook writes the Raspberry Pi's
// cmdline.txt anew at every kernel or initramfs update.
#include "boot/bootfiles.h"
#include "boot/firstline.h"
#include "boot/madefrom.h"

namespace {

// Debian's raspi-firmware writes /boot/firmware/cmdline.txt anew from it at
// every kernel or initramfs update; a board without it has none to keep.
constexpr const char* raspiExtra = "/etc/default/raspi-extra-cmdline";
// The hook that runs it; a board without either has no raspi-firmware.
constexpr const char* raspiHook = "/etc/kernel/postinst.d/z50-raspi-firmware";
bool raspiFirmware(const BootFile&) { return fileThere(raspiExtra) || fileThere(raspiHook); }
// Made, holding the argument alone, where the hook is there without it.
Outcome editExtra(const BootFile&, bool force) { return editCmdlineFile(raspiExtra, force, true); }
Outcome undoExtra(const BootFile&) { return undoCmdlineFile(raspiExtra); }

// z50-raspi-firmware's line: its own words (console, root) and the first
// line of raspi-extra-cmdline.
Failure upgradeExtra(const BootFile&, Upgrade& u, std::string& failedPath) {
  std::string text;
  Failure f = readFile(raspiExtra, text);
  if (f && !missing(f)) {
    failedPath = raspiExtra;
    return f;
  }
  u.from = raspiExtra;
  u.cmdlines = {std::string(firstLine(text))};
  return {};
}

}  // namespace

const Source raspiExtraCmdline = {raspiFirmware, editExtra, undoExtra, upgradeExtra};
