#include "run/command.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "boot/bootfiles.h"
#include "run/check.h"
#include "run/needs.h"
#include "run/controllers.h"
#include "docker/docker.h"
#include "common/log.h"
#include "common/plan.h"
#include "run/owner.h"
#include "run/status.h"
#include "run/systemd.h"
#include "common/utf8.h"
#include "common/words.h"
#include "init/inits.h"

bool onlyDocker = false;
bool undo = false;
bool showStatus = false;
bool dryRun = false;

void init() {
  dropPlan();
  onlyDocker = false;
  undo = false;
  showStatus = false;
  dryRun = false;
}

namespace {

// "1", "t", "T", "TRUE", "true", "True", and the six words for false.
bool parseBool(std::string_view s, bool& b) {
  for (std::string_view w : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == w) return b = true, true;
  for (std::string_view w : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == w) return b = false, true;
  return false;
}

int exitStatus(Outcome o) {
  switch (o) {
    case Outcome::done: return 0;
    case Outcome::failed: return 1;
    case Outcome::malformed: return 2;
    case Outcome::notChanged: return 1;
    case Outcome::rebootNeeded: return 3;
    case Outcome::notSwitched: return 4;
    case Outcome::cannotSwitch: return 5;
  }
  return 1;
}

// The boolean options, in the order the usage text lists them.
struct Option {
  std::string_view name;
  bool* value;
  std::string_view usage;
};
const Option options[] = {
    {"n", &dryRun, "dry run: plan and check as a run does, name the files it would write, write nothing"},
    {"o", &onlyDocker, "only docker"},
    {"s", &showStatus, "status: what runs now and what the next boot will run"},
    {"u", &undo, "undo: remove the cgroupfs driver and the kernel argument"},
};

std::string listed(const std::vector<std::string>& paths, size_t from, size_t to) {
  std::string s;
  for (size_t i = from; i < to; ++i) s += (i > from ? ", " : "") + paths[i];
  return s;
}

// Writes the planned files, the first dockerFiles of them daemon.json
// files; then says what must follow for them to take effect, or, when a
// write failed, which files were written and which not.
Outcome writePlanned(size_t dockerFiles, bool undoing) {
  std::vector<std::string> paths = plannedPaths(), written;
  std::string failedPath;
  if (!plannedWritable()) return Outcome::failed;
  if (dryRun) {
    for (const std::string& p : paths) logLine((plannedGone(p.c_str()) ? "would remove " : "would write ") + p);
  } else if (Failure f = writePlan(written, failedPath)) {
    logLine(failureText(f, failedPath.c_str()));
    // Renamed in their order: those written are the first ones.
    std::string rest = listed(paths, written.size(), paths.size());
    logLine(written.empty() ? "not written: " + rest : "written: " + listed(written, 0, written.size()) + "; not written: " + rest);
    return Outcome::failed;
  }
  // The switch is the administrator's to make: where Docker does not need
  // it, the run says so once, and switches all the same.
  if (!undoing && paths.size() > dockerFiles)
    if (Needs n = boardNeeds(); n.word == needsNothing) logLine(needsLine(n));
  if (paths.size() > dockerFiles)
    logLine(undoing ? "reboot the board for the unified cgroup hierarchy to take effect"
                    : "reboot the board for the legacy cgroup hierarchy to take effect");
  else if (dockerFiles > 0)
    logLine(undoing ? "restart Docker for its own cgroup driver to take effect"
                    : "restart Docker for the cgroupfs driver to take effect");
  return Outcome::done;
}

// Each step plans its files; a failure ends the run before anything is
// written. A file a step left as it is counts in the check, which decides.
bool planFailed(Outcome o) { return o != Outcome::done && o != Outcome::notChanged; }

Outcome forward() {
  unsigned long systemd = installedSystemd();
  bool force = false;
  // Another init than systemd reads none of its words: its own edit
  // stands in for the boot files'.
  NextInit next = onlyDocker ? NextInit{} : boardInit();
  const Init& init = initOf(next.kind);
  if (!onlyDocker) {
    if (!init.edit) {
      ForwardRun r = forwardRun(systemd);
      if (r.outcome != Outcome::done) return r.outcome;
      force = r.force;
    }
    // A warning only: the cgroupfs driver still runs, without those limits.
    std::string_view running = runningHierarchy();
    bool v1Mounted = running == "legacy" || running == "hybrid";
    if (std::string w = controllersWarning(runningControllers(v1Mounted)); !w.empty()) logLine(w);
  }
  if (Outcome o = docker(); o != Outcome::done) return o;
  size_t dockerFiles = plannedPaths().size();
  // Another init edits its own files. Boot files that their owner writes
  // anew are left as they are: the check counts them as they stand.
  if (!onlyDocker && (init.edit || bootOwner().why.empty()))
    if (Outcome o = init.edit ? init.edit() : editBootFiles(force); planFailed(o)) return o;
  if (!dockerTakesCgroupfs()) return Outcome::failed;
  if (!onlyDocker && !(init.edit ? initBootsLegacy(next) : bootsLegacy(systemd))) return Outcome::failed;
  return writePlanned(dockerFiles, false);
}

Outcome backward() {
  if (Outcome o = undoDocker(); o != Outcome::done) return o;
  size_t dockerFiles = plannedPaths().size();
  if (!onlyDocker) {
    NextInit next = boardInit();
    const Init& init = initOf(next.kind);
    if (init.undo || !bootOwner().writesBootFiles)
      if (Outcome o = init.undo ? init.undo() : undoBootFiles(); planFailed(o)) return o;
    if (!(init.undo ? initTakesBack(next) : bootsUnified())) return Outcome::failed;
  }
  return writePlanned(dockerFiles, true);
}

}  // namespace

ForwardRun forwardRun(unsigned long systemd) {
  std::string v = std::to_string(systemd);
  if (systemd >= firstWithoutLegacy) {
    logLine("systemd " + v + " has no legacy cgroup hierarchy: nothing changed");
    return {Outcome::failed, false};
  }
  if (systemd >= firstNeedingForce) {
    logLine("systemd " + v + " needs " + std::string(forceWord) + " beside " + std::string(c0));
    return {Outcome::done, true};
  }
  return {Outcome::done, false};
}

Parsed parseArgs(const std::vector<std::string_view>& args) {
  bool ended = false;  // after "--"
  bool version = false;
  for (std::string_view s : args) {
    // The command takes no operands: a word that is not an option is never
    // guessed at.
    if (ended || s.size() < 2 || s[0] != '-') return {Parsed::error, "unexpected argument " + quoted(s)};
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {
        ended = true;  // "--" ends the options
        continue;
      }
    }
    std::string_view name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return {Parsed::error, "bad flag syntax: " + std::string(s)};
    std::string_view value;
    size_t eq = name.find('=', 1);
    bool hasValue = eq != std::string_view::npos;
    if (hasValue) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    if (name == "h" || name == "help") return {Parsed::help, {}};
    const Option* o = std::find_if(std::begin(options), std::end(options), [&](const Option& o) { return o.name == name; });
    if (o == std::end(options) && name != "version")
      return {Parsed::error, "flag provided but not defined: -" + std::string(name)};
    bool b = true;
    if (hasValue && !parseBool(value, b))
      return {Parsed::error, "invalid boolean value " + quoted(value) + " for -" + std::string(name) + ": parse error"};
    *(o == std::end(options) ? &version : o->value) = b;
  }
  // -version=false, like -o=false, asks for nothing.
  return {version ? Parsed::version : Parsed::run, {}};
}

std::string usageText(std::string_view name) {
  std::string s = "Usage of " + std::string(name) + ":\n";
  for (const Option& o : options) s += "  -" + std::string(o.name) + "\t" + std::string(o.usage) + "\n";
  s += "Switches dockerd to the cgroupfs driver and the kernel to the legacy cgroup hierarchy; -u takes both back.\n";
  return s;
}

std::string quoted(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  std::string out = "\"";
  while (p < end) {
    unsigned char c = *p;
    const char* esc = nullptr;
    switch (c) {
      case '"': esc = "\\\""; break;
      case '\\': esc = "\\\\"; break;
      case '\a': esc = "\\a"; break;
      case '\b': esc = "\\b"; break;
      case '\f': esc = "\\f"; break;
      case '\n': esc = "\\n"; break;
      case '\r': esc = "\\r"; break;
      case '\t': esc = "\\t"; break;
      case '\v': esc = "\\v"; break;
    }
    if (esc) {
      out += esc;
      ++p;
      continue;
    }
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++p;
      continue;
    }
    int n = c >= 0x80 ? utf8Length(p, end) : 0;
    if (n == 0) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++p;
      continue;
    }
    unsigned cp = utf8Decode(p, n);
    if (cp < 0xa0) {
      out += "\\u00";
      out += hex[cp >> 4];
      out += hex[cp & 15];
    } else {
      out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    }
    p += n;
  }
  out += '"';
  return out;
}

int cgroupMain(int argc, char** argv) {
  init();
  std::string_view name = argc > 0 && argv[0] ? argv[0] : "cgroup";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  Parsed p = parseArgs(args);
  if (p.what == Parsed::help) {
    printErr(usageText(name));
    return 0;
  }
  if (p.what == Parsed::version) {
    printOut("cgroup " CGROUP_VERSION "\n");
    return 0;
  }
  if (p.what == Parsed::error) {
    printErr(p.message + "\n" + usageText(name));
    return 2;
  }
  try {
    if (showStatus) return exitStatus(status());
    return exitStatus(undo ? backward() : forward());
  } catch (const std::bad_alloc&) {
    // Every file still holds its old or its new content.
    logLine("out of memory");
    return 1;
  }
}
