// The command line: options, where parsing stops, and the error texts.
#include <gtest/gtest.h>

#include <climits>

#include "run/command.h"
#include "run/systemd.h"

namespace {

struct ArgsCase {
  std::vector<std::string_view> args;
  Parsed::What what;
  bool onlyDocker;
  const char* message;
  bool undo = false;
  bool status = false;
};

void PrintTo(const ArgsCase& c, std::ostream* os) {
  for (std::string_view a : c.args) *os << testing::PrintToString(std::string(a)) << " ";
}

const ArgsCase argsCases[] = {
    {{}, Parsed::run, false, ""},
    {{"-o"}, Parsed::run, true, ""},
    {{"--o"}, Parsed::run, true, ""},
    {{"-o=false"}, Parsed::run, false, ""},
    {{"--o=True"}, Parsed::run, true, ""},
    // The last occurrence decides.
    {{"-o", "-o=0"}, Parsed::run, false, ""},
    {{"-o=F", "-o"}, Parsed::run, true, ""},
    // A following word is never the option's value: it is an operand, and
    // the command takes none, so that `cgroup status` switches nothing.
    {{"-o", "false"}, Parsed::error, true, "unexpected argument \"false\""},
    {{"status"}, Parsed::error, false, "unexpected argument \"status\""},
    {{"extra", "-o"}, Parsed::error, false, "unexpected argument \"extra\""},
    {{"-", "-o"}, Parsed::error, false, "unexpected argument \"-\""},
    // "--" ends the options; a word after it is an operand too.
    {{"--", "-o"}, Parsed::error, false, "unexpected argument \"-o\""},
    {{"-o", "--", "-x"}, Parsed::error, true, "unexpected argument \"-x\""},
    {{"-o", "--"}, Parsed::run, true, ""},
    // Help, also after other options and whatever its value.
    {{"-h"}, Parsed::help, false, ""},
    {{"-help"}, Parsed::help, false, ""},
    {{"--h"}, Parsed::help, false, ""},
    {{"--help"}, Parsed::help, false, ""},
    {{"--version"}, Parsed::version, false, ""},
    {{"-o", "-version"}, Parsed::version, true, ""},
    // A boolean like the others: false asks for nothing, the last one decides.
    {{"--version=false"}, Parsed::run, false, ""},
    {{"-version=0", "-o"}, Parsed::run, true, ""},
    {{"-version=false", "-version=T"}, Parsed::version, false, ""},
    {{"-version=yes"}, Parsed::error, false, "invalid boolean value \"yes\" for -version: parse error"},
    {{"-version", "-x"}, Parsed::error, false, "flag provided but not defined: -x"},
    {{"-o", "-h"}, Parsed::help, true, ""},
    {{"-h=no"}, Parsed::help, false, ""},
    // The three errors; the first problem is the one reported.
    {{"-x"}, Parsed::error, false, "flag provided but not defined: -x"},
    {{"--only=1"}, Parsed::error, false, "flag provided but not defined: -only"},
    {{"-x", "-h"}, Parsed::error, false, "flag provided but not defined: -x"},
    {{"-o=yes"}, Parsed::error, false, "invalid boolean value \"yes\" for -o: parse error"},
    {{"-o="}, Parsed::error, false, "invalid boolean value \"\" for -o: parse error"},
    {{"--o=\"\\\n"}, Parsed::error, false, "invalid boolean value \"\\\"\\\\\\n\" for -o: parse error"},
    {{"---o"}, Parsed::error, false, "bad flag syntax: ---o"},
    // -u follows the same rules, on its own and beside -o.
    {{"-u"}, Parsed::run, false, "", true},
    {{"--u", "-o"}, Parsed::run, true, "", true},
    {{"-u", "-u=false"}, Parsed::run, false, "", false},
    {{"-u=t", "extra", "-u=0"}, Parsed::error, false, "unexpected argument \"extra\"", true},
    {{"-u=maybe"}, Parsed::error, false, "invalid boolean value \"maybe\" for -u: parse error"},
    {{"-undo"}, Parsed::error, false, "flag provided but not defined: -undo"},
    {{"-=o"}, Parsed::error, false, "bad flag syntax: -=o"},
    {{"--=1"}, Parsed::error, false, "bad flag syntax: --=1"},
    // -s too; the run looks at nothing else when it is set.
    {{"-s"}, Parsed::run, false, "", false, true},
    {{"-s", "-o", "-u"}, Parsed::run, true, "", true, true},
    {{"-s=false"}, Parsed::run, false, "", false, false},
    {{"-s=on"}, Parsed::error, false, "invalid boolean value \"on\" for -s: parse error"},
};

class CommandLine : public testing::TestWithParam<ArgsCase> {};

TEST_P(CommandLine, Parses) {
  const ArgsCase& c = GetParam();
  init();
  Parsed p = parseArgs(c.args);
  EXPECT_EQ(p.what, c.what);
  EXPECT_EQ(p.message, c.message);
  if (c.what != Parsed::error) {
    EXPECT_EQ(onlyDocker, c.onlyDocker);
    EXPECT_EQ(undo, c.undo);
    EXPECT_EQ(showStatus, c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(argsCases));

TEST(CommandLine, AllTwelveBooleanWords) {
  for (const char* w : {"1", "t", "T", "TRUE", "true", "True", "0", "f", "F", "FALSE", "false", "False"}) {
    init();
    std::string arg = std::string("-o=") + w;
    EXPECT_EQ(parseArgs({arg}).what, Parsed::run) << w;
    EXPECT_EQ(onlyDocker, std::string("1tTTRUEtrueTrue").find(w) != std::string::npos) << w;
  }
}

TEST(CommandLine, Usage) {
  EXPECT_EQ(usageText("/sbin/cgroup"),
            "Usage of /sbin/cgroup:\n"
            "  -n\tdry run: plan and check as a run does, name the files it would write, write nothing\n"
            "  -o\tonly docker\n  -s\tstatus: what runs now and what the next boot will run\n"
            "  -u\tundo: remove the cgroupfs driver and the kernel argument\n"
            "Switches dockerd to the cgroupfs driver and the kernel to the legacy cgroup hierarchy; -u takes both back.\n");
}

// The version in the name of systemd's shared library.
TEST(SystemdVersion, FromLibraryName) {
  const std::pair<const char*, unsigned long> names[] = {
      {"libsystemd-shared-252.so", 252},
      {"libsystemd-shared-257.so", 257},
      {"libsystemd-shared-256.7-1.so", 256},  // a distribution's suffix
      {"libsystemd-shared-0258.so", 258},
      {"libsystemd-shared-99999999999999999999999.so", ULONG_MAX},  // saturates, never wraps below 256
      {"libsystemd-shared-.so", 0},
      {"libsystemd-shared-x257.so", 0},  // the digits come right after the dash
      {"libsystemd-shared-257.so.1", 0},
      {"libsystemd-shared.so", 0},
      {"libsystemd-core-257.so", 0},
      {".", 0},
  };
  for (auto [name, v] : names) EXPECT_EQ(libraryVersion(name), v) << name;
}

// What a forward run does by the systemd found: the argument alone, the
// force word beside it, or nothing at all.
TEST(SystemdVersion, ForwardRunPolicy) {
  struct Row {
    unsigned long version;
    Outcome outcome;
    bool force;
  };
  const Row rows[] = {
      {0, Outcome::done, false},  // no library found
      {252, Outcome::done, false},
      {255, Outcome::done, false},
      {256, Outcome::done, true},
      {257, Outcome::done, true},
      {258, Outcome::failed, false},
      {ULONG_MAX, Outcome::failed, false},
  };
  for (const Row& r : rows) {
    ForwardRun run = forwardRun(r.version);
    EXPECT_EQ(run.outcome, r.outcome) << r.version;
    EXPECT_EQ(run.force, r.force) << r.version;
  }
}

struct QuoteCase {
  std::string_view in;
  const char* out;
};

// The value in "invalid boolean value" as a C-like quoted string.
const QuoteCase quoteCases[] = {
    {"plain", "\"plain\""},
    {"\xc3\xa9", "\"\xc3\xa9\""},  // printable non-ASCII stays
    {"a\"b\\", "\"a\\\"b\\\\\""},
    {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
    {std::string_view("\x01\x1f\x7f\0", 4), "\"\\x01\\x1f\\x7f\\x00\""},
    {"\xff\xe2\x82", "\"\\xff\\xe2\\x82\""},  // not UTF-8: each byte
    {"\xc2\x85", "\"\\u0085\""},              // a C1 control character
};

TEST(CommandLine, Quoted) {
  for (const QuoteCase& c : quoteCases) EXPECT_EQ(quoted(c.in), c.out) << c.out;
}

}  // namespace
