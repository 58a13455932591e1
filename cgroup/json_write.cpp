// Writing a document as JSON text and in the dump form.
#include "value.h"

#include <array>
#include <string>

#include "memory.h"
#include "number.h"
#include "utf8.h"

namespace {

// The ASCII bytes a JSON text holds as they are.
constexpr std::array<bool, 256> asIs = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
  return t;
}();

void appendJsonString(std::string_view s, std::string& out) {
  static const char hex[] = "0123456789abcdef";
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  out += '"';
  const unsigned char* run = p;
  auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run)); };
  while (p < end) {
    unsigned char c = *p;
    if (asIs[c]) {
      ++p;
      continue;
    }
    if (c >= 0x80) {
      int n = utf8Length(p, end);
      if (n == 3 && c == 0xe2 && p[1] == 0x80 && (p[2] == 0xa8 || p[2] == 0xa9)) {
        flush();
        out += p[2] == 0xa8 ? "\\u2028" : "\\u2029";
        run = p += 3;
      } else if (n == 0) {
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

// The members of a sorted object stand in a different order than they were
// read in, so their names and texts are scattered in memory: asking for
// them some members ahead keeps the writer from waiting on each.
void prefetchAhead(const Object& o, size_t i) {
  if (i + 8 < o.size()) {
    __builtin_prefetch(o[i + 8].name.data());
    if (const Text* t = asText(o[i + 8].value)) __builtin_prefetch(t);
  }
  if (i + 4 < o.size())
    if (const Text* t = asText(o[i + 4].value)) __builtin_prefetch(t->data());
}

// Visits a document depth first, with a stack of its own rather than the
// call stack. The writer w is told: open(isObject), close(isObject),
// separator(isObject) between elements, name(n) before a member's value,
// and scalar(v) for every other value.
template <class W>
void walk(const Object& top, W& w) {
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
    const Value* v;
    if (l.a) {
      v = &(*l.a)[l.i];
    } else {
      prefetchAhead(*l.o, l.i);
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

void appendJsonNumber(double d, std::string& out) { jsonDigits(decimal(d), d, out); }

void appendDumpNumber(double d, std::string& out) { dumpDigits(decimal(d), d, out); }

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

// Both forms in one walk, each number turned into digits once. With piece
// set, the dump form is handed on whenever a good amount of it is ready.
struct BothWriter {
  JsonWriter json;
  DumpWriter dump;
  void (*piece)(std::string_view);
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
    if (piece && dump.out.size() >= 1 << 16) {
      piece(dump.out);
      dump.out.clear();
    }
  }
  void name(const Text& n) {
    json.name(n);
    dump.name(n);
  }
  void scalar(const Value& v) {
    if (auto d = std::get_if<double>(&v.v)) {
      Decimal x = decimal(*d);
      jsonDigits(x, *d, json.out);
      dumpDigits(x, *d, dump.out);
    } else {
      json.scalar(v);
      dump.scalar(v);
    }
  }
};

// Room for the JSON text, in huge pages when it is large.
void reserveLarge(std::string& s, size_t n) {
  s.reserve(n);
  adviseHugePages(s.data(), s.capacity());
}

}  // namespace

void writeForms(const Object& o, std::string& json, std::string& dump, size_t sizeHint) {
  json.clear();
  dump.clear();
  reserveLarge(json, sizeHint);
  reserveLarge(dump, sizeHint);
  BothWriter w{{json}, {dump}, nullptr};
  walk(o, w);
  json += '\n';
}

void writeForms(const Object& o, std::string& json, void (*dumpPiece)(std::string_view), size_t sizeHint) {
  json.clear();
  reserveLarge(json, sizeHint);
  std::string dump;
  dump.reserve(1 << 17);
  BothWriter w{{json}, {dump}, dumpPiece};
  walk(o, w);
  json += '\n';
  dumpPiece(dump);
}

std::string jsonText(const Object& o, size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  JsonWriter w{out};
  walk(o, w);
  out += '\n';
  return out;
}

std::string dumpText(const Object& o, size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  DumpWriter w{out};
  walk(o, w);
  return out;
}
