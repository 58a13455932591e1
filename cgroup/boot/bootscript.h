// The board's U-Boot boot script, read to learn which variable of the
// environment file it passes to the kernel.
#pragma once

#include <string>
#include <string_view>

// What the script's "setenv bootargs" lines read.
enum class Passes {
  extraboardargs,  // ${extraboardargs}, and the script never sets it itself
  extraargs,       // ${extraargs} (and extraboardargs not, or set by the script)
  neither,
};

Passes passedVariable(std::string_view script);

// The variables the script's "setenv bootargs" lines expand, and whether
// it sets extraboardargs itself (to a value).
struct ScriptReads {
  bool extraargs = false, extraboardargs = false, setsExtraboardargs = false;
};
ScriptReads scriptReads(std::string_view script);

// Whether a "setenv bootargs" line of the script expands the variable.
bool bootargsExpand(std::string_view script, std::string_view name);

// Whether text expands the variable: ${name}, or $name not followed by a
// letter, digit or underscore.
bool expands(std::string_view text, std::string_view name);
