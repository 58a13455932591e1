// U-Boot legacy script images (boot.scr): a 64-byte header, then the data:
// a table of big-endian 4-byte lengths ending in a zero word, then the
// script. The header holds the data's size and CRC-32 and its own CRC-32;
// U-Boot refuses an image whose CRCs do not match, and a board whose
// boot.scr it refuses does not boot.
#pragma once

#include <string>
#include <string_view>

// The script text inside the image, its CRCs not checked. Empty when the
// bytes are no script image.
std::string_view scriptInImage(std::string_view image);

enum class ImageCheck { ok, notScript, headerCrc, dataCrc };

// The image checked as U-Boot checks it before it runs the script; on ok,
// script is the script text.
ImageCheck checkScriptImage(std::string_view image, std::string_view& script);

// The image with script in place of its script: the length table, the
// data size, the data CRC and the header CRC written anew, every other
// header field (time, name, architecture) as it was.
std::string withScript(std::string_view image, std::string_view script);
