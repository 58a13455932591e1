// U-Boot scripts that set the kernel command line with
// `setenv bootargs "..."`: the boot.scr flash-kernel makes, Odroid's
// boot.ini. The double quotes are hush shell quotes, which U-Boot removes,
// so the argument belongs inside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// How many uncommented lines set bootargs to a double-quoted value.
size_t bootargsLines(std::string_view script);

// In every such line (with onlyLast the last one, which sets what the
// kernel gets) the argument and with force the force word at the end
// inside the quotes, as words of their own; every other byte stays.
void editBootargs(std::string_view script, bool force, std::vector<std::string>& messages, Pieces& out,
                  bool onlyLast = false);

// Every such line without the words systemd reads as the legacy setting.
void undoBootargs(std::string_view script, std::vector<std::string>& messages, Pieces& out);

// The bootargs those lines leave, one after another, ${bootargs} and
// $bootargs standing for the value before; other variables stay as they
// are written.
std::string scriptBootargs(std::string_view script);
