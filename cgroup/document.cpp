// The document value: making, finding and adding values.
#include "value.h"

#include <algorithm>
#include <cstring>

namespace {

template <class T>
T* make(Document& d) {
  return new (d.arena.allocate(sizeof(T), alignof(T))) T(&d.arena);
}

bool nameLess(const Member& a, std::string_view b) { return a.name < b; }

}  // namespace

Value makeText(Document& d, std::string_view s) {
  // The view and its bytes in one piece of the arena.
  void* m = d.arena.allocate(sizeof(Text) + s.size(), alignof(Text));
  char* bytes = static_cast<char*>(m) + sizeof(Text);
  if (!s.empty()) memcpy(bytes, s.data(), s.size());
  return Value(new (m) Text(bytes, s.size()));
}

Value makeTextView(Document& d, Text t) {
  return Value(new (d.arena.allocate(sizeof(Text), alignof(Text))) Text(t));
}

Text copyText(Document& d, std::string_view s) {
  if (s.empty()) return {};
  char* p = static_cast<char*>(d.arena.allocate(s.size(), 1));
  memcpy(p, s.data(), s.size());
  return {p, s.size()};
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

const Array* asArray(const Value& v) { return asArray(const_cast<Value&>(v)); }

Object* asObject(Value& v) {
  auto p = std::get_if<Object*>(&v.v);
  return p ? *p : nullptr;
}

const Object* asObject(const Value& v) { return asObject(const_cast<Value&>(v)); }

const char* kindName(const Value& v) {
  static const char* const names[] = {"null", "boolean", "number", "string", "array", "object"};
  return names[v.v.index()];
}

Value* find(Object& o, std::string_view name) {
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  return it != o.end() && it->name == name ? &it->value : nullptr;
}

void insert(Document& d, Object& o, std::string_view name, Value v) {
  auto it = std::lower_bound(o.begin(), o.end(), name, nameLess);
  o.insert(it, Member{copyText(d, name), v});
}

