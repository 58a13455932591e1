// The Raspberry Pi's config.txt: the firmware reads the kernel command
// line from the file its cmdline= setting names (cmdline.txt when none
// does), beside config.txt on the boot partition, first line only.
// "include F" reads F there at that point; the last cmdline= wins.
// Sections ([pi4], [all], ...) filter the lines after them by board: a
// cmdline= under a filter other than [all] may or may not count, so each
// such name after the last one that always counts is a file the firmware
// may read.
#include <algorithm>
#include <string>
#include <vector>

#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "boot/firstline.h"
#include "common/lines.h"
#include "common/words.h"

namespace {

constexpr std::string_view defaultCmdline = "cmdline.txt";

// The folder of a path, with its slash.
std::string folderOf(std::string_view path) { return std::string(path.substr(0, path.rfind('/') + 1)); }

struct Names {
  std::string always;              // the last name that always counts
  std::vector<std::string> maybe;  // those under a filter after it
};

// The lines of a config file and of the files it includes, in the
// firmware's order; includes go no deeper than the firmware's own limit.
void readConfig(const std::string& folder, const std::string& name, bool& filtered, Names& names, int depth) {
  std::string text;
  if (depth > 8 || readFile((folder + name).c_str(), text)) return;
  eachLine(text, [&](std::string_view line, size_t) {
    std::string_view t = trimSpace(line.substr(0, line.find('#')));
    while (!t.empty() && t.back() == '\r') t = trimSpace(t.substr(0, t.size() - 1));
    if (t.starts_with('[')) {
      filtered = t != "[all]";
    } else if (t.starts_with("include") && t.size() > 7 && blank(t[7])) {
      readConfig(folder, std::string(trimSpace(t.substr(8))), filtered, names, depth + 1);
    } else if (t.starts_with("cmdline=")) {
      std::string value(trimSpace(t.substr(8)));
      if (!filtered) {
        names.always = value;
        names.maybe.clear();
      } else if (std::find(names.maybe.begin(), names.maybe.end(), value) == names.maybe.end()) {
        names.maybe.push_back(value);
      }
    }
  });
}

// The command line files the firmware may read, as paths; empty when the
// folder has no config.txt.
std::vector<std::string> cmdlineFiles(const std::string& folder) {
  if (!fileThere((folder + "config.txt").c_str())) return {};
  Names names{std::string(defaultCmdline), {}};
  bool filtered = false;
  readConfig(folder, "config.txt", filtered, names, 0);
  std::vector<std::string> paths = {folder + names.always};
  for (const std::string& n : names.maybe)
    if (n != names.always) paths.push_back(folder + n);
  return paths;
}

// Each file named, edited as a cmdline.txt is (a missing one is left to
// the check, which refuses the run).
template <typename Step>
Outcome eachNamed(const BootFile& b, Step step) {
  Outcome result = Outcome::done;
  for (const std::string& path : cmdlineFiles(folderOf(b.path))) {
    BootFile named{path.c_str(), &cmdlineTxt, nullptr};
    Outcome o = step(named);
    if (o == Outcome::notChanged) result = o;
    else if (o != Outcome::done) return o;
  }
  return result;
}

Outcome editNamed(const BootFile& b, bool force) {
  return eachNamed(b, [&](const BootFile& named) { return cmdlineTxt.edit(named, force); });
}

Outcome undoNamed(const BootFile& b) {
  return eachNamed(b, [&](const BootFile& named) { return cmdlineTxt.undo(named); });
}

// The first line of each file named; a missing one gives the firmware no
// command line from the files, and says so.
Failure nextNamed(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  for (const std::string& path : cmdlineFiles(folderOf(b.path))) {
    std::string text;
    bool there = false;
    if (Failure f = readBootFile(path.c_str(), text, there, failedPath)) return f;
    if (there)
      out.push_back({path, {std::string(firstLine(text))}});
    else
      out.push_back({path, {}, std::string(b.path) + " names " + path + ", which is not there"});
  }
  return {};
}

}  // namespace

bool namesOtherCmdline(const BootFile& b) {
  std::string folder = folderOf(b.path);
  std::vector<std::string> paths = cmdlineFiles(folder);
  return !paths.empty() && paths != std::vector<std::string>{folder + std::string(defaultCmdline)};
}

const Format piConfig = {editNamed, undoNamed, nextNamed};
