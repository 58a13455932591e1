#include "common/pieces.h"

#include <cstring>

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
