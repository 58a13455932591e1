// The document value: one JSON document in memory, read from JSON text and
// written back either as JSON text or in the dump form shown to people.
#pragma once

#include <algorithm>
#include <memory_resource>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "memory.h"

struct Value;
struct Member;
// Texts are UTF-8 bytes held by the document (or literals of the program).
using Text = std::string_view;
using Array = std::pmr::vector<Value>;
// Members sorted by name in unsigned byte order, names unique.
using Object = std::pmr::vector<Member>;

// null, boolean, number, text, array or object, in 16 bytes: texts, arrays
// and objects are pointers into the document that holds them.
struct Value {
  std::variant<std::nullptr_t, bool, double, const Text*, Array*, Object*> v;

  Value() : v(nullptr) {}
  explicit Value(bool b) : v(b) {}
  explicit Value(double n) : v(n) {}
  explicit Value(const Text* t) : v(t) {}
  explicit Value(Array* a) : v(a) {}
  explicit Value(Object* o) : v(o) {}
};

struct Member {
  Text name;
  Value value;
};

// A document: its top-level object, and the arena that holds every text,
// array and object in it. They are all freed at once with the document, so
// a large configuration costs one allocation per arena block rather than
// one per value, and reads back in the order it was built. sizeHint, about
// the bytes the document will take (such as the size of the text it is
// read from), makes the first block that large.
struct Document {
  std::pmr::monotonic_buffer_resource arena;
  Object root{largeBlocks()};  // a block of its own: a reader sorts it in place

  explicit Document(size_t sizeHint = 0) : arena(std::max<size_t>(sizeHint, 1024), largeBlocks()) {}
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
};

// New values in d: a copy of the bytes s, an empty array, an empty object.
Value makeText(Document& d, std::string_view s);
// A text value of the bytes t where they are: they must outlive d.
Value makeTextView(Document& d, Text t);
// The bytes s copied into d.
Text copyText(Document& d, std::string_view s);
Value makeArray(Document& d);
Value makeObject(Document& d);

// Null when v is not of that kind.
const Text* asText(const Value& v);
Array* asArray(Value& v);
const Array* asArray(const Value& v);
Object* asObject(Value& v);
const Object* asObject(const Value& v);

// The JSON word for the kind: "null", "boolean", "number", "string",
// "array" or "object".
const char* kindName(const Value& v);

// The member of that name, or null.
Value* find(Object& o, std::string_view name);
// Adds a member in its sorted place (the name copied into d); the name must
// not be present yet.
void insert(Document& d, Object& o, std::string_view name, Value v);

enum class ReadResult {
  object,   // d.root holds the members of the top-level object
  end,      // the input holds only white space
  null,     // the top-level value is null
  failure,  // err says what is wrong
};

// Reads the first JSON value of in into d; the bytes after it are not
// examined. The top-level value must be an object (or null). Invalid UTF-8
// and lone surrogate escapes in texts become U+FFFD; the last of duplicate
// names wins; nesting deeper than maxDepth levels is a failure.
constexpr int maxDepth = 10000;
ReadResult readJson(std::string_view in, Document& d, std::string& err);

// The compact JSON text of a document: members sorted by name at every
// level, no white space, then one newline. A large document is written
// faster with a guess of the size (such as that of the text it was read
// from) to reserve room for.
std::string jsonText(const Object& o, size_t sizeHint = 0);
// The dump form: map[name:value ...], [a b], texts bare, <nil>.
std::string dumpText(const Object& o, size_t sizeHint = 0);

// Both at once, faster for a large document: json gets the JSON text (with
// its newline), dump the dump form.
void writeForms(const Object& o, std::string& json, std::string& dump, size_t sizeHint = 0);
// The same with the dump form passed to dumpPiece in pieces as it is made,
// the last one before this returns, so that it is never held whole.
void writeForms(const Object& o, std::string& json, void (*dumpPiece)(std::string_view), size_t sizeHint = 0);
