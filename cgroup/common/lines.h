// Walking a text line by line: each line with its newline, if it has one;
// and lines of a keyword and its value, as extlinux.conf, grub.cfg and
// systemd-boot's loader entries have them.
#pragma once

#include <string_view>

#include "common/pieces.h"
#include "common/words.h"

// Calls f(line, at) for each line of text, at being where it starts.
template <typename F>
void eachLine(std::string_view text, F f) {
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    f(text.substr(at, next - at), at);
    at = next;
  }
}

// A line split into its parts: the keyword and what stands before it
// (blanks, tabs, and those after the keyword), the value, and the line end
// (CR and newline, as they are).
struct KeywordLine {
  std::string_view head, keyword, value, end;
};

KeywordLine keywordLine(std::string_view line);

// Each line whose keyword is(keyword) rewritten by edit(value, separated,
// out), separated telling whether a blank stands before the value: the
// text around them is copied in runs.
template <typename Is, typename Edit>
void eachKeywordLine(std::string_view text, Pieces& out, Is is, Edit edit) {
  size_t copied = 0;
  eachLine(text, [&](std::string_view line, size_t at) {
    KeywordLine l = keywordLine(line);
    if (!is(l.keyword)) return;
    add(out, text.substr(copied, at - copied));
    add(out, l.head);
    edit(l.value, l.head.empty() || blank(l.head.back()), out);
    add(out, l.end);
    copied = at + line.size();
  });
  add(out, text.substr(copied));
}
