// The boot files of the other families of boards: which variable a boot
// script passes, extlinux.conf's append lines, u-boot-update's sources and
// their shell quoting, and the one-line files of the Raspberry Pi.
#include <gtest/gtest.h>

#include "boot/bootscript.h"
#include "boot/extlinux.h"
#include "boot/firstline.h"
#include "boot/scriptimage.h"
#include "boot/shellvars.h"
#include "boot/ubootmenu.h"
#include "common/words.h"

namespace {

const std::string C0(c0), C1(c1), F(forceWord);
const std::string absent = "不包含 " + C0, adding = "增加 " + C0, replacing = "包含 " + C1 + ", 替换为 " + C0;
const std::string addingForce = "增加 " + F;

// Armbian's common line, and the variants seen on other boards.
TEST(BootScript, VariablePassed) {
  const std::string common =
      "setenv bootargs \"root=${rootdev} rootwait rootfstype=${rootfstype} ${consoleargs} ${extraargs} ${extraboardargs}\"\n";
  const std::pair<std::string, Passes> rows[] = {
      {"setenv extraboardargs\nenv import -t ${load_addr} ${filesize}\n" + common, Passes::extraboardargs},
      {"setenv bootargs \"console=ttyS0 $extraboardargs\"\n", Passes::extraboardargs},
      // Only extraargs reaches the kernel.
      {"setenv bootargs \"root=${rootdev} ${extraargs}\"\n", Passes::extraargs},
      // The board's own arguments, which a line in the file would replace.
      {"setenv extraboardargs \"clk_ignore_unused\"\n" + common, Passes::extraargs},
      {"if test x; then setenv bootargs \"${bootargs} ${extraargs}\"; fi\n", Passes::extraargs},
      {"setenv bootargs \"root=${rootdev} ${extraargsx}\"\n", Passes::neither},
      {"setenv bootargsx \"${extraargs}\"\n", Passes::neither},
      {"echo ${extraargs}\nsetenv bootargs \"root=${rootdev}\"\n", Passes::neither},
      {"", Passes::neither},
  };
  for (const auto& [script, passes] : rows) EXPECT_EQ(passedVariable(script), passes) << script;
}

std::string image(std::string_view script, unsigned char type = 6) {
  std::string h(64, '\0');
  h[0] = '\x27', h[1] = '\x05', h[2] = '\x19', h[3] = '\x56';
  h[30] = static_cast<char>(type);
  uint32_t n = static_cast<uint32_t>(script.size());
  std::string lengths = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                         static_cast<char>(n), 0, 0, 0, 0};
  return h + lengths + std::string(script);
}

// Khadas' scripts: whether bootargs takes a variable, however spelled.
TEST(BootScript, BootargsExpand) {
  const std::string khadas = "setenv bootargs \"root=${rootdev} rw ${user_kernel_args}\"\n";
  EXPECT_TRUE(bootargsExpand(khadas, "user_kernel_args"));
  EXPECT_TRUE(bootargsExpand("setenv bootargs root=x $user_kernel_args; booti\n", "user_kernel_args"));
  // Another variable of which the name is the start.
  EXPECT_FALSE(bootargsExpand("setenv bootargs \"${user_kernel_args2}\"\n", "user_kernel_args"));
  // Set, but not on bootargs.
  EXPECT_FALSE(bootargsExpand("setenv extra \"${user_kernel_args}\"\n", "user_kernel_args"));
}

TEST(BootScript, TextInsideImage) {
  EXPECT_EQ(scriptInImage(image("setenv bootargs ${extraargs}\n")), "setenv bootargs ${extraargs}\n");
  EXPECT_EQ(scriptInImage(image("x", 2)), "");  // a kernel image, not a script
  EXPECT_EQ(scriptInImage("setenv bootargs ${extraargs}\n"), "");  // no header
  EXPECT_EQ(scriptInImage(image("abc").substr(0, 70)), "");        // cut inside the table
}

// extlinux.conf: every append line, every other byte kept.
struct ExtlinuxCase {
  const char* why;
  std::string in, out;
  std::vector<std::string> messages;
  bool force = false;
  bool undoGivesBack = true;  // the undo of out gives in back
};

void PrintTo(const ExtlinuxCase& c, std::ostream* os) { *os << c.why; }

const std::string head = "default l0\nmenu title U-Boot menu\n\nlabel l0\n\tlinux /boot/vmlinuz\n";

const ExtlinuxCase extlinuxCases[] = {
    {"appended", head + "\tappend root=/dev/sda1 ro quiet\n", head + "\tappend root=/dev/sda1 ro quiet " + C0 + "\n",
     {absent, adding}},
    {"any case, blanks and tabs before", "  APPEND root=x\n \tAppend  y\n",
     "  APPEND root=x " + C0 + "\n \tAppend  y " + C0 + "\n", {absent, adding, absent, adding}},
    {"=1 replaced", "append a " + C1 + " b\n", "append a " + C0 + " b\n", {absent, replacing}, false, false},
    {"already there", "append a " + C0 + "\n", "append a " + C0 + "\n", {}, false, false},
    // U-Boot would load "/zImage\r": the CR stays at the line's end.
    {"CR kept at the end", "label a\r\nlinux /zImage\r\nappend root=x\r\n",
     "label a\r\nlinux /zImage\r\nappend root=x " + C0 + "\r\n", {absent, adding}},
    {"unterminated last line", "append root=x", "append root=x " + C0, {absent, adding}},
    {"an empty append", "append\n", "append " + C0 + "\n", {absent, adding}, false, false},
    {"not the keyword", "appendix a\n#append a\nlabel append\n", "appendix a\n#append a\nlabel append\n", {}},
    {"force word", "append a\n", "append a " + C0 + " " + F + "\n", {absent, adding, addingForce}, true},
};

class Extlinux : public testing::TestWithParam<ExtlinuxCase> {};

TEST_P(Extlinux, EditsAndUndoes) {
  const ExtlinuxCase& c = GetParam();
  std::vector<std::string> messages;
  Pieces once;
  editExtlinux(c.in, c.force, messages, once);
  EXPECT_EQ(joined(once), c.out);
  EXPECT_EQ(messages, c.messages);
  messages.clear();
  std::string out = joined(once);
  Pieces twice;
  editExtlinux(out, c.force, messages, twice);
  EXPECT_EQ(joined(twice), c.out);
  EXPECT_TRUE(messages.empty());
  if (!c.undoGivesBack) return;
  Pieces undone;
  undoExtlinux(c.out, messages, undone);
  EXPECT_EQ(joined(undone), c.in);
}

INSTANTIATE_TEST_SUITE_P(Cases, Extlinux, testing::ValuesIn(extlinuxCases));

TEST(Extlinux, Labels) {
  const std::string text = "default two\nlabel one\n  append a\nlabel two\n  append b\n  APPEND c\nlabel three\n";
  EXPECT_EQ(defaultAppend(text), "c");  // a second append replaces the first
  EXPECT_EQ(labelsWithoutAppend(text), std::vector<std::string>{"three"});
  EXPECT_EQ(defaultAppend("label one\nappend a\nlabel two\nmenu default\nappend b\n"), "b");
  EXPECT_EQ(defaultAppend("label one\nappend a\nlabel two\nappend b\n"), "a");
  EXPECT_EQ(defaultAppend("default one\nlabel one\nlinux /z\n"), std::nullopt);
  EXPECT_TRUE(writtenByUbootUpdate("## IMPORTANT WARNING\n##\n## Do not edit this file manually, use: u-boot-update\n"));
  EXPECT_FALSE(writtenByUbootUpdate(head));
}

// An append line as U-Boot expands it: the variables the environment
// sets, the others as they stand (the boot script sets them).
TEST(Extlinux, Expanded) {
  auto env = [](std::string_view name) -> std::optional<std::string_view> {
    if (name == "boot_user_args") return "a=1 b";
    if (name == "empty") return "";
    return std::nullopt;
  };
  EXPECT_EQ(expanded("${rootdev} ${boot_user_args}", env), "${rootdev} a=1 b");
  EXPECT_EQ(expanded("x${empty}y ${boot_user_args}${boot_user_args}", env), "xy a=1 ba=1 b");
  EXPECT_EQ(expanded("open ${boot_user_args", env), "open ${boot_user_args");
  EXPECT_TRUE(appendsExpand("label a\n  APPEND root=x ${boot_user_args}\n", "boot_user_args"));
  EXPECT_FALSE(appendsExpand("label a\n  append root=x\n# append ${boot_user_args}\n", "boot_user_args"));
}

// Where u-boot-update takes U_BOOT_PARAMETERS from.
TEST(UbootMenu, ParamsSource) {
  const ShellFile defaults{"/etc/default/u-boot", "U_BOOT_PARAMETERS=\"ro quiet\"\n"};
  const ShellFile commented{"/etc/default/u-boot", "#U_BOOT_PARAMETERS=\"ro quiet\"\n"};
  const ShellFile reads{"/etc/u-boot-menu/conf.d/cmdline.conf", "U_BOOT_PARAMETERS=\"$(cat /etc/kernel/cmdline)\"\n"};
  const ShellFile literal{"/usr/share/u-boot-menu/conf.d/board.conf", "U_BOOT_PARAMETERS=\"console=ttyS2\"\n"};
  const ShellFile admins{"/etc/u-boot-menu/conf.d/board.conf", "U_BOOT_PARAMETERS=\"console=ttyS2\"\n"};
  const ShellFile empty{"/etc/default/u-boot", "U_BOOT_PARAMETERS=\"\"\n"};
  struct Row {
    const char* why;
    std::vector<ShellFile> files;
    std::optional<std::string_view> cmdline;
    ParamsSource::Where where;
  };
  const Row rows[] = {
      {"set in /etc/default/u-boot", {defaults}, "root=/dev/sda1 rw", ParamsSource::defaults},
      {"a fragment reads /etc/kernel/cmdline", {defaults, reads}, "root=/dev/sda1 rw", ParamsSource::cmdlineFile},
      // A package's fragment is the package's to write; the administrator's is edited.
      {"a package's fragment with a value of its own", {defaults, literal}, std::nullopt, ParamsSource::packageFragment},
      {"the administrator's fragment", {defaults, literal, admins}, std::nullopt, ParamsSource::adminFragment},
      {"a package's fragment after the administrator's", {defaults, admins, literal}, std::nullopt,
       ParamsSource::packageFragment},
      {"not set: /etc/kernel/cmdline", {commented}, "root=/dev/sda1 rw quiet", ParamsSource::cmdlineFile},
      {"set empty: /etc/kernel/cmdline", {empty}, "rw", ParamsSource::cmdlineFile},
      {"not set and no /etc/kernel/cmdline", {commented}, std::nullopt, ParamsSource::addToDefaults},
      {"/etc/kernel/cmdline of root= alone gives ro quiet", {}, "root=/dev/sda1\n", ParamsSource::addToDefaults},
  };
  for (const Row& r : rows) {
    ParamsSource s = paramsSource(r.files, r.cmdline);
    EXPECT_EQ(s.where, r.where) << r.why;
    if (r.where == ParamsSource::addToDefaults) {
      EXPECT_EQ(s.current, "ro quiet") << r.why;
    }
    if (r.where == ParamsSource::packageFragment) {
      EXPECT_EQ(s.fragment, literal.path) << r.why;
    }
  }
}

// /etc/default/u-boot is a shell file: the quotes are syntax, and the
// argument goes inside them.
TEST(UbootMenu, ShellQuoting) {
  const std::pair<std::string, std::string> rows[] = {
      {"U_BOOT_PARAMETERS=\"ro quiet\"\n", "U_BOOT_PARAMETERS=\"ro quiet " + C0 + " " + F + "\"\n"},
      {"U_BOOT_PARAMETERS='ro quiet' # the board's\n", "U_BOOT_PARAMETERS='ro quiet " + C0 + " " + F + "' # the board's\n"},
      {"export U_BOOT_PARAMETERS=quiet\n", "export U_BOOT_PARAMETERS=\"quiet " + C0 + " " + F + "\"\n"},
      {"U_BOOT_PARAMETERS=\"a \\\"b\\\" c\"\n", "U_BOOT_PARAMETERS=\"a \\\"b\\\" c " + C0 + " " + F + "\"\n"},
      {"#U_BOOT_PARAMETERS=\"ro quiet\"\nU_BOOT_ROOT=\"\"\n", "#U_BOOT_PARAMETERS=\"ro quiet\"\nU_BOOT_ROOT=\"\"\n"},
  };
  for (const auto& [in, out] : rows) {
    std::vector<std::string> messages;
    Pieces edited;
    editAssignments(in, paramsName, true, messages, edited);
    EXPECT_EQ(joined(edited), out) << in;
    std::string written = joined(edited);
    Pieces undone;
    undoAssignments(written, paramsName, messages, undone);
    std::string back = in.starts_with("export U_BOOT_PARAMETERS=quiet") ? "export U_BOOT_PARAMETERS=\"quiet\"\n" : in;
    EXPECT_EQ(joined(undone), back) << in;
  }
  std::vector<std::string> messages;
  Pieces added;
  addAssignment("#U_BOOT_PARAMETERS=\"ro quiet\"", paramsName, "ro quiet", false, messages, added);
  EXPECT_EQ(joined(added), "#U_BOOT_PARAMETERS=\"ro quiet\"\nU_BOOT_PARAMETERS=\"ro quiet " + C0 + "\"\n");
}

// What a generator takes from its shell files: the last assignment, with
// the variables set before it expanded, as grub.d's fragments and
// u-boot-menu's conf.d write them.
TEST(ShellFiles, ValueAsSourced) {
  std::vector<ShellFile> files = {
      {"/etc/default/grub", "GRUB_CMDLINE_LINUX=\"root=x\"\nGRUB_CMDLINE_LINUX_DEFAULT=\"quiet\"\n"
                            "#GRUB_CMDLINE_LINUX=\"commented\"\n"},
      {"/etc/default/grub.d/60.cfg", "GRUB_CMDLINE_LINUX=\"$GRUB_CMDLINE_LINUX console=ttyS2\"\n"
                                     "export GRUB_CMDLINE_LINUX_DEFAULT=\"${GRUB_CMDLINE_LINUX_DEFAULT} splash $UNSET\"\n"
                                     "LITERAL='$GRUB_CMDLINE_LINUX'\n"},
  };
  EXPECT_EQ(shellValue(files, "GRUB_CMDLINE_LINUX"), "root=x console=ttyS2");
  EXPECT_EQ(shellValue(files, "GRUB_CMDLINE_LINUX_DEFAULT"), "quiet splash ");
  EXPECT_EQ(shellValue(files, "LITERAL"), "$GRUB_CMDLINE_LINUX");
  EXPECT_EQ(shellValue(files, "NONE"), "");
}

// The undoing words go from every assignment of the names, and only they.
TEST(ShellFiles, CleanAssignments) {
  std::vector<std::string> messages;
  Pieces out;
  cleanAssignments("GRUB_CMDLINE_LINUX_DEFAULT=\"quiet " + C1 + "\"\nGRUB_TIMEOUT=5\n",
                   {"GRUB_CMDLINE_LINUX", "GRUB_CMDLINE_LINUX_DEFAULT"}, messages, out);
  EXPECT_EQ(joined(out), "GRUB_CMDLINE_LINUX_DEFAULT=\"quiet\"\nGRUB_TIMEOUT=5\n");
  EXPECT_EQ(messages, std::vector<std::string>{"删除 " + C1});
}

// cmdline.txt is one line of arguments: no newline is added or removed.
TEST(FirstLine, OneLineRule) {
  const std::pair<std::string, std::string> rows[] = {
      {"console=serial0,115200 root=PARTUUID=1-02 rootwait\n",
       "console=serial0,115200 root=PARTUUID=1-02 rootwait " + C0 + " " + F + "\n"},
      {"root=/dev/mmcblk0p2 rootwait", "root=/dev/mmcblk0p2 rootwait " + C0 + " " + F},
      {"root=x\r\n", "root=x " + C0 + " " + F + "\r\n"},
      {"root=x\nsecond line\n", "root=x " + C0 + " " + F + "\nsecond line\n"},
      {"", C0 + " " + F},
  };
  for (const auto& [in, out] : rows) {
    std::vector<std::string> messages;
    Pieces edited;
    editFirstLine(in, true, messages, edited);
    EXPECT_EQ(joined(edited), out) << in;
    Pieces undone;
    undoFirstLine(out, messages, undone);
    EXPECT_EQ(joined(undone), in) << in;
  }
  EXPECT_TRUE(isStub("DO NOT EDIT THIS FILE\n\nThe file you are looking for has moved to /boot/firmware/cmdline.txt\n"));
  EXPECT_FALSE(isStub("console=tty1 root=x\n"));
}

}  // namespace
