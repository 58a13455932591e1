// The boot loaders beyond U-Boot's environment files, each file as its
// family ships it: GRUB's menu and its defaults, systemd-boot's loader
// entries and /etc/kernel/cmdline, flash-kernel's boot.scr and its
// defaults, Odroid's boot.ini, BeagleBoard.org's uEnv.txt and K3
// extlinux.conf, Ubuntu's A/B cmdline.txt on the Pi; and the way back.
#include "mkimage.h"
#include "rows.h"

namespace {

const std::string missingFirstTwo = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n";
const std::string noArmbian = "T /boot/armbianEnv.txt 不存在\n";
const std::string forced = appended + addingForce;

// What grub-mkconfig writes: the first entry, and a submenu holding the
// recovery entry, which gets GRUB_CMDLINE_LINUX alone.
const std::string GC = "boot/grub/grub.cfg";
std::string grubCfg(const std::string& extra) {
  return "if [ \"${next_entry}\" ] ; then\n   set default=\"${next_entry}\"\nelse\n   set default=\"0\"\nfi\n"
         "menuentry 'Debian GNU/Linux' --class debian {\n\tlinux\t/boot/vmlinuz-6.1.0-28-amd64 root=UUID=7e1b ro  quiet" +
         extra + "\n\tinitrd\t/boot/initrd.img-6.1.0-28-amd64\n}\nsubmenu 'Advanced options for Debian GNU/Linux' {\n"
         "\tmenuentry 'Debian GNU/Linux, with Linux 6.1.0-28-amd64 (recovery mode)' {\n"
         "\t\tlinux\t/boot/vmlinuz-6.1.0-28-amd64 root=UUID=7e1b ro single" + extra + "\n\t}\n}\n";
}
const std::string DG = "etc/default/grub";
std::string grubDefaults(const std::string& linux) {
  return "GRUB_DEFAULT=0\nGRUB_TIMEOUT=5\nGRUB_DISTRIBUTOR=`lsb_release -i -s 2> /dev/null || echo Debian`\n"
         "GRUB_CMDLINE_LINUX_DEFAULT=\"quiet\"\nGRUB_CMDLINE_LINUX=\"" + linux + "\"\n";
}
const std::string cloudCfg = "etc/default/grub.d/50-cloudimg-settings.cfg";
const std::string cloud = "GRUB_CMDLINE_LINUX_DEFAULT=\"console=tty1 console=ttyS0\"\nGRUB_TIMEOUT=0\n";
const std::string consoleCfg = "etc/default/grub.d/60-console.cfg";
std::string console(const std::string& extra) { return "GRUB_CMDLINE_LINUX=\"$GRUB_CMDLINE_LINUX console=ttyS2" + extra + "\"\n"; }

// An entry as systemd 252's kernel-install writes it.
const std::string BE = "boot/loader/entries/4f1c2a9e-6.1.0-13-amd64.conf";
std::string entry(const std::string& extra) {
  return "title      Debian GNU/Linux 12 (bookworm)\nversion    6.1.0-13-amd64\nmachine-id 4f1c2a9e\nsort-key   debian\n"
         "options    root=UUID=8e3b ro quiet systemd.machine_id=4f1c2a9e" + extra + "\n"
         "linux      /4f1c2a9e/6.1.0-13-amd64/linux\ninitrd     /4f1c2a9e/6.1.0-13-amd64/initrd.img-6.1.0-13-amd64\n";
}
const std::string KC = "etc/kernel/cmdline";
const std::string loaderConf = "#timeout 3\n#console-mode keep\n";

// flash-kernel's bootscr.uboot-generic with LINUX_KERNEL_CMDLINE="quiet".
const std::string SCR = "boot/boot.scr";
std::string fkScript(const std::string& extra) {
  return "\n#\n# flash-kernel: bootscr.uboot-generic\n#\n\nif test -n \"${console}\"; then\n"
         "  setenv bootargs \"${bootargs} console=${console}\"\nfi\n\nsetenv bootargs \" ${bootargs} quiet" + extra +
         "\"\n\nfor pathprefix in ${fk_image_locations}\ndo\n  load ${devtype} ${devnum}:${partition} ${kernel_addr_r} "
         "${pathprefix}vmlinuz-${fk_kvers}\ndone\n";
}
const std::string FK = "etc/default/flash-kernel";
std::string fkDefaults(const std::string& extra) {
  return "LINUX_KERNEL_CMDLINE=\"quiet" + extra + "\"\nLINUX_KERNEL_CMDLINE_DEFAULTS=\"\"\n";
}

const std::string OI = "media/boot/boot.ini";
std::string odroid(const std::string& extra) {
  return "ODROIDN2-UBOOT-CONFIG\n\n# Default Console Device Setting\nsetenv condev \"console=ttyAML0,115200n8 console=tty1\"\n"
         "\n# Boot Args\nsetenv bootargs \"root=UUID=e139ce78 rootwait rw ${condev} fsck.repair=yes net.ifnames=0" + extra +
         "\"\n\nload mmc ${devno}:1 ${k_addr} Image\nbooti ${loadaddr} - ${dtb_loadaddr}\n";
}
const std::string bootini = "T an upgrade of the bootini package writes /media/boot/boot.ini anew (keeping this one "
                            "as boot.ini.old): run cgroup again after it\n";

// BeagleBoard.org's am335x uEnv.txt: commented variants of cmdline, and
// the one U-Boot reads.
std::string beagle(const std::string& extra) {
  return "#Docs: http://elinux.org/Beagleboard:U-boot_partitioning_layout_2.0\n\nuname_r=5.10.168-ti-r71\n#uuid=\n#dtb=\n"
         "enable_uboot_overlays=1\n#cmdline=init=/usr/sbin/init-beagle-flasher\n"
         "cmdline=coherent_pool=1M net.ifnames=0 lpj=1990656 rng_core.default_quality=100 quiet" + extra + "\n";
}

const std::string K3 = "boot/firmware/extlinux/extlinux.conf";
std::string k3(const std::string& extra) {
  return "label microSD (default)\n    kernel /Image\n    append console=ttyS2,115200n8 root=/dev/mmcblk1p3 ro "
         "rootfstype=ext4 rootwait net.ifnames=0 quiet" + extra + "\n    fdtdir /\n    initrd /initrd.img\n";
}
const std::string piLine = "console=serial0,115200 multipath=off dwc_otg.lpm_enable=0 console=tty1 root=LABEL=writable rootwait";
const std::string PC = "boot/firmware/current/cmdline.txt", PN = "boot/firmware/new/cmdline.txt";

const std::string C0 = " " + c0, C0F = " " + c0 + " " + F;
Tree with(Tree t) {
  t.emplace(DJ, file(cgroupfsJson));  // unless the row has its own
  return withFolders(std::move(t));
}
Tree on257(Tree t) { return systemd(triplet, "libsystemd-shared-257.so", with(std::move(t))); }

const Row rows[] = {
    // GRUB as Debian installs it: every linux line, recovery too, and
    // GRUB_CMDLINE_LINUX, which grub-mkconfig puts on both.
    {.name = "grub", .before = with({{GC, file(grubCfg(""))}, {DG, file(grubDefaults(""))}}),
     .out = cgroupfsDump + grubCfg(C0) + "\n" + grubDefaults(c0) + "\n",
     .err = missingFirstTwo + appended + appended + appended + reboot,
     .after = with({{GC, file(grubCfg(C0))}, {DG, file(grubDefaults(c0))}}), .status = 0},
    // The last assignment wins, here a later grub.d fragment's that refers
    // to itself; the cloud image's _DEFAULT stays as it is.
    {.name = "grub_fragments",
     .before = with({{GC, file(grubCfg(""))}, {DG, file(grubDefaults(""))}, {cloudCfg, file(cloud)},
                     {consoleCfg, file(console(""))}, {"etc/default/grub.d/README", file("GRUB_CMDLINE_LINUX=\"\"\n")}}),
     .out = cgroupfsDump + grubCfg(C0) + "\n" + console(C0) + "\n",
     .err = missingFirstTwo + appended + appended + appended + reboot,
     .after = with({{GC, file(grubCfg(C0))}, {DG, file(grubDefaults(""))}, {cloudCfg, file(cloud)},
                    {consoleCfg, file(console(C0))}, {"etc/default/grub.d/README", file("GRUB_CMDLINE_LINUX=\"\"\n")}}),
     .status = 0},
    // None anywhere: a new one at the end, never glued to the last line.
    {.name = "grub_no_assignment", .before = with({{GC, file(grubCfg(""))}, {DG, file("GRUB_DEFAULT=0\nGRUB_TIMEOUT=5")}}),
     .out = cgroupfsDump + grubCfg(C0) + "\n" + "GRUB_DEFAULT=0\nGRUB_TIMEOUT=5\nGRUB_CMDLINE_LINUX=\"" + c0 + "\"\n\n",
     .err = missingFirstTwo + appended + appended + appended + reboot,
     .after = with({{GC, file(grubCfg(C0))}, {DG, file("GRUB_DEFAULT=0\nGRUB_TIMEOUT=5\nGRUB_CMDLINE_LINUX=\"" + c0 + "\"\n")}}),
     .status = 0},
    // No /etc/kernel/cmdline: kernel-install would take the running line,
    // which lacks the argument, so it is made from the entry that boots.
    {.name = "bls_kernel_cmdline_made",
     .before = with({{BE, file(entry(""))}, {"boot/loader/loader.conf", file(loaderConf)}, {"etc/kernel", dir()}}),
     .out = cgroupfsDump + entry(C0) + "\n" + "root=UUID=8e3b ro quiet" + C0 + "\n\n",
     .err = missingFirstTwo + appended + "T /etc/kernel/cmdline made from /" + BE +
            ", which kernel-install reads instead of the running command line\n" + reboot,
     .after = with({{BE, file(entry(C0))}, {"boot/loader/loader.conf", file(loaderConf)}, {KC, file("root=UUID=8e3b ro quiet" + C0 + "\n")}}),
     .status = 0},
    // systemd 257: the force word beside it, in the menu, the entries and
    // the files they are made from.
    {.name = "grub_and_bls_force_word",
     .before = on257({{GC, file(grubCfg(""))}, {DG, file(grubDefaults(""))}, {BE, file(entry(""))},
                      {KC, file("root=UUID=8e3b ro quiet\n")}}),
     .out = cgroupfsDump + grubCfg(C0F) + "\n" + grubDefaults(c0 + " " + F) + "\n" + entry(C0F) + "\n" +
            "root=UUID=8e3b ro quiet" + C0F + "\n\n",
     .err = "T systemd 257 needs " + F + " beside " + c0 + "\n" + missingFirstTwo + forced + forced + forced + forced + forced + reboot,
     .after = on257({{GC, file(grubCfg(C0F))}, {DG, file(grubDefaults(c0 + " " + F))}, {BE, file(entry(C0F))},
                     {KC, file("root=UUID=8e3b ro quiet" + C0F + "\n")}}),
     .status = 0},
    // flash-kernel: the last bootargs line, the one the kernel gets, and a
    // header whose size and CRCs fit the new script.
    {.name = "flash_kernel", .before = with({{SCR, file(mkimage(fkScript("")))}, {FK, file(fkDefaults(""))}}),
     .out = cgroupfsDump + fkScript(C0) + "\n" + fkDefaults(C0) + "\n", .err = missingFirstTwo + appended + appended + reboot,
     .after = with({{SCR, file(mkimage(fkScript(C0)))}, {FK, file(fkDefaults(C0))}}), .status = 0},
    // U-Boot would refuse this image: it stays, and so do the defaults.
    {.name = "flash_kernel_header_crc_wrong",
     .before = with({{SCR, file(mkimage(fkScript("")).replace(40, 1, "X"))}, {FK, file(fkDefaults(""))}}),
     .out = cgroupfsDump,
     .err = missingFirstTwo + "T /boot/boot.scr: its header CRC is wrong: left as it is\n"
            "T /boot/boot.scr would boot the unified hierarchy: nothing written; cgroup -o switches Docker alone\n",
     .status = 1, .untouched = true},
    // Armbian keeps boot.cmd beside its boot.scr: no flash-kernel board.
    {.name = "flash_kernel_defaults_beside_armbian",
     .before = with({{"boot/boot.cmd", file("setenv bootargs \"root=${rootdev} ${extraargs} ${extraboardargs}\"\n")},
                     {SCR, file(mkimage("setenv bootargs \"root=${rootdev} ${extraargs} ${extraboardargs}\"\n"))},
                     {FK, file(fkDefaults(""))}, {AE, file(armbian)}}),
     .out = cgroupfsDump + armbianDone + "\n", .err = "T /boot/uEnv.txt 不存在\n" + reboot,
     .after = with({{"boot/boot.cmd", file("setenv bootargs \"root=${rootdev} ${extraargs} ${extraboardargs}\"\n")},
                    {SCR, file(mkimage("setenv bootargs \"root=${rootdev} ${extraargs} ${extraboardargs}\"\n"))},
                    {FK, file(fkDefaults(""))}, {AE, file(armbianDone)}}),
     .status = 0},
    {.name = "odroid", .before = with({{OI, file(odroid(""))}}), .out = cgroupfsDump + odroid(C0) + "\n",
     .err = missingFirstTwo + appended + bootini + reboot, .after = with({{OI, file(odroid(C0))}}), .status = 0},
    // Not Hardkernel's boot.ini: left as it is, and the status says so.
    {.name = "boot_ini_without_header", .before = with({{"boot/boot.ini", file("setenv bootargs \"root=/dev/mmcblk0p2\"\n")}}),
     .out = cgroupfsDump,
     .err = missingFirstTwo + "T /boot/boot.ini does not start with ODROID...-UBOOT-CONFIG: left as it is\n" + noBootFile,
     .status = 1, .untouched = true},
    // BeagleBoard.org's uEnv.txt: cmdline, not APPEND; the commented
    // variants stay commented.
    {.name = "beagleboard_am335x", .before = with({{UE, file(beagle(""))}}), .out = cgroupfsDump + beagle(C0) + "\n",
     .err = appended + noArmbian + reboot, .after = with({{UE, file(beagle(C0))}}), .status = 0},
    {.name = "beagleboard_k3", .before = with({{K3, file(k3(""))}}), .out = cgroupfsDump + k3(C0) + "\n",
     .err = missingFirstTwo + appended + reboot, .after = with({{K3, file(k3(C0))}}), .status = 0},
    // Ubuntu on the Pi: the boot assets that boot now and those on trial.
    {.name = "ubuntu_pi_a_b", .before = with({{PC, file(piLine + "\n")}, {PN, file(piLine + "\n")}}),
     .out = cgroupfsDump + piLine + C0 + "\n\n" + piLine + C0 + "\n\n", .err = missingFirstTwo + appended + appended + reboot,
     .after = with({{PC, file(piLine + C0 + "\n")}, {PN, file(piLine + C0 + "\n")}}), .status = 0},
    // The way back for each of them; /etc/kernel/cmdline, made by the run
    // before, stays, without the argument.
    {.name = "undo_loaders", .args = {"-u"},
     .before = with({{UE, file(beagle(C0))}, {GC, file(grubCfg(C0))}, {DG, file(grubDefaults(c0))}, {BE, file(entry(C0))},
                     {KC, file("root=UUID=8e3b ro quiet" + C0 + "\n")}, {SCR, file(mkimage(fkScript(C0)))},
                     {FK, file(fkDefaults(C0))}, {OI, file(odroid(C0))}}),
     .out = "map[exec-opts:[]]\n" + beagle("") + "\n" + grubCfg("") + "\n" + grubDefaults("") + "\n" + entry("") + "\n" +
            "root=UUID=8e3b ro quiet\n\n" + fkScript("") + "\n" + fkDefaults("") + "\n" + odroid("") + "\n",
     .err = removedLog + noArmbian + removedLog + removedLog + removedLog + removedLog + removedLog + removedLog +
            removedLog + removedLog + rebootBack,
     .after = with({{DJ, file("{\"exec-opts\":[]}\n")}, {UE, file(beagle(""))}, {GC, file(grubCfg(""))},
                    {DG, file(grubDefaults(""))}, {BE, file(entry(""))}, {KC, file("root=UUID=8e3b ro quiet\n")},
                    {SCR, file(mkimage(fkScript("")))}, {FK, file(fkDefaults(""))}, {OI, file(odroid(""))}}),
     .status = 0},
};

class Loaders : public testing::TestWithParam<Row> {};

TEST_P(Loaders, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, Loaders, testing::ValuesIn(rows), rowName);

}  // namespace
