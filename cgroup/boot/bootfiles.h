// The boot files the command knows: where each family of boards keeps the
// kernel command line its loader reads, what the next kernel upgrade
// writes it from, and the runs over all of them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/cmdline.h"
#include "common/file.h"
#include "common/outcome.h"

struct BootFile;

// The command line a boot file gives the kernel at the next boot, as its
// loader builds it. A file with several (GRUB's menu when another entry
// than the first may boot) gives the legacy hierarchy only when all do.
// A file whose command line cannot be told (cmdlines empty), or that the
// command must leave as it is (cmdlines as it stands), says why: that is
// the reason a run is refused where the file does not already give what
// the run needs.
struct NextBoot {
  std::string path;
  std::vector<Cmdline> cmdlines;
  std::string why = {};
};

// How one kind of boot file is edited, taken back and read by its loader.
struct Format {
  // Gives the file the argument, and with force the force word beside it.
  Outcome (*edit)(const BootFile&, bool force);
  // Takes out the words systemd reads as the legacy setting.
  Outcome (*undo)(const BootFile&);
  // What each file present gives the next boot, appended to out; null for
  // a file no loader reads at boot. A failure other than "does not exist"
  // names its path.
  Failure (*next)(const BootFile&, std::vector<NextBoot>& out, std::string& failedPath);
};

// The command lines the next kernel upgrade writes into a boot file, as
// its generator makes them, and the file it takes them from.
struct Upgrade {
  std::string path, from;
  std::vector<Cmdline> cmdlines;
};

// What the next kernel upgrade writes a boot file from: the argument goes
// there too, so that the upgrade keeps it. Applied once a run, after the
// boot file, when that is there and the upgrade writes it.
struct Source {
  // Whether the boot file present is one the generator writes; null: every
  // one is.
  bool (*writesIt)(const BootFile&);
  Outcome (*edit)(const BootFile&, bool force);
  Outcome (*undo)(const BootFile&);
  // Sets from and cmdlines as the generator would write them now; a
  // failure other than "does not exist" names its path.
  Failure (*upgrade)(const BootFile&, Upgrade& out, std::string& failedPath);
};

struct BootFile {
  const char* path;  // a file, or a folder ending in "/" whose *.conf files each count
  const Format* format;
  const Source* madeFrom;    // null when no generator writes it anew
  const char* variable = "";  // environment files: the variable passed to the kernel
  bool logMissing = false;    // a missing file is logged, not skipped silently
  // Null: the row always counts. Rows of one path for different families
  // each say when they are the board's, so that one of them counts.
  bool (*when)(const BootFile&) = nullptr;
};

// The formats and sources, each in the unit of its family.
extern const Format uenvTxt, scriptedEnv, ubuntuEnv, khadasEnv, khadasUenv, extlinux, jetsonExtlinux, cmdlineTxt,
    piConfig, grubCfg, blsEntries, flashKernelScript, odroidBootIni;
extern const Source ubootMenu, raspiExtraCmdline, grubDefaults, kernelCmdline, flashKernelDefaults;
// Fedora's and EL's GRUB with the loader entries, and its grubenv.
extern const Format grubBlsEntries, grubEnvBlock;
extern const Source grubBlsNewEntry, grub2Defaults;
// update_extlinux.sh's sources (ayufan's /etc/default/extlinux, Radxa's
// config.txt); Arch Linux ARM's boot.scr and the boot.txt ./mkscr makes it from.
extern const Format archBootScript;
extern const Source updateExtlinux, archBootTxtSource;

// In the order the run handles them.
extern const std::span<const BootFile> bootFiles;

// Gives every boot file present the argument, and with force the force
// word beside it.
Outcome editBootFiles(bool force);

// Takes out of every boot file present the words systemd reads as the
// legacy setting.
Outcome undoBootFiles();

// Why a board has no next boot the command can tell.
constexpr std::string_view noBootFile = "no boot file this command knows is on this board";

// The files the loader reads at boot, each that is present.
Failure nextBoots(std::vector<NextBoot>& out, std::string& failedPath);

// What the next kernel upgrade writes, for each boot file present that a
// generator writes anew.
Failure nextUpgrades(std::vector<Upgrade>& out, std::string& failedPath);

// Whether a boot file row is there: its file, or for a folder one *.conf
// file in it.
bool present(const BootFile& b);

// Whether the row counts on this board (its when, if any, says so).
bool counts(const BootFile& b);

// When each row of a shared path counts, in the unit of its family.
bool isKhadasUenv(const BootFile& b);
// Khadas' boot.ini, which passes env.txt's user_kernel_args: no Odroid's.
bool isKhadasBootIni(const BootFile& b);
bool isJetson(const BootFile& b);
// config.txt beside the row's file names a command line file other than
// cmdline.txt (cmdline= lines, includes followed).
bool namesOtherCmdline(const BootFile& b);
// /boot/grub2/grub.cfg runs blscfg: GRUB boots the loader entries (Fedora, EL).
bool runsBlscfg(const BootFile& b);
// update_extlinux.sh is there (the script, or the kernel hook that runs it).
bool hasUpdateExtlinux(const BootFile& b);
// ... with /boot/config.txt beside it: Radxa's, which the script reads, not the Pi's.
bool isRadxaConfig(const BootFile& b);
// Arch Linux ARM's boot.txt and mkscr beside boot.scr.
bool isArchBootTxt(const BootFile& b);
