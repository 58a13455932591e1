// Writing a document as JSON text and in the dump form.
#include "json/value.h"

#include <array>
#include <string>

#include "common/memory.h"
#include "json/number.h"
#include "common/utf8.h"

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

// Visits a document depth first, with a stack of its own rather than the
// call stack. The writer w is told: open(isObject), close(isObject),
// separator(isObject) between elements, name(n) before a member's value,
// and scalar(v) for every other value.
//
// The members of a sorted object stand in a different order than they were
// read in, so their names and texts are scattered in memory: the walk asks
// for them some members ahead, so as not to wait on each. (Written out
// here: GCC takes a function holding nothing but prefetches for one
// without effects, and drops its calls.)
template <class W>
void walk(ConstMembers top, W& w) {
  struct Level {
    bool object;
    const Value* elements;  // an array's
    const Member* members;  // an object's
    size_t n;
    size_t i;
  };
  constexpr size_t ahead = 32;
  std::vector<Level> stack;
  w.open(true);
  stack.push_back({true, nullptr, top.data(), top.size(), 0});
  while (!stack.empty()) {
    Level& l = stack.back();
    bool object = l.object;
    if (l.i == l.n) {
      w.close(object);
      stack.pop_back();
      continue;
    }
    if (l.i > 0) w.separator(object);
    Value v;
    if (object) {
      if (l.i + ahead < l.n) {
        const Member& m = l.members[l.i + ahead];
        __builtin_prefetch(address(m.name));
        Kind k = kind(m.value);
        if (k == Kind::text || k == Kind::array || k == Kind::object) __builtin_prefetch(address(m.value));
      }
      w.name(text(l.members[l.i].name));
      v = l.members[l.i].value;
    } else {
      v = l.elements[l.i];
    }
    ++l.i;  // before the push below, which may move l
    switch (kind(v)) {
      case Kind::array: {
        std::span<const Value> e = elements(v);
        w.open(false);
        stack.push_back({false, e.data(), nullptr, e.size(), 0});
        break;
      }
      case Kind::object: {
        ConstMembers m = members(v);
        w.open(true);
        stack.push_back({true, nullptr, m.data(), m.size(), 0});
        break;
      }
      default: w.scalar(v);
    }
  }
}

void appendJsonNumber(Value v, std::string& out) { jsonDigits(digits(v), out); }

void appendDumpNumber(Value v, std::string& out) { dumpDigits(digits(v), out); }

struct JsonWriter {
  std::string& out;
  void open(bool object) { out += object ? '{' : '['; }
  void close(bool object) { out += object ? '}' : ']'; }
  void separator(bool) { out += ','; }
  void name(std::string_view n) {
    appendJsonString(n, out);
    out += ':';
  }
  void scalar(Value v) {
    switch (kind(v)) {
      case Kind::text: appendJsonString(text(v), out); break;
      case Kind::number: appendJsonNumber(v, out); break;
      case Kind::boolean: out += boolean(v) ? "true" : "false"; break;
      default: out += "null";
    }
  }
};

struct DumpWriter {
  std::string& out;
  void open(bool object) { out += object ? "map[" : "["; }
  void close(bool) { out += ']'; }
  void separator(bool) { out += ' '; }
  void name(std::string_view n) {
    out += n;
    out += ':';
  }
  void scalar(Value v) {
    switch (kind(v)) {
      case Kind::text: out += text(v); break;
      case Kind::number: appendDumpNumber(v, out); break;
      case Kind::boolean: out += boolean(v) ? "true" : "false"; break;
      default: out += "<nil>";
    }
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
  void name(std::string_view n) {
    json.name(n);
    dump.name(n);
  }
  void scalar(Value v) {
    if (kind(v) == Kind::number) {
      Decimal x = digits(v);
      jsonDigits(x, json.out);
      dumpDigits(x, dump.out);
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

void writeForms(ConstMembers o, std::string& json, std::string& dump, size_t sizeHint) {
  json.clear();
  dump.clear();
  reserveLarge(json, sizeHint);
  reserveLarge(dump, sizeHint);
  BothWriter w{{json}, {dump}, nullptr};
  walk(o, w);
  json += '\n';
}

void writeForms(ConstMembers o, std::string& json, void (*dumpPiece)(std::string_view), size_t sizeHint) {
  json.clear();
  reserveLarge(json, sizeHint);
  std::string dump;
  dump.reserve(1 << 17);
  BothWriter w{{json}, {dump}, dumpPiece};
  walk(o, w);
  json += '\n';
  dumpPiece(dump);
}

std::string jsonText(ConstMembers o, size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  JsonWriter w{out};
  walk(o, w);
  out += '\n';
  return out;
}

std::string dumpText(ConstMembers o, size_t sizeHint) {
  std::string out;
  out.reserve(sizeHint);
  DumpWriter w{out};
  walk(o, w);
  return out;
}
