// Reading JSON text into a document.
#include "json/value.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>

#include "common/memory.h"
#include "common/utf8.h"

namespace {

constexpr char replacement[] = "\xef\xbf\xbd";  // U+FFFD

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

std::string quoteChar(unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  if (c == '\'' || c == '\\') return std::string("'\\") + static_cast<char>(c) + "'";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return std::string("'\\x") + hex[c >> 4] + hex[c & 15] + "'";
}

// Records a syntax error at the current byte; context says what was being
// read ("after array element"). Returns false for the caller to pass on.
bool syntax(Reader& r, const std::string& context) {
  if (r.p >= r.end)
    r.err = "unexpected end of JSON input";
  else
    r.err = "invalid character " + quoteChar(*r.p) + " " + context + " at offset " +
            std::to_string(r.p - r.begin);
  return false;
}

void skipSpace(Reader& r) {
  while (r.p < r.end && (*r.p == ' ' || *r.p == '\t' || *r.p == '\n' || *r.p == '\r')) ++r.p;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p, or -1.
long hex4(const unsigned char* p, const unsigned char* end) {
  if (end - p < 4) return -1;
  long v = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hexValue(p[i]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// After the backslash of a \u escape: p at the 'u'.
bool readUnicodeEscape(Reader& r, std::string& out) {
  ++r.p;
  for (int i = 0; i < 4; ++i, ++r.p)
    if (r.p >= r.end || hexValue(*r.p) < 0) return syntax(r, "in \\u hexadecimal character escape");
  unsigned cp = static_cast<unsigned>(hex4(r.p - 4, r.end));
  if (cp >= 0xd800 && cp <= 0xdfff) {
    long low = -1;
    if (cp < 0xdc00 && r.end - r.p >= 6 && r.p[0] == '\\' && r.p[1] == 'u') low = hex4(r.p + 2, r.end);
    if (low >= 0xdc00 && low <= 0xdfff) {
      cp = 0x10000 + ((cp - 0xd800) << 10) + (static_cast<unsigned>(low) - 0xdc00);
      r.p += 6;
    } else {
      cp = 0xfffd;  // a lone surrogate; a following escape is read on its own
    }
  }
  appendUtf8(out, cp);
  return true;
}

// The ASCII bytes a JSON text holds as they are.
constexpr std::array<bool, 256> plainByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

// Past plain bytes and valid UTF-8 sequences, to the first byte that ends
// the text or needs decoding.
void skipPlain(Reader& r) {
  for (;;) {
    while (r.p < r.end && plainByte[*r.p]) ++r.p;
    if (r.p >= r.end || *r.p < 0x80) return;
    int n = utf8Length(r.p, r.end);
    if (n == 0) return;
    r.p += n;
  }
}

// p at the opening quote. A text without escapes or invalid bytes, the
// common case, is plain: its bytes in the input, not copied to out. Any
// other is decoded into out, and plain is left empty.
bool readString(Reader& r, std::string& out, std::string_view& plain) {
  ++r.p;
  const unsigned char* run = r.p;
  skipPlain(r);
  if (r.p < r.end && *r.p == '"') {
    plain = std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(r.p - run));
    ++r.p;
    return true;
  }
  plain = {};
  out.clear();
  auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(r.p - run)); };
  while (r.p < r.end) {
    unsigned char c = *r.p;
    if (c == '"') {
      flush();
      ++r.p;
      return true;
    }
    if (c == '\\') {
      flush();
      ++r.p;
      if (r.p >= r.end) return syntax(r, "");
      switch (*r.p) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
          if (!readUnicodeEscape(r, out)) return false;
          run = r.p;
          continue;
        default: return syntax(r, "in string escape code");
      }
      run = ++r.p;
    } else if (c < 0x20) {
      return syntax(r, "in string literal");
    } else if (c < 0x80) {
      ++r.p;
    } else if (int n = utf8Length(r.p, r.end)) {
      r.p += n;
    } else {
      flush();
      out += replacement;
      run = ++r.p;
    }
  }
  return syntax(r, "");
}

// Decides what an out-of-range number is: true when it is too large to
// hold, false when it is too small (and so reads as zero).
bool tooLarge(const unsigned char* s, const unsigned char* e) {
  if (*s == '-') ++s;
  long intDigits = 0, leadingZeros = 0;
  bool seenNonZero = false;
  const unsigned char* p = s;
  for (; p < e && *p >= '0' && *p <= '9'; ++p) ++intDigits;
  for (const unsigned char* q = s; q < e && *q != 'e' && *q != 'E'; ++q) {
    if (*q == '.') continue;
    if (*q != '0') {
      seenNonZero = true;
      break;
    }
    ++leadingZeros;
  }
  if (!seenNonZero) return false;
  long exp = 0;
  bool negExp = false;
  while (p < e && *p != 'e' && *p != 'E') ++p;
  if (p < e) {
    ++p;
    if (*p == '-' || *p == '+') negExp = *p++ == '-';
    for (; p < e; ++p) exp = std::min(exp * 10 + (*p - '0'), 1000000000L);
  }
  // Power of ten of the first significant digit.
  long magnitude = intDigits - 1 - leadingZeros + (negExp ? -exp : exp);
  return magnitude > 0;
}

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

// Where the parts of a number's text stand, as its scan found them.
struct NumberText {
  const unsigned char* start;    // its first byte, '-' or a digit
  const unsigned char* digits;   // its first digit
  const unsigned char* intEnd;   // past the integer's digits
  const unsigned char* fracEnd;  // past the fraction's ('.' and digits), or intEnd
  const unsigned char* end;      // past the exponent ('e', sign and digits), or fracEnd
};

// Past a number's bytes, p at its first one ('-' or a digit), checking
// its form.
bool scanNumber(Reader& r, NumberText& n) {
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

// The exponent's value, or 0 without one; no more than limit either way.
long exponent(const NumberText& n, long limit) {
  const unsigned char* p = n.fracEnd;
  if (p == n.end) return 0;
  bool negative = *++p == '-';
  if (*p == '-' || *p == '+') ++p;
  long e = 0;
  for (; p < n.end; ++p) e = std::min(e * 10 + (*p - '0'), limit);
  return negative ? -e : e;
}

constexpr int exactDigits = 11;

// The number as its digits, when they are its shortest digits as they
// stand: at most exactDigits significant digits, fewer than the 15 that
// every double keeps, and the first digit's power of ten from -300 to
// 300, well inside the normal doubles, so that no other digits as short
// read back as the same double. Zero, whatever its exponent, is always so.
bool exactNumber(const NumberText& n, Value& out) {
  // More digits than that, the first and the last not zero: too many.
  bool point = n.fracEnd != n.intEnd;
  if (n.fracEnd - n.digits - point > exactDigits && *n.digits != '0' && n.fracEnd[-1] != '0') return false;
  uint64_t significand = 0, kept = 0;  // kept: the significand up to its last digit that is not zero
  int count = 0, leading = 0;
  for (const unsigned char* p = n.digits; p < n.fracEnd; ++p) {
    if (p == n.intEnd) continue;  // the point
    unsigned d = *p - '0';
    if (count == 0 && d == 0) {
      ++leading;
      continue;
    }
    if (count == exactDigits) {
      if (d != 0) return false;
      continue;  // zeros past the digits kept are checked, not kept
    }
    significand = significand * 10 + d;
    ++count;
    if (d != 0) kept = significand;
  }
  bool negative = n.start != n.digits;
  if (count == 0) {
    out = makeNumber(negative, 0, 0);
    return true;
  }
  long power = (n.intEnd - n.digits) - 1 - leading + exponent(n, 100000);
  if (power < -300 || power > 300) return false;
  out = makeNumber(negative, static_cast<int>(power), kept);
  return true;
}

// The value of the number, or a failure when it is too large for a
// double.
bool numberValue(Reader& r, const NumberText& n, Value& out) {
  if (exactNumber(n, out)) return true;
  bool outOfRange = false;
  double d = readDouble(reinterpret_cast<const char*>(n.start), reinterpret_cast<const char*>(n.end), outOfRange);
  if (outOfRange) {
    if (tooLarge(n.start, n.end)) {
      std::string text(reinterpret_cast<const char*>(n.start), static_cast<size_t>(std::min<long>(n.end - n.start, 40)));
      if (n.end - n.start > 40) text += "...";
      r.err = "number " + text + " at offset " + std::to_string(n.start - r.begin) + " is out of the range of a double";
      return false;
    }
    d = *n.start == '-' ? -0.0 : 0.0;
  }
  out = makeNumber(d);
  return true;
}

bool readNumber(Reader& r, Value& out) {
  NumberText n;
  return scanNumber(r, n) && numberValue(r, n, out);
}

bool readLiteral(Reader& r, const char* word, Value v, Value& out) {
  for (const char* w = word; *w; ++w, ++r.p) {
    if (r.p >= r.end || *r.p != static_cast<unsigned char>(*w))
      return syntax(r, std::string("in literal ") + word + " (expecting '" + *w + "')");
  }
  out = v;
  return true;
}

// The first 8 bytes of a name as a big-endian number, zeros past its end:
// two of them compare as the names' first 8 bytes do, in one step.
uint64_t prefix(std::string_view name) {
  unsigned char b[8] = {};
  if (!name.empty()) memcpy(b, name.data(), std::min<size_t>(name.size(), 8));
  uint64_t k;
  memcpy(&k, b, 8);
  if constexpr (std::endian::native == std::endian::little) k = __builtin_bswap64(k);
  return k;
}

// A member to sort: its name's prefix and where it was read. Twelve bytes,
// so that two arrays of them and then the members gathered in their order
// fit in the spare room of most inputs.
struct [[gnu::packed]] SortKey {
  uint64_t prefix;
  uint32_t index;  // an object of 2^32 members would take far more memory than there is
};
static_assert(sizeof(SortKey) == 12 && 2 * sizeof(SortKey) >= sizeof(Member));

using SortKeys = std::pmr::vector<SortKey>;

// Sorts the n keys at from by prefix, those of one prefix kept in the order
// they stand, and returns where they are then: at from or at to, n keys of
// room. A byte at a time from the last, each pass moving the keys to the
// other array in the order of that byte; a byte that every key has alike
// needs no pass. No comparison is guessed wrong, as a comparison sort's
// are about half the time on a large object.
SortKey* radixSort(SortKey* from, SortKey* to, size_t n) {
  uint32_t count[8][256] = {};
  for (size_t i = 0; i < n; ++i) {
    uint64_t p = from[i].prefix;
    for (int b = 0; b < 8; ++b) ++count[b][p >> 8 * b & 255];
  }
  for (int b = 0; b < 8; ++b) {
    if (count[b][from[0].prefix >> 8 * b & 255] == n) continue;
    uint32_t at[256];
    uint32_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      at[v] = sum;
      sum += count[b][v];
    }
    for (size_t i = 0; i < n; ++i) {
      SortKey k = from[i];
      to[at[k.prefix >> 8 * b & 255]++] = k;
    }
    std::swap(from, to);
  }
  return from;
}

// Puts the members in the order of the n sorted keys, less each followed by
// one of the same name, and returns the new end. They are gathered at room
// and then copied back: the reads of the scattered members do not wait on
// each other. room may be where the keys start, less n keys: it takes a
// member no further than the key after the one being read.
template <class Name>
Member* permute(Member* m, const SortKey* keys, size_t n, unsigned char* room, Name name) {
  size_t w = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k + 16 < n) __builtin_prefetch(&m[keys[k + 16].index]);
    SortKey key = keys[k];
    bool twice = k + 1 < n && keys[k + 1].prefix == key.prefix && name(keys[k + 1]) == name(key);
    if (!twice) memcpy(room + w++ * sizeof(Member), &m[key.index], sizeof(Member));
  }
  memcpy(static_cast<void*>(m), room, w * sizeof(Member));
  return m + w;
}

// Room for n keys, aligned for members: in spare when they fit there,
// else in keys.
SortKey* room(SortKeys& keys, std::span<unsigned char> spare, size_t n) {
  void* p = spare.data();
  size_t size = spare.size();
  if (std::align(alignof(Member), n * sizeof(SortKey), p, size)) return static_cast<SortKey*>(p);
  keys.resize(n);
  return keys.data();
}

// Below this many members a comparison sort is as quick as the passes.
constexpr size_t radixMembers = 1024;

// Sorts the members [first, last) by name where they are; of equal names
// only the last one read stays. Returns the new end. Names are sorted on
// their prefixes, and in full only where those are equal, so the names'
// bytes, scattered in memory, are seldom looked at. The keys are sorted
// in spare when it is large enough, else in keys.
Member* settle(Member* first, Member* last, SortKeys& keys, std::span<unsigned char> spare) {
  size_t n = static_cast<size_t>(last - first);
  auto notBefore = [](const Member& a, const Member& b) { return !(text(a.name) < text(b.name)); };
  if (std::adjacent_find(first, last, notBefore) == last) return last;  // sorted already, no name twice
  // Two arrays of keys: the second where the keys end up, the first the
  // other array of the passes and then the room the members are gathered in.
  SortKey* one = room(keys, spare, 2 * n);
  SortKey* two = one + n;
  for (uint32_t i = 0; i < n; ++i) one[i] = {prefix(text(first[i].name)), i};
  SortKey* k = one;
  if (n >= radixMembers)
    k = radixSort(one, two, n);
  else
    std::sort(one, one + n, [](const SortKey& a, const SortKey& b) {
      return a.prefix < b.prefix || (a.prefix == b.prefix && a.index < b.index);
    });
  if (k == one) k = static_cast<SortKey*>(memcpy(two, one, n * sizeof(SortKey)));
  // Each run of one prefix, seldom more than one key, by the names in full.
  auto name = [first](const SortKey& key) { return text(first[key.index].name); };
  for (size_t i = 0, j; i < n; i = j) {
    for (j = i + 1; j < n && k[j].prefix == k[i].prefix;) ++j;
    if (j - i > 1) std::stable_sort(k + i, k + j, [&](const SortKey& a, const SortKey& b) { return name(a) < name(b); });
  }
  return permute(first, k, n, reinterpret_cast<unsigned char*>(one), name);
}

// A name or text read into d: copied straight from the input when it is
// plain, else from scratch, where it was decoded.
Value keep(Document& d, std::string_view plain, const std::string& scratch) {
  return makeText(d, plain.data() ? plain : std::string_view(scratch));
}

// Reads true, false, null, a number or a text; p at its first byte.
bool readScalar(Reader& r, Document& d, std::string& scratch, Value& out) {
  std::string_view plain;
  switch (*r.p) {
    case '"':
      if (!readString(r, scratch, plain)) return false;
      out = keep(d, plain, scratch);
      return true;
    case 't': return readLiteral(r, "true", makeBoolean(true), out);
    case 'f': return readLiteral(r, "false", makeBoolean(false), out);
    case 'n': return readLiteral(r, "null", Value{}, out);
    default:
      if (*r.p == '-' || (*r.p >= '0' && *r.p <= '9')) return readNumber(r, out);
      return syntax(r, "looking for beginning of value");
  }
}

// After '{' or ',' in an object: the member name and the colon. A name of
// the top level (topLevel) other than the one the reader keeps starts a
// member that is only checked.
bool readName(Reader& r, Document& d, std::string& scratch, Value& name, bool topLevel) {
  skipSpace(r);
  if (r.p >= r.end || *r.p != '"') return syntax(r, "looking for beginning of object key string");
  std::string_view plain;
  if (!readString(r, scratch, plain)) return false;
  if (topLevel && r.only.data()) r.skipping = (plain.data() ? plain : std::string_view(scratch)) != r.only;
  name = r.skipping ? Value{} : keep(d, plain, scratch);
  skipSpace(r);
  if (r.p >= r.end || *r.p != ':') return syntax(r, "after object key");
  ++r.p;
  return true;
}

// The skipping reader, for the value of a top-level member not kept: it
// reads and checks that value as the readers above do, failing where they
// fail with the same words, and makes nothing of it.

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

// Whether the number may be too large for a double: false when the power
// of ten of its first digit is surely below 300, which needs no reading
// of its value.
bool mayBeTooLarge(const NumberText& n) { return (n.intEnd - n.digits) - 1 + exponent(n, 100000) >= 300; }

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

// One value, with depth levels open around it. The objects and arrays
// open inside it are on the reader's own stack, with the values each has
// so far.
bool skipValue(Reader& r, size_t depth) {
  std::vector<Skipped>& open = r.skipped;
  open.clear();
  for (;;) {
    skipSpace(r);
    if (r.p >= r.end) return syntax(r, "");
    if (*r.p == '{' || *r.p == '[') {
      bool isObject = *r.p == '{';
      if (depth + open.size() >= static_cast<size_t>(maxDepth)) {
        r.err = "nesting deeper than " + std::to_string(maxDepth) + " levels at offset " + std::to_string(r.p - r.begin);
        return false;
      }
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
      if (c.count == UINT32_MAX) {
        r.err = std::string("more than ") + std::to_string(UINT32_MAX) + (c.isObject ? " members" : " elements") +
                " at offset " + std::to_string(r.p - r.begin);
        return false;
      }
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

// An object or array being read: where its elements start on the shared
// stacks, and the name of the member whose value comes next.
struct Open {
  bool isObject;
  size_t start;
  Value name;
};

// Reads one value into d, the members of a top-level object straight into
// d.root (out is then an empty object). The
// objects and arrays being read are kept on stacks of their own rather
// than the call stack, so nesting costs heap, not stack; their elements
// wait on two shared stacks and go into the arena in one piece of the
// right size when the container closes.
bool readValue(Reader& r, Document& d, Value& out) {
  std::vector<Open> open;
  std::pmr::vector<Value> elements(largeBlocks());
  std::pmr::vector<Member> members(largeBlocks());
  SortKeys keys(largeBlocks());
  std::string scratch;
  Value done;  // the value just completed
  for (;;) {
    // A value starts here.
    skipSpace(r);
    if (r.p >= r.end) return syntax(r, "");
    if (r.skipping) {
      // The value of a top-level member not kept.
      if (!skipValue(r, open.size())) return false;
    } else if (*r.p == '{' || *r.p == '[') {
      bool isObject = *r.p == '{';
      if (static_cast<int>(open.size()) >= maxDepth) {
        r.err = "nesting deeper than " + std::to_string(maxDepth) + " levels at offset " + std::to_string(r.p - r.begin);
        return false;
      }
      ++r.p;
      skipSpace(r);
      if (r.p < r.end && *r.p == (isObject ? '}' : ']')) {
        ++r.p;
        done = isObject ? makeObject(d) : makeArray(d);
      } else {
        open.push_back(Open{isObject, isObject ? members.size() : elements.size(), Value{}});
        if (isObject && !readName(r, d, scratch, open.back().name, open.size() == 1)) return false;
        continue;
      }
    } else if (!readScalar(r, d, scratch, done)) {
      return false;
    }
    // A value is complete: it goes into the innermost open container,
    // which may then be complete itself.
    for (;;) {
      if (open.empty()) {
        out = done;
        return true;
      }
      Open& c = open.back();
      if ((c.isObject ? members.size() - c.start : elements.size() - c.start) == UINT32_MAX) {
        r.err = std::string("more than ") + std::to_string(UINT32_MAX) + (c.isObject ? " members" : " elements") +
                " at offset " + std::to_string(r.p - r.begin);
        return false;
      }
      // A top-level member of another name than the one asked for is
      // read and checked, not kept.
      if (!c.isObject)
        elements.push_back(done);
      else if (!r.skipping)
        members.push_back(Member{c.name, done});
      skipSpace(r);
      if (r.p < r.end && *r.p == ',') {
        ++r.p;
        if (c.isObject && !readName(r, d, scratch, c.name, open.size() == 1)) return false;
        break;
      }
      if (r.p < r.end && *r.p == (c.isObject ? '}' : ']')) {
        ++r.p;
        if (open.size() == 1) r.skipping = false;
        if (c.isObject) {
          Member* first = members.data() + c.start;
          Member* end = settle(first, members.data() + members.size(), keys, open.size() == 1 ? r.spare : std::span<unsigned char>());
          if (open.size() == 1) {
            // The top-level object: its members, sorted where they are,
            // become the root's.
            members.resize(static_cast<size_t>(end - members.data()));
            d.root.swap(members);
            done = makeObject(d);
          } else {
            done = makeObject(d, ConstMembers(first, end));
            members.resize(c.start);
          }
        } else {
          done = makeArray(d, std::span<const Value>(elements.begin() + static_cast<long>(c.start), elements.end()));
          elements.resize(c.start);
        }
        open.pop_back();
        continue;
      }
      return syntax(r, c.isObject ? "after object key:value pair" : "after array element");
    }
  }
}

}  // namespace

ReadResult readJson(std::string_view in, Document& d, std::string& err, std::span<char> spare, std::string_view only) {
  auto b = reinterpret_cast<const unsigned char*>(in.data());
  Reader r{b, b, b + in.size(), {reinterpret_cast<unsigned char*>(spare.data()), spare.size()}, only, false, {}, {}};
  d.root.clear();
  skipSpace(r);
  if (r.p >= r.end) return ReadResult::end;
  Value v;
  if (!readValue(r, d, v)) {
    err = std::move(r.err);
    return ReadResult::failure;
  }
  // The top-level object's members are in d.root already.
  if (kind(v) == Kind::object) return ReadResult::object;
  if (kind(v) == Kind::null) return ReadResult::null;
  const char* kind = kindName(v);
  err = std::string("the top-level value is ") + (kind[0] == 'a' ? "an " : "a ") + kind + ", not an object";
  return ReadResult::failure;
}
