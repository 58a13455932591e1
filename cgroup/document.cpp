// The document value: making, reading, finding and adding values.
#include "value.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t payloadBits = (1ull << 48) - 1;

// The 16 bits above the payload for each kind but number.
enum Tag : uint64_t { nullTag = 0xfff9, booleanTag, textTag, arrayTag, objectTag };

Value boxed(Tag t, uint64_t payload) { return Value{static_cast<uint64_t>(t) << 48 | payload}; }

Value boxed(Tag t, const void* p) { return boxed(t, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }

// The address a text, array or object value holds.
char* address(Value v) { return reinterpret_cast<char*>(static_cast<uintptr_t>(v.bits & payloadBits)); }

// The count before the elements or members of an array or object, in 8
// bytes so that they stand 8-aligned behind it.
struct Count {
  uint32_t n;
  uint32_t unused;
};

// The count and a copy of the n elements or members at from.
template <class T>
Value makeBlock(Document& d, Tag t, const T* from, size_t n) {
  char* m = static_cast<char*>(d.arena.allocate(sizeof(Count) + n * sizeof(T), alignof(Count)));
  new (m) Count{static_cast<uint32_t>(n), 0};
  if (n) memcpy(m + sizeof(Count), from, n * sizeof(T));
  return boxed(t, m);
}

uint32_t count(Value v) { return reinterpret_cast<const Count*>(address(v))->n; }

bool nameLess(const Member& a, std::string_view b) { return text(a.name) < b; }

}  // namespace

Value makeBoolean(bool b) { return boxed(booleanTag, b ? 1 : 0); }

Value makeNumber(double n) { return Value{std::bit_cast<uint64_t>(n)}; }

Value makeText(Document& d, std::string_view s) {
  // The length and the bytes in one piece of the arena.
  char* m = static_cast<char*>(d.arena.allocate(sizeof(uint32_t) + s.size(), 1));
  auto n = static_cast<uint32_t>(s.size());
  memcpy(m, &n, sizeof n);
  if (!s.empty()) memcpy(m + sizeof n, s.data(), s.size());
  return boxed(textTag, m);
}

Value makeArray(Document& d, std::span<const Value> e) { return makeBlock(d, arrayTag, e.data(), e.size()); }

Value makeObject(Document& d, ConstMembers m) { return makeBlock(d, objectTag, m.data(), m.size()); }

Kind kind(Value v) {
  switch (v.bits >> 48) {
    case nullTag: return Kind::null;
    case booleanTag: return Kind::boolean;
    case textTag: return Kind::text;
    case arrayTag: return Kind::array;
    case objectTag: return Kind::object;
    default: return Kind::number;
  }
}

const char* kindName(Value v) {
  static const char* const names[] = {"null", "boolean", "number", "string", "array", "object"};
  return names[static_cast<int>(kind(v))];
}

bool boolean(Value v) { return (v.bits & payloadBits) != 0; }

double number(Value v) { return std::bit_cast<double>(v.bits); }

std::string_view text(Value v) {
  const char* m = address(v);
  uint32_t n;
  memcpy(&n, m, sizeof n);
  return {m + sizeof n, n};
}

std::span<Value> elements(Value v) {
  return {reinterpret_cast<Value*>(address(v) + sizeof(Count)), count(v)};
}

Members members(Value v) { return {reinterpret_cast<Member*>(address(v) + sizeof(Count)), count(v)}; }

bool isText(Value v, std::string_view s) { return kind(v) == Kind::text && text(v) == s; }

void truncate(Value v, size_t count) { reinterpret_cast<Count*>(address(v))->n = static_cast<uint32_t>(count); }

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

void insert(Document& d, std::pmr::vector<Member>& o, std::string_view name, Value v) {
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  o.insert(it, Member{makeText(d, name), v});
}
