// A U-Boot script image as `mkimage -T script` makes it, CRCs included,
// written by the tests' own hand to check the command's against.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

inline std::string mkimage(const std::string& script) {
  auto be = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  auto crc = [](const std::string& s) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
  };
  std::string data(8, '\0');
  be(data, 0, static_cast<uint32_t>(script.size()));
  data += script;
  std::string h(64, '\0');
  be(h, 0, 0x27051956);
  be(h, 8, 1700000000);  // the time it was made
  be(h, 12, static_cast<uint32_t>(data.size()));
  be(h, 24, crc(data));
  h[28] = 5, h[29] = 22, h[30] = 6;  // Linux, arm64, script
  h.replace(32, 11, "boot script");
  be(h, 4, crc(h));
  return h + data;
}
