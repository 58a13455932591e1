// Boot environment files as boards keep them: uEnv.txt of the TV boxes
// and of BeagleBoard.org's am335x images, and the files whose variable the
// board's boot script chooses (armbianEnv.txt, orangepiEnv.txt,
// dietpiEnv.txt).
#include <string_view>

#include "boot/bootfiles.h"
#include "boot/bootscript.h"
#include "common/editfile.h"
#include "common/lines.h"
#include "common/log.h"
#include "boot/scriptimage.h"
#include "boot/uenv.h"
#include "boot/extlinux.h"

namespace {

IfMissing ifMissing(const BootFile& b) { return b.logMissing ? IfMissing::log : IfMissing::skip; }

// BeagleBoard.org's uEnv.txt names the kernel its U-Boot loads.
bool isBeagle(std::string_view text) {
  bool found = false;
  eachLine(text, [&](std::string_view line, size_t) { found = found || line.starts_with("uname_r="); });
  return found;
}

// The board's boot script: /boot/boot.cmd, else the script inside
// /boot/boot.scr. No path when there is none.
struct Script {
  const char* path = nullptr;
  std::string text;
};

Failure readScript(Script& s, std::initializer_list<const char*> paths = {"/boot/boot.cmd", "/boot/boot.scr"}) {
  for (const char* path : paths) {
    Failure f = readFile(path, s.text);
    if (missing(f)) continue;
    s.path = path;
    if (f) return f;
    if (std::string_view(path).ends_with(".scr")) {
      std::string_view inside = scriptInImage(s.text);
      if (inside.empty()) break;  // not a script image: no script to go by
      s.text = std::string(inside);
    }
    return {};
  }
  s = {};
  return {};
}

// The variable of a scripted file that reaches the kernel, as the board's
// boot script tells; nothing when the file is to be left as it is (and the
// reason logged).
Stop scriptVariable(const BootFile& b, EnvEdit& e) {
  Script s;
  if (Failure f = readScript(s)) {
    logLine(failureText(f, s.path));
    return Outcome::failed;
  }
  ScriptReads reads{.extraargs = true, .extraboardargs = true};
  if (s.path) reads = scriptReads(s.text);
  // The other variable on the same command line loses its undoing words.
  auto alsoPassed = [&](std::string_view key) {
    if (key == "extraboardargs" && reads.extraargs) e.alsoPassed = {"extraargs"};
    if (key == "extraargs" && reads.extraboardargs && !reads.setsExtraboardargs) e.alsoPassed = {"extraboardargs"};
  };
  if (!s.path) {
    alsoPassed(e.key);
    return std::nullopt;
  }
  switch (passedVariable(s.text)) {
    case Passes::extraboardargs: e.key = "extraboardargs"; e.quoted = true; alsoPassed(e.key); return std::nullopt;
    case Passes::extraargs: e.key = "extraargs"; e.quoted = false; alsoPassed(e.key); return std::nullopt;
    case Passes::neither: break;
  }
  logLine(std::string(s.path) + " passes neither extraargs nor extraboardargs to the kernel: " + b.path +
          " not changed");
  return Outcome::notChanged;
}

// An edit of the file as EnvEdit e says, after ready(text, e) has set it
// up or stopped.
template <typename Ready>
Outcome editEnv(const BootFile& b, bool force, Ready ready) {
  return editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    EnvEdit e;
    e.key = b.variable;
    e.quoted = e.key == "extraboardargs";
    e.force = force;
    if (Stop s = ready(text, e)) return s;
    editBootPieces(text, e, messages, out);
    return std::nullopt;
  });
}

// The way back in every line of the keys keys(text) names.
template <typename Keys>
Outcome undoEnv(const BootFile& b, Keys keys, bool keepEmpty = false) {
  return editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) {
    undoBootPieces(text, keys(text), messages, out, keepEmpty);
    return Stop();
  });
}

// The value of an imported variable as it reaches bootargs; empty when the
// file does not set it.
std::string_view imported(std::string_view text, std::string_view name) {
  return importedValue(text, name).value_or(std::string_view());
}

// A next boot of one command line: a value may be tens of megabytes, so
// a view of the text is passed where the line is one.
void pushNext(std::vector<NextBoot>& out, const char* path, Cmdline cmdline) {
  out.push_back({path, {}});
  out.back().cmdlines.push_back(std::move(cmdline));
}

using Text = std::shared_ptr<const std::string>;

// uEnv.txt passes the row's variable (APPEND, the TV boxes'), or on
// BeagleBoard.org's images ${cmdline}: their U-Boot ends every bootargs in
// it, and the file ships commented variants of the line, which stay
// commented.
std::string_view uenvKey(const BootFile& b, std::string_view text) { return isBeagle(text) ? "cmdline" : b.variable; }

Outcome editUenv(const BootFile& b, bool force) {
  return editEnv(b, force, [&](std::string_view text, EnvEdit& e) {
    e.key = uenvKey(b, text);
    e.uncomment = e.key == b.variable;
    return Stop();
  });
}

Outcome undoUenv(const BootFile& b) {
  return undoEnv(b, [&](std::string_view text) { return std::vector<std::string_view>{uenvKey(b, text)}; });
}

// Through an unquoted setenv, whose shell takes the double quotes as quoting.
Failure nextUenv(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  Text text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  std::string_view value = imported(*text, uenvKey(b, *text));
  if (value.find('"') == std::string_view::npos) {
    pushNext(out, b.path, {text, value});
    return {};
  }
  std::string cmdline(value);
  std::erase(cmdline, '"');
  pushNext(out, b.path, std::move(cmdline));
  return {};
}

Outcome editScripted(const BootFile& b, bool force) {
  return editEnv(b, force, [&](std::string_view, EnvEdit& e) { return scriptVariable(b, e); });
}
Outcome undoScripted(const BootFile& b) {
  return undoEnv(b, [](std::string_view) { return std::vector<std::string_view>{"extraargs", "extraboardargs"}; });
}

// Through Armbian's quoted setenv, which keeps the double quotes; the
// variables the board's script passes, both when there is no script.
Failure nextScripted(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  Text text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  Script s;
  if (Failure f = readScript(s)) {
    failedPath = s.path;
    return f;
  }
  ScriptReads reads{.extraargs = true, .extraboardargs = true};
  if (s.path) reads = scriptReads(s.text);
  std::string_view args = reads.extraargs ? imported(*text, "extraargs") : std::string_view();
  std::string_view boardArgs = reads.extraboardargs ? imported(*text, "extraboardargs") : std::string_view();
  // Joined with a blank between them, as the script does; one of them
  // alone is the line as it stands.
  if (args.empty() || boardArgs.empty())
    pushNext(out, b.path, {text, args.empty() ? boardArgs : args});
  else
    pushNext(out, b.path, std::string(args) + " " + std::string(boardArgs));
  return {};
}

// Ubuntu for Rockchip's ubuntuEnv.txt holds bootargs itself, the whole
// command line: a file without that line is left as it is, for a line of
// the argument alone would boot without the root file system (the check
// that follows says why).
Outcome editUbuntu(const BootFile& b, bool force) {
  return editEnv(b, force, [&](std::string_view text, EnvEdit& e) -> Stop {
    e.uncomment = false;
    if (importedValue(text, e.key)) return std::nullopt;
    return Outcome::notChanged;
  });
}

// These files ship the variable's line, empty or not: it stays.
Outcome undoRowVariable(const BootFile& b) {
  return undoEnv(b, [&](std::string_view) { return std::vector<std::string_view>{b.variable}; }, true);
}

// bootargs as U-Boot imports it and the boot script passes it: to the end
// of the line, quotes and all; none when the file sets none.
Failure nextImported(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  Text text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  std::optional<std::string_view> value = importedValue(*text, b.variable);
  if (value)
    pushNext(out, b.path, {text, *value});
  else
    out.push_back({b.path, {}, std::string(b.path) + " sets no " + b.variable});
  return {};
}

// Khadas' env.txt reaches the kernel through the board's boot.ini or boot
// script, whose "setenv bootargs" passes the row's variable; with no
// script there, it is taken to pass it, as shipped.
Stop khadasVariable(const BootFile& b) {
  Script s;
  if (Failure f = readScript(s, {"/boot/boot.ini", "/boot/boot.cmd", "/boot/boot.scr"})) {
    logLine(failureText(f, s.path));
    return Outcome::failed;
  }
  if (!s.path || bootargsExpand(s.text, b.variable)) return std::nullopt;
  logLine(std::string(s.path) + " does not pass " + b.variable + " to the kernel: " + b.path + " not changed");
  return Outcome::notChanged;
}

Outcome editKhadas(const BootFile& b, bool force) {
  return editEnv(b, force, [&](std::string_view, EnvEdit& e) {
    e.uncomment = false;
    return khadasVariable(b);
  });
}

Failure nextKhadas(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  std::string text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  Script s;
  if (Failure f = readScript(s, {"/boot/boot.ini", "/boot/boot.cmd", "/boot/boot.scr"})) {
    failedPath = s.path;
    return f;
  }
  if (s.path && !bootargsExpand(s.text, b.variable))
    out.push_back({b.path, {}, std::string(s.path) + " does not pass " + b.variable + " to the kernel"});
  else
    out.push_back({b.path, {std::string(imported(text, b.variable))}});
  return {};
}

// Khadas' uEnv.txt: boot_user_args, which extlinux.conf's append passes
// and U-Boot expands. Its next boot is that file's.
Outcome editKhadasUenv(const BootFile& b, bool force) {
  return editEnv(b, force, [&](std::string_view, EnvEdit& e) {
    e.uncomment = false;
    return Stop();
  });
}

}  // namespace

bool isKhadasBootIni(const BootFile&) {
  std::string ini;
  return fileThere("/boot/env.txt") && !readFile("/boot/boot.ini", ini) && bootargsExpand(ini, "user_kernel_args");
}

bool isKhadasUenv(const BootFile&) {
  std::string uenv, conf;
  if (readFile("/boot/uEnv.txt", uenv) || readFile("/boot/extlinux/extlinux.conf", conf)) return false;
  bool line = false;  // empty as shipped, which import reads as unset
  eachLine(uenv, [&](std::string_view l, size_t) { line = line || trimSpace(l).starts_with("boot_user_args="); });
  return line && appendsExpand(conf, "boot_user_args");
}

const Format uenvTxt = {editUenv, undoUenv, nextUenv};
const Format scriptedEnv = {editScripted, undoScripted, nextScripted};
const Format ubuntuEnv = {editUbuntu, undoRowVariable, nextImported};
const Format khadasEnv = {editKhadas, undoRowVariable, nextKhadas};
const Format khadasUenv = {editKhadasUenv, undoRowVariable, nullptr};
