// The values of members not kept, read and checked as the reader reads
// them, failing where it fails with the same words, and made nothing of:
// the only work is looking at the bytes.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "json/reader.h"

namespace {

// The bytes of a text that need no look: any byte that is not a quote, a
// backslash or a control byte. Bytes that are not valid UTF-8 read as
// U+FFFD, which fails nothing.
constexpr std::array<bool, 256> passByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x100; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// Past the bytes at p that need no look, eight at a time where there
// are eight: a byte needs one when it is a quote or a backslash (equal
// to one of them: its XOR with it is zero) or below 0x20. Each test sets
// a byte's high bit, and a borrow can only run on from a byte that set
// it already, so the first byte found is the first that needs a look.
[[gnu::always_inline]] inline const unsigned char* pastPlain(const unsigned char* p, const unsigned char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    auto below = [](uint64_t x, uint64_t n) { return (x - n * ones) & ~x & highs; };
    while (end - p >= 8) {
      uint64_t x;
      memcpy(&x, p, 8);
      uint64_t look = below(x ^ ('"' * ones), 1) | below(x ^ ('\\' * ones), 1) | below(x, 0x20);
      if (look) return p + std::countr_zero(look) / 8;
      p += 8;
    }
  }
  while (p < end && passByte[*p]) ++p;
  return p;
}

// p at the opening quote.
bool skipString(Reader& r) {
  ++r.p;
  for (;;) {
    r.p = pastPlain(r.p, r.end);
    if (r.p >= r.end) return syntax(r, "");
    if (*r.p == '"') {
      ++r.p;
      return true;
    }
    if (*r.p != '\\') return syntax(r, "in string literal");
    if (++r.p >= r.end) return syntax(r, "");
    switch (*r.p) {
      case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': ++r.p; break;
      case 'u':
        // A surrogate pair is two escapes of four hex digits each, read
        // the same way one after the other.
        ++r.p;
        for (int i = 0; i < 4; ++i, ++r.p)
          if (r.p >= r.end || hexValue(*r.p) < 0) return syntax(r, "in \\u hexadecimal character escape");
        break;
      default: return syntax(r, "in string escape code");
    }
  }
}

bool skipScalar(Reader& r) {
  Value v;
  NumberText n;
  switch (*r.p) {
    case '"': return skipString(r);
    case 't': return readLiteral(r, "true", v, v);
    case 'f': return readLiteral(r, "false", v, v);
    case 'n': return readLiteral(r, "null", v, v);
    default:
      if (*r.p != '-' && (*r.p < '0' || *r.p > '9')) return syntax(r, "looking for beginning of value");
      if (!scanNumber(r, n)) return false;
      return !mayBeTooLarge(n) || numberValue(r, n, v);
  }
}

// After '{' or ',' in an object: the name and the colon.
bool skipName(Reader& r) {
  skipSpace(r);
  if (r.p >= r.end || *r.p != '"') return syntax(r, "looking for beginning of object key string");
  if (!skipString(r)) return false;
  skipSpace(r);
  if (r.p >= r.end || *r.p != ':') return syntax(r, "after object key");
  ++r.p;
  return true;
}

}  // namespace

// The objects and arrays open inside the value are on the reader's own
// stack, with the values each has so far.
bool skipValue(Reader& r, size_t depth) {
  std::vector<Skipped>& open = r.skipped;
  open.clear();
  for (;;) {
    skipSpace(r);
    if (r.p >= r.end) return syntax(r, "");
    if (*r.p == '{' || *r.p == '[') {
      bool isObject = *r.p == '{';
      if (depth + open.size() >= static_cast<size_t>(maxDepth)) return tooDeep(r);
      ++r.p;
      skipSpace(r);
      if (r.p < r.end && *r.p == (isObject ? '}' : ']')) {
        ++r.p;
      } else {
        open.push_back({isObject, 0});
        if (isObject && !skipName(r)) return false;
        continue;
      }
    } else if (!skipScalar(r)) {
      return false;
    }
    // A value is complete.
    for (;;) {
      if (open.empty()) return true;
      Skipped& c = open.back();
      if (c.count == UINT32_MAX) return tooMany(r, c.isObject);
      ++c.count;
      skipSpace(r);
      if (r.p < r.end && *r.p == ',') {
        ++r.p;
        if (c.isObject && !skipName(r)) return false;
        break;
      }
      if (r.p < r.end && *r.p == (c.isObject ? '}' : ']')) {
        ++r.p;
        open.pop_back();
        continue;
      }
      return syntax(r, c.isObject ? "after object key:value pair" : "after array element");
    }
  }
}

