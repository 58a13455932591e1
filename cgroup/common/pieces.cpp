#include "common/pieces.h"

#include <cstring>

#include <vector>

void add(Pieces& p, std::string_view s) {
  if (!s.empty()) p.parts.push_back(s);
}

void addMade(Pieces& p, std::string s) {
  p.made.push_back(std::move(s));
  add(p, p.made.back());
}

std::string joined(const Pieces& p) {
  size_t n = 0;
  for (std::string_view s : p.parts) n += s.size();
  std::string out;
  out.reserve(n);
  for (std::string_view s : p.parts) out += s;
  return out;
}

bool equals(const Pieces& p, std::string_view text) {
  for (std::string_view s : p.parts) {
    if (s.size() > text.size()) return false;
    // A slice of text at its own place is equal without a look.
    if (s.data() != text.data() && memcmp(s.data(), text.data(), s.size()) != 0) return false;
    text.remove_prefix(s.size());
  }
  return text.empty();
}

namespace {

// A part of the new text: a slice of the old one at from, or bytes of a
// made line; at is where it goes.
struct Move {
  const char* made;  // null for a slice of the old text
  size_t from, at, size;
};

// The parts as moves, or false when slices of the old text stand out of
// order (or overlap), which a move within it cannot give.
bool moves(const Pieces& p, const std::string& text, std::vector<Move>& out, size_t& size) {
  size = 0;
  size_t end = 0;  // where the last slice of text ended
  for (std::string_view s : p.parts) {
    bool old = s.data() >= text.data() && s.data() + s.size() <= text.data() + text.size();
    size_t from = old ? static_cast<size_t>(s.data() - text.data()) : 0;
    if (old && from < end) return false;
    if (old) end = from + s.size();
    out.push_back({old ? nullptr : s.data(), from, size, s.size()});
    size += s.size();
  }
  return true;
}

}  // namespace

void flatten(Pieces& p, std::string& text) {
  std::vector<Move> ms;
  size_t size = 0;
  if (!moves(p, text, ms, size) || size > text.capacity()) {
    text = joined(p);
  } else {
    if (size > text.size()) text.resize(size);
    char* b = text.data();
    // Slices that go to the left first, front to back, then those that go
    // to the right, back to front: neither overwrites a slice not moved yet.
    for (const Move& m : ms)
      if (!m.made && m.at < m.from) memmove(b + m.at, b + m.from, m.size);
    for (auto m = ms.rbegin(); m != ms.rend(); ++m)
      if (!m->made && m->at > m->from) memmove(b + m->at, b + m->from, m->size);
    for (const Move& m : ms)
      if (m.made) memcpy(b + m.at, m.made, m.size);
    text.resize(size);
  }
  p.parts.clear();
  p.made.clear();
  add(p, text);
}
