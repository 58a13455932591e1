// GRUB's menu, /boot/grub/grub.cfg: the linux line of every menuentry
// (recovery entries too, and those in submenus) is a kernel command line:
// the kernel's path, then its arguments in GRUB's shell quoting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// The argument (and with force the force word) at the end of every linux
// line inside a menuentry, as words of their own; every other byte stays.
void editGrubCfg(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Every such linux line without the words systemd reads as the legacy
// setting.
void undoGrubCfg(std::string_view text, std::vector<std::string>& messages, Pieces& out);

// The command line a linux line's value gives the kernel: its words after
// the kernel's path, GRUB's quotes taken off.
std::string grubCmdline(std::string_view linuxValue);

// The command lines the next boot may get: the first entry's when the menu
// boots the first one ("set default" unset or "0"), else every entry's.
std::vector<std::string> grubNextBoot(std::string_view text);
