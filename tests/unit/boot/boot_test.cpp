// Editing a boot environment file: which lines are key lines, how they are
// rewritten, what is logged, and that every other byte comes through.
#include <gtest/gtest.h>

#include "boot/uenv.h"

namespace {

std::string edit(std::string_view in, bool quoted, std::vector<std::string>& messages, bool force = false) {
  return editBoot(in, {quoted ? "extraboardargs" : "APPEND", quoted, force}, messages);
}

const std::string c0 = "systemd.unified_cgroup_hierarchy=0";
const std::string c1 = "systemd.unified_cgroup_hierarchy=1";
const std::string absent = "不包含 " + c0;
const std::string replacing = "包含 " + c1 + ", 替换为 " + c0;
const std::string adding = "增加 " + c0;

struct BootCase {
  const char* why;
  bool quoted;  // false: APPEND in uEnv.txt; true: extraboardargs in armbianEnv.txt
  std::string in;
  std::string out;
  std::vector<std::string> messages;
};

void PrintTo(const BootCase& c, std::ostream* os) { *os << c.why; }

const BootCase bootCases[] = {
    {"argument appended", false, "APPEND=root=/dev/mmcblk0p1\n", "APPEND=root=/dev/mmcblk0p1 " + c0 + "\n", {absent, adding}},
    {"commented line uncommented", false, "#APPEND=ro\n", "APPEND=ro " + c0 + "\n", {absent, adding}},
    {"commented with a blank", false, "# APPEND=ro\n", "APPEND=ro " + c0 + "\n", {absent, adding}},
    {"only one hash removed, two blanks: not a key line", false, "#  APPEND=ro\n", "#  APPEND=ro\nAPPEND=" + c0 + "\n", {}},
    {"two hashes: not a key line", false, "##APPEND=ro\n", "##APPEND=ro\nAPPEND=" + c0 + "\n", {}},
    // U-Boot's import skips the blanks before a name: the line sets APPEND,
    // and a second APPEND line would replace it (root= and all).
    {"leading blank: a key line", false, " APPEND=ro\n", "APPEND=ro " + c0 + "\n", {absent, adding}},
    {"leading tab, and a blank before a comment: still a comment", false, "\tAPPEND=ro\n #APPEND=x\n",
     "APPEND=ro " + c0 + "\n #APPEND=x\n", {absent, adding}},
    {"a value that ends in =: the argument still a word of its own", false, "APPEND=a=\n", "APPEND=a= " + c0 + "\n",
     {absent, adding}},
    {"the key alone: a blank before the argument", false, "APPEND\n", "APPEND " + c0 + "\n", {absent, adding}},
    {"prefix test: APPENDIX is a key line", false, "APPENDIX=1\n", "APPENDIX=1 " + c0 + "\n", {absent, adding}},
    {"already there: only normalised", false, "#APPEND=ro " + c0 + " \t\n", "APPEND=ro " + c0 + "\n", {}},
    {"old argument replaced", false, "APPEND=ro " + c1 + " quiet\n", "APPEND=ro " + c0 + " quiet\n", {absent, replacing}},
    // A second old argument, or one beside the new, would win over it:
    // systemd takes the last one.
    {"the first old argument replaced, a later one taken out", false, "APPEND=" + c1 + " " + c1 + "\n",
     "APPEND=" + c0 + "\n", {"删除 " + c1, absent, replacing}},
    {"both arguments: the old one taken out", false, "APPEND=" + c1 + " " + c0 + "\n", "APPEND=" + c0 + "\n",
     {"删除 " + c1}},
    {"searched over the whole line, name included", false, "APPEND" + c0 + "\n", "APPEND" + c0 + "\n", {}},
    {"every key line rewritten", false, "APPEND=a\nx=1\n#APPEND=b\n", "APPEND=a " + c0 + "\nx=1\nAPPEND=b " + c0 + "\n",
     {absent, adding, absent, adding}},
    {"empty file, unquoted", false, "", "APPEND=" + c0 + "\n", {}},
    {"empty file, quoted", true, "", "extraboardargs=\"" + c0 + "\"\n", {}},
    {"no key line: added at the end", true, "verbosity=1\nconsole=both\n",
     "verbosity=1\nconsole=both\nextraboardargs=\"" + c0 + "\"\n", {}},
    // Never glued onto an unterminated last line.
    {"no key line, no final newline", false, "a=1", "a=1\nAPPEND=" + c0 + "\n", {}},
    {"key line last without newline gains one", false, "a=1\nAPPEND=x", "a=1\nAPPEND=x " + c0 + "\n", {absent, adding}},
    {"CRLF: key line ends in a lone newline, others keep theirs", false, "a=1\r\nAPPEND=x\r\nb=2\r\n",
     "a=1\r\nAPPEND=x " + c0 + "\nb=2\r\n", {absent, adding}},
    {"quoted, old argument", true, "# extraboardargs=\"" + c1 + "\"  \r\n", "extraboardargs=\"" + c0 + "\"\n",
     {absent, replacing}},
    // Armbian's boot scripts pass the quoted group to the kernel with its
    // quotes, and systemd takes a quoted group as one word: the argument
    // must stand after the group, unless it is all the group holds.
    {"group: argument after the closing quote", true, "extraboardargs=\"cma=256M\"\n",
     "extraboardargs=\"cma=256M\" " + c0 + "\n", {absent, adding}},
    {"group: old argument taken out, new one after it", true, "extraboardargs=\"cma=256M " + c1 + "\"\n",
     "extraboardargs=\"cma=256M\" " + c0 + "\n", {absent, replacing}},
    {"group: argument hidden inside moved out", true, "extraboardargs=\"cma=256M " + c0 + "\"\n",
     "extraboardargs=\"cma=256M\" " + c0 + "\n", {adding}},
    {"group: at its start, the blank after it goes", true, "extraboardargs=\"" + c0 + " cma=256M\"\n",
     "extraboardargs=\"cma=256M\" " + c0 + "\n", {adding}},
    {"group: a tab next to the old argument goes", true, "extraboardargs=\"cma=256M\t" + c1 + " quiet\"\n",
     "extraboardargs=\"cma=256M quiet\" " + c0 + "\n", {absent, replacing}},
    {"group: empty, the argument alone between the quotes", true, "extraboardargs=\"\"\n", "extraboardargs=\"" + c0 + "\"\n",
     {absent, adding}},
    {"group: blanks only count as empty", true, "extraboardargs=\" \t \"\n", "extraboardargs=\"" + c0 + "\"\n",
     {absent, adding}},
    {"group: only the old argument, replaced in place", true, "extraboardargs=\"" + c1 + "\"\n",
     "extraboardargs=\"" + c0 + "\"\n", {absent, replacing}},
    {"group: only the argument, kept", true, "extraboardargs=\"" + c0 + "\"\n", "extraboardargs=\"" + c0 + "\"\n", {}},
    {"group: argument already after it", true, "extraboardargs=\"cma=256M\" " + c0 + "\n",
     "extraboardargs=\"cma=256M\" " + c0 + "\n", {}},
    {"group: old argument before the group replaced in place", true, "extraboardargs=" + c1 + " \"cma\"\n",
     "extraboardargs=" + c0 + " \"cma\"\n", {absent, replacing}},
    {"group: argument before the group, kept", true, "extraboardargs=" + c0 + " \"cma\"\n",
     "extraboardargs=" + c0 + " \"cma\"\n", {}},
    {"a lone closing quote is no group", true, "extraboardargs=cma\"\n", "extraboardargs=cma " + c0 + "\"\n",
     {absent, adding}},
    // A quote is put back only where one was taken off.
    {"quoted mode, value without quotes", true, "extraboardargs=cma=64M\n", "extraboardargs=cma=64M " + c0 + "\n",
     {absent, adding}},
    {"quoted mode, unquoted value already right", true, "extraboardargs=" + c0 + "\n", "extraboardargs=" + c0 + "\n", {}},
    {"unquoted mode keeps a trailing quote", false, "APPEND=\"x\"\n", "APPEND=\"x\" " + c0 + "\n", {absent, adding}},
    // Unicode white space is trimmed; bytes that are not UTF-8 are not.
    {"Unicode spaces trimmed", false, "APPEND=x\xe3\x80\x80\xc2\xa0\xe2\x80\x8a\xc2\x85\v\f \n",
     "APPEND=x " + c0 + "\n", {absent, adding}},
    {"invalid UTF-8 is not space", false, "APPEND=x\xa0\xe2\x80\n", "APPEND=x\xa0\xe2\x80 " + c0 + "\n", {absent, adding}},
    {"NUL and invalid UTF-8 in other lines pass through", false, std::string("a\0b\xff\r\n\n", 7) + "APPEND=x\n",
     std::string("a\0b\xff\r\n\n", 7) + "APPEND=x " + c0 + "\n", {absent, adding}},
};

class BootEdit : public testing::TestWithParam<BootCase> {};

TEST_P(BootEdit, Rewrites) {
  const BootCase& c = GetParam();
  std::vector<std::string> messages;
  EXPECT_EQ(edit(c.in, c.quoted, messages), c.out);
  EXPECT_EQ(messages, c.messages);
}

// A second run over the result writes the same bytes and logs nothing.
TEST_P(BootEdit, SecondEditChangesNothing) {
  const BootCase& c = GetParam();
  std::vector<std::string> messages;
  std::string once = edit(c.in, c.quoted, messages);
  messages.clear();
  EXPECT_EQ(edit(once, c.quoted, messages), once);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BootEdit, testing::ValuesIn(bootCases));

struct UndoCase {
  const char* why;
  bool env;  // false: APPEND in uEnv.txt; true: extraargs and extraboardargs in armbianEnv.txt
  std::string in;
  std::string out;
  std::vector<std::string> words;  // taken out, one message each
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.why; }

const std::string force = "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=1";

const UndoCase undoCases[] = {
    {"in the middle", false, "APPEND=ro " + c0 + " quiet\n", "APPEND=ro quiet\n", {c0}},
    {"at the end", false, "APPEND=ro " + c0 + "\n", "APPEND=ro\n", {c0}},
    {"at the start: the blank after it goes", false, "APPEND=" + c0 + " ro\n", "APPEND=ro\n", {c0}},
    {"the line a forward run adds goes whole", false, "a=1\nAPPEND=" + c0 + "\nb=2\n", "a=1\nb=2\n", {c0}},
    {"a quoted group of the argument alone goes whole", true, "a=1\nextraboardargs=\"" + c0 + "\"\n", "a=1\n", {c0}},
    {"after a quoted group", true, "extraboardargs=\"cma=256M\" " + c0 + "\n", "extraboardargs=\"cma=256M\"\n", {c0}},
    {"inside a quoted group", true, "extraboardargs=\"cma=256M " + c0 + "\"\n", "extraboardargs=\"cma=256M\"\n", {c0}},
    {"every occurrence, one message each", false, "APPEND=" + c0 + " ro " + c0 + "\t" + c0 + "\n", "APPEND=ro\n",
     {c0, c0, c0}},
    {"two lines", false, "APPEND=a " + c0 + "\nx=1\nAPPEND=" + c0 + " b\n", "APPEND=a\nx=1\nAPPEND=b\n", {c0, c0}},
    {"CRLF kept", false, "APPEND=ro " + c0 + "\r\nb=2\r\n", "APPEND=ro\r\nb=2\r\n", {c0}},
    {"CRLF line left empty goes whole", false, "a=1\r\nAPPEND=" + c0 + "\r\n", "a=1\r\n", {c0}},
    {"unterminated last line", false, "a=1\nAPPEND=ro " + c0, "a=1\nAPPEND=ro", {c0}},
    {"other white space stays", false, "APPEND=ro  " + c0 + "  \n", "APPEND=ro   \n", {c0}},
    // Every spelling systemd reads as the legacy setting.
    {"false words in any case", false,
     "APPEND=a systemd.unified_cgroup_hierarchy=false systemd.unified_cgroup_hierarchy=NO "
     "systemd.unified_cgroup_hierarchy=n systemd.unified_cgroup_hierarchy=F systemd.unified_cgroup_hierarchy=Off b\n",
     "APPEND=a b\n",
     {"systemd.unified_cgroup_hierarchy=false", "systemd.unified_cgroup_hierarchy=NO", "systemd.unified_cgroup_hierarchy=n",
      "systemd.unified_cgroup_hierarchy=F", "systemd.unified_cgroup_hierarchy=Off"}},
    {"dashes and underscores alike in the key", false, "APPEND=a systemd.unified-cgroup-hierarchy=0\n", "APPEND=a\n",
     {"systemd.unified-cgroup-hierarchy=0"}},
    {"the force word with any value", false, "APPEND=a " + c0 + " " + force + " SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=yes\n",
     "APPEND=a\n", {c0, force, "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=yes"}},
    {"the forward run's line on systemd 257 goes whole", true,
     "a=1\nextraboardargs=\"" + c0 + "\" " + force + "\n", "a=1\n", {c0, force}},
    // Armbian's guides put the argument in extraargs, which the boot
    // scripts pass to the kernel too.
    {"extraargs too", true, "extraargs=" + c0 + " quiet\nextraboardargs=\"cma=256M\" " + c0 + "\n",
     "extraargs=quiet\nextraboardargs=\"cma=256M\"\n", {c0, c0}},
    {"extraargs of the argument alone goes whole", true, "extraargs=" + c0 + "\nb=2\n", "b=2\n", {c0}},
    // Only what systemd reads as the legacy setting.
    {"true words stay", false, "APPEND=systemd.unified_cgroup_hierarchy=yes systemd.unified_cgroup_hierarchy\n",
     "APPEND=systemd.unified_cgroup_hierarchy=yes systemd.unified_cgroup_hierarchy\n", {}},
    {"a value that is no boolean stays", false, "APPEND=systemd.unified_cgroup_hierarchy=00\n",
     "APPEND=systemd.unified_cgroup_hierarchy=00\n", {}},
    {"not a word: a digit follows", false, "APPEND=" + c0 + "1\n", "APPEND=" + c0 + "1\n", {}},
    {"not a word: a letter before", false, "APPEND=x" + c0 + "\n", "APPEND=x" + c0 + "\n", {}},
    {"not a word: the value of another key", false, "APPEND=x=" + c0 + "\n", "APPEND=x=" + c0 + "\n", {}},
    {"the old argument is not taken out", false, "APPEND=" + c1 + "\n", "APPEND=" + c1 + "\n", {}},
    // Commented and other lines are never looked at.
    {"commented lines untouched", false, "#APPEND=ro " + c0 + "\n# APPEND=" + c0 + "\n",
     "#APPEND=ro " + c0 + "\n# APPEND=" + c0 + "\n", {}},
    {"another variable untouched", false, "extraargs=" + c0 + "\n", "extraargs=" + c0 + "\n", {}},
    {"uEnv.txt's key is not looked for in armbianEnv.txt", true, "APPEND=" + c0 + "\n", "APPEND=" + c0 + "\n", {}},
    {"an empty line that held nothing stays", false, "APPEND=\n", "APPEND=\n", {}},
};

class BootUndo : public testing::TestWithParam<UndoCase> {};

std::vector<std::string_view> undoKeys(bool env) {
  if (env) return {"extraargs", "extraboardargs"};
  return {"APPEND"};
}

TEST_P(BootUndo, TakesOut) {
  const UndoCase& c = GetParam();
  std::vector<std::string> messages;
  std::string once = undoBoot(c.in, undoKeys(c.env), messages);
  EXPECT_EQ(once, c.out);
  std::vector<std::string> expected;
  for (const std::string& w : c.words) expected.push_back("删除 " + w);
  EXPECT_EQ(messages, expected);
  messages.clear();
  EXPECT_EQ(undoBoot(once, undoKeys(c.env), messages), once);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BootUndo, testing::ValuesIn(undoCases));

// The undo gives back what a file held before a forward run, when its key
// lines were already as the forward run writes them; with the force word
// too.
TEST(BootUndo, UndoesTheForwardRun) {
  const std::pair<bool, std::string> texts[] = {
      {false, "LINUX=/zImage\nAPPEND=root=LABEL=ROOTFS rw quiet\n"},
      {false, "a=1\r\nb=2\r\n"},  // no key line: the added one goes again
      {true, "verbosity=1\nextraboardargs=\"cma=256M\"\nconsole=both\n"},
      {true, "extraboardargs=cma=256M\n"},
  };
  for (bool force : {false, true})
    for (const auto& [quoted, text] : texts) {
      std::vector<std::string> messages;
      std::string forward = edit(text, quoted, messages, force);
      EXPECT_NE(forward, text);
      EXPECT_EQ(undoBoot(forward, undoKeys(quoted), messages), text) << forward;
    }
}

// systemd 256 and 257 need the force word beside the argument: a word of
// its own at the very end of every key line, after any closing quote, and
// never inside a quoted group.
struct ForceCase {
  const char* why;
  bool quoted;
  std::string in, out;
  std::vector<std::string> messages;
};

void PrintTo(const ForceCase& c, std::ostream* os) { *os << c.why; }

const std::string addingForce = "增加 " + force;

const ForceCase forceCases[] = {
    {"unquoted line", false, "APPEND=root=/dev/mmcblk0p2 rw\n",
     "APPEND=root=/dev/mmcblk0p2 rw " + c0 + " " + force + "\n", {absent, adding, addingForce}},
    {"unquoted line that holds the argument", false, "APPEND=rw " + c0 + "\n", "APPEND=rw " + c0 + " " + force + "\n",
     {addingForce}},
    {"after the closing quote", true, "extraboardargs=\"cma=256M\"\n",
     "extraboardargs=\"cma=256M\" " + c0 + " " + force + "\n", {absent, adding, addingForce}},
    {"a group of the argument alone", true, "extraboardargs=\"" + c0 + "\"\n",
     "extraboardargs=\"" + c0 + "\" " + force + "\n", {addingForce}},
    {"an empty group", true, "extraboardargs=\"\"\n", "extraboardargs=\"" + c0 + "\" " + force + "\n",
     {absent, adding, addingForce}},
    {"the line added to a file without one", true, "verbosity=1\n",
     "verbosity=1\nextraboardargs=\"" + c0 + "\" " + force + "\n", {addingForce}},
    {"the line added, unquoted", false, "", "APPEND=" + c0 + " " + force + "\n", {addingForce}},
    {"already there as a word: left as it is", true, "extraboardargs=\"cma=256M\" " + c0 + " " + force + "\n",
     "extraboardargs=\"cma=256M\" " + c0 + " " + force + "\n", {}},
    // systemd reads a quoted group as one word: a force word inside one
    // does not count.
    {"inside a group it does not count", true, "extraboardargs=\"cma=256M " + force + "\"\n",
     "extraboardargs=\"cma=256M " + force + "\" " + c0 + " " + force + "\n", {absent, adding, addingForce}},
    {"every key line", false, "APPEND=a\n#APPEND=b\n",
     "APPEND=a " + c0 + " " + force + "\nAPPEND=b " + c0 + " " + force + "\n",
     {absent, adding, addingForce, absent, adding, addingForce}},
};

class BootForce : public testing::TestWithParam<ForceCase> {};

TEST_P(BootForce, Rewrites) {
  const ForceCase& c = GetParam();
  std::vector<std::string> messages;
  std::string once = edit(c.in, c.quoted, messages, true);
  EXPECT_EQ(once, c.out);
  EXPECT_EQ(messages, c.messages);
  messages.clear();
  EXPECT_EQ(edit(once, c.quoted, messages, true), once);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BootForce, testing::ValuesIn(forceCases));

// What U-Boot's env import gives a variable.
TEST(BootImport, LastLineWinsQuotesKept) {
  EXPECT_EQ(importedValue("extraargs=a\n  extraargs=\"b c\"\r\n#extraargs=d\n", "extraargs"), "\"b c\"\r");
  EXPECT_EQ(importedValue("extraargs=a\nextraargs=\n", "extraargs"), std::nullopt);
  EXPECT_EQ(importedValue("extraargsx=a\n", "extraargs"), std::nullopt);
}

// Lines of any length.
TEST(BootEdit, LongKeyLine) {
  std::string value(5'000'000, 'x');
  std::vector<std::string> messages;
  EXPECT_EQ(edit("a\nAPPEND=" + value + "\nb\n", false, messages),
            "a\nAPPEND=" + value + " " + c0 + "\nb\n");
}

}  // namespace
