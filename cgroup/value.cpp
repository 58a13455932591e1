/*
 * Reads JSON into a tree of values held in a Document's arena and writes such a tree as JSON or as
 * a map[...] dump. readJson moves a Reader over the bytes; readValue builds containers from the
 * inside out and sorts each object's members by name, the order that find and insert need for
 * their binary search. For output, walk() visits the tree and drives a writer, and both forms take
 * their numbers from the same Decimal digits. Values point into the arena, so they must not
 * outlive it.
 */
#include "value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "utf8.h"

// ---- the value type ----

namespace {

// The container gets the arena as its own allocator, so its elements live there too. Nothing here
// deletes it; its memory goes with the arena.
template <class T>
T* make(Document& d) {
  return new (d.arena.allocate(sizeof(T), alignof(T))) T(&d.arena);
}

// The bytes of s copied into the arena.
std::string_view copy(Document& d, std::string_view s) {
  if (s.empty()) return {};
  char* p = static_cast<char*>(d.arena.allocate(s.size(), 1));
  memcpy(p, s.data(), s.size());
  return {p, s.size()};
}

bool nameLess(const Member& a, std::string_view b) { return a.name < b; }

}  // namespace

Value makeText(Document& d, std::string_view s) {
  // The view and its bytes in one piece of the arena.
  void* m = d.arena.allocate(sizeof(Text) + s.size(), alignof(Text));
  char* bytes = static_cast<char*>(m) + sizeof(Text);
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!s.empty()) memcpy(bytes, s.data(), s.size());
  return Value(new (m) Text(bytes, s.size()));
}

Value makeArray(Document& d) { return Value(make<Array>(d)); }

Value makeObject(Document& d) { return Value(make<Object>(d)); }

const Text* asText(const Value& v) {
  auto p = std::get_if<const Text*>(&v.v);
  return p ? *p : nullptr;
}

Array* asArray(Value& v) {
  auto p = std::get_if<Array*>(&v.v);
  return p ? *p : nullptr;
}

// The cast only reuses the lookup above; nothing is written, and the result is const again.
const Array* asArray(const Value& v) { return asArray(const_cast<Value&>(v)); }

Object* asObject(Value& v) {
  auto p = std::get_if<Object*>(&v.v);
  return p ? *p : nullptr;
}

const Object* asObject(const Value& v) { return asObject(const_cast<Value&>(v)); }

const char* kindName(const Value& v) {
  // Indexed by the variant's alternative, so the names must stay in the order in which the variant
  // lists its types.
  static const char* const names[] = {"null", "boolean", "number", "string", "array", "object"};
  return names[v.v.index()];
}

// The pointer leads into the object's own storage, so a later insert into the same object may
// leave it dangling.
Value* find(Object& o, std::string_view name) {
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  return it != o.end() && it->name == name ? &it->value : nullptr;
}

// Keeps the name order but does not look for an equal name: a second one would land in front of
// the first. Call find() before when the name may exist. The name's bytes are copied, whereas v
// still points to where its contents are, which should be the same Document.
void insert(Document& d, Object& o, std::string_view name, Value v) {
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  o.insert(it, Member{copy(d, name), v});
}

namespace {

constexpr char replacement[] = "\xef\xbf\xbd";  // U+FFFD

// ---- reading ----

struct Reader {
  // begin stays put and serves only to work out offsets for messages; p is the next byte to read
  // and end is one past the last. The bytes are unsigned so that comparisons with 0x80 and above
  // work.
  const unsigned char* begin;
  const unsigned char* p;
  const unsigned char* end;
  std::string err;
};

// A newline, for example, shows as '\x0a', so a message never carries a raw control byte.
std::string quoteChar(unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  if (c == '\'' || c == '\\') return std::string("'\\") + static_cast<char>(c) + "'";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return std::string("'\\x") + hex[c >> 4] + hex[c & 15] + "'";
}

// Records a syntax error at the current byte; context says what was being
// read ("after array element"). Returns false for the caller to pass on.
bool syntax(Reader& r, const std::string& context) {
  // At the end of the input there is no byte to show and context goes unused, which is why callers
  // that know they are at the end pass "".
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
  // The loop has checked all four digits, so hex4 cannot return -1 here.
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

// p at the opening quote.
bool readString(Reader& r, std::string& out) {
  ++r.p;
  // Start of the bytes not yet copied. Plain bytes are only stepped over and go to out in one
  // append, so each branch that writes something of its own must flush first and then move run
  // past what it consumed.
  const unsigned char* run = r.p;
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
          // p is already past the escape, so continue skips the step below that the one-letter
          // escapes need.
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
      // Each byte that starts no valid UTF-8 sequence becomes one U+FFFD, and reading goes on with
      // the next byte instead of failing.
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
  // Relies on readNumber having checked the form: a digit follows the sign, and another follows
  // the exponent's mark and sign, so those bytes are read without a test against e.
  if (*s == '-') ++s;
  long intDigits = 0, leadingZeros = 0;
  bool seenNonZero = false;
  const unsigned char* p = s;
  for (; p < e && *p >= '0' && *p <= '9'; ++p) ++intDigits;
  // Counts the zeros before the first other digit on both sides of the point: 0.001 has three,
  // which with one integer digit gives 1 - 1 - 3 = -3, its power of ten.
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
    // The cap keeps an exponent of many digits from overflowing a 64-bit long, and is still far
    // beyond what a double holds.
    for (; p < e; ++p) exp = std::min(exp * 10 + (*p - '0'), 1000000000L);
  }
  // Power of ten of the first significant digit.
  long magnitude = intDigits - 1 - leadingZeros + (negExp ? -exp : exp);
  // The sign is enough because only numbers outside the double range get here: 1e400 gives 400,
  // 1e-400 gives -400.
  return magnitude > 0;
}

// Checks the JSON grammar byte by byte before converting, since from_chars alone would also take
// forms that JSON forbids, such as "1." or "01". p must be at a '-' or a digit.
bool readNumber(Reader& r, Value& out) {
  const unsigned char* s = r.p;
  auto digits = [&] {
    while (r.p < r.end && *r.p >= '0' && *r.p <= '9') ++r.p;
  };
  if (*r.p == '-') ++r.p;
  if (r.p >= r.end) return syntax(r, "");
  // A leading zero stands alone. In [012] the number read is 0, and the array then fails at the 1.
  if (*r.p == '0')
    ++r.p;
  else if (*r.p >= '1' && *r.p <= '9')
    digits();
  else
    return syntax(r, "in numeric literal");
  if (r.p < r.end && *r.p == '.') {
    ++r.p;
    if (r.p >= r.end || *r.p < '0' || *r.p > '9') return syntax(r, "after decimal point in numeric literal");
    digits();
  }
  if (r.p < r.end && (*r.p == 'e' || *r.p == 'E')) {
    ++r.p;
    if (r.p < r.end && (*r.p == '+' || *r.p == '-')) ++r.p;
    if (r.p >= r.end || *r.p < '0' || *r.p > '9') return syntax(r, "in exponent of numeric literal");
    digits();
  }
  double d = 0;
  auto res = std::from_chars(reinterpret_cast<const char*>(s), reinterpret_cast<const char*>(r.p), d);
  if (res.ec == std::errc::result_out_of_range) {
    if (tooLarge(s, r.p)) {
      // At most 40 bytes of the number go into the message, however long it is.
      std::string text(reinterpret_cast<const char*>(s), static_cast<size_t>(std::min<long>(r.p - s, 40)));
      if (r.p - s > 40) text += "...";
      r.err = "number " + text + " at offset " + std::to_string(s - r.begin) + " is out of the range of a double";
      return false;
    }
    // Too small to hold reads as zero with its sign kept, not as an error.
    d = *s == '-' ? -0.0 : 0.0;
  }
  out = Value(d);
  return true;
}

// p moves with each matching byte, so the message names the first wrong one: "trux" fails at x,
// expecting 'e'. What follows the word is left to the caller.
bool readLiteral(Reader& r, const char* word, Value v, Value& out) {
  for (const char* w = word; *w; ++w, ++r.p) {
    if (r.p >= r.end || *r.p != static_cast<unsigned char>(*w))
      return syntax(r, std::string("in literal ") + word + " (expecting '" + *w + "')");
  }
  out = v;
  return true;
}

// Sorts members by name; of equal names only the last one read stays.
// Returns the new end.
Member* settle(Member* first, Member* last) {
  auto less = [](const Member& a, const Member& b) { return a.name < b.name; };
  // The sort must be stable: equal names keep their reading order, which is what makes the last of
  // them the newest. Members b:1, a:2, b:3 become a:2, b:1, b:3, and the loop then drops b:1.
  if (!std::is_sorted(first, last, less)) std::stable_sort(first, last, less);
  Member* w = first;
  for (Member* m = first; m != last; ++m) {
    if (m + 1 != last && m[1].name == m->name) continue;
    *w++ = *m;
  }
  return w;
}

// Reads true, false, null, a number or a text; p at its first byte.
bool readScalar(Reader& r, Document& d, std::string& scratch, Value& out) {
  // The caller has made sure that there is a byte at p.
  switch (*r.p) {
    case '"':
      scratch.clear();
      if (!readString(r, scratch)) return false;
      out = makeText(d, scratch);
      return true;
    case 't': return readLiteral(r, "true", Value(true), out);
    case 'f': return readLiteral(r, "false", Value(false), out);
    case 'n': return readLiteral(r, "null", Value(), out);
    default:
      if (*r.p == '-' || (*r.p >= '0' && *r.p <= '9')) return readNumber(r, out);
      return syntax(r, "looking for beginning of value");
  }
}

// After '{' or ',' in an object: the member name and the colon.
bool readName(Reader& r, Document& d, std::string& scratch, Text& name) {
  skipSpace(r);
  // Also refuses a comma before the closing brace: after ',' a name has to come.
  if (r.p >= r.end || *r.p != '"') return syntax(r, "looking for beginning of object key string");
  scratch.clear();
  if (!readString(r, scratch)) return false;
  // scratch is reused for the next text, so the name needs its own copy in the arena.
  name = copy(d, scratch);
  skipSpace(r);
  if (r.p >= r.end || *r.p != ':') return syntax(r, "after object key");
  ++r.p;
  return true;
}

// An object or array being read: where its elements start on the shared
// stacks, and the name of the member whose value comes next.
struct Open {
  // start is an index and not a pointer, because the shared stacks may move as they grow. In
  // [1,[2,3]] the inner array starts at 1; on closing it takes 2 and 3, cuts the stack back to one
  // element and is then pushed as the second.
  bool isObject;
  size_t start;
  Text name;
};

// Reads one value into d. The objects and arrays being read are kept on
// stacks of their own rather than the call stack, so nesting costs heap,
// not stack; their elements wait on two shared stacks and go into the
// arena in one piece of the right size when the container closes.
bool readValue(Reader& r, Document& d, Value& out) {
  std::vector<Open> open;
  std::vector<Value> elements;
  std::vector<Member> members;
  std::string scratch;
  Value done;  // the value just completed
  for (;;) {
    // A value starts here.
    skipSpace(r);
    if (r.p >= r.end) return syntax(r, "");
    if (*r.p == '{' || *r.p == '[') {
      bool isObject = *r.p == '{';
      // Tested before the bracket is consumed, so the offset in the message is that of the
      // bracket. An empty container at this depth is refused too.
      if (static_cast<int>(open.size()) >= maxDepth) {
        r.err = "nesting deeper than " + std::to_string(maxDepth) + " levels at offset " + std::to_string(r.p - r.begin);
        return false;
      }
      ++r.p;
      skipSpace(r);
      // An empty container is complete at once and never goes onto open, so any container on that
      // stack has at least one element by the time it closes.
      if (r.p < r.end && *r.p == (isObject ? '}' : ']')) {
        ++r.p;
        done = isObject ? makeObject(d) : makeArray(d);
      } else {
        open.push_back(Open{isObject, isObject ? members.size() : elements.size(), {}});
        if (isObject && !readName(r, d, scratch, open.back().name)) return false;
        // Back to the outer loop to read the first element; for an object, its name has just been
        // read.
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
      // The reference holds because nothing is pushed onto open inside this loop, and c is not
      // used after pop_back.
      Open& c = open.back();
      if (c.isObject)
        members.push_back(Member{c.name, done});
      else
        elements.push_back(done);
      skipSpace(r);
      if (r.p < r.end && *r.p == ',') {
        ++r.p;
        if (c.isObject && !readName(r, d, scratch, c.name)) return false;
        // Leaves the inner loop only: the outer one reads the value that must follow the comma.
        break;
      }
      if (r.p < r.end && *r.p == (c.isObject ? '}' : ']')) {
        ++r.p;
        if (c.isObject) {
          Member* first = members.data() + c.start;
          Member* last = settle(first, members.data() + members.size());
          // The finished container becomes done, so after continue the next round hands it to its
          // parent just like a scalar.
          Object* o = asObject(done = makeObject(d));
          o->assign(first, last);
          members.resize(c.start);
        } else {
          Array* a = asArray(done = makeArray(d));
          a->assign(elements.begin() + static_cast<long>(c.start), elements.end());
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

ReadResult readJson(std::string_view in, Document& d, std::string& err) {
  auto b = reinterpret_cast<const unsigned char*>(in.data());
  Reader r{b, b, b + in.size(), {}};
  // Cleared before anything can return, so on empty input, null or a failure the root is an empty
  // object rather than an earlier one.
  d.root.clear();
  skipSpace(r);
  // Input of nothing but blanks is reported as end, not as an error, and err stays untouched.
  if (r.p >= r.end) return ReadResult::end;
  Value v;
  if (!readValue(r, d, v)) {
    err = std::move(r.err);
    return ReadResult::failure;
  }
  if (Object* o = asObject(v)) {
    // Copies the members but not what they point to: nested containers and texts stay where they
    // are in the arena.
    d.root.assign(o->begin(), o->end());
    return ReadResult::object;
  }
  if (std::holds_alternative<std::nullptr_t>(v.v)) return ReadResult::null;
  const char* kind = kindName(v);
  // Objects and null have returned already, so "array" is the one kind left that takes "an".
  err = std::string("the top-level value is ") + (kind[0] == 'a' ? "an " : "a ") + kind + ", not an object";
  return ReadResult::failure;
}

// ---- numbers ----

namespace {

// d as its shortest round-trip digits and the power of ten of the first.
struct Decimal {
  // 1250 is held as digits "125", count 3, exponent 3; 0.00125 has the same digits with exponent
  // -3. Zero is the single digit 0 with exponent 0. The number must be finite, as those from
  // readNumber are.
  bool negative;
  char digits[24];
  int count;
  int exponent;
};

Decimal decimal(double d) {
  // Whole numbers below 2^53 are their own shortest digits (any shorter
  // digit string is at least a unit away): integer conversion is cheaper.
  if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d)) {
    Decimal x{};
    // signbit rather than d < 0, so that negative zero keeps its sign.
    x.negative = std::signbit(d);
    auto res = std::to_chars(x.digits, x.digits + sizeof x.digits, static_cast<unsigned long long>(std::fabs(d)));
    x.count = static_cast<int>(res.ptr - x.digits);
    // Taken before the trailing zeros are dropped, as it depends on the full number of integer
    // digits.
    x.exponent = x.count - 1;
    while (x.count > 1 && x.digits[x.count - 1] == '0') --x.count;
    return x;
  }
  char buf[40];
  // Without a precision, to_chars gives the shortest text that reads back as the same double. The
  // loops below take it apart: 0.00125 arrives as 1.25e-03.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  Decimal x{};
  const char* p = buf;
  if (*p == '-') {
    x.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') x.digits[x.count++] = *p;
  int exp = 0;
  bool neg = false;
  if (p < res.ptr) ++p;
  if (p < res.ptr && (*p == '-' || *p == '+')) neg = *p++ == '-';
  for (; p < res.ptr; ++p) exp = exp * 10 + (*p - '0');
  x.exponent = neg ? -exp : exp;
  return x;
}

void appendPlain(const Decimal& x, std::string& out) {
  if (x.negative) out += '-';
  if (x.exponent < 0) {
    out += "0.";
    // Exponent -3 puts two zeros after the point: "0." + "00" + "125".
    out.append(static_cast<size_t>(-x.exponent - 1), '0');
    out.append(x.digits, static_cast<size_t>(x.count));
    return;
  }
  int intDigits = x.exponent + 1;
  // Zeros stand in once the digits run out: "125" with exponent 3 gives 1250, while with exponent
  // 1 it gives 12 and the rest follows the point as .5.
  for (int i = 0; i < intDigits; ++i) out += i < x.count ? x.digits[i] : '0';
  if (x.count > intDigits) {
    out += '.';
    out.append(x.digits + intDigits, static_cast<size_t>(x.count - intDigits));
  }
}

// d.ddde±N, the exponent with at least minNegative or minPositive digits.
void appendExponent(const Decimal& x, std::string& out, int minNegative, int minPositive) {
  if (x.negative) out += '-';
  out += x.digits[0];
  if (x.count > 1) {
    out += '.';
    out.append(x.digits + 1, static_cast<size_t>(x.count - 1));
  }
  out += 'e';
  out += x.exponent < 0 ? '-' : '+';
  std::string e = std::to_string(x.exponent < 0 ? -x.exponent : x.exponent);
  int width = x.exponent < 0 ? minNegative : minPositive;
  // Pads with zeros up to the width: exponent -7 becomes e-7 with a minimum of 1 and e-07 with 2.
  if (static_cast<int>(e.size()) < width) out.append(static_cast<size_t>(width) - e.size(), '0');
  out += e;
}

void jsonDigits(const Decimal& x, double d, std::string& out) {
  double a = std::fabs(d);
  // 0.000001 and 1e20 are written in full, 1e-7 and 1e+21 with an exponent. Zero is below the
  // lower bound and needs its own test.
  if (a != 0 && (a < 1e-6 || a >= 1e21))
    appendExponent(x, out, 1, 2);
  else
    appendPlain(x, out);
}

void dumpDigits(const Decimal& x, double d, std::string& out) {
  // A narrower plain range than in JSON: 999999 stays as it is but 1000000 becomes 1e+06, and
  // 0.0001 stays but 0.00001 becomes 1e-05.
  if (d != 0 && (x.exponent < -4 || x.exponent >= 6))
    appendExponent(x, out, 2, 2);
  else
    appendPlain(x, out);
}

void appendJsonNumber(double d, std::string& out) { jsonDigits(decimal(d), d, out); }

void appendDumpNumber(double d, std::string& out) { dumpDigits(decimal(d), d, out); }

}  // namespace

// ---- writing ----

namespace {

void appendJsonString(std::string_view s, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  out += '"';
  // As in readString, run marks bytes that can be copied unchanged, and it is flushed before each
  // escape.
  const unsigned char* run = p;
  auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run)); };
  while (p < end) {
    unsigned char c = *p;
    if (c >= 0x20 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&' && c < 0x80) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      int n = utf8Length(p, end);
      // U+2028 and U+2029, which older JavaScript takes as line ends inside a string literal. The
      // test for n == 3 comes first, so p[1] and p[2] are known to be within the text.
      if (n == 3 && c == 0xe2 && p[1] == 0x80 && (p[2] == 0xa8 || p[2] == 0xa9)) {
        flush();
        out += p[2] == 0xa8 ? "\\u2028" : "\\u2029";
        run = p += 3;
      } else if (n == 0) {
        // An invalid byte is written as the escape of U+FFFD, one for each byte, so the output
        // stays valid UTF-8.
        flush();
        out += "\\ufffd";
        run = ++p;
      } else {
        p += n;
      }
      continue;
    }
    flush();
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    run = ++p;
  }
  flush();
  out += '"';
}

// Visits a document depth first, with a stack of its own rather than the
// call stack. The writer w is told: open(isObject), close(isObject),
// separator(isObject) between elements, name(n) before a member's value,
// and scalar(v) for every other value.
template <class W>
void walk(const Object& top, W& w) {
  // Exactly one of a and o is set, and i is the element to visit next. A level is closed when i
  // reaches the size, so an empty container still gets its open and close.
  struct Level {
    const Array* a;
    const Object* o;
    size_t i;
  };
  std::vector<Level> stack;
  w.open(true);
  stack.push_back({nullptr, &top, 0});
  while (!stack.empty()) {
    Level& l = stack.back();
    size_t n = l.a ? l.a->size() : l.o->size();
    if (l.i == n) {
      w.close(l.o != nullptr);
      stack.pop_back();
      continue;
    }
    if (l.i > 0) w.separator(l.o != nullptr);
    // Points into the container and not into the stack, so it stays good when a push moves the
    // levels.
    const Value* v;
    if (l.a) {
      v = &(*l.a)[l.i];
    } else {
      w.name((*l.o)[l.i].name);
      v = &(*l.o)[l.i].value;
    }
    ++l.i;  // before the push below, which may move l
    if (const Array* a = asArray(*v)) {
      w.open(false);
      stack.push_back({a, nullptr, 0});
    } else if (const Object* o = asObject(*v)) {
      w.open(true);
      stack.push_back({nullptr, o, 0});
    } else {
      w.scalar(*v);
    }
  }
}

// Appends to a string it does not own. Commas and colons come from walk()'s calls, so the writer
// keeps no state about where it is.
struct JsonWriter {
  std::string& out;
  void open(bool object) { out += object ? '{' : '['; }
  void close(bool object) { out += object ? '}' : ']'; }
  void separator(bool) { out += ','; }
  void name(const Text& n) {
    appendJsonString(n, out);
    out += ':';
  }
  void scalar(const Value& v) {
    if (const Text* t = asText(v))
      appendJsonString(*t, out);
    else if (auto d = std::get_if<double>(&v.v))
      appendJsonNumber(*d, out);
    else if (auto b = std::get_if<bool>(&v.v))
      out += *b ? "true" : "false";
    else
      out += "null";
  }
};

// Texts go out without quotes or escapes, so this form cannot be read back: {"a":[1,"x"],"b":null}
// becomes map[a:[1 x] b:<nil>].
struct DumpWriter {
  std::string& out;
  void open(bool object) { out += object ? "map[" : "["; }
  void close(bool) { out += ']'; }
  void separator(bool) { out += ' '; }
  void name(const Text& n) {
    out += n;
    out += ':';
  }
  void scalar(const Value& v) {
    if (const Text* t = asText(v))
      out += *t;
    else if (auto d = std::get_if<double>(&v.v))
      appendDumpNumber(*d, out);
    else if (auto b = std::get_if<bool>(&v.v))
      out += *b ? "true" : "false";
    else
      out += "<nil>";
  }
};

// Both forms in one walk, each number turned into digits once.
struct BothWriter {
  JsonWriter json;
  DumpWriter dump;
  void open(bool object) {
    json.open(object);
    dump.open(object);
  }
  void close(bool object) {
    json.close(object);
    dump.close(object);
  }
  void separator(bool object) {
    json.separator(object);
    dump.separator(object);
  }
  void name(const Text& n) {
    json.name(n);
    dump.name(n);
  }
  void scalar(const Value& v) {
    if (auto d = std::get_if<double>(&v.v)) {
      // Numbers are not passed on to the two writers, as each would call decimal() again. Both
      // layouts start from the same digits and differ only in where they switch to an exponent.
      Decimal x = decimal(*d);
      jsonDigits(x, *d, json.out);
      dumpDigits(x, *d, dump.out);
    } else {
      json.scalar(v);
      dump.scalar(v);
    }
  }
};

}  // namespace

// Replaces what both strings held, so they must be two different ones. sizeHint only reserves
// room; a wrong guess costs a reallocation or some memory, not correctness. The JSON form ends
// with a newline and the dump does not.
void writeForms(const Object& o, std::string& json, std::string& dump, size_t sizeHint) {
  json.clear();
  dump.clear();
  json.reserve(sizeHint);
  dump.reserve(sizeHint);
  BothWriter w{{json}, {dump}};
  walk(o, w);
  json += '\n';
}

// Gives the same bytes as the json half of writeForms, for callers that need no dump.
std::string jsonText(const Object& o, size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  JsonWriter w{out};
  walk(o, w);
  out += '\n';
  return out;
}

// The dump half of writeForms alone, likewise without a newline at the end.
std::string dumpText(const Object& o, size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  DumpWriter w{out};
  walk(o, w);
  return out;
}
