// The boards whose boot file a regenerator writes anew at a kernel
// install, each as its image ships it: ayufan's and Radxa's
// update_extlinux.sh, Arch Linux ARM's boot.txt and mkscr, DietPi's boot.ini
// for the Odroid XU4; the second run, the way back, -s, and the refusals.
#include "mkimage.h"
#include "regenerated.h"
#include "rows.h"

namespace {

using namespace shipped;

const std::string missingFirstTwo = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n";
const std::string back = "map[exec-opts:[]]\n";
std::string report(const std::string& lines, const std::string& state) {
  return "systemd: none\ninit: systemd (no /sbin/init)\nrunning: unified\nv1 controllers: unknown\ncommand line: unified\n" + lines +
         "docker: cgroupfs (/etc/docker/daemon.json)\nstate: " + state + "\n" + needsNoConfig;
}
// The board's daemon.json takes cgroupfs already: the rows show the boot
// files; the way back gives the empty exec-opts.
Tree withJson(Tree t) {
  t[DJ] = file(cgroupfsJson);
  return withFolders(std::move(t));
}
Tree withoutJson(Tree t) {
  t[DJ] = file("{\"exec-opts\":[]}\n");
  return withFolders(std::move(t));
}

const std::string EX = "boot/extlinux/extlinux.conf";
const std::string DX = "etc/default/extlinux";
const std::string HOOK = "etc/kernel/postinst.d/zz-update-extlinux";
const std::string SCRIPT = "usr/local/sbin/update_extlinux.sh";
const std::string RC = "boot/config.txt";
const std::string KC = "etc/kernel/cmdline";
const std::string C0 = " " + c0;

// ayufan's image: the hook, the script, its defaults and what it wrote.
Tree ayufan(const std::string& ext, const std::string& defaults) {
  return {{HOOK, file(ayufanHook)}, {SCRIPT, file("#!/bin/bash\n")}, {EX, file(ext)}, {DX, file(defaults)}};
}
// Radxa's: the script, its config.txt, and what it wrote.
Tree radxa(const std::string& ext, const std::string& config, Tree more = {}) {
  more[SCRIPT] = file("#!/bin/bash\n");
  more[EX] = file(ext);
  more[RC] = file(config);
  return more;
}
const std::string radxaExt = radxaExtlinux(radxaRoot, "");
const std::string radxaExtDone = radxaExtlinux(radxaRoot, C0);
const std::string kernelCmdline = "root=PARTUUID=B921B045-1DF0-41C3-AF44-4C6F280D3FAE rootwait";

// Arch Linux ARM: boot.txt, mkscr, and the boot.scr mkscr made.
const std::string BT = "boot/boot.txt", MK = "boot/mkscr", SCR = "boot/boot.scr";
Tree arch(const std::string& txt, const std::string& scr, Tree more = {}) {
  more[BT] = file(txt);
  more[MK] = file(archMkscr);
  more[SCR] = file(mkimage(scr));
  return more;
}

const std::string BI = "boot/boot.ini";

const Row rows[] = {
    // ayufan: both labels in extlinux.conf, and the last APPEND line of
    // /etc/default/extlinux, which the next kernel install writes them from.
    {.name = "ayufan", .before = withJson(ayufan(ayufanExtlinux(""), ayufanDefaults)),
     .out = cgroupfsDump + ayufanExtlinux(C0) + "\n" + ayufanDefaultsWith(C0) + "\n",
     .err = missingFirstTwo + appended + appended + appended + reboot,
     .after = withJson(ayufan(ayufanExtlinux(C0), ayufanDefaultsWith(C0))), .status = 0},
    {.name = "ayufan_second_run", .before = withJson(ayufan(ayufanExtlinux(C0), ayufanDefaultsWith(C0))),
     .out = cgroupfsDump + ayufanExtlinux(C0) + "\n" + ayufanDefaultsWith(C0) + "\n", .err = missingFirstTwo,
     .status = 0, .untouched = true},
    {.name = "ayufan_undo", .args = {"-u"}, .before = withJson(ayufan(ayufanExtlinux(C0), ayufanDefaultsWith(C0))),
     .out = back + ayufanExtlinux("") + "\n" + ayufanDefaults + "\n",
     .err = missingFirstTwo + removedLog + removedLog + removedLog + rebootBack,
     .after = withoutJson(ayufan(ayufanExtlinux(""), ayufanDefaults)), .status = 0},
    // The hook alone tells the board; /etc/default/extlinux with no APPEND
    // line gets one that adds to the script's own words.
    {.name = "ayufan_hook_no_append",
     .before = withJson({{HOOK, file(ayufanHook)}, {EX, file(ayufanExtlinux(""))}, {DX, file("# TIMEOUT=\"10\"\n")}}),
     .out = cgroupfsDump + ayufanExtlinux(C0) + "\n" + "# TIMEOUT=\"10\"\nAPPEND=\"$APPEND" + C0 + "\"\n\n",
     .err = missingFirstTwo + appended + appended + appended + reboot,
     .after = withJson({{HOOK, file(ayufanHook)}, {EX, file(ayufanExtlinux(C0))},
                        {DX, file("# TIMEOUT=\"10\"\nAPPEND=\"$APPEND" + C0 + "\"\n")}}),
     .status = 0},
    {.name = "ayufan_status_before", .args = {"-s"}, .before = withJson(ayufan(ayufanExtlinux(""), ayufanDefaults)),
     .out = report(next("unified", "/boot/extlinux/extlinux.conf") +
                       upgrade("unified", "/boot/extlinux/extlinux.conf", "/etc/default/extlinux"),
                   "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = ayufanAppend + "\n", .cgroups = Cgroups::unified},
    {.name = "ayufan_status_after", .args = {"-s"}, .before = withJson(ayufan(ayufanExtlinux(C0), ayufanDefaultsWith(C0))),
     .out = report(next("legacy", "/boot/extlinux/extlinux.conf") +
                       upgrade("legacy", "/boot/extlinux/extlinux.conf", "/etc/default/extlinux"),
                   "reboot needed"),
     .status = 3, .untouched = true, .cmdline = ayufanAppend + "\n", .cgroups = Cgroups::unified},
    // /etc/default/extlinux cannot be read: the run stops there, nothing
    // written.
    {.name = "ayufan_defaults_unreadable",
     .before = withJson({{HOOK, file(ayufanHook)}, {EX, file(ayufanExtlinux(""))}, {DX, dir()}}),
     .out = cgroupfsDump + ayufanExtlinux(C0) + "\n", .err = missingFirstTwo + appended + appended +
     "T read /etc/default/extlinux: is a directory\n", .status = 1, .untouched = true},

    // Radxa: config.txt's last cmdline: line, never an /etc/kernel/cmdline.
    {.name = "radxa", .before = withJson(radxa(radxaExt, radxaConfig)),
     .out = cgroupfsDump + radxaExtDone + "\n" + radxaConfigWith(C0) + "\n",
     .err = missingFirstTwo + appended + appended + reboot,
     .after = withJson(radxa(radxaExtDone, radxaConfigWith(C0))), .status = 0},
    {.name = "radxa_second_run", .before = withJson(radxa(radxaExtDone, radxaConfigWith(C0))),
     .out = cgroupfsDump + radxaExtDone + "\n" + radxaConfigWith(C0) + "\n", .err = missingFirstTwo, .status = 0,
     .untouched = true},
    {.name = "radxa_undo", .args = {"-u"}, .before = withJson(radxa(radxaExtDone, radxaConfigWith(C0))),
     .out = back + radxaExt + "\n" + radxaConfig + "\n", .err = missingFirstTwo + removedLog + removedLog + rebootBack,
     .after = withoutJson(radxa(radxaExt, radxaConfig)), .status = 0},
    // /etc/kernel/cmdline there: the script starts from it; it stays as it is.
    {.name = "radxa_kernel_cmdline",
     .before = withJson(radxa(radxaExtlinux(kernelCmdline, ""), radxaConfig, {{KC, file(kernelCmdline + "\n")}})),
     .out = cgroupfsDump + radxaExtlinux(kernelCmdline, C0) + "\n" + radxaConfigWith(C0) + "\n",
     .err = missingFirstTwo + appended + appended + reboot,
     .after = withJson(radxa(radxaExtlinux(kernelCmdline, C0), radxaConfigWith(C0), {{KC, file(kernelCmdline + "\n")}})),
     .status = 0},
    // One that keeps Docker's controllers from v1: the command never
    // edits it there, and the next kernel install would bring it back.
    {.name = "radxa_kernel_cmdline_cut_off",
     .before = withJson(radxa(radxaExtlinux(kernelCmdline, ""), radxaConfig,
                              {{KC, file(kernelCmdline + " cgroup_no_v1=all\n")}})),
     .out = cgroupfsDump + radxaExtlinux(kernelCmdline, C0) + "\n" + radxaConfigWith(C0) + "\n",
     .err = missingFirstTwo + appended + appended +
            refused("after the next kernel upgrade /boot/extlinux/extlinux.conf (from /boot/config.txt and "
                    "/etc/kernel/cmdline) would keep cgroup_no_v1=all"),
     .status = 1, .untouched = true},
    // Radxa's config.txt is the script's, never the Pi firmware's: a
    // cmdline= line in it names no file for the command to edit.
    {.name = "radxa_config_not_the_pis",
     .before = withJson(radxa(radxaExt, radxaConfig + "cmdline=extra.txt\n")),
     .out = cgroupfsDump + radxaExtDone + "\n" + radxaConfigWith(C0) + "cmdline=extra.txt\n" + "\n",
     .err = missingFirstTwo + appended + appended + reboot,
     .after = withJson(radxa(radxaExtDone, radxaConfigWith(C0) + "cmdline=extra.txt\n")), .status = 0},
    {.name = "radxa_status_after", .args = {"-s"}, .before = withJson(radxa(radxaExtDone, radxaConfigWith(C0))),
     .out = report(next("legacy", "/boot/extlinux/extlinux.conf") +
                       upgrade("legacy", "/boot/extlinux/extlinux.conf", "/boot/config.txt"),
                   "reboot needed"),
     .status = 3, .untouched = true, .cmdline = radxaRoot + "\n", .cgroups = Cgroups::unified},
    {.name = "radxa_status_before", .args = {"-s"}, .before = withJson(radxa(radxaExt, radxaConfig)),
     .out = report(next("unified", "/boot/extlinux/extlinux.conf") +
                       upgrade("unified", "/boot/extlinux/extlinux.conf", "/boot/config.txt"),
                   "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = radxaRoot + "\n", .cgroups = Cgroups::unified},

    // Arch Linux ARM: boot.scr with its CRCs made anew, and boot.txt.
    {.name = "arch", .before = withJson(arch(archSunxi(""), archSunxi(""))),
     .out = cgroupfsDump + archSunxi(C0) + "\n" + archSunxi(C0) + "\n", .err = missingFirstTwo + appended + appended + reboot,
     .after = withJson(arch(archSunxi(C0), archSunxi(C0))), .status = 0},
    {.name = "arch_second_run", .before = withJson(arch(archSunxi(C0), archSunxi(C0))),
     .out = cgroupfsDump + archSunxi(C0) + "\n" + archSunxi(C0) + "\n", .err = missingFirstTwo, .status = 0,
     .untouched = true},
    {.name = "arch_undo", .args = {"-u"}, .before = withJson(arch(archSunxi(C0), archSunxi(C0))),
     .out = back + archSunxi("") + "\n" + archSunxi("") + "\n", .err = missingFirstTwo + removedLog + removedLog + rebootBack,
     .after = withoutJson(arch(archSunxi(""), archSunxi(""))), .status = 0},
    // The line that adds to ${bootargs} keeps the first's.
    {.name = "arch_rockpro64", .before = withJson(arch(archRockpro64(""), archRockpro64(""))),
     .out = cgroupfsDump + archRockpro64(C0) + "\n" + archRockpro64(C0) + "\n",
     .err = missingFirstTwo + appended + appended + reboot,
     .after = withJson(arch(archRockpro64(C0), archRockpro64(C0))), .status = 0},
    // flash-kernel's defaults beside it do not make it flash-kernel's.
    {.name = "arch_beside_flash_kernel_defaults",
     .before = withJson(arch(archSunxi(""), archSunxi(""), {{"etc/default/flash-kernel", file("LINUX_KERNEL_CMDLINE=\"quiet\"\n")}})),
     .out = cgroupfsDump + archSunxi(C0) + "\n" + archSunxi(C0) + "\n", .err = missingFirstTwo + appended + appended + reboot,
     .after = withJson(arch(archSunxi(C0), archSunxi(C0), {{"etc/default/flash-kernel", file("LINUX_KERNEL_CMDLINE=\"quiet\"\n")}})),
     .status = 0},
    // boot.txt that sets no bootargs: the next ./mkscr would make a
    // boot.scr without the argument.
    {.name = "arch_boot_txt_without_bootargs", .before = withJson(arch("# After modifying, run ./mkscr\nbooti\n", archSunxi(""))),
     .out = cgroupfsDump + archSunxi(C0) + "\n",
     .err = missingFirstTwo + appended + "T /boot/boot.txt has no setenv bootargs line: left as it is\n" +
            refused("after the next kernel upgrade /boot/boot.scr (from /boot/boot.txt) would boot the unified hierarchy"),
     .status = 1, .untouched = true},
    // Without mkscr it is no board the command knows, as before.
    {.name = "arch_without_mkscr",
     .before = withJson({{BT, file(archSunxi(""))}, {SCR, file(mkimage(archSunxi("")))}}), .out = cgroupfsDump,
     .err = missingFirstTwo + noBootFile, .status = 1, .untouched = true},
    {.name = "arch_status_after", .args = {"-s"}, .before = withJson(arch(archSunxi(C0), archSunxi(C0))),
     .out = report(next("legacy", "/boot/boot.scr") + upgrade("legacy", "/boot/boot.scr", "/boot/boot.txt"), "reboot needed"),
     .status = 3, .untouched = true, .cmdline = "console=ttyS0,115200 rw rootwait\n", .cgroups = Cgroups::unified},
    {.name = "arch_status_before", .args = {"-s"}, .before = withJson(arch(archSunxi(""), archSunxi(""))),
     .out = report(next("unified", "/boot/boot.scr") + upgrade("unified", "/boot/boot.scr", "/boot/boot.txt"),
                   "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = "console=ttyS0,115200 rw rootwait\n", .cgroups = Cgroups::unified},

    // DietPi's XU4: bootrootfs above the mark, nothing below it.
    {.name = "dietpi_xu4", .before = withJson({{BI, file(dietPiIni(""))}}), .out = cgroupfsDump + dietPiIni(C0) + "\n",
     .err = missingFirstTwo + appended + reboot, .after = withJson({{BI, file(dietPiIni(C0))}}), .status = 0},
    {.name = "dietpi_xu4_second_run", .before = withJson({{BI, file(dietPiIni(C0))}}),
     .out = cgroupfsDump + dietPiIni(C0) + "\n", .err = missingFirstTwo, .status = 0, .untouched = true},
    {.name = "dietpi_xu4_undo", .args = {"-u"}, .before = withJson({{BI, file(dietPiIni(C0))}}),
     .out = back + dietPiIni("") + "\n", .err = missingFirstTwo + removedLog + rebootBack,
     .after = withoutJson({{BI, file(dietPiIni(""))}}), .status = 0},
    {.name = "dietpi_xu4_status_after", .args = {"-s"}, .before = withJson({{BI, file(dietPiIni(C0))}}),
     .out = report(next("legacy", "/boot/boot.ini"), "reboot needed"), .status = 3, .untouched = true,
     .cmdline = dietPiRootfs + "\n", .cgroups = Cgroups::unified},
    {.name = "dietpi_xu4_status_before", .args = {"-s"}, .before = withJson({{BI, file(dietPiIni(""))}}),
     .out = report(next("unified", "/boot/boot.ini"), "docker alone switched"), .status = 4, .untouched = true,
     .cmdline = dietPiRootfs + "\n", .cgroups = Cgroups::unified},
    // The mark without a bootrootfs line above it: the words below it are
    // not the user's to edit.
    {.name = "dietpi_xu4_no_bootrootfs",
     .before = withJson({{BI, file("ODROIDXU-UBOOT-CONFIG\n\n### DO NOT EDIT ANYTHING BELOW THIS LINE ###\n"
                                   "setenv bootargs \"root=/dev/mmcblk0p1 ${bootrootfs}\"\n")}}),
     .out = cgroupfsDump,
     .err = missingFirstTwo +
            "T /boot/boot.ini has no setenv bootrootfs \"...\" line above its DO NOT EDIT ANYTHING BELOW THIS LINE: left as it is\n" +
            refused("/boot/boot.ini would boot the unified hierarchy"),
     .status = 1, .untouched = true},
};

class Regenerators : public testing::TestWithParam<Row> {};

TEST_P(Regenerators, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, Regenerators, testing::ValuesIn(rows), rowName);

}  // namespace
