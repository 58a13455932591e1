#include "init/nextinit.h"

#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <iterator>

#include "boot/bootfiles.h"
#include "common/file.h"
#include "common/lines.h"
#include "common/words.h"

namespace {

// The init programs, by the name of the file /sbin/init (or init=) leads
// to: systemd-sysv's link to /lib/systemd/systemd, Alpine's to
// /bin/busybox, runit-init's to /lib/runit/runit-init (Void's to
// runit-init too), OpenRC's own init; sysvinit-core's /sbin/init is a file
// of its own, known by its message for a missing inittab.
struct ProgramRow {
  std::string_view name;
  std::string_view holds;  // bytes the file must hold; empty: none needed
  Program kind;
};
const ProgramRow programs[] = {
    {"systemd", "", Program::systemd},
    {"busybox", "", Program::inittab},
    {"runit-init", "", Program::runit},
    {"runit", "", Program::runit},
    {"openrc-init", "", Program::openrc},
    {"init", "No inittab file found", Program::inittab},
};

// The first word of an inittab line's process field.
std::string_view processWord(std::string_view line) {
  size_t at = 0;
  for (int colons = 0; colons < 3; ++colons) {
    size_t c = line.find(':', at);
    if (c == std::string_view::npos) return {};
    at = c + 1;
  }
  std::string_view rest = trimSpace(line.substr(at));
  if (rest.starts_with('+')) rest.remove_prefix(1);  // sysvinit's "no utmp" mark
  size_t end = 0;
  while (end < rest.size() && !blank(rest[end])) ++end;
  return rest.substr(0, end);
}

std::string resolvedPath(const std::string& path) {
  char buf[PATH_MAX];
  if (!realpath(path.c_str(), buf)) return {};
  return buf;
}

NextInit other(std::string what) { return {InitKind::other, std::move(what)}; }

}  // namespace

std::string initWord(std::string_view cmdline) {
  std::string last;
  // The kernel takes init= only as it stands (quotes around the whole
  // word at most): a line without the text needs no splitting.
  if (cmdline.find("init=") == std::string_view::npos) return last;
  WordReader r{cmdline};
  for (std::string_view w; nextWord(r, w);) {
    if (w == "--") break;
    if (w.starts_with("init=")) last = w.substr(5);
  }
  return last;
}

Program programKind(std::string_view resolvedName, std::string_view bytes) {
  for (const ProgramRow& p : programs)
    if (resolvedName == p.name && (p.holds.empty() || bytes.find(p.holds) != std::string_view::npos)) return p.kind;
  return Program::unknown;
}

InitKind inittabStarts(std::string_view inittab, std::string_view rcText) {
  InitKind kind = InitKind::other;
  eachLine(inittab, [&](std::string_view line, size_t) {
    if (kind != InitKind::other || trimSpace(line).starts_with('#')) return;
    std::string_view w = processWord(line);
    if (w == "/sbin/openrc") kind = InitKind::openrc;
    if (w == "/etc/init.d/rc" || w == "/etc/init.d/rcS")
      kind = rcText.find("/sbin/openrc") != std::string_view::npos ? InitKind::openrc : InitKind::sysvinit;
  });
  return kind;
}

NextInit nextInit(const std::vector<Cmdline>& cmdlines) {
  std::string program;
  for (size_t i = 0; i < cmdlines.size(); ++i) {
    std::string w = initWord(cmdlines[i]);
    // init=/sbin/init names the program the kernel runs without it
    // (ayufan's extlinux.conf says so on every label).
    if (w == "/sbin/init") w.clear();
    if (i > 0 && w != program)
      return other((program.empty() ? "/sbin/init" : "init=" + program) + " on one command line, " +
                   (w.empty() ? "/sbin/init" : "init=" + w) + " on another");
    program = w;
  }
  bool named = !program.empty();
  if (!named) program = "/sbin/init";
  std::string resolved = resolvedPath(program);
  std::string named_as = named ? "init=" + program + " on the command line" : program;
  if (resolved.empty()) {
    if (!named) return {InitKind::systemd, {}, true};
    return other(named_as + ", which is not there");
  }
  // The program, and the path that leads to it when that is another.
  std::string shown = resolved == program ? named_as : resolved + " from " + named_as;
  std::string bytes;
  std::string_view name = std::string_view(resolved).substr(resolved.rfind('/') + 1);
  if (name == "init") readFile(resolved.c_str(), bytes);
  switch (programKind(name, bytes)) {
    case Program::systemd: return {InitKind::systemd};
    case Program::openrc: return {InitKind::openrc};
    case Program::runit:
      // Void's stage 1 runs its core services, which mount by CGROUP_MODE;
      // Debian's runs the scripts of /etc/rcS.d instead.
      if (fileThere("/etc/runit/core-services/00-pseudofs.sh")) return {InitKind::runit};
      return other(shown + " without Void's /etc/runit/core-services/00-pseudofs.sh");
    case Program::inittab: {
      std::string inittab, rc;
      if (readFile("/etc/inittab", inittab)) return other(shown + " without /etc/inittab");
      if (readFile("/etc/init.d/rc", rc)) readFile("/etc/init.d/rcS", rc);
      InitKind k = inittabStarts(inittab, rc);
      if (k != InitKind::other) return {k};
      return other(shown + ", whose /etc/inittab starts neither /sbin/openrc nor /etc/init.d/rc");
    }
    case Program::unknown: break;
  }
  return other(shown);
}

NextInit nextInit() {
  // A boot file that cannot be read fails the run in its own check.
  std::vector<NextBoot> boots;
  std::string failedPath;
  nextBoots(boots, failedPath);
  std::vector<Cmdline> cmdlines;
  // Moved, not copied: a command line may be tens of megabytes.
  for (NextBoot& b : boots)
    for (Cmdline& c : b.cmdlines) cmdlines.push_back(std::move(c));
  return nextInit(cmdlines);
}
