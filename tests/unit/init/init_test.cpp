// The next boot's init as the kernel and the inits pick it, and the edit
// of /etc/rc.conf that OpenRC and Void's runit read, with its way back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "init/mode.h"
#include "init/nextinit.h"
#include "init/rcconf.h"

namespace {

// Runs the functions that tell which init boots next, and the edit of rc.conf with its undo, on
// plain strings, so no case here names a file to open. Each group is a struct of inputs and
// expected results, a table of it, and a parameterized test that compares one row at a time. The
// rc.conf tests chain their steps: the text an edit gives is fed to a second edit, then to the
// undo, which finds its way back by the head lines the edit left. The why text of a row tells
// which case failed.
struct InitWordCase {
  const char* why;
  std::string cmdline, init;
};
// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// its type. Without it a failing row would be shown as raw bytes.
void PrintTo(const InitWordCase& c, std::ostream* os) { *os << c.why; }

// A match has to start at a word's beginning, or rdinit=/bin/sh would yield /bin/sh. A later empty
// init= overrides an earlier one, so that row expects the same empty result as a line without the
// word.
const InitWordCase initWordCases[] = {
    {"none", "console=tty1 root=/dev/mmcblk0p2 rootwait", ""},
    {"one", "root=/dev/sda1 init=/lib/sysvinit/init quiet", "/lib/sysvinit/init"},
    {"the kernel takes the last", "init=/sbin/openrc-init root=x init=/lib/systemd/systemd", "/lib/systemd/systemd"},
    // After "--" the words are the init's own arguments.
    {"after --", "root=x -- init=/bin/sh", ""},
    {"quoted", "root=x \"init=/sbin/init\"", "/sbin/init"},
    {"rdinit is the initramfs's", "rdinit=/bin/sh root=x", ""},
    {"an empty one", "init=/bin/sh init=", ""},
};

class InitWord : public testing::TestWithParam<InitWordCase> {};
TEST_P(InitWord, LastBeforeDashes) { EXPECT_EQ(initWord(GetParam().cmdline), GetParam().init); }
INSTANTIATE_TEST_SUITE_P(Cases, InitWord, testing::ValuesIn(initWordCases));

struct ProgramCase {
  const char* why;
  // The two rows named init differ only in bytes, so the contents decide there; the other rows
  // leave bytes empty and must be told by name alone.
  std::string name, bytes;
  Program kind;
};
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.why; }

// The ELF row gives its length because a std::string made from the bare literal would stop at the
// zero byte after ELF: 4 bytes of mark, the zero and 21 of text make 26. The literal is split
// after \x7f since the E would otherwise be read as another hex digit.
const ProgramCase programCases[] = {
    {"systemd-sysv's link", "systemd", "", Program::systemd},
    {"Alpine's busybox", "busybox", "", Program::inittab},
    {"Debian's runit-init", "runit-init", "", Program::runit},
    {"OpenRC's own init", "openrc-init", "", Program::openrc},
    {"sysvinit-core's init", "init", std::string("\x7f" "ELF\0No inittab file found\0", 26), Program::inittab},
    // Any other file named init: a shell script, say.
    {"another init", "init", "#!/bin/sh\nexec /bin/sh\n", Program::unknown},
    {"s6", "s6-svscan", "", Program::unknown},
    {"systemd's name as a prefix only", "systemd-shim", "", Program::unknown},
};

class Programs : public testing::TestWithParam<ProgramCase> {};
TEST_P(Programs, KnownByName) { EXPECT_EQ(programKind(GetParam().name, GetParam().bytes), GetParam().kind); }
INSTANTIATE_TEST_SUITE_P(Cases, Programs, testing::ValuesIn(programCases));

struct InittabCase {
  const char* why;
  // The text of /etc/init.d/rc, empty where the row has none. The two Debian rows start the same
  // script from the same wait line, and only this text turns sysvinit into openrc.
  std::string inittab, rc;
  InitKind kind;
};
void PrintTo(const InittabCase& c, std::ostream* os) { *os << c.why; }

// An entry has four fields parted by colons, the command last. In "::/sbin/openrc sysinit" the
// command stands third, so nothing is started and the kind is other, although the path is there. A
// plus sign before the command must not hide it.
const InittabCase inittabCases[] = {
    {"Alpine's", "# /etc/inittab\n\n::sysinit:/sbin/openrc sysinit\n::wait:/sbin/openrc default\n", "", InitKind::openrc},
    {"Debian's with sysv-rc", "id:2:initdefault:\nsi::sysinit:/etc/init.d/rcS\nl2:2:wait:/etc/init.d/rc 2\n",
     "#! /bin/sh\n# rc\n", InitKind::sysvinit},
    // Debian's openrc ships /etc/init.d/rc as its wrapper.
    {"Debian's with openrc", "si::sysinit:/etc/init.d/rcS\nl2:2:wait:/etc/init.d/rc 2\n",
     "#!/bin/sh\n# Wrapper of OpenRC called from inittab\nexec /sbin/openrc default\n", InitKind::openrc},
    {"commented", "#::sysinit:/sbin/openrc sysinit\n::respawn:/sbin/getty 38400 tty1\n", "", InitKind::other},
    {"sysvinit's no-utmp mark", "l2:2:wait:+/etc/init.d/rc 2\n", "", InitKind::sysvinit},
    {"a field short", "::/sbin/openrc sysinit\n", "", InitKind::other},
    {"empty", "", "", InitKind::other},
};

class Inittab : public testing::TestWithParam<InittabCase> {};
TEST_P(Inittab, WhatItStarts) { EXPECT_EQ(inittabStarts(GetParam().inittab, GetParam().rc), GetParam().kind); }
INSTANTIATE_TEST_SUITE_P(Cases, Inittab, testing::ValuesIn(inittabCases));

// The name to look for, then the whole line to write, without its line break. These constants must
// stay above rcCases, which copies them: dynamic initialization within one source file runs in
// order of definition.
const RcSetting openrc = {"rc_cgroup_mode", "rc_cgroup_mode=\"hybrid\""};
const RcSetting runit = {"CGROUP_MODE", "CGROUP_MODE=hybrid"};
const std::string H = "rc_cgroup_mode=\"hybrid\"";
// The first message says the setting is not contained, the second that it is added; a replacing
// edit gives the first one too, then names the old and the new line.
const std::string absent = "不包含 " + H, adding = "增加 " + H;

struct RcCase {
  const char* why;
  RcSetting setting;
  // What the edit must make of in; equal to in, with no messages, where the mode already mounts
  // v1.
  std::string in, out;
  std::vector<std::string> messages, undoMessages;
};
void PrintTo(const RcCase& c, std::ostream* os) { *os << c.why; }

// A replaced line moves behind the head with its blanks, comment and carriage return, so the undo
// can restore it exactly; the messages leave out leading blanks and the carriage return. If the
// last line had no break, "CGROUP_MODE=unified" becomes the head with that line, a break, and the
// setting without one. When a setting is added after such a line, addedAfterBreakHead records that
// the break is the edit's own, and the undo removes it as well.
const RcCase rcCases[] = {
    {"commented: added at the end", openrc, "#rc_parallel=\"NO\"\n#rc_cgroup_mode=\"unified\"\n",
     "#rc_parallel=\"NO\"\n#rc_cgroup_mode=\"unified\"\n" + std::string(addedHead) + H + "\n", {absent, adding},
     {"删除 " + H}},
    {"unified replaced, kept in the head", openrc, "a=1\nrc_cgroup_mode=\"unified\"\nb=2\n",
     "a=1\n" + std::string(replacedHead) + "rc_cgroup_mode=\"unified\"\n" + H + "\nb=2\n",
     {absent, "包含 rc_cgroup_mode=\"unified\", 替换为 " + H}, {"包含 " + H + ", 替换为 rc_cgroup_mode=\"unified\""}},
    // The shell keeps the last: only that one is replaced.
    {"the last of two", openrc, "rc_cgroup_mode=legacy\n  rc_cgroup_mode='unified' # mine\n",
     "rc_cgroup_mode=legacy\n" + std::string(replacedHead) + "  rc_cgroup_mode='unified' # mine\n" + H + "\n",
     {absent, "包含 rc_cgroup_mode='unified' # mine, 替换为 " + H},
     {"包含 " + H + ", 替换为 rc_cgroup_mode='unified' # mine"}},
    {"legacy already", openrc, "rc_cgroup_mode=\"legacy\"\n", "rc_cgroup_mode=\"legacy\"\n", {}, {}},
    {"hybrid already, unquoted", openrc, "rc_cgroup_mode=hybrid\n", "rc_cgroup_mode=hybrid\n", {}, {}},
    // A value OpenRC's case matches nothing with mounts nothing.
    {"a value no mode", openrc, "rc_cgroup_mode=\"hybird\"\n",
     std::string(replacedHead) + "rc_cgroup_mode=\"hybird\"\n" + H + "\n",
     {absent, "包含 rc_cgroup_mode=\"hybird\", 替换为 " + H}, {"包含 " + H + ", 替换为 rc_cgroup_mode=\"hybird\""}},
    {"no line break at the end", runit, "#HARDWARECLOCK=\"UTC\"",
     "#HARDWARECLOCK=\"UTC\"\n" + std::string(addedAfterBreakHead) + "CGROUP_MODE=hybrid\n",
     {"不包含 CGROUP_MODE=hybrid", "增加 CGROUP_MODE=hybrid"}, {"删除 CGROUP_MODE=hybrid"}},
    {"replaced on the last line, no line break", runit, "x=1\nCGROUP_MODE=unified",
     "x=1\n" + std::string(replacedHead) + "CGROUP_MODE=unified\nCGROUP_MODE=hybrid",
     {"不包含 CGROUP_MODE=hybrid", "包含 CGROUP_MODE=unified, 替换为 CGROUP_MODE=hybrid"},
     {"包含 CGROUP_MODE=hybrid, 替换为 CGROUP_MODE=unified"}},
    {"CR LF kept", runit, "CGROUP_MODE=unified\r\n", std::string(replacedHead) + "CGROUP_MODE=unified\r\nCGROUP_MODE=hybrid\n",
     {"不包含 CGROUP_MODE=hybrid", "包含 CGROUP_MODE=unified, 替换为 CGROUP_MODE=hybrid"},
     {"包含 CGROUP_MODE=hybrid, 替换为 CGROUP_MODE=unified"}},
    {"empty", openrc, "", std::string(addedHead) + H + "\n", {absent, adding}, {"删除 " + H}},
    // export and blanks before the name are the shell's assignment too.
    {"exported", openrc, "export rc_cgroup_mode=unified\n",
     std::string(replacedHead) + "export rc_cgroup_mode=unified\n" + H + "\n",
     {absent, "包含 export rc_cgroup_mode=unified, 替换为 " + H}, {"包含 " + H + ", 替换为 export rc_cgroup_mode=unified"}},
    {"another name's line", openrc, "rc_cgroup_modex=unified\n", "rc_cgroup_modex=unified\n" + std::string(addedHead) + H + "\n",
     {absent, adding}, {"删除 " + H}},
};

class RcConf : public testing::TestWithParam<RcCase> {};

// The second edit must change nothing and say nothing, so repeated runs do not stack heads. The
// undo then starts from the edited text alone, without the original, and must give back every
// byte; rows the edit left alone must pass through it unchanged too.
TEST_P(RcConf, EditsAndGivesEveryByteBack) {
  const RcCase& c = GetParam();
  Messages messages;
  Pieces once;
  editRcConf(c.in, c.setting, messages, once);
  EXPECT_EQ(joined(once), c.out);
  EXPECT_EQ(messages, c.messages);
  messages.clear();
  Pieces twice;
  editRcConf(c.out, c.setting, messages, twice);
  EXPECT_EQ(joined(twice), c.out);
  EXPECT_TRUE(messages.empty());
  Pieces undone;
  undoRcConf(c.out, c.setting, messages, undone);
  EXPECT_EQ(joined(undone), c.in);
  EXPECT_EQ(messages, c.undoMessages);
}

INSTANTIATE_TEST_SUITE_P(Cases, RcConf, testing::ValuesIn(rcCases));

// Here the undo gets texts that no fresh edit needs to have made. In and out are equal wherever
// nothing may be removed.
struct UndoCase {
  const char* why;
  std::string in, out;
};
void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.why; }

// Lines the undo must leave: a head whose next line was changed since,
// a head alone, the setting without a head.
const UndoCase undoCases[] = {
    {"the line changed since", std::string(addedHead) + "rc_cgroup_mode=\"legacy\"\n",
     std::string(addedHead) + "rc_cgroup_mode=\"legacy\"\n"},
    {"a head at the end", "a=1\n" + std::string(addedHead), "a=1\n" + std::string(addedHead)},
    {"the setting alone", H + "\n", H + "\n"},
    {"a replaced head without its line end", std::string(replacedHead) + "x", std::string(replacedHead) + "x"},
    {"two pairs", "x\n" + std::string(addedHead) + H + "\n" + std::string(addedHead) + H + "\n", "x\n"},
};

class RcUndo : public testing::TestWithParam<UndoCase> {};
// A head counts only with the exact setting line after it, so a value changed by hand survives.
// The row of two pairs shows that the undo goes on after its first match: both go and "x\n"
// remains.
TEST_P(RcUndo, LeavesWhatIsNotItsOwn) {
  Messages messages;
  Pieces out;
  undoRcConf(GetParam().in, openrc, messages, out);
  EXPECT_EQ(joined(out), GetParam().out);
}
INSTANTIATE_TEST_SUITE_P(Cases, RcUndo, testing::ValuesIn(undoCases));

// A file made whole by the edit is the made head, the setting and one line break, nothing else. An
// added "#mine" line, a missing final break or the head of an added setting each make it false.
// The parameterized suite registers as Cases/RcConf, so this plain test can share the name.
TEST(RcConf, MadeFileKnownByItsExactBytes) {
  EXPECT_TRUE(madeByEdit(std::string(madeHead) + H + "\n", openrc));
  EXPECT_FALSE(madeByEdit(std::string(madeHead) + H + "\n#mine\n", openrc));
  EXPECT_FALSE(madeByEdit(std::string(madeHead) + H, openrc));
  EXPECT_FALSE(madeByEdit(std::string(addedHead) + H + "\n", openrc));
}

struct DefaultCase {
  const char* why;
  std::string script, mode;
};
void PrintTo(const DefaultCase& c, std::ostream* os) { *os << c.why; }

// The mode is what stands between ":-" and the closing brace: "${rc_cgroup_mode:-hybrid}" gives
// hybrid. Without a default, or with the brace missing, the result is empty rather than a partial
// word.
const DefaultCase defaultCases[] = {
    {"OpenRC 0.45", "\tcase \"${rc_cgroup_mode:-hybrid}\" in\n", "hybrid"},
    {"OpenRC 0.52", "\tcase \"${rc_cgroup_mode:-unified}\" in\n", "unified"},
    {"none", "\tcase \"$rc_cgroup_mode\" in\n", ""},
    {"unclosed", "${rc_cgroup_mode:-unified", ""},
};

class ScriptDefault : public testing::TestWithParam<DefaultCase> {};
TEST_P(ScriptDefault, Read) { EXPECT_EQ(scriptDefault(GetParam().script, "rc_cgroup_mode"), GetParam().mode); }
INSTANTIATE_TEST_SUITE_P(Cases, ScriptDefault, testing::ValuesIn(defaultCases));

// The comparison is exact, so "Hybrid" does not count. Neither does the empty mode, which is what
// scriptDefault returns when it finds no default.
TEST(Modes, V1MountedByLegacyAndHybrid) {
  EXPECT_TRUE(mountsV1("legacy"));
  EXPECT_TRUE(mountsV1("hybrid"));
  EXPECT_FALSE(mountsV1("unified"));
  EXPECT_FALSE(mountsV1(""));
  EXPECT_FALSE(mountsV1("Hybrid"));
}

}  // namespace
