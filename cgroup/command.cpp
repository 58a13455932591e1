/*
 * Turns the command line into one run over the Docker setup and two boot files, and that run's
 * outcome into an exit status. cgroupMain clears the two flags, parseArgs sets them through the
 * options table, and then either forward or backward runs. Both stop at the first step whose
 * outcome is not done, so later files stay untouched by that run. The flags are globals shared by
 * parsing and running, so init must come before parseArgs, and parseArgs before either run.
 */
#include "command.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "docker.h"
#include "log.h"
#include "systemd.h"
#include "uenv.h"
#include "utf8.h"

bool onlyDocker = false;
bool undo = false;

// Clears what an earlier cgroupMain in the same process may have set, since parseArgs only writes
// the flags it finds.
void init() {
  onlyDocker = false;
  undo = false;
}

namespace {

// "1", "t", "T", "TRUE", "true", "True", and the six words for false.
bool parseBool(std::string_view s, bool& b) {
  // The result tells whether the word was recognised, and b carries its value: "F" sets b to false
  // and returns true. On any other word b keeps its value.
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
  }
  // Reached only by a value outside the enumerators, which counts as a failure.
  return 1;
}

// The boolean options, in the order the usage text lists them.
struct Option {
  std::string_view name;
  bool* value;
  std::string_view usage;
};
const Option options[] = {
    {"o", &onlyDocker, "only docker"},
    {"u", &undo, "undo: remove the cgroupfs driver and the kernel argument"},
};

// systemd 256 and later stop at boot under the legacy hierarchy, and 258
// has none: a board with such a systemd must never get the argument. Only
// a run that would write it is refused; the driver alone and the undo work
// under either hierarchy.
Outcome refuseNewSystemd() {
  unsigned long v = installedSystemd();
  if (v < firstWithoutLegacy) return Outcome::done;
  logLine("systemd " + std::to_string(v) + " does not boot with systemd.unified_cgroup_hierarchy=0: nothing changed");
  return Outcome::failed;
}

// The systemd check comes before docker(), so a refused run has written nothing, as its message
// says. With onlyDocker the check is skipped, because that run ends before the kernel argument.
Outcome forward() {
  if (Outcome o = onlyDocker ? Outcome::done : refuseNewSystemd(); o != Outcome::done) return o;
  if (Outcome o = docker(); o != Outcome::done) return o;
  if (onlyDocker) return Outcome::done;
  if (Outcome o = uEnv("/boot/uEnv.txt", "APPEND", false); o != Outcome::done) return o;
  return uEnv("/boot/armbianEnv.txt", "extraboardargs", true);
}

Outcome backward() {
  if (Outcome o = undoDocker(); o != Outcome::done) return o;
  if (onlyDocker) return Outcome::done;
  if (Outcome o = undoUEnv("/boot/uEnv.txt", "APPEND"); o != Outcome::done) return o;
  return undoUEnv("/boot/armbianEnv.txt", "extraboardargs");
}

}  // namespace

Parsed parseArgs(const std::vector<std::string_view>& args) {
  for (std::string_view s : args) {
    // The first word that is no option, a lone "-" included, ends the parse, and the words after
    // it are ignored without an error.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) break;  // "--" ends the options
    }
    std::string_view name = s.substr(dashes);
    // Refuses "---o" (name "-o") and "-=1" (name "=1").
    if (name.empty() || name[0] == '-' || name[0] == '=')
      return {Parsed::error, "bad flag syntax: " + std::string(s)};
    std::string_view value;
    size_t eq = name.find('=', 1);
    bool hasValue = eq != std::string_view::npos;
    if (hasValue) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    // Wins over options already read, but not over an error in an earlier word, which has returned
    // by then.
    if (name == "h" || name == "help") return {Parsed::help, {}};
    const Option* o = std::find_if(std::begin(options), std::end(options), [&](const Option& o) { return o.name == name; });
    if (o == std::end(options)) return {Parsed::error, "flag provided but not defined: -" + std::string(name)};
    // A value counts only after "=": "-o=false" clears the flag, while "-o false" sets it and
    // stops at "false". When an option is repeated, the last one holds.
    bool b = true;
    if (hasValue && !parseBool(value, b))
      return {Parsed::error, "invalid boolean value " + quoted(value) + " for -" + std::string(name) + ": parse error"};
    *o->value = b;
  }
  return {Parsed::run, {}};
}

std::string usageText(std::string_view name) {
  std::string s = "Usage of " + std::string(name) + ":\n";
  for (const Option& o : options) s += "  -" + std::string(o.name) + "\t" + std::string(o.usage) + "\n";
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
    // Control bytes and bytes that start no UTF-8 sequence get n = 0 and are written in hex one at
    // a time, so 0x1b becomes \x1b.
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
  // argv may be empty or start with a null pointer, from which no string_view can be made.
  std::string_view name = argc > 0 && argv[0] ? argv[0] : "cgroup";
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  Parsed p = parseArgs(args);
  if (p.what == Parsed::help) {
    printErr(usageText(name));
    return 0;
  }
  if (p.what == Parsed::error) {
    printErr(p.message + "\n" + usageText(name));
    return 2;
  }
  try {
    return exitStatus(undo ? backward() : forward());
  } catch (const std::bad_alloc&) {
    // Every file still holds its old or its new content.
    logLine("out of memory");
    return 1;
  }
}
