// extlinux.conf, which U-Boot's distro boot reads with sysboot: each
// label's "append" line is its kernel command line, taken verbatim.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pieces.h"

// Every append line (the keyword in any case, after optional blanks and
// tabs) gets the argument by the unquoted rules, and with force the force
// word; every other byte stays, a CR included.
void editExtlinux(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Every append line without the words systemd reads as the legacy setting.
void undoExtlinux(std::string_view text, std::vector<std::string>& messages, Pieces& out);

// The names of the labels that have no append line.
std::vector<std::string> labelsWithoutAppend(std::string_view text);

// The append value of the label U-Boot boots: the one "default" names,
// else the one that says "menu default", else the first; nothing when it has none.
std::optional<std::string_view> defaultAppend(std::string_view text);

// Whether u-boot-update wrote the file, and so writes it again at the next
// kernel upgrade.
bool writtenByUbootUpdate(std::string_view text);
