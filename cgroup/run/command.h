// The command line and the run sequence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"

// Set by -o: only the Docker step runs.
extern bool onlyDocker;
// Set by -u: the steps take out what a forward run puts in.
extern bool undo;
// Set by -s: only the status report, whatever else is set.
extern bool showStatus;
// Set by -n: a run plans and checks, names what it would write, and
// writes nothing.
extern bool dryRun;

// Resets the options to their defaults; runs once before the arguments are
// parsed.
void init();

struct Parsed {
  enum What { run, help, version, error } what;
  std::string message;  // for error: the line printed before the usage text
};

// What a forward run does on a board with the systemd of that major
// version (0: none found): up to 255 the argument alone; 256 and 257 the
// force word beside it (logged); 258 and later refused, nothing changed
// (logged).
struct ForwardRun {
  Outcome outcome;
  bool force;
};
ForwardRun forwardRun(unsigned long systemd);

// Parses the arguments after the command name, setting onlyDocker and
// undo. Parsing stops at the first argument that is not an option and
// after "--"; the rest is ignored. The last occurrence of an option decides.
Parsed parseArgs(const std::vector<std::string_view>& args);

// "Usage of <name>:", one line per option, sorted by name, and one line of
// what the command does.
std::string usageText(std::string_view name);

// s in double quotes as a C-like quoted string: \" \\ \a \b \f \n \r \t \v,
// \xNN for other control bytes, 0x7f and bytes that are not valid UTF-8,
// \u00NN for C1 controls; other characters as they are.
std::string quoted(std::string_view s);

// The whole command; returns the exit status.
int cgroupMain(int argc, char** argv);
