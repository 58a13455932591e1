// The files regenerators write boot files from, on the texts as the
// families ship them: Radxa's config.txt (update_extlinux.sh), Arch Linux
// ARM's boot.txt (mkscr), and DietPi's boot.ini for the Odroid XU4.
#include <gtest/gtest.h>

#include "boot/archboot.h"
#include "boot/odroid.h"
#include "boot/updateextlinux.h"
#include "common/words.h"
#include "regenerated.h"

namespace {

const std::string C0(c0), C1(c1), F(forceWord);
const std::string absent = "不包含 " + C0, adding = "增加 " + C0, replacing = "包含 " + C1 + ", 替换为 " + C0;
const std::string addingForce = "增加 " + F, removing = "删除 " + C0;

using TextEdit = void (*)(std::string_view, bool, std::vector<std::string>&, Pieces&);
using TextUndo = void (*)(std::string_view, std::vector<std::string>&, Pieces&);

// One text function's case: the text before and after, the messages.
struct RegenCase {
  const char* name;
  TextEdit edit;
  TextUndo undo;
  std::string in, out;
  std::vector<std::string> messages;
  bool force = false;
  bool undoGivesBack = true;  // the undo of out gives in back
};

void PrintTo(const RegenCase& c, std::ostream* os) { *os << c.name; }

const std::string cutOff = "cgroup_no_v1=all";
std::string radxaWithout(const std::string& from, const std::string& to) {
  std::string t = shipped::radxaConfig;
  return t.replace(t.find(from), from.size(), to);
}

const RegenCase cases[] = {
    // The last cmdline: line gets it; every other byte stays.
    {"radxa_shipped", editRadxaConfig, undoRadxaConfig, shipped::radxaConfig, shipped::radxaConfigWith(" " + C0),
     {absent, adding}},
    {"radxa_force", editRadxaConfig, undoRadxaConfig, shipped::radxaConfig,
     shipped::radxaConfigWith(" " + C0 + " " + F), {absent, adding, addingForce}, true},
    // No cmdline: line at all: one of its own, which the undo takes away.
    {"radxa_no_cmdline_line", editRadxaConfig, undoRadxaConfig, "dtoverlay=rk3568-can1-m0\n",
     "dtoverlay=rk3568-can1-m0\ncmdline: " + C0 + "\n", {absent, adding}},
    {"radxa_empty_file", editRadxaConfig, undoRadxaConfig, "", "cmdline: " + C0 + "\n", {absent, adding}},
    // The old value on another line is turned there, not added twice.
    {"radxa_old_value_elsewhere", editRadxaConfig, undoRadxaConfig,
     radxaWithout("switolb=1", "switolb=1 " + C1), radxaWithout("switolb=1", "switolb=1 " + C0), {absent, replacing},
     false, false},
    // Already on a line before the last: nothing changes.
    {"radxa_already_there", editRadxaConfig, undoRadxaConfig, radxaWithout("switolb=1", "switolb=1 " + C0),
     radxaWithout("switolb=1", "switolb=1 " + C0), {}, false, false},
    // A word that would undo it, on another line, goes.
    {"radxa_cut_off_elsewhere", editRadxaConfig, undoRadxaConfig, radxaWithout("switolb=1", "switolb=1 " + cutOff),
     shipped::radxaConfigWith(" " + C0), {"删除 " + cutOff, absent, adding}, false, false},
    // An indented or commented cmdline: is not one grep "^cmdline:" reads.
    {"radxa_not_at_line_start", editRadxaConfig, undoRadxaConfig, "#cmdline: quiet\n cmdline: ro\n",
     "#cmdline: quiet\n cmdline: ro\ncmdline: " + C0 + "\n", {absent, adding}},
    {"radxa_cr_kept", editRadxaConfig, undoRadxaConfig, "cmdline: rw\r\n", "cmdline: rw " + C0 + "\r\n",
     {absent, adding}},

    // Arch's boot.txt: the unquoted line, as sunxi ships it.
    {"arch_sunxi", editArchScript, undoArchScript, shipped::archSunxi(""), shipped::archSunxi(" " + C0),
     {absent, adding}},
    // The line that adds to ${bootargs} keeps what the first gave.
    {"arch_rockpro64", editArchScript, undoArchScript, shipped::archRockpro64(""), shipped::archRockpro64(" " + C0),
     {absent, adding}},
    {"arch_force", editArchScript, undoArchScript, shipped::archSunxi(""), shipped::archSunxi(" " + C0 + " " + F),
     {absent, adding, addingForce}, true},
    // Quoted (odroid-xu3), and on one line with other commands.
    {"arch_quoted", editArchScript, undoArchScript, "setenv bootargs \"console=tty1 rw rootwait\"\n",
     "setenv bootargs \"console=tty1 rw rootwait " + C0 + "\"\n", {absent, adding}},
    {"arch_before_semicolon", editArchScript, undoArchScript, "if true; then setenv bootargs root=/dev/sda1 rw; fi\r\n",
     "if true; then setenv bootargs root=/dev/sda1 rw " + C0 + "; fi\r\n", {absent, adding}},
    {"arch_old_value", editArchScript, undoArchScript, "setenv bootargs root=/dev/sda1 " + C1 + " rw\n",
     "setenv bootargs root=/dev/sda1 " + C0 + " rw\n", {absent, replacing}, false, false},
    // Commented, or another variable: left.
    {"arch_not_bootargs", editArchScript, undoArchScript, "# setenv bootargs x\nsetenv bootargsx y\n",
     "# setenv bootargs x\nsetenv bootargsx y\n", {}},

    // DietPi: bootrootfs above the mark; the bootargs line below stays.
    {"dietpi_shipped", editDietPiIni, undoDietPiIni, shipped::dietPiIni(""), shipped::dietPiIni(" " + C0),
     {absent, adding}},
    {"dietpi_force", editDietPiIni, undoDietPiIni, shipped::dietPiIni(""), shipped::dietPiIni(" " + C0 + " " + F),
     {absent, adding, addingForce}, true},
};

class Regenerators : public testing::TestWithParam<RegenCase> {};

TEST_P(Regenerators, EditsAndUndoes) {
  const RegenCase& c = GetParam();
  std::vector<std::string> messages;
  Pieces once;
  c.edit(c.in, c.force, messages, once);
  EXPECT_EQ(joined(once), c.out);
  EXPECT_EQ(messages, c.messages);
  messages.clear();
  std::string out = joined(once);
  Pieces twice;
  c.edit(out, c.force, messages, twice);
  EXPECT_EQ(joined(twice), c.out);
  EXPECT_TRUE(messages.empty());
  if (!c.undoGivesBack) return;
  Pieces undone;
  c.undo(c.out, messages, undone);
  EXPECT_EQ(joined(undone), c.in);
}

INSTANTIATE_TEST_SUITE_P(Cases, Regenerators, testing::ValuesIn(cases), [](const auto& i) { return i.param.name; });

// The undo's messages, and a DietPi board that an older run edited below
// the mark: the way back takes it out there too.
TEST(Regenerators, UndoMessages) {
  std::vector<std::string> messages;
  Pieces out;
  std::string below = shipped::dietPiIni("");
  below.replace(below.find("${hid_quirks}") + 13, 0, " " + C0);
  undoDietPiIni(below, messages, out);
  EXPECT_EQ(joined(out), shipped::dietPiIni(""));
  EXPECT_EQ(messages, std::vector<std::string>{removing});
  messages.clear();
  Pieces radxa;
  const std::string forced = shipped::radxaConfigWith(" " + C0 + " " + F);
  undoRadxaConfig(forced, messages, radxa);
  EXPECT_EQ(joined(radxa), shipped::radxaConfig);
  EXPECT_EQ(messages, (std::vector<std::string>{removing, "删除 " + F}));
}

// What each script gives the kernel, as the script runs.
TEST(Regenerators, CommandLines) {
  EXPECT_EQ(radxaCmdline(shipped::radxaConfig), shipped::radxaWords);
  // sed takes out every "cmdline:"; the shell splits at tabs too. A CR
  // stays in the word the script writes, but the kernel and systemd split
  // at it as at a blank.
  EXPECT_EQ(radxaCmdline("cmdline:a cmdline:b\tc\r\n#cmdline: d\ncmdline:\n"), "a b c");
  EXPECT_EQ(archBootargs(shipped::archRockpro64("")),
            "console=ttyS2,1500000 root=PARTUUID=${uuid} rw rootwait initrd=${ramdisk_addr_r},20M ramdisk_size=10M");
  EXPECT_EQ(archBootargs("setenv bootargs a b ;\n"), "a b");
  EXPECT_EQ(dietPiBootargs(shipped::dietPiIni(" " + C0)),
            shipped::dietPiRootfs + " " + C0 + " ${videoconfig} ${hid_quirks}");
  // Hardkernel's own, without bootrootfs, as its lines give it.
  EXPECT_EQ(dietPiBootargs("ODROIDXU-UBOOT-CONFIG\nsetenv bootargs \"root=/dev/mmcblk0p2 ${bootrootfs}\"\n"),
            "root=/dev/mmcblk0p2 ${bootrootfs}");
}

}  // namespace
