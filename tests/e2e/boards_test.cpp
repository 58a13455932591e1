// The boards whose command line sits elsewhere than the first families',
// each as its image ships it: Ubuntu for Rockchip's ubuntuEnv.txt,
// Khadas' env.txt and uEnv.txt, the Jetson's extlinux.conf as NVIDIA's
// launcher reads it, and the file the Raspberry Pi's config.txt names;
// the way back and -s for each.
#include "rows.h"

namespace {

const std::string missingFirstTwo = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n";
const std::string noUenv = "T /boot/uEnv.txt 不存在\n";
std::string report(const std::string& nextBoots, const std::string& state) {
  return "systemd: none\n" + noInit + "running: unified\nv1 controllers: unknown\ncommand line: unified\n" + nextBoots +
         "docker: cgroupfs (/etc/docker/daemon.json)\nstate: " + state + "\n" + needsNoConfig;
}
// The board's daemon.json already takes cgroupfs: the rows show the boot files.
Tree withJson(Tree t) {
  t[DJ] = file(cgroupfsJson);
  return withFolders(std::move(t));
}

// Ubuntu for Rockchip 22.04: the whole command line is bootargs.
const std::string UR = "boot/firmware/ubuntuEnv.txt";
const std::string ubuntuArgs =
    "bootargs=root=UUID=1c5b3e2a-7d9f-4e8b-a6c1-3f2d0e9b8a74 rootfstype=ext4 rootwait rw console=ttyS2,1500000 "
    "console=tty1 cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1";
const std::string ubuntuRest = "fdtfile=rockchip/rk3588s-orangepi-5.dtb\noverlay_prefix=rk3588\noverlays=\n";
const std::string ubuntuEnv = ubuntuArgs + "\n" + ubuntuRest;
const std::string ubuntuEnvDone = ubuntuArgs + " " + c0 + "\n" + ubuntuRest;

// Khadas' Fenix images: env.txt, passed by boot.ini.
const std::string KE = "boot/env.txt";
const std::string KI = "boot/boot.ini";
const std::string khadasEnv = "rootdev=UUID=7e0d4c1b-2a9f-4b3e-8d6c-5f1a0b9e2c37\npartitiontype=generic\nuser_kernel_args=\n";
const std::string khadasEnvDone =
    "rootdev=UUID=7e0d4c1b-2a9f-4b3e-8d6c-5f1a0b9e2c37\npartitiontype=generic\nuser_kernel_args=" + c0 + "\n";
const std::string khadasIni =
    "ODROIDN2-UBOOT-CONFIG\n\nload mmc ${devno}:1 ${env_addr} /boot/env.txt\nenv import -t ${env_addr} ${filesize}\n"
    "setenv bootargs \"root=${rootdev} rootflags=data=writeback rw console=ttyAML0,115200n8 ${user_kernel_args}\"\n"
    "booti ${kernel_addr} ${initrd_addr} ${dtb_mem_addr}\n";
const std::string otherIni = "setenv bootargs \"root=${rootdev} rw console=ttyAML0,115200n8\"\nbooti\n";

// Khadas VIM4, Edge2: uEnv.txt's boot_user_args, through extlinux.conf.
const std::string EX = "boot/extlinux/extlinux.conf";
const std::string khadasUenv = "rootdev=root=UUID=2f8a1c6e-9b3d-4e7a-8c5f-0d1e2b3a4c59\npartitiontype=generic\nboot_user_args=\n";
const std::string khadasUenvDone =
    "rootdev=root=UUID=2f8a1c6e-9b3d-4e7a-8c5f-0d1e2b3a4c59\npartitiontype=generic\nboot_user_args=" + c0 + "\n";
const std::string khadasExtlinux =
    "label kernel\n    kernel /boot/Image\n    initrd /boot/initrd.img\n    fdtdir /boot/dtb\n"
    "    append ${rootdev} ${bootargs} ${consoles} ${partitiontype} ${boot_user_args}\n";

// The Jetson's extlinux.conf as JetPack 6 ships it.
const std::string NV = "etc/nv_tegra_release";
const std::string nvRelease = "# R36 (release), REVISION: 4.3, GCID: 38968081, BOARD: generic, EABI: aarch64\n";
const std::string jetsonArgs =
    "${cbootargs} root=PARTUUID=6d3b1f0e-2c4a-4e8b-9f7d-1a5c3e2b0d48 rw rootwait rootfstype=ext4 console=ttyTCU0,115200";
const std::string jetsonHead =
    "TIMEOUT 30\nDEFAULT primary\n\nMENU TITLE L4T boot options\n\nLABEL primary\n      MENU LABEL primary kernel\n"
    "      LINUX /boot/Image\n      INITRD /boot/initrd\n      APPEND ";
const std::string jetsonTail =
    "\n\n# LABEL backup\n#    MENU LABEL backup kernel\n#    LINUX /boot/Image.backup\n#    APPEND ${cbootargs}\n";
const std::string jetson = jetsonHead + jetsonArgs + " # the board's" + jetsonTail;
const std::string jetsonDone = jetsonHead + jetsonArgs + " " + c0 + " # the board's" + jetsonTail;
const std::string signedWhy =
    "/boot/extlinux/extlinux.conf is signed by /boot/extlinux/extlinux.conf.sig, which an edit would no longer match";

// Ubuntu 20.04 on the Raspberry Pi: config.txt names nobtcmd.txt through
// an include.
const std::string PC = "boot/firmware/config.txt";
const std::string piConfig =
    "[pi4]\nmax_framebuffers=2\n\n[all]\nkernel=uboot_rpi_4.bin\ndevice_tree_address=0x03000000\n"
    "cmdline=cmdline.txt\ninclude syscfg.txt\ninclude usercfg.txt\n";
const std::string syscfg = "enable_uart=1\ndtparam=audio=on\ncmdline=nobtcmd.txt\n";
const std::string piArgs = "net.ifnames=0 dwc_otg.lpm_enable=0 console=serial0,115200 console=tty1 root=LABEL=writable rootwait";
const std::string piCmdline = "console=serial0,115200 root=LABEL=writable rootwait\n";
const Tree ubuntuPi = withJson({{PC, file(piConfig)}, {"boot/firmware/syscfg.txt", file(syscfg)},
                                {"boot/firmware/usercfg.txt", file("# the administrator's\n")},
                                {"boot/firmware/nobtcmd.txt", file(piArgs + "\n")},
                                {"boot/firmware/btcmd.txt", file(piArgs + "\n")},
                                {"boot/firmware/cmdline.txt", file(piCmdline)}});
Tree with(Tree t, const std::string& path, const std::string& content) {
  t[path] = file(content);
  return t;
}

const Row rows[] = {
    {.name = "ubuntu_rockchip", .before = withJson({{UR, file(ubuntuEnv)}}), .out = cgroupfsDump + ubuntuEnvDone + "\n",
     .err = missingFirstTwo + appended + reboot, .after = withJson({{UR, file(ubuntuEnvDone)}}), .status = 0},
    // Some releases ship the argument already.
    {.name = "ubuntu_rockchip_second_run", .before = withJson({{UR, file(ubuntuEnvDone)}}),
     .out = cgroupfsDump + ubuntuEnvDone + "\n", .err = missingFirstTwo, .status = 0, .untouched = true},
    {.name = "ubuntu_rockchip_undo", .args = {"-u"}, .before = withJson({{UR, file(ubuntuEnvDone)}}),
     .out = "map[exec-opts:[]]\n" + ubuntuEnv + "\n", .err = missingFirstTwo + removedLog + rebootBack,
     .after = withFolders({{DJ, file("{\"exec-opts\":[]}\n")}, {UR, file(ubuntuEnv)}}), .status = 0},
    // A bootargs line of the argument alone would boot without the root
    // file system: a file without one is left, and the run refused.
    {.name = "ubuntu_rockchip_no_bootargs", .before = withJson({{UR, file(ubuntuRest)}}), .out = cgroupfsDump,
     .err = missingFirstTwo + refused("/boot/firmware/ubuntuEnv.txt sets no bootargs"), .status = 1, .untouched = true},
    // Nothing there to take back: the way back is done.
    {.name = "ubuntu_rockchip_no_bootargs_undo", .args = {"-u"}, .before = withJson({{UR, file(ubuntuRest)}}),
     .out = "map[exec-opts:[]]\n" + ubuntuRest + "\n", .err = missingFirstTwo + restartBack,
     .after = withFolders({{DJ, file("{\"exec-opts\":[]}\n")}, {UR, file(ubuntuRest)}}), .status = 0},
    {.name = "ubuntu_rockchip_status", .args = {"-s"}, .before = withJson({{UR, file(ubuntuEnvDone)}}),
     .out = report(next("legacy", "/boot/firmware/ubuntuEnv.txt"), "reboot needed"), .status = 3, .untouched = true,
     .cmdline = ubuntuArgs + "\n", .cgroups = Cgroups::unified},

    // Khadas' env.txt: the Odroid-like boot.ini that passes it is left alone.
    {.name = "khadas_env", .before = withJson({{KE, file(khadasEnv)}, {KI, file(khadasIni)}}),
     .out = cgroupfsDump + khadasEnvDone + "\n", .err = missingFirstTwo + appended + reboot,
     .after = withJson({{KE, file(khadasEnvDone)}, {KI, file(khadasIni)}}), .status = 0},
    // The way back keeps the empty line, as shipped.
    {.name = "khadas_env_undo", .args = {"-u"}, .before = withJson({{KE, file(khadasEnvDone)}, {KI, file(khadasIni)}}),
     .out = "map[exec-opts:[]]\n" + khadasEnv + "\n", .err = missingFirstTwo + removedLog + rebootBack,
     .after = withFolders({{DJ, file("{\"exec-opts\":[]}\n")}, {KE, file(khadasEnv)}, {KI, file(khadasIni)}}),
     .status = 0},
    {.name = "khadas_env_status", .args = {"-s"}, .before = withJson({{KE, file(khadasEnvDone)}, {KI, file(khadasIni)}}),
     .out = report(next("legacy", "/boot/env.txt"), "reboot needed"), .status = 3, .untouched = true,
     .cmdline = "root=UUID=7e0d4c1b rw\n", .cgroups = Cgroups::unified},
    // A script that passes no user_kernel_args: nothing in env.txt would
    // reach the kernel.
    {.name = "khadas_env_not_passed", .before = withJson({{KE, file(khadasEnv)}, {"boot/boot.cmd", file(otherIni)}}),
     .out = cgroupfsDump,
     .err = missingFirstTwo + "T /boot/boot.cmd does not pass user_kernel_args to the kernel: /boot/env.txt not changed\n" +
            refused("/boot/boot.cmd does not pass user_kernel_args to the kernel"),
     .status = 1, .untouched = true},

    // Khadas' uEnv.txt: boot_user_args, and no APPEND= line nothing reads;
    // extlinux.conf, which passes it, stays as it is.
    {.name = "khadas_uenv", .before = withJson({{UE, file(khadasUenv)}, {EX, file(khadasExtlinux)}}),
     .out = cgroupfsDump + khadasUenvDone + "\n", .err = appended + "T /boot/armbianEnv.txt 不存在\n" + reboot,
     .after = withJson({{UE, file(khadasUenvDone)}, {EX, file(khadasExtlinux)}}), .status = 0},
    {.name = "khadas_uenv_undo", .args = {"-u"}, .before = withJson({{UE, file(khadasUenvDone)}, {EX, file(khadasExtlinux)}}),
     .out = "map[exec-opts:[]]\n" + khadasUenv + "\n" + khadasExtlinux + "\n",
     .err = removedLog + "T /boot/armbianEnv.txt 不存在\n" + rebootBack,
     .after = withFolders({{DJ, file("{\"exec-opts\":[]}\n")}, {UE, file(khadasUenv)}, {EX, file(khadasExtlinux)}}),
     .status = 0},
    // -s reads extlinux.conf with ${boot_user_args} as U-Boot expands it.
    {.name = "khadas_uenv_status", .args = {"-s"},
     .before = withJson({{UE, file(khadasUenvDone)}, {EX, file(khadasExtlinux)}}),
     .out = report(next("legacy", "/boot/extlinux/extlinux.conf"), "reboot needed"), .status = 3, .untouched = true,
     .cmdline = "root=UUID=2f8a1c6e rw\n", .cgroups = Cgroups::unified},

    // The Jetson: the argument before the comment; the commented label stays.
    {.name = "jetson", .before = withJson({{NV, file(nvRelease)}, {EX, file(jetson)}}),
     .out = cgroupfsDump + jetsonDone + "\n", .err = missingFirstTwo + appended + reboot,
     .after = withJson({{NV, file(nvRelease)}, {EX, file(jetsonDone)}}), .status = 0},
    {.name = "jetson_undo", .args = {"-u"}, .before = withJson({{NV, file(nvRelease)}, {EX, file(jetsonDone)}}),
     .out = "map[exec-opts:[]]\n" + jetson + "\n", .err = missingFirstTwo + removedLog + rebootBack,
     .after = withFolders({{DJ, file("{\"exec-opts\":[]}\n")}, {NV, file(nvRelease)}, {EX, file(jetson)}}), .status = 0},
    // The launcher reads keywords in capitals only: a label whose append
    // is written otherwise boots without any, and the run is refused.
    {.name = "jetson_lower_case_append",
     .before = withJson({{NV, file(nvRelease)}, {EX, file("DEFAULT a\nLABEL a\n  LINUX /boot/Image\n  append root=x\n")}}),
     .out = cgroupfsDump + "DEFAULT a\nLABEL a\n  LINUX /boot/Image\n  append root=x\n\n",
     .err = missingFirstTwo + refused("/boot/extlinux/extlinux.conf would boot the unified hierarchy"), .status = 1,
     .untouched = true},
    // Signed: an edit would make the launcher boot the kernel partition,
    // without the argument.
    {.name = "jetson_signed",
     .before = withJson({{NV, file(nvRelease)}, {EX, file(jetson)}, {EX + ".sig", file("signature")}}),
     .out = cgroupfsDump, .err = missingFirstTwo + refused(signedWhy), .status = 1, .untouched = true},
    // Signed as it holds the argument already: it boots the legacy
    // hierarchy as it stands, and the board is switched.
    {.name = "jetson_signed_holding_it",
     .before = withJson({{NV, file(nvRelease)}, {EX, file(jetsonDone)}, {EX + ".sig", file("signature")}}),
     .out = cgroupfsDump, .err = missingFirstTwo, .status = 0, .untouched = true},
    {.name = "jetson_signed_holding_it_status", .args = {"-s"},
     .before = withJson({{NV, file(nvRelease)}, {EX, file(jetsonDone)}, {EX + ".sig", file("signature")}}),
     .out = report(next("legacy", "/boot/extlinux/extlinux.conf"), "reboot needed"), .status = 3, .untouched = true,
     .cmdline = jetsonArgs + "\n", .cgroups = Cgroups::unified},
    {.name = "jetson_signed_undo_nothing_to_take_back", .args = {"-u"},
     .before = withJson({{NV, file(nvRelease)}, {EX, file(jetson)}, {EX + ".sig", file("signature")}}),
     .out = "map[exec-opts:[]]\n", .err = missingFirstTwo + restartBack,
     .after = withFolders({{DJ, file("{\"exec-opts\":[]}\n")}, {NV, file(nvRelease)}, {EX, file(jetson)},
                           {EX + ".sig", file("signature")}}),
     .status = 0},
    // Nor can the way back edit it where it holds the argument: the run is
    // refused, not reported done.
    {.name = "jetson_signed_undo", .args = {"-u"},
     .before = withJson({{NV, file(nvRelease)}, {EX, file(jetsonDone)}, {EX + ".sig", file("signature")}}),
     .out = "map[exec-opts:[]]\n",
     .err = missingFirstTwo + "T " + signedWhy + ": nothing written; cgroup -u -o takes Docker back alone\n", .status = 1,
     .untouched = true},
    {.name = "jetson_signed_status", .args = {"-s"},
     .before = withJson({{NV, file(nvRelease)}, {EX, file(jetson)}, {EX + ".sig", file("signature")}}),
     .out = report("next boot: unknown (" + signedWhy + ")\n", "docker alone switched"), .status = 4, .untouched = true,
     .cmdline = jetsonArgs + "\n", .cgroups = Cgroups::unified},

    // Ubuntu 20.04's Pi: nobtcmd.txt, which config.txt's include names;
    // cmdline.txt and btcmd.txt are not read, and stay.
    {.name = "pi_config_names_nobtcmd", .before = ubuntuPi, .out = cgroupfsDump + piArgs + " " + c0 + "\n\n",
     .err = missingFirstTwo + appended + reboot,
     .after = with(ubuntuPi, "boot/firmware/nobtcmd.txt", piArgs + " " + c0 + "\n"), .status = 0},
    {.name = "pi_config_status", .args = {"-s"}, .before = with(ubuntuPi, "boot/firmware/nobtcmd.txt", piArgs + " " + c0 + "\n"),
     .out = report(next("legacy", "/boot/firmware/nobtcmd.txt"), "reboot needed"), .status = 3, .untouched = true,
     .cmdline = piArgs + "\n", .cgroups = Cgroups::unified},
    // A cmdline= under a board's filter may count or not: both files get it.
    {.name = "pi_config_filtered",
     .before = with(ubuntuPi, "boot/firmware/usercfg.txt", "[pi4]\ncmdline=btcmd.txt\n[all]\n"),
     .out = cgroupfsDump + piArgs + " " + c0 + "\n\n" + piArgs + " " + c0 + "\n\n",
     .err = missingFirstTwo + appended + appended + reboot,
     .after = with(with(with(ubuntuPi, "boot/firmware/usercfg.txt", "[pi4]\ncmdline=btcmd.txt\n[all]\n"),
                        "boot/firmware/nobtcmd.txt", piArgs + " " + c0 + "\n"),
                   "boot/firmware/btcmd.txt", piArgs + " " + c0 + "\n"),
     .status = 0},
    // The file named is missing: the firmware boots without a command
    // line from the files, and nothing here can change that.
    {.name = "pi_config_names_missing_file", .before = with(ubuntuPi, "boot/firmware/syscfg.txt", "cmdline=gone.txt\n"),
     .out = cgroupfsDump, .err = missingFirstTwo + refused("/boot/firmware/config.txt names /boot/firmware/gone.txt, which is not there"),
     .status = 1, .untouched = true},
};

class Boards : public testing::TestWithParam<Row> {};

TEST_P(Boards, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, Boards, testing::ValuesIn(rows), rowName);

}  // namespace
