// Editing a boot environment file: which lines are key lines, how they are
// rewritten, what is logged, and that every other byte comes through.
#include <gtest/gtest.h>

#include "uenv.h"

namespace {

// The expected texts below are joined from these literals. c0 and c1 differ in their last digit
// alone, so c0 with a further digit behind it still contains c0 as plain text; the undo cases
// check that such a longer word is left alone.
const std::string c0 = "systemd.unified_cgroup_hierarchy=0";
const std::string c1 = "systemd.unified_cgroup_hierarchy=1";
// Logged for a key line that holds c0 nowhere, ahead of the message that tells what was done about
// it. It is built from c0, so it has to stay below it: strings in one file are constructed from
// top to bottom.
const std::string absent = "不包含 " + c0;
// The same text covers both ways an old value goes: c1 turned into c0 where it stands, and c1
// taken out of a quoted group with c0 set after the group.
const std::string replacing = "包含 " + c1 + ", 替换为 " + c0;
// Follows absent when c0 is new to the line. It stands alone when c0 was already there but inside
// a quoted group with other words, because the line did contain it and it was only moved out.
const std::string adding = "增加 " + c0;

// One call of editBoot: the text given, the whole text expected back, and the messages expected
// for all of its lines together.
struct BootCase {
  const char* why;
  bool quoted;  // false: APPEND in uEnv.txt; true: extraboardargs in armbianEnv.txt
  std::string in;
  std::string out;
  // In the order of the lines: two key lines that each gain c0 give four messages. A line that is
  // only uncommented or trimmed gives none, and neither does a key line added at the end of the
  // text.
  std::vector<std::string> messages;
};

// GoogleTest finds this by the type of its argument, so it must stay in the namespace of BootCase.
// Without it a failing case would be shown as a dump of the struct's bytes instead of its reason.
void PrintTo(const BootCase& c, std::ostream* os) { *os << c.why; }

// The values follow the member order of BootCase. The case with a NUL gives std::string the length
// 7 (a, NUL, b, 0xff, CR, LF, LF), since the constructor without a length would stop at the NUL
// and leave just the a.
const BootCase bootCases[] = {
    {"argument appended", false, "APPEND=root=/dev/mmcblk0p1\n", "APPEND=root=/dev/mmcblk0p1 " + c0 + "\n", {absent, adding}},
    {"commented line uncommented", false, "#APPEND=ro\n", "APPEND=ro " + c0 + "\n", {absent, adding}},
    {"commented with a blank", false, "# APPEND=ro\n", "APPEND=ro " + c0 + "\n", {absent, adding}},
    {"only one hash removed, two blanks: not a key line", false, "#  APPEND=ro\n", "#  APPEND=ro\nAPPEND=" + c0 + "\n", {}},
    {"two hashes: not a key line", false, "##APPEND=ro\n", "##APPEND=ro\nAPPEND=" + c0 + "\n", {}},
    {"leading blank: not a key line", false, " APPEND=ro\n", " APPEND=ro\nAPPEND=" + c0 + "\n", {}},
    {"prefix test: APPENDIX is a key line", false, "APPENDIX=1\n", "APPENDIX=1 " + c0 + "\n", {absent, adding}},
    {"already there: only normalised", false, "#APPEND=ro " + c0 + " \t\n", "APPEND=ro " + c0 + "\n", {}},
    {"old argument replaced", false, "APPEND=ro " + c1 + " quiet\n", "APPEND=ro " + c0 + " quiet\n", {absent, replacing}},
    {"only the first old argument replaced", false, "APPEND=" + c1 + " " + c1 + "\n", "APPEND=" + c0 + " " + c1 + "\n",
     {absent, replacing}},
    {"both arguments: the old one stays", false, "APPEND=" + c1 + " " + c0 + "\n", "APPEND=" + c1 + " " + c0 + "\n", {}},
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

// Carries the parameter and no state. The tests made from it are registered as Cases/BootEdit, so
// the plain TEST(BootEdit, ...) at the end is a suite of its own, and the filter BootEdit.* picks
// that one without these.
class BootEdit : public testing::TestWithParam<BootCase> {};

TEST_P(BootEdit, Rewrites) {
  const BootCase& c = GetParam();
  std::vector<std::string> messages;
  EXPECT_EQ(editBoot(c.in, c.quoted ? "extraboardargs" : "APPEND", c.quoted, messages), c.out);
  // Compares number and order too, so a message logged twice or before its partner fails even when
  // the text is right.
  EXPECT_EQ(messages, c.messages);
}

// A second run over the result writes the same bytes and logs nothing.
TEST_P(BootEdit, SecondEditChangesNothing) {
  const BootCase& c = GetParam();
  std::string_view key = c.quoted ? "extraboardargs" : "APPEND";
  std::vector<std::string> messages;
  std::string once = editBoot(c.in, key, c.quoted, messages);
  // Drops what the first run logged, so that the check for no messages speaks of the second run
  // alone.
  messages.clear();
  // Compared with the first result, not with c.out, so a wrong first rewrite shows up in Rewrites
  // and this test fails just for an unstable one. With two old arguments, the first run makes "c1
  // c1" into "c0 c1"; the second finds c0 and must leave the remaining c1.
  EXPECT_EQ(editBoot(once, key, c.quoted, messages), once);
  EXPECT_TRUE(messages.empty());
}

// Cases are named by their index, as in Cases/BootEdit.Rewrites/0, because the reasons hold blanks
// and punctuation that test names may not have. A case put in the middle shifts the numbers of
// those after it.
INSTANTIATE_TEST_SUITE_P(Cases, BootEdit, testing::ValuesIn(bootCases));

// One call of undoBoot. Unlike editBoot it is given no quoted flag, so here quoted picks the key
// and nothing else.
struct UndoCase {
  const char* why;
  bool quoted;  // which key: extraboardargs or APPEND
  std::string in;
  std::string out;
  // Counts lines, not occurrences: three arguments on one line still make 1. Where it is 0, in and
  // out are the same text.
  size_t lines;  // lines changed, one message each
};

void PrintTo(const UndoCase& c, std::ostream* os) { *os << c.why; }

// One blank goes with each argument, the one before it or, at the start of the value, the one
// after: two blanks on either side leave three. In the last case, taking c0 and its blank out of
// "systemd.unified_cgroup_hierarchy=" + c0 + " 0" leaves exactly c0 again; that goes too, the
// value is then empty, and the whole line is dropped with a single message.
const UndoCase undoCases[] = {
    {"in the middle", false, "APPEND=ro " + c0 + " quiet\n", "APPEND=ro quiet\n", 1},
    {"at the end", false, "APPEND=ro " + c0 + "\n", "APPEND=ro\n", 1},
    {"at the start: the blank after it goes", false, "APPEND=" + c0 + " ro\n", "APPEND=ro\n", 1},
    {"the line a forward run adds goes whole", false, "a=1\nAPPEND=" + c0 + "\nb=2\n", "a=1\nb=2\n", 1},
    {"a quoted group of the argument alone goes whole", true, "a=1\nextraboardargs=\"" + c0 + "\"\n", "a=1\n", 1},
    {"after a quoted group", true, "extraboardargs=\"cma=256M\" " + c0 + "\n", "extraboardargs=\"cma=256M\"\n", 1},
    {"inside a quoted group", true, "extraboardargs=\"cma=256M " + c0 + "\"\n", "extraboardargs=\"cma=256M\"\n", 1},
    {"every occurrence, one message for the line", false, "APPEND=" + c0 + " ro " + c0 + "\t" + c0 + "\n",
     "APPEND=ro\n", 1},
    {"two lines", false, "APPEND=a " + c0 + "\nx=1\nAPPEND=" + c0 + " b\n", "APPEND=a\nx=1\nAPPEND=b\n", 2},
    {"CRLF kept", false, "APPEND=ro " + c0 + "\r\nb=2\r\n", "APPEND=ro\r\nb=2\r\n", 1},
    {"CRLF line left empty goes whole", false, "a=1\r\nAPPEND=" + c0 + "\r\n", "a=1\r\n", 1},
    {"unterminated last line", false, "a=1\nAPPEND=ro " + c0, "a=1\nAPPEND=ro", 1},
    {"other white space stays", false, "APPEND=ro  " + c0 + "  \n", "APPEND=ro   \n", 1},
    // Only whole words are the argument.
    {"not a word: a digit follows", false, "APPEND=" + c0 + "1\n", "APPEND=" + c0 + "1\n", 0},
    {"not a word: a letter before", false, "APPEND=x" + c0 + "\n", "APPEND=x" + c0 + "\n", 0},
    {"the old argument is not taken out", false, "APPEND=" + c1 + "\n", "APPEND=" + c1 + "\n", 0},
    // Commented and other lines are never looked at.
    {"commented lines untouched", false, "#APPEND=ro " + c0 + "\n# APPEND=" + c0 + "\n",
     "#APPEND=ro " + c0 + "\n# APPEND=" + c0 + "\n", 0},
    {"another variable untouched", false, "extraargs=" + c0 + "\n", "extraargs=" + c0 + "\n", 0},
    {"an empty line that held nothing stays", false, "APPEND=\n", "APPEND=\n", 0},
    // Taking one out can bring the bytes around it together into another.
    {"an argument a removal brings together goes too", false,
     "APPEND=systemd.unified_cgroup_hierarchy=" + c0 + " 0\n", "", 1},
};

class BootUndo : public testing::TestWithParam<UndoCase> {};

TEST_P(BootUndo, TakesOut) {
  const UndoCase& c = GetParam();
  std::vector<std::string> messages;
  std::string once = undoBoot(c.in, c.quoted ? "extraboardargs" : "APPEND", messages);
  EXPECT_EQ(once, c.out);
  // Builds c.lines copies of the removal message; with 0 the vector is empty, which demands that
  // nothing was logged.
  EXPECT_EQ(messages, std::vector<std::string>(c.lines, "删除 " + c0));
  messages.clear();
  // Nothing may be left for a second undo, which also covers an argument that only came about
  // through the first removal.
  EXPECT_EQ(undoBoot(once, c.quoted ? "extraboardargs" : "APPEND", messages), once);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BootUndo, testing::ValuesIn(undoCases));

// The undo gives back what a file held before a forward run, when its key
// lines were already as the forward run writes them.
TEST(BootUndo, UndoesTheForwardRun) {
  // No text here has a commented key line, because that would not come back: "#APPEND=ro" goes
  // forward to "APPEND=ro " + c0, and the undo leaves "APPEND=ro" without its hash.
  const std::pair<bool, std::string> texts[] = {
      {false, "LINUX=/zImage\nAPPEND=root=LABEL=ROOTFS rw quiet\n"},
      {false, "a=1\r\nb=2\r\n"},  // no key line: the added one goes again
      {true, "verbosity=1\nextraboardargs=\"cma=256M\"\nconsole=both\n"},
      {true, "extraboardargs=cma=256M\n"},
  };
  for (const auto& [quoted, text] : texts) {
    std::string_view key = quoted ? "extraboardargs" : "APPEND";
    std::vector<std::string> messages;
    std::string forward = editBoot(text, key, quoted, messages);
    // Makes sure the forward run did something; if it had changed nothing, the comparison after it
    // could pass without the undo having any work.
    EXPECT_NE(forward, text);
    // For the CRLF text the forward run adds "APPEND=" + c0 with a lone newline, and the undo must
    // drop that line whole to match. The messages of both runs gather unchecked here.
    EXPECT_EQ(undoBoot(forward, key, messages), text);
  }
}

// Lines of any length.
TEST(BootEdit, LongKeyLine) {
  // Five million bytes in a single value, so reading lines into a buffer of fixed size would cut
  // or split it. The short lines before and after show that the neighbours are still found at the
  // right places.
  std::string value(5'000'000, 'x');
  std::vector<std::string> messages;
  EXPECT_EQ(editBoot("a\nAPPEND=" + value + "\nb\n", "APPEND", false, messages),
            "a\nAPPEND=" + value + " " + c0 + "\nb\n");
}

}  // namespace
