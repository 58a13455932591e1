// Arch Linux ARM on U-Boot boards: U-Boot sources /boot/boot.scr, a script
// image that /boot/mkscr makes from /boot/boot.txt ("After modifying, run
// ./mkscr") with `mkimage -A arm -O linux -T script -C none -n "U-Boot boot
// script" -d boot.txt boot.scr`. The next ./mkscr writes boot.scr anew
// from boot.txt, so the argument goes into both, in the bootargs the
// script sets: `setenv bootargs console=${console} root=PARTUUID=${uuid}
// rw rootwait`, unquoted on most boards, quoted on some (odroid-xu3).
#include "boot/archboot.h"

#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/log.h"
#include "boot/scriptfile.h"
#include "boot/setenv.h"

namespace {

constexpr const char* bootTxt = "/boot/boot.txt";

// The outcome that leaves a script the command cannot edit as it is
// (logged); nothing for one it can.
Stop noBootargs(const char* path, std::string_view text) {
  if (setenvLines(text, "bootargs", true) != 0) return std::nullopt;
  logLine(std::string(path) + " has no setenv bootargs line: left as it is");
  return Outcome::notChanged;
}

Outcome editImage(const BootFile& b, bool force) {
  return remakeScriptImage(b.path, noBootargs, [&](std::string_view text, Messages& messages, Pieces& out) {
    editArchScript(text, force, messages, out);
  });
}

Outcome undoImage(const BootFile& b) {
  return remakeScriptImage(b.path, noBootargs, [](std::string_view text, Messages& messages, Pieces& out) {
    undoArchScript(text, messages, out);
  });
}

Failure nextImage(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  return nextScriptImage(b.path, archBootargs, out, failedPath);
}

Outcome editText(const BootFile&, bool force) {
  return editFile(bootTxt, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    if (Stop s = noBootargs(bootTxt, text)) return s;
    editArchScript(text, force, messages, out);
    return std::nullopt;
  });
}

Outcome undoText(const BootFile&) { return undoWith(bootTxt, undoArchScript); }

// What the next ./mkscr compiles: boot.txt as it is now.
Failure upgradeText(const BootFile&, Upgrade& u, std::string& failedPath) {
  std::string text;
  bool there = false;
  if (Failure f = readBootFile(bootTxt, text, there, failedPath)) return f;
  u.from = bootTxt;
  u.cmdlines = {archBootargs(text)};
  return {};
}

}  // namespace

void editArchScript(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out) {
  editSetenv(text, "bootargs", true, force, messages, out);
}

void undoArchScript(std::string_view text, std::vector<std::string>& messages, Pieces& out) {
  undoSetenv(text, "bootargs", true, messages, out);
}

std::string archBootargs(std::string_view text) { return scriptValue(text, "bootargs", true); }

bool isArchBootTxt(const BootFile&) { return fileThere(bootTxt) && fileThere("/boot/mkscr"); }

const Format archBootScript = {editImage, undoImage, nextImage};
const Source archBootTxtSource = {nullptr, editText, undoText, upgradeText};
