// Files whose first line is a kernel command line as it is: the Raspberry
// Pi firmware's cmdline.txt, /etc/kernel/cmdline and Debian's
// /etc/default/raspi-extra-cmdline. No newline is added or removed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// The first line without its newline and a CR before it.
std::string_view firstLine(std::string_view text);

// Raspberry Pi OS's /boot/cmdline.txt since bookworm: a note pointing to
// /boot/firmware/cmdline.txt that must stay as it is.
bool isStub(std::string_view text);

// The argument (and with force the force word) at the end of the first
// line, as words of their own; every other byte stays.
void editFirstLine(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// The first line without the words systemd reads as the legacy setting.
void undoFirstLine(std::string_view text, std::vector<std::string>& messages, Pieces& out);
