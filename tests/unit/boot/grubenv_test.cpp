// GRUB's environment block as grub-editenv writes it, its kernelopts edited
// and taken back; and how blscfg (Fedora's and EL's GRUB) reads the loader
// entries: $kernelopts expanded, the saved entry booted.
#include <gtest/gtest.h>

#include "boot/blscfg.h"
#include "boot/grubenv.h"
#include "common/words.h"

namespace {

// Defined before the tables below because those use them while being initialised, and within one
// file namespace-scope objects are initialised in the order they are defined. As std::string they
// can be joined to literals with +.
const std::string C0(c0), C1(c1), F(forceWord);

// The lines padded with '#' to the block's 1024 bytes.
std::string block(const std::string& lines) {
  // The result begins with the header, so lines holds only what follows it, each line with its own
  // newline.
  std::string b = std::string(grubEnvHeader) + lines;
  // The test guards the subtraction, which is unsigned and would wrap to a huge count if the lines
  // were already longer than the block. Such input comes back unpadded and over 1024 bytes.
  if (b.size() < grubEnvSize) b.append(grubEnvSize - b.size(), '#');
  return b;
}

// A whole line with its newline, whereas opts below is a bare value: the rows put "kernelopts="
// before it, and can add words after it before they close the line.
const std::string saved = "saved_entry=3f1c-4.18.0-348.el8.aarch64\n";
const std::string opts = "root=/dev/mapper/rhel-root ro crashkernel=auto resume=/dev/mapper/rhel-swap rhgb quiet";

// One run of the edit, or of the undo when undo is set. Rows that expect anything but done leave
// after and messages at their defaults, since the test returns before it compares them.
struct EnvCase {
  const char* name;
  std::string before;
  bool undo = false, force = false;
  GrubEnvEdit result = GrubEnvEdit::done;
  std::string after = {};  // the block made; empty: as before
  std::vector<std::string> messages = {};
};

// The size rows are computed from the block's layout. "kernelopts=" and its newline take 12 bytes,
// so fits_exactly leaves C0.size() + 1 bytes of filling, just enough for a space and the word;
// too_long has one x more and is refused. no_header swaps 19 bytes for 19 others, so the size
// stays right and only the header is wrong. In value_without_newline, 36 is the header's 25 bytes
// plus the 11 of "kernelopts=", so the x's run to the block's last byte.
const EnvCase envCases[] = {
    // EL 8 as installed: the line gets longer, the filling shorter.
    {"appended", block(saved + "kernelopts=" + opts + "\nboot_success=0\n"), false, false, GrubEnvEdit::done,
     block(saved + "kernelopts=" + opts + " " + C0 + "\nboot_success=0\n"), {"不包含 " + C0, "增加 " + C0}},
    {"replaced", block("kernelopts=" + opts + " " + C1 + "\n" + saved), false, false, GrubEnvEdit::done,
     block("kernelopts=" + opts + " " + C0 + "\n" + saved), {"不包含 " + C0, "包含 " + C1 + ", 替换为 " + C0}},
    {"forced", block("kernelopts=" + opts + "\n"), false, true, GrubEnvEdit::done,
     block("kernelopts=" + opts + " " + C0 + " " + F + "\n"), {"不包含 " + C0, "增加 " + C0, "增加 " + F}},
    {"already_there", block("kernelopts=" + opts + " " + C0 + "\n"), false, false, GrubEnvEdit::done,
     block("kernelopts=" + opts + " " + C0 + "\n")},
    // The last of two lines is the one grub-editenv sets and GRUB reads.
    {"last_of_two", block("kernelopts=old\nkernelopts=" + opts + "\n"), false, false, GrubEnvEdit::done,
     block("kernelopts=old\nkernelopts=" + opts + " " + C0 + "\n"), {"不包含 " + C0, "增加 " + C0}},
    // A backslash in the value is written as grub-editenv escapes it.
    {"escaped_backslash", block("kernelopts=rd.x=a\\\\b\n"), false, false, GrubEnvEdit::done,
     block("kernelopts=rd.x=a\\\\b " + C0 + "\n"), {"不包含 " + C0, "增加 " + C0}},
    {"undo", block(saved + "kernelopts=" + opts + " " + C0 + " " + F + "\nboot_success=0\n"), true, false,
     GrubEnvEdit::done, block(saved + "kernelopts=" + opts + "\nboot_success=0\n"), {"删除 " + C0, "删除 " + F}},
    {"undo_nothing_to_take", block("kernelopts=" + opts + "\n"), true, false, GrubEnvEdit::done, block("kernelopts=" + opts + "\n")},
    // EL 9: no kernelopts, the entries hold the options.
    {"not_set", block(saved + "boot_success=1\n"), false, false, GrubEnvEdit::notSet},
    {"not_set_undo", block(saved), true, false, GrubEnvEdit::notSet},
    // Exactly full after the edit: no '#' left, still 1024 bytes.
    {"fits_exactly", block("kernelopts=" + std::string(grubEnvSize - grubEnvHeader.size() - 12 - C0.size() - 1, 'x') + "\n"),
     false, false, GrubEnvEdit::done,
     std::string(grubEnvHeader) + "kernelopts=" + std::string(grubEnvSize - grubEnvHeader.size() - 12 - C0.size() - 1, 'x') +
         " " + C0 + "\n",
     {"不包含 " + C0, "增加 " + C0}},
    // One byte more than the filling holds.
    {"too_long", block("kernelopts=" + std::string(grubEnvSize - grubEnvHeader.size() - 12 - C0.size(), 'x') + "\n"), false,
     false, GrubEnvEdit::tooLong},
    {"short_block", std::string(grubEnvHeader) + "kernelopts=" + opts + "\n", false, false, GrubEnvEdit::malformed},
    {"long_block", block("kernelopts=" + opts + "\n") + "#", false, false, GrubEnvEdit::malformed},
    {"no_header", "# GRUB Environment\n" + block("kernelopts=" + opts + "\n").substr(19), false, false, GrubEnvEdit::malformed},
    // A line without '=' and a value running into the end: GRUB's reader
    // stops there.
    {"line_without_equals", block("kernelopts=" + opts + "\nbroken\n"), false, false, GrubEnvEdit::malformed},
    {"value_without_newline", std::string(grubEnvHeader) + "kernelopts=" + std::string(grubEnvSize - 36, 'x'), false, false,
     GrubEnvEdit::malformed},
    {"malformed_undo", block("kernelopts=" + opts + " " + C0 + "\nbroken\n"), true, false, GrubEnvEdit::malformed},
};

class GrubEnv : public testing::TestWithParam<EnvCase> {};

// Checks the result first, then the bytes and messages, then that a second pass is idle, and last
// that undoing an edit restores the input.
TEST_P(GrubEnv, EditsKerneloptsInItsBlock) {
  const EnvCase& c = GetParam();
  std::vector<std::string> messages;
  std::string out;
  GrubEnvEdit r = c.undo ? undoGrubEnv(c.before, messages, out) : editGrubEnv(c.before, c.force, messages, out);
  ASSERT_EQ(r, c.result);
  if (r != GrubEnvEdit::done) return;
  EXPECT_EQ(out.size(), grubEnvSize);
  EXPECT_EQ(out, c.after);
  EXPECT_EQ(messages, c.messages);
  // Once more changes nothing, and the undo of an edit gives the block back.
  std::string again;
  // Cleared so that the check below sees only what the second pass reports.
  messages.clear();
  c.undo ? undoGrubEnv(out, messages, again) : editGrubEnv(out, c.force, messages, again);
  EXPECT_EQ(again, out);
  EXPECT_TRUE(messages.empty());
  // The way back is tried only where the input had neither word. A replaced C1 is not restored by
  // the undo, and a C0 that was there from the start would be removed with the rest.
  if (!c.undo && c.before.find(C1) == std::string::npos && c.before.find(" " + C0) == std::string::npos) {
    std::string back;
    EXPECT_EQ(undoGrubEnv(out, messages, back), GrubEnvEdit::done);
    // Compares the whole block, so the '#' filling must grow back by as many bytes as the words
    // took.
    EXPECT_EQ(back, c.before);
  }
}

// GoogleTest builds test names from these strings, so they must be unique within the table and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, GrubEnv, testing::ValuesIn(envCases),
                         [](const testing::TestParamInfo<EnvCase>& i) { return std::string(i.param.name); });

TEST(GrubEnv, ReadsItsVariables) {
  std::vector<GrubEnvVar> vars;
  // In the block itself the value reads a\\b, a space, then a backslash before the line's end. The
  // doubled backslash stands for one, and the escaped newline belongs to the value, so c continues
  // kernelopts and is not a line without '='.
  ASSERT_TRUE(readGrubEnv(block("# WARNING: a comment line\nkernelopts=a\\\\b \\\nc\nsaved_entry=x\n"), vars));
  // The comment line is not counted as a variable. This is an ASSERT because vars[0] is read next.
  ASSERT_EQ(vars.size(), 2u);
  EXPECT_EQ(vars[0].value, "a\\b \nc");
  EXPECT_EQ(grubEnvValue(vars, "saved_entry"), "x");
  // A variable that is not set reads as empty, not as an error.
  EXPECT_EQ(grubEnvValue(vars, "next_entry"), "");
  // The form for display stops where the '#' filling starts.
  EXPECT_EQ(grubEnvShown(block("a=1\n")), std::string(grubEnvHeader) + "a=1\n");
}

// An EL 8 grub.cfg's own lines: the default, and kernelopts where grubenv has none.
const std::string el8Cfg =
    "set pager=1\n\nif [ -f ${config_directory}/grubenv ]; then\n  load_env -f ${config_directory}/grubenv\nfi\n"
    "if [ \"${next_entry}\" ] ; then\n   set default=\"${next_entry}\"\n   set next_entry=\n   save_env next_entry\n"
    "   set boot_once=true\nelse\n   set default=\"${saved_entry}\"\nfi\n"
    "if [ -z \"${kernelopts}\" ]; then\n  set kernelopts=\"root=/dev/mapper/rhel-root ro crashkernel=auto \"\nfi\n"
    "insmod blscfg\nblscfg\n";

// Only the version and the options vary. The title carries the version too, which lets a boot case
// pick an entry by its title.
std::string entry(const std::string& version, const std::string& options) {
  return "title Red Hat Enterprise Linux (" + version + ") 8.5 (Ootpa)\nversion " + version + "\nlinux /vmlinuz-" + version +
         "\ninitrd /initramfs-" + version + ".img $tuned_initrd\noptions " + options +
         "\nid rhel-20211027-" + version + "\ngrub_users $grub_users\ngrub_arg --unrestricted\ngrub_class kernel\n";
}

// The environment comes from the block and grub.cfg together: kernelopts from the block wins, and
// the one grub.cfg sets under its -z test serves only when the block gives none.
TEST(Blscfg, ExpandsItsVariables) {
  std::vector<GrubEnvVar> env = blscfgEnv(block("kernelopts=root=/x ro \"a b\"\ntuned_params=skew_tick=1\n"), el8Cfg);
  EXPECT_EQ(expandGrubVars("$kernelopts $tuned_params", env), "root=/x ro \"a b\" skew_tick=1");
  // Braces end the name, so the x after them is plain text. An unset variable expands to nothing,
  // while a lone $ and an unclosed ${ stay as written.
  EXPECT_EQ(expandGrubVars("${kernelopts}x $unset$ ${unclosed", env), "root=/x ro \"a b\"x $ ${unclosed");
  // GRUB's quotes come off as the kernel gets the words.
  EXPECT_EQ(blscfgCmdline(entry("4.18.0", "$kernelopts $tuned_params"), env), "root=/x ro a b skew_tick=1");
  // grubenv without kernelopts, or not a block: grub.cfg's own.
  for (const std::string& e : {block("saved_entry=x\n"), std::string("# GRUB Environment Block\nkernelopts=y\n")})
    EXPECT_EQ(blscfgCmdline(entry("4.18.0", "$kernelopts"), blscfgEnv(e, el8Cfg)), "root=/dev/mapper/rhel-root ro crashkernel=auto");
  EXPECT_TRUE(usesKernelopts(entry("4.18.0", "$kernelopts")));
  EXPECT_TRUE(usesKernelopts(entry("4.18.0", "${kernelopts} quiet")));
  EXPECT_FALSE(usesKernelopts(entry("5.14.0", "root=/x ro $tuned_params")));
  // The name must match whole: $kerneloptsx is another variable.
  EXPECT_FALSE(usesKernelopts(entry("5.14.0", "root=/x $kerneloptsx")));
  EXPECT_TRUE(runsBlscfgText(el8Cfg));
  // The word in a comment does not count as the command.
  EXPECT_FALSE(runsBlscfgText("menuentry 'x' {\n  linux /vmlinuz\n}\n# blscfg\n"));
}

// An entry with its own options gets the words at the end, after $tuned_params. One that takes
// $kernelopts comes out unchanged, as its options are held outside the entry.
TEST(Blscfg, LiteralOptionsGetTheArgument) {
  std::vector<std::string> messages;
  Pieces out;
  const std::string el9 = entry("5.14.0", "root=/x ro $tuned_params"), el8 = entry("4.18.0", "$kernelopts");
  editGrubBlsEntry(el9, true, messages, out);
  EXPECT_EQ(joined(out), entry("5.14.0", "root=/x ro $tuned_params " + C0 + " " + F));
  Pieces left;
  editGrubBlsEntry(el8, false, messages, left);
  EXPECT_EQ(joined(left), el8);
}

// booted holds indices into entries, in the order of the boots: {1, 0} means the second entry at
// the next boot and the first one after that.
struct BootCase {
  const char* name;
  std::string grubenv, grubCfg;
  std::vector<size_t> booted;
};

// Entries in menu order: the newest first.
const std::vector<BlsEntry> entries = {{"3f1c-4.18.0-348.el8.aarch64.conf", entry("4.18.0-348.el8.aarch64", "$kernelopts")},
                                       {"3f1c-4.18.0-305.el8.aarch64.conf", entry("4.18.0-305.el8.aarch64", "$kernelopts")}};

// el8Cfg sets the default from next_entry, or else from saved_entry, and both name an entry by its
// file name without ".conf". The index and title rows set the default in grub.cfg itself: "1"
// counts from 0 and so means the second entry. A default that matches nothing falls back to the
// first.
const BootCase bootCases[] = {
    {"saved", block("saved_entry=3f1c-4.18.0-305.el8.aarch64\n"), el8Cfg, {1}},
    {"none_saved_boots_newest", block("boot_success=0\n"), el8Cfg, {0}},
    {"saved_gone_boots_first", block("saved_entry=3f1c-4.18.0-80.el8.aarch64\n"), el8Cfg, {0}},
    // grub-reboot's one boot, and the saved one after it.
    {"next_entry", block("saved_entry=3f1c-4.18.0-348.el8.aarch64\nnext_entry=3f1c-4.18.0-305.el8.aarch64\n"), el8Cfg, {1, 0}},
    {"index", block(""), "set default=\"1\"\nblscfg\n", {1}},
    {"title", block(""), "set default='Red Hat Enterprise Linux (4.18.0-305.el8.aarch64) 8.5 (Ootpa)'\nblscfg\n", {1}},
    {"no_default_line", block(""), "blscfg\n", {0}},
};

class BlscfgBoot : public testing::TestWithParam<BootCase> {};

TEST_P(BlscfgBoot, BootsTheSavedEntry) {
  // grub.cfg goes in twice: once for its default line, once to build the variables which that line
  // expands.
  const BootCase& c = GetParam();
  EXPECT_EQ(blscfgBooted(entries, c.grubCfg, blscfgEnv(c.grubenv, c.grubCfg)), c.booted);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlscfgBoot, testing::ValuesIn(bootCases),
                         [](const testing::TestParamInfo<BootCase>& i) { return std::string(i.param.name); });

}  // namespace
