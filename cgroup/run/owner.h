// Boards whose boot files something the command cannot edit owns and
// writes anew: NixOS, whose nixos-rebuild generates them from its
// configuration; a unified kernel image, whose command line sits inside
// the image; the images whose operating system owns the boot partition.
// And the files a run must not write: those whose links lead into
// /nix/store, or onto a read-only file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boot/bootfiles.h"
#include "init/nextinit.h"

// The value of the last ID= line of an os-release text, its quotes taken
// off; empty when none.
std::string osReleaseId(std::string_view text);

// Whether kernel-install's install.conf text sets layout=uki (the last
// layout= line counts, as the shell sourcing it would keep it).
bool ukiLayout(std::string_view text);

// Whether an extlinux.conf text is the one NixOS's extlinux-conf-builder.sh
// writes: its first line is that script's header.
bool nixosExtlinux(std::string_view text);

// Who owns the board's boot files, told once a run.
struct BootOwner {
  // The refusal's line up to its tail; empty when the command may edit
  // them.
  std::string why;
  // The owner writes Docker's files too, so that -o is no way out: the
  // tail says only that nothing was written.
  bool dockerToo = false;
  // The boot files still tell what the next boot runs (NixOS's generated
  // ones); else nothing the command reads does.
  bool readable = false;
  // The owner writes the boot files the command knows anew (NixOS, the
  // images); a unified kernel image holds its command line alone, so that
  // the way back edits the other files as it always did.
  bool writesBootFiles = false;
};
BootOwner bootOwner();

// The init the run and -s follow: the next boot's, or systemd where the
// system owns the boot files (NixOS and the images boot systemd, and their
// own line is the one that counts: NixOS's init= leads into its store).
NextInit boardInit();

// What the check and -s make of an owned board: each boot file counts as
// it stands, with the owner's why; where none tells what boots, one next
// boot without a command line. The next kernel upgrade is the owner's.
// The way back (undoing) reads the files as they stand where the owner
// writes them, and as always on a unified kernel image's board.
void applyOwner(const BootOwner& o, std::vector<NextBoot>& boots, std::vector<Upgrade>& upgrades, bool undoing = false);

// False, with the one line that says why logged, when a planned file must
// not be written: its links lead into /nix/store, or its folder is on a
// read-only file system. A file that is no link keeps the lines its write
// would log (the failed open, and the files not written).
bool plannedWritable();
