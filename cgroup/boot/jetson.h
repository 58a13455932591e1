// NVIDIA's Jetson: /boot/extlinux/extlinux.conf as its UEFI launcher reads
// it, keywords in capitals only, a "#" cutting the rest of a line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// Every label's APPEND gets the argument before any "#" on its line, and
// with force the force word; an APPEND before the first LABEL, commented
// lines and every other byte stay.
void editLauncherConf(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Those APPEND values without the words systemd reads as the legacy setting.
void undoLauncherConf(std::string_view text, std::vector<std::string>& messages, Pieces& out);
