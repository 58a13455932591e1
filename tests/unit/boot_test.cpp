// Editing a boot environment file: which lines are key lines, how they are
// rewritten, what is logged, and that every other byte comes through.
#include <gtest/gtest.h>

#include "uenv.h"

namespace {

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
    {"quoted value", true, "extraboardargs=\"cma=64M\"\n", "extraboardargs=\"cma=64M " + c0 + "\"\n", {absent, adding}},
    {"quoted, old argument", true, "# extraboardargs=\"" + c1 + "\"  \r\n", "extraboardargs=\"" + c0 + "\"\n",
     {absent, replacing}},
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
  EXPECT_EQ(editBoot(c.in, c.quoted ? "extraboardargs" : "APPEND", c.quoted, messages), c.out);
  EXPECT_EQ(messages, c.messages);
}

// A second run over the result writes the same bytes and logs nothing.
TEST_P(BootEdit, SecondEditChangesNothing) {
  const BootCase& c = GetParam();
  std::string_view key = c.quoted ? "extraboardargs" : "APPEND";
  std::vector<std::string> messages;
  std::string once = editBoot(c.in, key, c.quoted, messages);
  messages.clear();
  EXPECT_EQ(editBoot(once, key, c.quoted, messages), once);
  EXPECT_TRUE(messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BootEdit, testing::ValuesIn(bootCases));

// Lines of any length.
TEST(BootEdit, LongKeyLine) {
  std::string value(5'000'000, 'x');
  std::vector<std::string> messages;
  EXPECT_EQ(editBoot("a\nAPPEND=" + value + "\nb\n", "APPEND", false, messages),
            "a\nAPPEND=" + value + " " + c0 + "\nb\n");
}

}  // namespace
