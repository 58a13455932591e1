// The document value: one JSON document in memory, read from JSON text and
// written back either as JSON text or in the dump form shown to people.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct Value;
struct Member;
using Array = std::vector<Value>;
// Members sorted by name in unsigned byte order, names unique.
using Object = std::vector<Member>;
using Text = std::string;

// null, boolean, number, text, array or object. Texts, arrays and objects
// live behind a pointer so that a value stays small: a configuration of
// many numbers costs little more than its text.
struct Value {
  std::variant<std::nullptr_t, bool, double, std::unique_ptr<Text>, std::unique_ptr<Array>,
               std::unique_ptr<Object>>
      v;

  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(double n);
  Value(Text s);
  Value(Array a);
  Value(Object o);
  Value(Value&&) noexcept;
  Value& operator=(Value&&) noexcept;
  ~Value();
};

struct Member {
  Text name;
  Value value;
};

// Null when v is not of that kind.
const Text* asText(const Value& v);
Array* asArray(Value& v);
const Array* asArray(const Value& v);
const Object* asObject(const Value& v);

// The JSON word for the kind: "null", "boolean", "number", "string",
// "array" or "object".
const char* kindName(const Value& v);

// The member of that name, or null.
Value* find(Object& o, std::string_view name);
// Adds a member in its sorted place; the name must not be present yet.
void insert(Object& o, Text name, Value v);

enum class ReadResult {
  object,   // m holds the members of the top-level object
  end,      // the input holds only white space
  null,     // the top-level value is null
  failure,  // err says what is wrong
};

// Reads the first JSON value of in; the bytes after it are not examined.
// The top-level value must be an object (or null). Invalid UTF-8 and lone
// surrogate escapes in texts become U+FFFD; the last of duplicate names
// wins; nesting deeper than maxDepth levels is a failure.
constexpr int maxDepth = 10000;
ReadResult readJson(std::string_view in, Object& m, std::string& err);

// The compact JSON text of a document: members sorted by name at every
// level, no white space, then one newline.
std::string jsonText(const Object& o);
// The dump form: map[name:value ...], [a b], texts bare, <nil>.
std::string dumpText(const Object& o);

// The same forms for one value, appended to out (no newline).
void appendJson(const Value& v, std::string& out);
void appendDump(const Value& v, std::string& out);

// Numbers in each form, with the fewest digits that read back as d.
void appendJsonNumber(double d, std::string& out);
void appendDumpNumber(double d, std::string& out);
