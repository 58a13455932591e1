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

// The script text inside a U-Boot legacy script image (boot.scr): a 64-byte
// header, a table of big-endian 4-byte lengths ending in a zero word, then
// the script. Empty when the bytes are no such image.
std::string_view scriptInImage(std::string_view image);
