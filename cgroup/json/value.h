// The document value: one JSON document in memory, read from JSON text and
// written back either as JSON text or in the dump form shown to people.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/arena.h"
#include "common/memory.h"
#include "json/number.h"

// null, boolean, number, text, array or object, in 8 bytes. A number is its
// double as it is, or its digits when they are few. Every other kind sits in the bit patterns of negative
// quiet NaNs, which no JSON number reads as: 16 bits say the kind, and the
// low 48 the boolean or the address of the text, array or object in the
// document that holds it (user space addresses fit in 48 bits on every
// target). The default value is null.
struct Value {
  uint64_t bits = nullBits;

  // The 16 bits above the low 48 for each kind but number.
  enum Tag : uint64_t { nullTag = 0xfff9, booleanTag, textTag, arrayTag, objectTag, exactTag };
  static constexpr uint64_t nullBits = uint64_t{nullTag} << 48;
  static constexpr uint64_t lowBits = (uint64_t{1} << 48) - 1;
  // The elements or members of an array or object stand 8-aligned, so the
  // low 3 bits of their address are free: they hold a count up to six,
  // or all ones when the count stands before them.
  static constexpr uint64_t smallCount = 7;
  // A text's first byte is its length, or this, and then the length in 4
  // bytes.
  static constexpr unsigned char longText = 0xff;
};

enum class Kind { null, boolean, number, text, array, object };

// A member of an object: its name, always a text, and its value.
struct Member {
  Value name;
  Value value;
};

// The members of an object, sorted by name in unsigned byte order, names
// unique.
using Members = std::span<Member>;
using ConstMembers = std::span<const Member>;

// A document: its top-level object, and the arena that holds every text,
// array and object in it. A text is its length and then its bytes; an
// array or object is its elements or members in one piece, after their
// count when the value has no room for it. They are all freed at once with the
// document, so a large configuration costs one allocation per arena block
// rather than one per value, and reads back in the order it was built.
// sizeHint, about the bytes the document will take (such as the size of
// the text it is read from), makes the first block that large.
struct Document {
  Arena arena;
  // The top-level members, in a block of their own: a reader sorts them in
  // place, and a member added there needs no copy of the others.
  std::pmr::vector<Member> root{largeBlocks()};

  explicit Document(size_t sizeHint = 0) : arena(std::max<size_t>(sizeHint, 1024)) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

Value makeBoolean(bool b);
Value makeNumber(double n);
// A number kept as its digits: they are its shortest digits, so the
// writers need no conversion. digits is them as an integer, below 10^11
// and with no zero last (0 for zero), exponent the power of ten of the
// first one.
Value makeNumber(bool negative, int exponent, uint64_t digits);
// A copy of the bytes s in d.
Value makeText(Document& d, std::string_view s);
// An array or object in d holding a copy of the elements or members (of
// fewer than 2^32); those of an object must be sorted, names unique.
Value makeArray(Document& d, std::span<const Value> elements = {});
Value makeObject(Document& d, ConstMembers members = {});

// What a value holds; each only for a value of its kind. Inline: the
// writers ask them of every value.
inline Kind kind(Value v) {
  switch (v.bits >> 48) {
    case Value::nullTag: return Kind::null;
    case Value::booleanTag: return Kind::boolean;
    case Value::textTag: return Kind::text;
    case Value::arrayTag: return Kind::array;
    case Value::objectTag: return Kind::object;
    default: return Kind::number;  // a double, or exact digits
  }
}

inline bool boolean(Value v) { return (v.bits & Value::lowBits) != 0; }

// Where the bytes of a text, array or object are, to ask for them ahead.
inline char* address(Value v) {
  uint64_t low = v.bits & Value::lowBits;
  if (kind(v) != Kind::text) low &= ~Value::smallCount;
  return reinterpret_cast<char*>(static_cast<uintptr_t>(low));
}

inline std::string_view text(Value v) {
  const char* p = address(v);
  auto n = static_cast<unsigned char>(*p);
  if (n != Value::longText) return {p + 1, n};
  uint32_t m;
  memcpy(&m, p + 1, sizeof m);
  return {p + 1 + sizeof m, m};
}

// An array or object of more than six elements or members has its count
// in the 8 bytes before them, so that they stand 8-aligned behind it.
struct Count {
  uint32_t n;
  uint32_t unused;
};

template <class T>
std::span<T> block(Value v) {
  char* p = address(v);
  auto small = static_cast<uint32_t>(v.bits & Value::smallCount);
  if (small != Value::smallCount) return {reinterpret_cast<T*>(p), small};
  return {reinterpret_cast<T*>(p + sizeof(Count)), reinterpret_cast<Count*>(p)->n};
}

inline std::span<Value> elements(Value v) { return block<Value>(v); }

inline Members members(Value v) { return block<Member>(v); }

// The JSON word for the kind: "null", "boolean", "number", "string",
// "array" or "object".
const char* kindName(Value v);

double number(Value v);
// The shortest digits that read back as the number v.
Decimal digits(Value v);

// True when v is a text of the bytes s.
bool isText(Value v, std::string_view s);

// Keeps the first count elements of the array v (no more than it has).
void truncate(Value& v, size_t count);
// Adds e after the last element of the array a, which moves within d.
void append(Document& d, Value& a, Value e);

// The member of that name, or null.
Value* find(Members o, std::string_view name);
// Adds a member in its sorted place (the name copied into d); the name must
// not be present yet.
void insert(Document& d, std::pmr::vector<Member>& o, std::string_view name, Value v);

enum class ReadResult {
  object,   // d.root holds the members of the top-level object
  end,      // the input holds only white space
  null,     // the top-level value is null
  failure,  // err says what is wrong
};

// Reads the first JSON value of in into d; the bytes after it are not
// examined. The top-level value must be an object (or null). Invalid UTF-8
// and lone surrogate escapes in texts become U+FFFD; the last of duplicate
// names wins; nesting deeper than maxDepth levels is a failure. Names and
// texts are copied into d, so in may be reused once this returns. spare is
// bytes the reader may overwrite once it has read the top-level value,
// such as in's own: sorting a large top-level object there needs no fresh
// memory. With only, the top-level object keeps the members of that name
// alone, the others read and checked as ever: a reader that asks for one
// member holds no list of a million others.
constexpr int maxDepth = 10000;
ReadResult readJson(std::string_view in, Document& d, std::string& err, std::span<char> spare = {},
                    std::string_view only = {});

// The compact JSON text of a document: members sorted by name at every
// level, no white space, then one newline. A large document is written
// faster with a guess of the size (such as that of the text it was read
// from) to reserve room for.
std::string jsonText(ConstMembers o, size_t sizeHint = 0);
// The dump form: map[name:value ...], [a b], texts bare, <nil>.
std::string dumpText(ConstMembers o, size_t sizeHint = 0);

// Both at once, faster for a large document: json gets the JSON text (with
// its newline), dump the dump form.
void writeForms(ConstMembers o, std::string& json, std::string& dump, size_t sizeHint = 0);
// The same with the dump form passed to dumpPiece in pieces as it is made,
// the last one before this returns, so that it is never held whole.
void writeForms(ConstMembers o, std::string& json, void (*dumpPiece)(std::string_view), size_t sizeHint = 0);
