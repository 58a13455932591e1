// Arch Linux ARM's boot.txt and the boot.scr ./mkscr compiles from it:
// the script's bootargs, quoted or not.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// Every `setenv bootargs` line that sets bootargs anew (not from
// ${bootargs}) gets the argument at its end, and with force the force word;
// every other byte stays.
void editArchScript(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Every `setenv bootargs` line without the words systemd reads as the
// legacy setting.
void undoArchScript(std::string_view text, std::vector<std::string>& messages, Pieces& out);

// The bootargs the script leaves, line after line.
std::string archBootargs(std::string_view text);
