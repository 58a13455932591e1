#include "boot/bootfiles.h"

#include <algorithm>

// Where each family keeps its command line. A row names the file, the
// format its loader reads, and what the next kernel upgrade writes it from.
namespace {
// The other family's row of a shared path.
bool notKhadasUenv(const BootFile& b) { return !isKhadasUenv(b); }
bool notJetson(const BootFile& b) { return !isJetson(b); }
bool notKhadasBootIni(const BootFile& b) { return !isKhadasBootIni(b); }
bool namesCmdlineTxt(const BootFile& b) { return !namesOtherCmdline(b); }
bool notBlscfg(const BootFile& b) { return !runsBlscfg(b); }
// extlinux.conf's generator: u-boot-menu's u-boot-update, or update_extlinux.sh.
bool byUbootMenu(const BootFile& b) { return notJetson(b) && !hasUpdateExtlinux(b); }
bool byUpdateExtlinux(const BootFile& b) { return notJetson(b) && hasUpdateExtlinux(b); }
// Radxa's config.txt is update_extlinux.sh's, never the Pi firmware's.
bool namesOtherCmdlinePi(const BootFile& b) { return !isRadxaConfig(b) && namesOtherCmdline(b); }
bool notArchBootTxt(const BootFile& b) { return !isArchBootTxt(b); }

const BootFile rows[] = {
    // TV boxes whose vendor script imports it and runs setenv bootargs ${APPEND};
    // BeagleBoard.org's am335x images (a uname_r= line) pass ${cmdline} instead.
    {"/boot/uEnv.txt", &uenvTxt, nullptr, "APPEND", true, notKhadasUenv},
    // Khadas VIM4, Edge2 and the like: extlinux.conf's append passes
    // ${boot_user_args} from it.
    {"/boot/uEnv.txt", &khadasUenv, nullptr, "boot_user_args", false, isKhadasUenv},
    // Armbian: boot.cmd/boot.scr builds bootargs from ${extraargs} ${extraboardargs}.
    {"/boot/armbianEnv.txt", &scriptedEnv, nullptr, "extraboardargs", true},
    // Khadas' Fenix images: boot.ini or boot.scr passes ${user_kernel_args}.
    {"/boot/env.txt", &khadasEnv, nullptr, "user_kernel_args"},
    // Ubuntu for Rockchip 22.04: its boot script boots with bootargs as imported.
    {"/boot/firmware/ubuntuEnv.txt", &ubuntuEnv, nullptr, "bootargs"},
    // Orange Pi's and DietPi's own images.
    {"/boot/orangepiEnv.txt", &scriptedEnv, nullptr, "extraargs"},
    {"/boot/dietpiEnv.txt", &scriptedEnv, nullptr, "extraargs"},
    // U-Boot's distro boot (sysboot); Debian's u-boot-menu writes it anew
    // from U_BOOT_PARAMETERS or /etc/kernel/cmdline.
    {"/boot/extlinux/extlinux.conf", &extlinux, &ubootMenu, "", false, byUbootMenu},
    // ayufan's and Radxa's images: update_extlinux.sh writes it anew from
    // /etc/default/extlinux, or from Radxa's /boot/config.txt.
    {"/boot/extlinux/extlinux.conf", &extlinux, &updateExtlinux, "", false, byUpdateExtlinux},
    // NVIDIA's Jetson (known by /etc/nv_tegra_release): its UEFI launcher
    // reads the same file by rules of its own.
    {"/boot/extlinux/extlinux.conf", &jetsonExtlinux, nullptr, "", false, isJetson},
    // Raspberry Pi OS since bookworm, and Debian's own Pi images, which make
    // it from /etc/default/raspi-extra-cmdline at every kernel update.
    {"/boot/firmware/cmdline.txt", &cmdlineTxt, &raspiExtraCmdline, "", false, namesCmdlineTxt},
    // The firmware reads the file config.txt's cmdline= names instead
    // (Ubuntu 20.04: nobtcmd.txt, through include syscfg.txt).
    {"/boot/firmware/config.txt", &piConfig, nullptr, "", false, namesOtherCmdline},
    // Raspberry Pi OS before bookworm (a stub now, which stays as it is).
    {"/boot/cmdline.txt", &cmdlineTxt, nullptr, "", false, namesCmdlineTxt},
    {"/boot/config.txt", &piConfig, nullptr, "", false, namesOtherCmdlinePi},
    // GRUB: every linux line of the menu; grub-mkconfig writes them from
    // GRUB_CMDLINE_LINUX in /etc/default/grub and /etc/default/grub.d/*.cfg.
    {"/boot/grub/grub.cfg", &grubCfg, &grubDefaults},
    // Fedora and EL: /boot/grub2/grub.cfg's blscfg boots the loader entries,
    // expanding $kernelopts (EL 8) from grubenv. A new kernel's entry gets
    // /etc/kernel/cmdline (EL 9, Fedora) or $kernelopts; grub2-mkconfig
    // writes kernelopts from GRUB_CMDLINE_LINUX.
    {"/boot/loader/entries/", &grubBlsEntries, &grubBlsNewEntry, "", false, runsBlscfg},
    {"/boot/grub2/grubenv", &grubEnvBlock, &grub2Defaults, "", false, runsBlscfg},
    // systemd-boot's loader entries (and other loaders' of that format), each
    // folder's; kernel-install writes them from /etc/kernel/cmdline.
    {"/boot/loader/entries/", &blsEntries, &kernelCmdline, "", false, notBlscfg},
    {"/efi/loader/entries/", &blsEntries, &kernelCmdline},
    {"/boot/efi/loader/entries/", &blsEntries, &kernelCmdline},
    // Debian's flash-kernel boards (known by /etc/default/flash-kernel): the
    // boot script image, made from LINUX_KERNEL_CMDLINE.
    {"/boot/boot.scr", &flashKernelScript, &flashKernelDefaults, "", false, notArchBootTxt},
    // Arch Linux ARM (boot.txt and mkscr beside it): ./mkscr compiles it
    // from boot.txt.
    {"/boot/boot.scr", &archBootScript, &archBootTxtSource, "", false, isArchBootTxt},
    // Ubuntu on the Raspberry Pi since 25.10: the A/B boot assets.
    {"/boot/firmware/current/cmdline.txt", &cmdlineTxt, nullptr},
    {"/boot/firmware/new/cmdline.txt", &cmdlineTxt, nullptr},
    // BeagleBoard.org's K3 boards: extlinux.conf on the firmware partition.
    {"/boot/firmware/extlinux/extlinux.conf", &extlinux, nullptr},
    // Hardkernel's Odroid images.
    {"/media/boot/boot.ini", &odroidBootIni, nullptr},
    {"/boot/boot.ini", &odroidBootIni, nullptr, "", false, notKhadasBootIni},
};
}  // namespace

const std::span<const BootFile> bootFiles = rows;

bool counts(const BootFile& b) { return !b.when || b.when(b); }

bool present(const BootFile& b) {
  std::string_view path = b.path;
  if (!path.ends_with('/')) return fileThere(b.path);
  return !confNames(b.path).empty();
}

namespace {

// Whether the row's source is to get the argument too: the boot file is
// there, its generator writes it, and no row before it in this run has
// applied the same source.
bool madeAgain(const BootFile& b, std::vector<const Source*>& applied) {
  if (!b.madeFrom || !counts(b) || !present(b)) return false;
  if (b.madeFrom->writesIt && !b.madeFrom->writesIt(b)) return false;
  if (std::find(applied.begin(), applied.end(), b.madeFrom) != applied.end()) return false;
  applied.push_back(b.madeFrom);
  return true;
}

// Each step of a run over the boot files, in the table's order; the first
// fatal failure ends the run, a file left unchanged does not.
template <typename Step>
Outcome eachBootFile(Step step) {
  Outcome result = Outcome::done;
  for (const BootFile& b : bootFiles) {
    if (!counts(b)) continue;
    Outcome o = step(b);
    if (o == Outcome::notChanged) {
      result = o;
      continue;
    }
    if (o != Outcome::done) return o;
  }
  return result;
}

}  // namespace

Outcome editBootFiles(bool force) {
  std::vector<const Source*> applied;
  return eachBootFile([&](const BootFile& b) {
    Outcome o = b.format->edit(b, force);
    if (o != Outcome::done || !madeAgain(b, applied)) return o;
    return b.madeFrom->edit(b, force);
  });
}

Outcome undoBootFiles() {
  std::vector<const Source*> applied;
  return eachBootFile([&](const BootFile& b) {
    Outcome o = b.format->undo(b);
    if (o != Outcome::done || !madeAgain(b, applied)) return o;
    return b.madeFrom->undo(b);
  });
}

Failure nextBoots(std::vector<NextBoot>& out, std::string& failedPath) {
  for (const BootFile& b : bootFiles)
    if (b.format->next && counts(b))
      if (Failure f = b.format->next(b, out, failedPath)) return f;
  return {};
}

Failure nextUpgrades(std::vector<Upgrade>& out, std::string& failedPath) {
  std::vector<const Source*> applied;
  for (const BootFile& b : bootFiles) {
    if (!madeAgain(b, applied)) continue;
    Upgrade u{b.path, {}, {}};
    if (Failure f = b.madeFrom->upgrade(b, u, failedPath)) return f;
    out.push_back(std::move(u));
  }
  return {};
}
