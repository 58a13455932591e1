#include "boot/setenv.h"

#include "common/lines.h"
#include "common/words.h"

namespace {

// A line's `setenv bootargs "value"`, split around the value's inside.
struct Setenv {
  size_t from = 0, to = 0;  // the inside, between the quotes
  bool found = false;
};

Setenv setenvIn(std::string_view line) {
  size_t lead = 0;
  while (lead < line.size() && blank(line[lead])) ++lead;
  if (line.substr(lead).starts_with('#')) return {};
  constexpr std::string_view cmd = "setenv";
  for (size_t at = line.find(cmd); at != std::string_view::npos; at = line.find(cmd, at + 1)) {
    bool starts = at == 0 || blank(line[at - 1]) || line[at - 1] == ';';
    size_t v = at + cmd.size();
    if (!starts || v >= line.size() || !blank(line[v])) continue;
    while (v < line.size() && blank(line[v])) ++v;
    if (!line.substr(v).starts_with("bootargs")) continue;
    v += 8;
    if (v >= line.size() || !blank(line[v])) continue;
    while (v < line.size() && blank(line[v])) ++v;
    if (v >= line.size() || line[v] != '"') continue;
    size_t to = v + 1;
    while (to < line.size() && line[to] != '"' && line[to] != '\n') to += line[to] == '\\' ? 2 : 1;
    if (to >= line.size() || line[to] != '"') return {};  // no closing quote on the line
    return {v + 1, to, true};
  }
  return {};
}

template <typename Edit>
void eachBootargs(std::string_view text, Pieces& out, Edit edit, bool onlyLast = false) {
  size_t last = 0;
  if (onlyLast)
    eachLine(text, [&](std::string_view line, size_t at) {
      if (setenvIn(line).found) last = at;
    });
  size_t copied = 0;
  eachLine(text, [&](std::string_view line, size_t at) {
    Setenv s = setenvIn(line);
    if (!s.found || (onlyLast && at != last)) return;
    add(out, text.substr(copied, at + s.from - copied));
    edit(line.substr(s.from, s.to - s.from), out);
    copied = at + s.to;
  });
  add(out, text.substr(copied));
}

// value with each ${bootargs} and $bootargs (not followed by a name's
// character) replaced by before.
std::string expanded(std::string_view value, std::string_view before) {
  std::string out;
  for (size_t at = 0; at < value.size();) {
    if (value.substr(at).starts_with("${bootargs}")) {
      out += before;
      at += 11;
      continue;
    }
    if (value.substr(at).starts_with("$bootargs")) {
      size_t end = at + 9;
      char c = end < value.size() ? value[end] : ' ';
      bool name = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!name) {
        out += before;
        at = end;
        continue;
      }
    }
    out += value[at++];
  }
  return out;
}

}  // namespace

size_t bootargsLines(std::string_view script) {
  size_t n = 0;
  eachLine(script, [&](std::string_view line, size_t) { n += setenvIn(line).found; });
  return n;
}

void editBootargs(std::string_view script, bool force, std::vector<std::string>& messages, Pieces& out,
                  bool onlyLast) {
  eachBootargs(
      script, out,
      [&](std::string_view value, Pieces& out) {
        addArgument(value, out, messages);
        if (force) addForce(value, out, messages);
      },
      onlyLast);
}

void undoBootargs(std::string_view script, std::vector<std::string>& messages, Pieces& out) {
  eachBootargs(script, out, [&](std::string_view value, Pieces& out) { takeOutLegacyWords(value, out, messages); });
}

std::string scriptBootargs(std::string_view script) {
  std::string bootargs;
  eachLine(script, [&](std::string_view line, size_t) {
    Setenv s = setenvIn(line);
    if (s.found) bootargs = expanded(line.substr(s.from, s.to - s.from), bootargs);
  });
  return bootargs;
}
