// GRUB 2 with the loader entries, as Fedora and EL boot: /boot/grub2/grub.cfg
// runs blscfg, which makes a menu entry of each /boot/loader/entries/*.conf
// (the newest version first) and boots the saved one, else the first. An
// entry's options may name variables ($kernelopts, ${tuned_params}), which
// blscfg expands from the environment grub.cfg loads from
// /boot/grub2/grubenv: EL 8's entries all say "options $kernelopts".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boot/bls.h"
#include "boot/grubenv.h"
#include "common/pieces.h"

constexpr const char* grub2Cfg = "/boot/grub2/grub.cfg";
constexpr const char* grub2Env = "/boot/grub2/grubenv";

// Whether grub.cfg's text runs blscfg (a line whose command is blscfg).
bool runsBlscfgText(std::string_view grubCfg);

// The variables blscfg expands: grubenv's (none when it is not a block),
// and kernelopts from grub.cfg's own "set kernelopts=" (which EL 8's
// grub.cfg sets where grubenv has none) when grubenv lacks it.
std::vector<GrubEnvVar> blscfgEnv(std::string_view grubenv, std::string_view grubCfg);

// value with each $name and ${name} replaced by the variable's value
// (empty when unset), as blscfg expands an entry's options.
std::string expandGrubVars(std::string_view value, const std::vector<GrubEnvVar>& env);

// Whether an options line of the entry takes its words from $kernelopts.
bool usesKernelopts(std::string_view entry);

// The argument (and with force the force word) at the end of each literal
// options line; a line that takes $kernelopts stays, grubenv getting the
// argument instead.
void editGrubBlsEntry(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// The command line an entry gives the kernel: its options expanded, then
// split into words by GRUB's quoting.
std::string blscfgCmdline(std::string_view entry, const std::vector<GrubEnvVar>& env);

// The entries (in menu order, as sortEntries leaves them) that the next
// boot may start: for each "set default=" of grub.cfg, the one it names
// (${saved_entry} and grub-reboot's ${next_entry} from the environment; an
// index; an entry's name without .conf, or its title), the first where it
// names none. -1 never: with entries, at least one boots.
std::vector<size_t> blscfgBooted(const std::vector<BlsEntry>& entries, std::string_view grubCfg,
                                 const std::vector<GrubEnvVar>& env);
