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
#include "json/reader.h"
#include "json/sort_members.h"

namespace {

std::string quoteChar(unsigned char c) {
  static const char hex[] = "0123456789abcdef";
  if (c == '\'' || c == '\\') return std::string("'\\") + static_cast<char>(c) + "'";
  if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  return std::string("'\\x") + hex[c >> 4] + hex[c & 15] + "'";
}

}  // namespace

bool syntax(Reader& r, const std::string& context) {
  if (r.p >= r.end)
    r.err = "unexpected end of JSON input";
  else
    r.err = "invalid character " + quoteChar(*r.p) + " " + context + " at offset " +
            std::to_string(r.p - r.begin);
  return false;
}

bool tooDeep(Reader& r) {
  r.err = "nesting deeper than " + std::to_string(maxDepth) + " levels at offset " + std::to_string(r.p - r.begin);
  return false;
}

bool tooMany(Reader& r, bool isObject) {
  r.err = std::string("more than ") + std::to_string(UINT32_MAX) + (isObject ? " members" : " elements") +
          " at offset " + std::to_string(r.p - r.begin);
  return false;
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool readLiteral(Reader& r, const char* word, Value v, Value& out) {
  for (const char* w = word; *w; ++w, ++r.p) {
    if (r.p >= r.end || *r.p != static_cast<unsigned char>(*w))
      return syntax(r, std::string("in literal ") + word + " (expecting '" + *w + "')");
  }
  out = v;
  return true;
}

namespace {

constexpr char replacement[] = "\xef\xbf\xbd";  // U+FFFD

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
      if (static_cast<int>(open.size()) >= maxDepth) return tooDeep(r);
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
      if ((c.isObject ? members.size() - c.start : elements.size() - c.start) == UINT32_MAX) return tooMany(r, c.isObject);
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
