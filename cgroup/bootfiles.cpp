#include "bootfiles.h"

#include <optional>
#include <string_view>

#include "bootscript.h"
#include "extlinux.h"
#include "firstline.h"
#include "log.h"
#include "pieces.h"
#include "ubootmenu.h"
#include "uenv.h"
#include "words.h"

namespace {

using Messages = std::vector<std::string>;

// What an edit says besides its text: nothing (print and write it), or an
// outcome that ends the file's step there.
using Stop = std::optional<Outcome>;

enum class IfMissing { skip, log, create };

// Makes a file's new text from its old one: a reference to a callable
// (a lambda of the caller's, which outlives the call it is passed to).
class Edit {
 public:
  template <typename F>
  Edit(const F& f)  // NOLINT: implicit, so that a lambda is passed as it is
      : f_(&f), call_([](const void* f, std::string_view text, Messages& messages, Pieces& out) -> Stop {
          return (*static_cast<const F*>(f))(text, messages, out);
        }) {}
  Stop operator()(std::string_view text, Messages& messages, Pieces& out) const { return call_(f_, text, messages, out); }

 private:
  const void* f_;
  Stop (*call_)(const void*, std::string_view, Messages&, Pieces&);
};

// Reads the file, lets edit make its new text, logs what edit decided,
// prints the new text and an empty line, and writes it when it differs.
// The new text is pieces of the old one around the lines edit changed:
// standard output and the new file get the same pieces, and no second copy
// of a large file is made.
Outcome editFile(const char* path, IfMissing ifMissing, Edit edit) {
  std::string old;
  Failure f = readFile(path, old);
  if (missing(f) && ifMissing != IfMissing::create) {
    if (ifMissing == IfMissing::log) logLine(std::string(path) + " 不存在");
    return Outcome::done;
  }
  if (f && !missing(f)) {
    logLine(failureText(f, path));
    return Outcome::failed;
  }
  Messages messages;
  Pieces buf;
  if (Stop s = edit(std::string_view(old), messages, buf)) return *s;
  for (const std::string& m : messages) logLine(m);
  for (std::string_view s : buf.parts) printOut(s);
  printOut("\n");
  if (!missing(f) && equals(buf, old)) return Outcome::done;  // spare the SD card a write
  if (Failure w = replaceFile(path, buf.parts)) {
    logLine(failureText(w, path));
    return Outcome::failed;
  }
  return Outcome::done;
}

IfMissing ifMissing(const BootFile& b) { return b.logMissing ? IfMissing::log : IfMissing::skip; }

// The board's boot script: /boot/boot.cmd, else the script inside
// /boot/boot.scr. No path when there is none.
struct Script {
  const char* path = nullptr;
  std::string text;
};

Failure readScript(Script& s) {
  for (const char* path : {"/boot/boot.cmd", "/boot/boot.scr"}) {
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

// The variable of an environment file that reaches the kernel, as the
// board's boot script tells; nothing when the file is to be left as it is
// (and the reason logged).
Stop envVariable(const BootFile& b, EnvEdit& e) {
  e.key = b.variable;
  e.quoted = e.key == "extraboardargs";
  if (!b.scripted) return std::nullopt;
  Script s;
  if (Failure f = readScript(s)) {
    logLine(failureText(f, s.path));
    return Outcome::failed;
  }
  if (!s.path) return std::nullopt;
  switch (passedVariable(s.text)) {
    case Passes::extraboardargs: e.key = "extraboardargs"; e.quoted = true; return std::nullopt;
    case Passes::extraargs: e.key = "extraargs"; e.quoted = false; return std::nullopt;
    case Passes::neither: break;
  }
  logLine(std::string(s.path) + " passes neither extraargs nor extraboardargs to the kernel: " + b.path +
          " not changed");
  return Outcome::notChanged;
}

Outcome editEnvFile(const BootFile& b, bool force) {
  return editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    EnvEdit e;
    e.force = force;
    if (Stop s = envVariable(b, e)) return s;
    editBootPieces(text, e, messages, out);
    return std::nullopt;
  });
}

// What u-boot-update writes the next time is made from U_BOOT_PARAMETERS:
// the argument goes where it takes that from.
Outcome editUbootMenu(const char* extlinux, bool force) {
  ParamsSource s = findParamsSource();
  switch (s.where) {
    case ParamsSource::defaults:
      return editFile(ubootDefaults, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) {
        editAssignments(text, paramsName, force, messages, out);
        return Stop();
      });
    case ParamsSource::cmdlineFile:
      return editFile(kernelCmdline, IfMissing::create, [&](std::string_view text, Messages& messages, Pieces& out) {
        editFirstLine(text, force, messages, out);
        return Stop();
      });
    case ParamsSource::addToDefaults:
      return editFile(ubootDefaults, IfMissing::create, [&](std::string_view text, Messages& messages, Pieces& out) {
        addAssignment(text, paramsName, s.current, force, messages, out);
        return Stop();
      });
    case ParamsSource::unknown: break;
  }
  logLine(s.fragment + " sets " + std::string(paramsName) + ": the next u-boot-update may write " + extlinux +
          " without " + std::string(c0));
  return Outcome::done;
}

Outcome editExtlinuxFile(const BootFile& b, bool force) {
  bool regenerated = false;
  Outcome o = editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) {
    editExtlinux(text, force, messages, out);
    for (const std::string& label : labelsWithoutAppend(text))
      messages.push_back("label " + label + " in " + b.path + " has no append line: left as it is");
    regenerated = writtenByUbootUpdate(text);
    return Stop();
  });
  if (o != Outcome::done || !regenerated) return o;
  return editUbootMenu(b.path, force);
}

Outcome editFirstLineFile(const BootFile& b, bool force) {
  return editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    if (isStub(text)) return Outcome::done;
    editFirstLine(text, force, messages, out);
    return std::nullopt;
  });
}

Outcome undoEnvFile(const BootFile& b) {
  std::vector<std::string_view> keys = {b.variable};
  if (b.scripted) keys = {"extraargs", "extraboardargs"};
  return editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) {
    undoBootPieces(text, keys, messages, out);
    return Stop();
  });
}

Outcome undoExtlinuxFile(const BootFile& b) {
  bool regenerated = false;
  Outcome o = editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) {
    undoExtlinux(text, messages, out);
    regenerated = writtenByUbootUpdate(text);
    return Stop();
  });
  if (o != Outcome::done || !regenerated) return o;
  o = editFile(ubootDefaults, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) {
    undoAssignments(text, paramsName, messages, out);
    return Stop();
  });
  if (o != Outcome::done) return o;
  return editFile(kernelCmdline, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) {
    undoFirstLine(text, messages, out);
    return Stop();
  });
}

Outcome undoFirstLineFile(const BootFile& b) {
  return editFile(b.path, ifMissing(b), [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    if (isStub(text)) return Outcome::done;
    undoFirstLine(text, messages, out);
    return std::nullopt;
  });
}

// The value of an imported variable as it reaches bootargs; empty when the
// file does not set it.
std::string imported(std::string_view text, std::string_view name) {
  return std::string(importedValue(text, name).value_or(std::string_view()));
}

// The command line an environment file gives: uEnv.txt's APPEND through an
// unquoted setenv, whose shell takes its double quotes as quoting; the
// others through Armbian's quoted setenv, which keeps them.
Failure envCmdline(const BootFile& b, std::string_view text, std::string& cmdline, const char*& failedPath) {
  if (!b.scripted) {
    cmdline = imported(text, b.variable);
    std::erase(cmdline, '"');
    return {};
  }
  Script s;
  if (Failure f = readScript(s)) {
    failedPath = s.path;
    return f;
  }
  ScriptReads reads{.extraargs = true, .extraboardargs = true};
  if (s.path) reads = scriptReads(s.text);
  if (reads.extraargs) cmdline = imported(text, "extraargs");
  if (reads.extraboardargs) cmdline += " " + imported(text, "extraboardargs");
  return {};
}

// Each step of a run over the boot files, in the table's order; the first
// fatal failure ends the run, a file left unchanged does not.
template <typename Step>
Outcome eachBootFile(Step step) {
  Outcome result = Outcome::done;
  for (const BootFile& b : bootFiles) {
    Outcome o = step(b);
    if (o == Outcome::notChanged) {
      result = o;
      continue;
    }
    if (o != Outcome::done) return o;
  }
  return result;
}

}  // namespace

Outcome editBootFiles(bool force) {
  return eachBootFile([&](const BootFile& b) {
    switch (b.kind) {
      case BootKind::env: return editEnvFile(b, force);
      case BootKind::extlinux: return editExtlinuxFile(b, force);
      case BootKind::firstLine: return editFirstLineFile(b, force);
    }
    return Outcome::done;
  });
}

Outcome undoBootFiles() {
  return eachBootFile([&](const BootFile& b) {
    switch (b.kind) {
      case BootKind::env: return undoEnvFile(b);
      case BootKind::extlinux: return undoExtlinuxFile(b);
      case BootKind::firstLine: return undoFirstLineFile(b);
    }
    return Outcome::done;
  });
}

Failure nextBoots(std::vector<NextBoot>& out, const char*& failedPath) {
  for (const BootFile& b : bootFiles) {
    if (!b.atBoot) continue;
    std::string text;
    Failure f = readFile(b.path, text);
    if (missing(f)) continue;
    if (f) {
      failedPath = b.path;
      return f;
    }
    NextBoot n{b.path, {}};
    switch (b.kind) {
      case BootKind::env:
        if (Failure g = envCmdline(b, text, n.cmdline, failedPath)) return g;
        break;
      case BootKind::extlinux: n.cmdline = std::string(defaultAppend(text).value_or(std::string_view())); break;
      case BootKind::firstLine:
        if (isStub(text)) continue;
        n.cmdline = std::string(firstLine(text));
        break;
    }
    out.push_back(std::move(n));
  }
  return {};
}
