/*
 * Checks, decodes and writes UTF-8 by the bit layout of each length. utf8Length has to accept a
 * sequence first, since utf8Decode masks the bytes without checking them.
 */
#include "common/utf8.h"

int utf8Length(const unsigned char* p, const unsigned char* end) {
  auto cont = [&](int i, unsigned lo = 0x80, unsigned hi = 0xbf) {
    return p + i < end && p[i] >= lo && p[i] <= hi;
  };
  unsigned c = p[0];
  if (c >= 0xc2 && c <= 0xdf) return cont(1) ? 2 : 0;
  // After e0 a second byte below a0 would be overlong, and after ed one above 9f a surrogate; f0
  // and f4 narrow it likewise, against overlong forms and code points past U+10FFFF.
  if (c == 0xe0) return cont(1, 0xa0) && cont(2) ? 3 : 0;
  if (c == 0xed) return cont(1, 0x80, 0x9f) && cont(2) ? 3 : 0;
  if (c >= 0xe1 && c <= 0xef) return cont(1) && cont(2) ? 3 : 0;
  if (c == 0xf0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  if (c >= 0xf1 && c <= 0xf3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
  if (c == 0xf4) return cont(1, 0x80, 0x8f) && cont(2) && cont(3) ? 4 : 0;
  return 0;
}

unsigned utf8Decode(const unsigned char* p, int n) {
  // Indexed by length, the mask keeps the lead byte's payload: e2 82 ac gives 2, then 0x82, then
  // 0x20ac.
  static const unsigned lead[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  unsigned cp = p[0] & lead[n];
  for (int i = 1; i < n; ++i) cp = cp << 6 | (p[i] & 0x3f);
  return cp;
}

void appendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3f));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}
