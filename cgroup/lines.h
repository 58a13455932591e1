// Walking a text line by line: each line with its newline, if it has one.
#pragma once

#include <string_view>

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
