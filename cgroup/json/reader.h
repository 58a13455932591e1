// The reading of JSON text, shared by its parts: values (json_read.cpp),
// numbers (read_number.cpp), the values of members not kept, read only to
// check them (read_skip.cpp). Callers read through readJson (value.h).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

// An object or array open in a value the reader skips, and how many
// values it has so far.
struct Skipped {
  bool isObject;
  uint64_t count;
};

struct Reader {
  const unsigned char* begin;
  const unsigned char* p;
  const unsigned char* end;
  std::span<unsigned char> spare;  // room to sort the top-level object in
  std::string_view only;  // when set, the one top-level name kept
  bool skipping = false;  // in the value of a top-level member not kept: checked, nothing made
  std::vector<Skipped> skipped;  // the skipping reader's stack
  std::string err;
};


// Records a syntax error at the current byte; context says what was being
// read ("after array element"). Returns false for the caller to pass on.
bool syntax(Reader& r, const std::string& context);
// The failures of a value nested too deep and of a container too large.
bool tooDeep(Reader& r);
bool tooMany(Reader& r, bool isObject);

inline void skipSpace(Reader& r) {
  while (r.p < r.end && (*r.p == ' ' || *r.p == '\t' || *r.p == '\n' || *r.p == '\r')) ++r.p;
}

// The value of a hex digit, or -1.
int hexValue(unsigned char c);

// Past the word (true, false or null), p at its first byte; out is then v.
bool readLiteral(Reader& r, const char* word, Value v, Value& out);

// Where the parts of a number's text stand, as its scan found them.
struct NumberText {
  const unsigned char* start;    // its first byte, '-' or a digit
  const unsigned char* digits;   // its first digit
  const unsigned char* intEnd;   // past the integer's digits
  const unsigned char* fracEnd;  // past the fraction's ('.' and digits), or intEnd
  const unsigned char* end;      // past the exponent ('e', sign and digits), or fracEnd
};

// Past a run of digits at p. Eight bytes are tested at once: a byte is a
// digit when its high half is 3 and adding 6 to it leaves that so. A sum
// that carries into the next byte comes from a byte of 0xfa or more, which
// is no digit itself, so the first byte that is none is found rightly.
[[gnu::always_inline]] inline const unsigned char* pastDigits(const unsigned char* p, const unsigned char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t high = 0xf0f0f0f0f0f0f0f0, threes = 0x3030303030303030, sixes = 0x0606060606060606;
    while (end - p >= 8) {
      uint64_t x;
      memcpy(&x, p, 8);
      uint64_t notDigit = ((x & high) ^ threes) | (((x + sixes) & high) ^ threes);
      if (notDigit) return p + std::countr_zero(notDigit) / 8;
      p += 8;
    }
  }
  while (p < end && *p >= '0' && *p <= '9') ++p;
  return p;
}

// Past a number's bytes, p at its first one ('-' or a digit), checking
// its form. Inline: both readers take it for every number.
inline bool scanNumber(Reader& r, NumberText& n) {
  n.start = r.p;
  if (*r.p == '-') ++r.p;
  if (r.p >= r.end) return syntax(r, "");
  n.digits = r.p;
  if (*r.p == '0')
    ++r.p;
  else if (*r.p >= '1' && *r.p <= '9')
    r.p = pastDigits(r.p + 1, r.end);
  else
    return syntax(r, "in numeric literal");
  n.intEnd = r.p;
  if (r.p < r.end && *r.p == '.') {
    ++r.p;
    if (r.p >= r.end || *r.p < '0' || *r.p > '9') return syntax(r, "after decimal point in numeric literal");
    r.p = pastDigits(r.p + 1, r.end);
  }
  n.fracEnd = r.p;
  if (r.p < r.end && (*r.p == 'e' || *r.p == 'E')) {
    ++r.p;
    if (r.p < r.end && (*r.p == '+' || *r.p == '-')) ++r.p;
    if (r.p >= r.end || *r.p < '0' || *r.p > '9') return syntax(r, "in exponent of numeric literal");
    r.p = pastDigits(r.p + 1, r.end);
  }
  n.end = r.p;
  return true;
}

// The value of the number, or a failure when it is too large for a double.
bool numberValue(Reader& r, const NumberText& n, Value& out);
// Both.
inline bool readNumber(Reader& r, Value& out) {
  NumberText n;
  return scanNumber(r, n) && numberValue(r, n, out);
}
// Whether the number may be too large for a double: false when the power
// of ten of its first digit is surely below 300, which needs no reading
// of its value.
bool mayBeTooLarge(const NumberText& n);

// Reads and checks one value of a member not kept, with depth levels open
// around it, failing where the reader would with the same words, and
// makes nothing of it.
bool skipValue(Reader& r, size_t depth);
