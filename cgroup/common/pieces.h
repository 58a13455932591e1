// A text held as pieces: slices of another text, literals, and lines made
// for it. A large text with a few lines changed is then written out
// without a second copy of it.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct Pieces {
  std::vector<std::string_view> parts;
  // The lines made for the text, where parts may point: a deque keeps
  // them in place as it grows.
  std::deque<std::string> made;
};

// Adds s (its bytes must outlive p); an empty s adds nothing.
void add(Pieces& p, std::string_view s);
// Adds a line made for the text, kept in p.
void addMade(Pieces& p, std::string s);

// The whole text.
std::string joined(const Pieces& p);
// True when the pieces make exactly text.
bool equals(const Pieces& p, std::string_view text);

// Makes text the whole text of p, whose parts point into text or into p's
// made lines, in text's own memory where it can: slices of text that stand
// in p in their order are moved within it, so a large file with a few
// lines changed is never held twice. Where the slices stand out of order,
// or text has no room for the new bytes, the whole text is made anew.
void flatten(Pieces& p, std::string& text);
