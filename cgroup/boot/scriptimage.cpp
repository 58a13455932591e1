/*
 * Takes the script out of an image and builds an image around a new one. Both readers call
 * isScript first: its size test is what lets scriptPart and the header reads use fixed offsets
 * with no bounds test of their own. withScript checks nothing and takes the first 64 bytes as the
 * header.
 */
#include "boot/scriptimage.h"

#include <zlib.h>

#include <cstdint>

namespace {

constexpr size_t headerSize = 64;
constexpr uint32_t magic = 0x27051956;
constexpr unsigned char scriptType = 6;
constexpr size_t hcrcAt = 4, sizeAt = 12, dcrcAt = 24, typeAt = 30;

uint32_t bigEndian(std::string_view s, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

void putBigEndian(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

uint32_t crc(std::string_view s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Where the script starts after the length table, and its length; false
// when the table runs past the bytes.
bool scriptPart(std::string_view image, size_t& at, uint32_t& length) {
  // With one script the table is its length and the zero word, so at ends at 64 + 4 + 4 = 72. With
  // no zero word the loop stops fewer than 4 bytes from the end, and the last step takes at past
  // it.
  at = headerSize;
  length = bigEndian(image, at);
  while (at + 4 <= image.size() && bigEndian(image, at) != 0) at += 4;
  at += 4;  // the zero word
  return at <= image.size();
}

bool isScript(std::string_view image) {
  return image.size() >= headerSize + 8 && bigEndian(image, 0) == magic &&
         static_cast<unsigned char>(image[typeAt]) == scriptType;
}

}  // namespace

std::string_view scriptInImage(std::string_view image) {
  size_t at;
  uint32_t length;
  if (!isScript(image) || !scriptPart(image, at, length)) return {};
  return image.substr(at, length);
}

ImageCheck checkScriptImage(std::string_view image, std::string_view& script) {
  if (!isScript(image)) return ImageCheck::notScript;
  std::string header(image.substr(0, headerSize));
  // The header's CRC is computed with its own field zeroed, hence the copy.
  putBigEndian(header, hcrcAt, 0);
  if (crc(header) != bigEndian(image, hcrcAt)) return ImageCheck::headerCrc;
  uint32_t size = bigEndian(image, sizeAt);
  if (size > image.size() - headerSize || crc(image.substr(headerSize, size)) != bigEndian(image, dcrcAt))
    return ImageCheck::dataCrc;
  size_t at;
  uint32_t length;
  // The script must end within the data the CRC covers: 100 bytes of script just fit a data size
  // of 108, as 72 + 100 = 64 + 108.
  if (!scriptPart(image, at, length) || at + length > headerSize + size) return ImageCheck::notScript;
  script = image.substr(at, length);
  return ImageCheck::ok;
}

std::string withScript(std::string_view image, std::string_view script) {
  std::string out(image.substr(0, headerSize));
  std::string data(8, '\0');
  putBigEndian(data, 0, static_cast<uint32_t>(script.size()));
  data += script;
  putBigEndian(out, sizeAt, static_cast<uint32_t>(data.size()));
  putBigEndian(out, dcrcAt, crc(data));
  // Comes last, since this CRC covers the size and the data CRC set above.
  putBigEndian(out, hcrcAt, 0);
  putBigEndian(out, hcrcAt, crc(out));
  return out + data;
}
