// The boot loaders beyond U-Boot's environment files: GRUB's menu,
// systemd-boot's loader entries, U-Boot scripts that set bootargs (and the
// image flash-kernel wraps them in), BeagleBoard's uEnv.txt, and the shell
// files generators take the command line from.
#include <gtest/gtest.h>

#include "boot/bls.h"
#include "boot/grub.h"
#include "mkimage.h"
#include "boot/scriptimage.h"
#include "boot/setenv.h"
#include "boot/shellvars.h"
#include "boot/uenv.h"
#include "common/words.h"

namespace {

const std::string C0(c0), F(forceWord);

std::string edited(void (*edit)(std::string_view, bool, std::vector<std::string>&, Pieces&), const std::string& in,
                   bool force = false) {
  std::vector<std::string> messages;
  Pieces out;
  edit(in, force, messages, out);
  return joined(out);
}

std::string undone(void (*undo)(std::string_view, std::vector<std::string>&, Pieces&), const std::string& in) {
  std::vector<std::string> messages;
  Pieces out;
  undo(in, messages, out);
  return joined(out);
}

// A menu as grub-mkconfig writes it: the first entry, then a submenu with
// the same kernel and its recovery entry (GRUB_CMDLINE_LINUX alone).
const std::string grubHead =
    "if [ \"${next_entry}\" ] ; then\n   set default=\"${next_entry}\"\nelse\n   set default=\"0\"\nfi\n"
    "function load_video {\n  insmod all_video\n}\n";
std::string grubMenu(const std::string& extra, const std::string& defaultLine = "") {
  return grubHead + defaultLine +
         "menuentry 'Debian GNU/Linux' --class debian $menuentry_id_option 'gnulinux-simple-7e1b' {\n"
         "\tload_video\n\tlinux\t/boot/vmlinuz-6.1.0-28-amd64 root=UUID=7e1b ro  quiet" + extra + "\n"
         "\tinitrd\t/boot/initrd.img-6.1.0-28-amd64\n}\n"
         "submenu 'Advanced options for Debian GNU/Linux' $menuentry_id_option 'gnulinux-advanced-7e1b' {\n"
         "\tmenuentry 'Debian GNU/Linux, with Linux 6.1.0-28-amd64 (recovery mode)' {\n"
         "\t\tlinux\t/boot/vmlinuz-6.1.0-28-amd64 root=UUID=7e1b ro single " + extra + "\r\n"
         "\t}\n}\n";
}

TEST(Grub, EveryLinuxLineOfAnEntry) {
  // The recovery line ends in a blank, as 10_linux writes it with an
  // empty GRUB_CMDLINE_LINUX, and in a CR here: both stay.
  EXPECT_EQ(edited(editGrubCfg, grubMenu("")),
            grubHead +
                "menuentry 'Debian GNU/Linux' --class debian $menuentry_id_option 'gnulinux-simple-7e1b' {\n"
                "\tload_video\n\tlinux\t/boot/vmlinuz-6.1.0-28-amd64 root=UUID=7e1b ro  quiet " + C0 + "\n"
                "\tinitrd\t/boot/initrd.img-6.1.0-28-amd64\n}\n"
                "submenu 'Advanced options for Debian GNU/Linux' $menuentry_id_option 'gnulinux-advanced-7e1b' {\n"
                "\tmenuentry 'Debian GNU/Linux, with Linux 6.1.0-28-amd64 (recovery mode)' {\n"
                "\t\tlinux\t/boot/vmlinuz-6.1.0-28-amd64 root=UUID=7e1b ro single  " + C0 + "\r\n"
                "\t}\n}\n");
  std::string forced = edited(editGrubCfg, grubMenu(""), true);
  EXPECT_NE(forced.find("quiet " + C0 + " " + F + "\n"), std::string::npos) << forced;
  EXPECT_EQ(undone(undoGrubCfg, forced), grubMenu(""));
  // A linux line outside any menuentry (a function's, say) is no entry's.
  const std::string outside = "function f {\n  linux /vmlinuz root=x\n}\n";
  EXPECT_EQ(edited(editGrubCfg, outside), outside);
  // Already there: nothing changes, twice.
  std::string once = edited(editGrubCfg, grubMenu(""));
  EXPECT_EQ(edited(editGrubCfg, once), once);
}

TEST(Grub, NextBootIsTheDefaultEntrysLine) {
  const std::string legacyFirst = grubHead +
                                  "menuentry 'a' {\n\tlinux /vmlinuz root=x \"" + C0 + "\"\n}\n"
                                  "menuentry 'b' {\n\tlinux /vmlinuz root=x\n}\n";
  // Quotes are GRUB's: the kernel gets the word without them.
  EXPECT_EQ(grubNextBoot(legacyFirst), std::vector<std::string>{"root=x " + C0});
  // Another default: any entry may boot, so each counts.
  std::string saved = legacyFirst;
  saved.replace(saved.find("set default=\"0\""), 15, "set default=\"${saved_entry}\"");
  EXPECT_EQ(grubNextBoot(saved), (std::vector<std::string>{"root=x " + C0, "root=x"}));
  // The first item a submenu: no first entry to go by.
  const std::string submenuFirst = "submenu 's' {\n menuentry 'a' {\n  linux /v root=a\n }\n}\nmenuentry 'b' {\n linux /v root=b\n}\n";
  EXPECT_EQ(grubNextBoot(submenuFirst), (std::vector<std::string>{"root=a", "root=b"}));
  EXPECT_EQ(grubCmdline("/boot/vmlinuz root=UUID=1 ro 'a b'"), "root=UUID=1 ro a b");
}

TEST(Bls, OptionsLines) {
  const std::string entry = "title Debian\nversion 6.1.0\noptions root=UUID=1 ro quiet\r\nlinux /linux\n";
  EXPECT_EQ(edited(editBlsEntry, entry), "title Debian\nversion 6.1.0\noptions root=UUID=1 ro quiet " + C0 + "\r\nlinux /linux\n");
  EXPECT_EQ(undone(undoBlsEntry, edited(editBlsEntry, entry, true)), entry);
  // Two options lines: the loader joins them, and each gets the words.
  EXPECT_EQ(blsOptions("options a\noptions  b c\n"), "a b c");
  EXPECT_FALSE(hasOptions("title x\nlinux /l\n"));
  EXPECT_EQ(cmdlineFromEntry("options initrd=\\i BOOT_IMAGE=/v root=UUID=1 'a b' systemd.machine_id=4f ro\n"),
            "root=UUID=1 'a b' ro");
}

TEST(Bls, DefaultEntryInTheLoadersOrder) {
  auto entry = [](const char* name, const std::string& text) { return BlsEntry{name, text}; };
  std::vector<BlsEntry> entries = {
      entry("debian-6.1.0-9.conf", "version 6.1.0-9\n"),
      entry("debian-6.1.0-13.conf", "version 6.1.0-13\n"),
      entry("zz-other.conf", "sort-key z\nversion 1\n"),
      entry("aa-keyed-5.10.conf", "sort-key debian\nmachine-id 4f\nversion 5.10\n"),
      entry("aa-keyed-6.1.conf", "sort-key debian\nmachine-id 4f\nversion 6.1\n"),
  };
  sortEntries(entries);
  std::vector<std::string> names;
  for (const BlsEntry& e : entries) names.push_back(e.name);
  // Entries with a sort-key first, the newest version first; then the rest
  // by name, newest first, in version order (13 after 9).
  EXPECT_EQ(names, (std::vector<std::string>{"aa-keyed-6.1.conf", "aa-keyed-5.10.conf", "zz-other.conf",
                                             "debian-6.1.0-13.conf", "debian-6.1.0-9.conf"}));
  const std::pair<std::string, int> rows[] = {
      {"", 0},
      {"timeout 3\n#default zz*\n", 0},
      {"default zz-*\n", 2},
      {"default debian-6.1.0-9\n", 4},  // the name without .conf
      {"default debian-6.1.0-[0-9].conf\n", 4},
      {"default nothing-matches\n", 0},
      {"default @saved\n", -1},  // kept in an EFI variable: cannot be told
  };
  for (const auto& [conf, want] : rows) EXPECT_EQ(defaultEntry(entries, conf), want) << conf;
}

// Odroid's boot.ini and flash-kernel's script: every bootargs line, or the
// last one, which sets what the kernel gets.
TEST(Setenv, BootargsLines) {
  const std::string script =
      "ODROIDN2-UBOOT-CONFIG\n# setenv bootargs \"commented\"\nsetenv condev \"console=ttyAML0,115200n8\"\n"
      "setenv bootargs \"root=UUID=1 rootwait ro ${condev}\"\n"
      "if test x; then setenv bootargs \"${bootargs} quiet\"; fi\nsetenv bootargs ${bootargs}\n";
  EXPECT_EQ(bootargsLines(script), 2u);
  std::string all = edited([](std::string_view t, bool f, std::vector<std::string>& m, Pieces& o) { editBootargs(t, f, m, o); },
                           script);
  EXPECT_EQ(all,
            "ODROIDN2-UBOOT-CONFIG\n# setenv bootargs \"commented\"\nsetenv condev \"console=ttyAML0,115200n8\"\n"
            "setenv bootargs \"root=UUID=1 rootwait ro ${condev} " + C0 + "\"\n"
            "if test x; then setenv bootargs \"${bootargs} quiet " + C0 + "\"; fi\nsetenv bootargs ${bootargs}\n");
  std::string last = edited(
      [](std::string_view t, bool f, std::vector<std::string>& m, Pieces& o) { editBootargs(t, f, m, o, true); }, script);
  EXPECT_EQ(last.find("ro ${condev} " + C0), std::string::npos);
  EXPECT_NE(last.find("${bootargs} quiet " + C0 + "\"; fi"), std::string::npos);
  EXPECT_EQ(undone(undoBootargs, all), script);
  // ${bootargs} stands for what the lines before set.
  EXPECT_EQ(scriptBootargs(last), "root=UUID=1 rootwait ro ${condev} quiet " + C0);
}

TEST(ScriptImage, ChecksAndWritesAnew) {
  const std::string script = "setenv bootargs \" ${bootargs} quiet\"\n";
  std::string_view inside;
  const std::string image = mkimage(script);  // inside points into it
  EXPECT_EQ(checkScriptImage(image, inside), ImageCheck::ok);
  EXPECT_EQ(inside, script);
  // The new image is what mkimage makes of the new script, time and name kept.
  const std::string longer = "setenv bootargs \" ${bootargs} quiet " + C0 + "\"\n";
  EXPECT_EQ(withScript(mkimage(script), longer), mkimage(longer));
  std::string badHeader = mkimage(script);
  badHeader[40] ^= 1;
  EXPECT_EQ(checkScriptImage(badHeader, inside), ImageCheck::headerCrc);
  std::string badData = mkimage(script);
  badData.back() ^= 1;
  EXPECT_EQ(checkScriptImage(badData, inside), ImageCheck::dataCrc);
  std::string kernel = mkimage(script);
  kernel[30] = 2;
  EXPECT_EQ(checkScriptImage(kernel, inside), ImageCheck::notScript);
  EXPECT_EQ(checkScriptImage(script, inside), ImageCheck::notScript);
}

// The shell keeps the last assignment, wherever it stands.
TEST(ShellVars, LastAssignmentAcrossFiles) {
  const std::vector<ShellFile> files = {
      {"/etc/default/grub", "GRUB_CMDLINE_LINUX_DEFAULT=\"quiet\"\nGRUB_CMDLINE_LINUX=\"\"\n"},
      {"/etc/default/grub.d/50-cloudimg-settings.cfg", "GRUB_CMDLINE_LINUX_DEFAULT=\"console=tty1 console=ttyS0\"\n"},
      {"/etc/default/grub.d/60-console.cfg", "GRUB_CMDLINE_LINUX=\"$GRUB_CMDLINE_LINUX console=ttyS2\"\n"},
  };
  LastAssignment last = lastAssignment(files, "GRUB_CMDLINE_LINUX");
  ASSERT_TRUE(last.file);
  EXPECT_EQ(last.file->path, "/etc/default/grub.d/60-console.cfg");
  EXPECT_EQ(last.value, "$GRUB_CMDLINE_LINUX console=ttyS2");
  EXPECT_FALSE(lastAssignment(files, "GRUB_DISABLE_RECOVERY").file);
  // Only the last of a file: an earlier one would give the argument twice.
  std::vector<std::string> messages;
  Pieces out;
  editAssignments("X=\"a\"\nX=\"$X b\"\n", "X", false, messages, out, true);
  EXPECT_EQ(joined(out), "X=\"a\"\nX=\"$X b " + C0 + "\"\n");
}

// BeagleBoard.org's uEnv.txt: the commented variants stay commented.
TEST(BeagleEnv, OnlyUncommentedCmdlineLines) {
  EnvEdit e{.key = "cmdline", .quoted = false, .force = false, .uncomment = false};
  std::vector<std::string> messages;
  const std::string head = "uname_r=5.10.168-ti-r71\n#cmdline=init=/usr/sbin/init-beagle-flasher\n";
  EXPECT_EQ(editBoot(head + "cmdline=coherent_pool=1M quiet\n", e, messages),
            head + "cmdline=coherent_pool=1M quiet " + C0 + "\n");
  EXPECT_EQ(editBoot(head, e, messages), head + "cmdline=" + C0 + "\n");
  // cmdline_x= is another variable.
  EXPECT_EQ(editBoot(head + "cmdline_x=1\n", e, messages), head + "cmdline_x=1\ncmdline=" + C0 + "\n");
}

}  // namespace
