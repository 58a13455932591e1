// Writing a document as JSON text and in the dump form.
#include "json/value.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "common/copy.h"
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

// Bytes written through a pointer into a string kept longer than what is
// written, and cut to it at the end: a byte costs a store, not a call.
class Out {
 public:
  // The string's own bytes, up to its capacity, are the first room: its
  // pages are paid for already. A larger hint gets room of that size, in
  // huge pages when it is large.
  Out(std::string& s, size_t hint) : s_(s) {
    if (s_.capacity() < hint) {
      s_.clear();
      s_.reserve(hint);
      adviseHugePages(s_.data(), s_.capacity());
    }
    s_.resize(std::max<size_t>(s_.capacity(), 64));
    p_ = s_.data();
    end_ = p_ + s_.size();
  }
  // Room for n bytes at the pointer returned; done is then told where
  // they end.
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) grow(n);
    return p_;
  }
  void done(char* end) { p_ = end; }
  void put(char c) {
    if (p_ == end_) grow(1);
    *p_++ = c;
  }
  void put(std::string_view v) {
    if (v.empty()) return;
    copyBytes(room(v.size()), v.data(), v.size());
    p_ += v.size();
  }
  std::string_view written() const { return {s_.data(), static_cast<size_t>(p_ - s_.data())}; }
  void rewind() { p_ = s_.data(); }
  void finish() { s_.resize(static_cast<size_t>(p_ - s_.data())); }

 private:
  void grow(size_t n) {
    size_t used = static_cast<size_t>(p_ - s_.data());
    s_.resize(std::max(s_.size() * 2, used + n));
    p_ = s_.data() + used;
    end_ = s_.data() + s_.size();
  }
  std::string& s_;
  char* p_;
  char* end_;
};

void appendJsonString(std::string_view s, Out& out) {
  static const char hex[] = "0123456789abcdef";
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  out.put('"');
  const unsigned char* run = p;
  auto flush = [&] { out.put(std::string_view(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run))); };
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
        out.put(p[2] == 0xa8 ? "\\u2028" : "\\u2029");
        run = p += 3;
      } else if (n == 0) {
        flush();
        out.put("\\ufffd");
        run = ++p;
      } else {
        p += n;
      }
      continue;
    }
    flush();
    switch (c) {
      case '"': out.put("\\\""); break;
      case '\\': out.put("\\\\"); break;
      case '\n': out.put("\\n"); break;
      case '\r': out.put("\\r"); break;
      case '\t': out.put("\\t"); break;
      default: {
        char* q = out.room(6);
        memcpy(q, "\\u00", 4);
        q[4] = hex[c >> 4];
        q[5] = hex[c & 15];
        out.done(q + 6);
      }
    }
    run = ++p;
  }
  flush();
  out.put('"');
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
  stack.reserve(64);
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

void appendJsonNumber(const Decimal& x, Out& out) { out.done(jsonDigits(x, out.room(formBytes))); }

void appendDumpNumber(const Decimal& x, Out& out) { out.done(dumpDigits(x, out.room(formBytes))); }

struct JsonWriter {
  Out& out;
  void open(bool object) { out.put(object ? '{' : '['); }
  void close(bool object) { out.put(object ? '}' : ']'); }
  void separator(bool) { out.put(','); }
  void name(std::string_view n) {
    appendJsonString(n, out);
    out.put(':');
  }
  void scalar(Value v) {
    switch (kind(v)) {
      case Kind::text: appendJsonString(text(v), out); break;
      case Kind::number: appendJsonNumber(digits(v), out); break;
      case Kind::boolean: out.put(boolean(v) ? "true" : "false"); break;
      default: out.put("null");
    }
  }
};

struct DumpWriter {
  Out& out;
  void open(bool object) { out.put(object ? "map[" : "["); }
  void close(bool) { out.put(']'); }
  void separator(bool) { out.put(' '); }
  void name(std::string_view n) {
    out.put(n);
    out.put(':');
  }
  void scalar(Value v) {
    switch (kind(v)) {
      case Kind::text: out.put(text(v)); break;
      case Kind::number: appendDumpNumber(digits(v), out); break;
      case Kind::boolean: out.put(boolean(v) ? "true" : "false"); break;
      default: out.put("<nil>");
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
    if (piece && dump.out.written().size() >= 1 << 16) {
      piece(dump.out.written());
      dump.out.rewind();
    }
  }
  void name(std::string_view n) {
    json.name(n);
    dump.name(n);
  }
  void scalar(Value v) {
    if (kind(v) == Kind::number) {
      Decimal x = digits(v);
      char* j = json.out.room(formBytes);
      char* end = jsonDigits(x, j);
      // The two forms are alike where both are plain (powers of ten from
      // -4 up to below 6) and where both are scientific with an exponent
      // of two digits or more (from 21 up, or below -9).
      if ((x.exponent >= -4 && x.exponent < 6) || x.exponent >= 21 || x.exponent < -9)
        dump.out.put(std::string_view(j, static_cast<size_t>(end - j)));
      else
        appendDumpNumber(x, dump.out);
      json.out.done(end);
    } else {
      json.scalar(v);
      dump.scalar(v);
    }
  }
};

}  // namespace

void writeForms(ConstMembers o, std::string& json, std::string& dump, size_t sizeHint) {
  Out j(json, sizeHint), d(dump, sizeHint);
  BothWriter w{{j}, {d}, nullptr};
  walk(o, w);
  j.put('\n');
  j.finish();
  d.finish();
}

void writeForms(ConstMembers o, std::string& json, void (*dumpPiece)(std::string_view), size_t sizeHint) {
  std::string dump;
  Out j(json, sizeHint), d(dump, 1 << 17);
  BothWriter w{{j}, {d}, dumpPiece};
  walk(o, w);
  j.put('\n');
  j.finish();
  dumpPiece(d.written());
}

std::string jsonText(ConstMembers o, size_t sizeHint) {
  std::string s;
  Out out(s, sizeHint);
  JsonWriter w{out};
  walk(o, w);
  out.put('\n');
  out.finish();
  return s;
}

std::string dumpText(ConstMembers o, size_t sizeHint) {
  std::string s;
  Out out(s, sizeHint);
  DumpWriter w{out};
  walk(o, w);
  out.finish();
  return s;
}
