// DietPi's boot.ini for the Odroid XU4: the user's words in
// `setenv bootrootfs "..."` above its "DO NOT EDIT ANYTHING BELOW THIS
// LINE" mark, `setenv bootargs "${bootrootfs} ..."` below it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// The argument (and with force the force word) at the end of every
// bootrootfs line above the mark; nothing below it changes.
void editDietPiIni(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Those lines, and any bootargs line below the mark, without the words
// systemd reads as the legacy setting.
void undoDietPiIni(std::string_view text, std::vector<std::string>& messages, Pieces& out);

// The bootargs the script leaves, ${bootrootfs} as it set it; a boot.ini
// without bootrootfs reads as its bootargs lines give it.
std::string dietPiBootargs(std::string_view text);
