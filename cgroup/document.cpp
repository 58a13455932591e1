// The document value: making, reading, finding and adding values.
#include "value.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

// The tag sits from bit 48 up, so low must fit in 48 bits or it would change the tag.
Value boxed(Value::Tag t, uint64_t low) { return Value{uint64_t{t} << 48 | low}; }

Value boxed(Value::Tag t, const void* p) { return boxed(t, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }

// The count and a copy of the n elements or members at from.
template <class T>
Value makeBlock(Document& d, Value::Tag t, const T* from, size_t n) {
  // The elements follow the Count directly. The copy is shallow: nested values still point at
  // their own blocks.
  char* m = static_cast<char*>(d.arena.allocate(sizeof(Count) + n * sizeof(T), alignof(Count)));
  new (m) Count{static_cast<uint32_t>(n), 0};
  if (n) memcpy(m + sizeof(Count), from, n * sizeof(T));
  return boxed(t, m);
}

// Byte order of the names, which find and insert both search by.
bool nameLess(const Member& a, std::string_view b) { return text(a.name) < b; }

}  // namespace

Value makeBoolean(bool b) { return boxed(Value::booleanTag, b ? 1 : 0); }

Value makeNumber(double n) { return Value{std::bit_cast<uint64_t>(n)}; }

Value makeText(Document& d, std::string_view s) {
  // The length and the bytes in one piece of the arena.
  char* m = static_cast<char*>(d.arena.allocate(sizeof(uint32_t) + s.size(), 1));
  auto n = static_cast<uint32_t>(s.size());
  // The block is allocated with alignment 1, so the length is copied in bytewise, not stored
  // through a uint32_t pointer.
  memcpy(m, &n, sizeof n);
  if (!s.empty()) memcpy(m + sizeof n, s.data(), s.size());
  return boxed(Value::textTag, m);
}

Value makeArray(Document& d, std::span<const Value> e) { return makeBlock(d, Value::arrayTag, e.data(), e.size()); }

Value makeObject(Document& d, ConstMembers m) { return makeBlock(d, Value::objectTag, m.data(), m.size()); }

const char* kindName(Value v) {
  // Indexed by Kind's numeric value, so the order must follow that enum.
  static const char* const names[] = {"null", "boolean", "number", "string", "array", "object"};
  return names[static_cast<int>(kind(v))];
}

bool isText(Value v, std::string_view s) { return kind(v) == Kind::text && text(v) == s; }

// Lowers the count in place, so every Value that points at this block sees the change. Only for
// arrays and objects, whose blocks begin with a Count.
void truncate(Value v, size_t count) { reinterpret_cast<Count*>(address(v))->n = static_cast<uint32_t>(count); }

void append(Document& d, Value& a, Value e) {
  std::span<Value> old = elements(a);
  std::vector<Value> grown(old.begin(), old.end());
  grown.push_back(e);
  // a now points at a new block; other copies of the old Value keep the old elements. Each call
  // copies the whole array.
  a = makeArray(d, grown);
}

Value* find(Members o, std::string_view name) {
  // A binary search: members not sorted by name could be missed.
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  return it != o.end() && text(it->name) == name ? &it->value : nullptr;
}

void insert(Document& d, std::pmr::vector<Member>& o, std::string_view name, Value v) {
  // The place before the first name not less than this one keeps o sorted. An equal name is not
  // replaced: the new member goes ahead of it.
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  o.insert(it, Member{makeText(d, name), v});
}
