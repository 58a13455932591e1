// U-Boot scripts that set the kernel command line with
// `setenv bootargs "..."`: the boot.scr flash-kernel makes, Odroid's
// boot.ini, Arch Linux ARM's boot.txt (whose values go unquoted too). The double quotes are hush shell quotes, which U-Boot removes,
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

// The same for any variable the script sets: with bare, unquoted values
// too (`setenv bootargs console=${console} root=...`, up to a ';' or the
// line's end, as hush joins the words).
size_t setenvLines(std::string_view script, std::string_view name, bool bare);

// Whether a value expands the variable it is set to (${name}, $name).
bool expandsItself(std::string_view value, std::string_view name);

// The argument (and with force the force word) at the end of every line
// that sets the variable anew, not from its own value: a line such as
// `setenv bootargs ${bootargs} initrd=...` keeps what the line before gave.
void editSetenv(std::string_view script, std::string_view name, bool bare, bool force, std::vector<std::string>& messages,
                Pieces& out);

// Every line that sets the variable without the legacy words.
void undoSetenv(std::string_view script, std::string_view name, bool bare, std::vector<std::string>& messages,
                Pieces& out);

// The value those lines leave, one after another, each ${name} standing
// for the value before.
std::string scriptValue(std::string_view script, std::string_view name, bool bare = false);

// value with ${name} and $name replaced by with.
std::string expandedVariable(std::string_view value, std::string_view name, std::string_view with);
