// The document value: making, reading, finding and adding values.
#include "json/value.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "common/copy.h"

namespace {

// Exact digits: the sign, the first digit's power of ten and the digits as
// an integer, below 10^11 < 2^37.
constexpr int significandBits = 37;
// -300 is stored as 212 and 300 as 812, so the field is not negative and stays below 1024.
constexpr int exponentBias = 512;  // the power, from -300 to 300, in 10 bits

Value boxed(Value::Tag t, uint64_t low) { return Value{uint64_t{t} << 48 | low}; }

Value boxed(Value::Tag t, const void* p) { return boxed(t, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }

// A copy of the n elements or members at from, after their count when
// the value has no room for it; no bytes at all when n is 0.
template <class T>
Value makeBlock(Document& d, Value::Tag t, const T* from, size_t n) {
  if (n == 0) return boxed(t, uint64_t{0});
  bool small = n < Value::smallCount;
  size_t head = small ? 0 : sizeof(Count);
  // The alignment leaves the low bits of the address zero, and a small count goes there: three
  // elements give the address with 3 in those bits. All of them set, smallCount itself, means that
  // the count stands in front of the elements.
  char* m = static_cast<char*>(d.arena.allocate(head + n * sizeof(T), Value::smallCount + 1));
  if (!small) new (m) Count{static_cast<uint32_t>(n), 0};
  copyBytes(m + head, reinterpret_cast<const char*>(from), n * sizeof(T));
  return boxed(t, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(m)) | (small ? n : Value::smallCount));
}

bool nameLess(const Member& a, std::string_view b) { return text(a.name) < b; }

}  // namespace

Value makeBoolean(bool b) { return boxed(Value::booleanTag, b ? 1 : 0); }

Value makeNumber(double n) { return Value{std::bit_cast<uint64_t>(n)}; }

// 12.5 has digits 125 and exponent 1, stored as 513 above the 37 digit bits, with the sign in bit
// 47. The ranges are the caller's to keep: a larger value would spill into the next field.
Value makeNumber(bool negative, int exponent, uint64_t digits) {
  uint64_t low = uint64_t{negative} << 47 | static_cast<uint64_t>(exponent + exponentBias) << significandBits | digits;
  return boxed(Value::exactTag, low);
}

Decimal digits(Value v) {
  if (v.bits >> 48 != Value::exactTag) return decimal(std::bit_cast<double>(v.bits));
  Decimal x{};
  x.negative = (v.bits >> 47 & 1) != 0;
  x.exponent = static_cast<int>(v.bits >> significandBits & 1023) - exponentBias;
  uint64_t significand = v.bits & ((uint64_t{1} << significandBits) - 1);
  x.count = static_cast<int>(std::to_chars(x.digits, x.digits + sizeof x.digits, significand).ptr - x.digits);
  return x;
}

double number(Value v) {
  if (v.bits >> 48 != Value::exactTag) return std::bit_cast<double>(v.bits);
  Decimal x = digits(v);
  // The digits are written as an integer, so the power drops by count - 1: 125 with exponent 1
  // becomes 125e-1.
  std::string s = std::string(x.negative ? "-" : "") + std::string(x.digits, static_cast<size_t>(x.count)) + "e" +
                  std::to_string(x.exponent - x.count + 1);
  bool outOfRange = false;
  return readDouble(s.data(), s.data() + s.size(), outOfRange);
}

Value makeText(Document& d, std::string_view s) {
  // The length and the bytes in one piece of the arena.
  auto n = static_cast<uint32_t>(s.size());
  // A length below longText takes one byte; otherwise that byte holds longText and four bytes of
  // length follow, unaligned, hence the memcpy.
  size_t head = n < Value::longText ? 1 : 1 + sizeof n;
  char* m = static_cast<char*>(d.arena.allocate(head + s.size(), 1));
  if (head == 1) {
    m[0] = static_cast<char>(n);
  } else {
    m[0] = static_cast<char>(Value::longText);
    memcpy(m + 1, &n, sizeof n);
  }
  copyBytes(m + head, s.data(), s.size());
  return boxed(Value::textTag, m);
}

Value makeArray(Document& d, std::span<const Value> e) { return makeBlock(d, Value::arrayTag, e.data(), e.size()); }

// The members must come sorted by name, because find does a binary search.
Value makeObject(Document& d, ConstMembers m) { return makeBlock(d, Value::objectTag, m.data(), m.size()); }

const char* kindName(Value v) {
  static const char* const names[] = {"null", "boolean", "number", "string", "array", "object"};
  return names[static_cast<int>(kind(v))];
}

bool isText(Value v, std::string_view s) { return kind(v) == Kind::text && text(v) == s; }

// For shrinking only. A block with its count in front keeps that form even when the new count is
// small, since the low bits also tell where its elements start.
void truncate(Value& v, size_t count) {
  if ((v.bits & Value::smallCount) == Value::smallCount)
    reinterpret_cast<Count*>(address(v))->n = static_cast<uint32_t>(count);
  else
    v.bits = (v.bits & ~Value::smallCount) | count;
}

// Each call copies the whole array into a new block and points a at it; other copies of the old
// value still see the old elements.
void append(Document& d, Value& a, Value e) {
  std::span<Value> old = elements(a);
  std::vector<Value> grown(old.begin(), old.end());
  grown.push_back(e);
  a = makeArray(d, grown);
}

Value* find(Members o, std::string_view name) {
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  return it != o.end() && text(it->name) == name ? &it->value : nullptr;
}

// An equal name is not replaced: the new member goes in front of it, so find returns the new one.
// Pointers that find gave into o may dangle afterwards.
void insert(Document& d, std::pmr::vector<Member>& o, std::string_view name, Value v) {
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  o.insert(it, Member{makeText(d, name), v});
}
