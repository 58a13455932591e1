#include "boot/setenv.h"

#include "common/lines.h"
#include "common/words.h"

namespace {

// A line's `setenv NAME "value"` (or with bare, `setenv NAME value` up to
// a ';' or the line's end, as hush joins its words), split around the
// value's inside.
struct Setenv {
  size_t from = 0, to = 0;  // the inside, between the quotes
  bool found = false;
};

Setenv setenvIn(std::string_view line, std::string_view name = "bootargs", bool bare = false) {
  size_t lead = 0;
  while (lead < line.size() && blank(line[lead])) ++lead;
  if (line.substr(lead).starts_with('#')) return {};
  constexpr std::string_view cmd = "setenv";
  for (size_t at = line.find(cmd); at != std::string_view::npos; at = line.find(cmd, at + 1)) {
    bool starts = at == 0 || blank(line[at - 1]) || line[at - 1] == ';';
    size_t v = at + cmd.size();
    if (!starts || v >= line.size() || !blank(line[v])) continue;
    while (v < line.size() && blank(line[v])) ++v;
    if (!line.substr(v).starts_with(name)) continue;
    v += name.size();
    if (v >= line.size() || !blank(line[v])) continue;
    while (v < line.size() && blank(line[v])) ++v;
    if (v < line.size() && line[v] != '"' && bare) {
      size_t to = v;
      while (to < line.size() && line[to] != ';' && line[to] != '\n' && line[to] != '"') ++to;
      if (to < line.size() && line[to] == '"') return {};  // quotes inside a bare value: not read
      while (to > v && (blank(line[to - 1]) || line[to - 1] == '\r')) --to;
      if (to == v) return {};
      return {v, to, true};
    }
    if (v >= line.size() || line[v] != '"') continue;
    size_t to = v + 1;
    while (to < line.size() && line[to] != '"' && line[to] != '\n') to += line[to] == '\\' ? 2 : 1;
    if (to >= line.size() || line[to] != '"') return {};  // no closing quote on the line
    return {v + 1, to, true};
  }
  return {};
}

// Each line that sets the variable, edited by edit(value, out), the rest
// copied; with onlyLast the last such line alone, with only(value) those
// it picks.
template <typename Edit, typename Only>
void eachSetenv(std::string_view text, Pieces& out, std::string_view name, bool bare, Edit edit, Only only,
                bool onlyLast = false) {
  size_t last = 0;
  if (onlyLast)
    eachLine(text, [&](std::string_view line, size_t at) {
      if (setenvIn(line, name, bare).found) last = at;
    });
  size_t copied = 0;
  eachLine(text, [&](std::string_view line, size_t at) {
    Setenv s = setenvIn(line, name, bare);
    if (!s.found || (onlyLast && at != last) || !only(line.substr(s.from, s.to - s.from))) return;
    add(out, text.substr(copied, at + s.from - copied));
    edit(line.substr(s.from, s.to - s.from), out);
    copied = at + s.to;
  });
  add(out, text.substr(copied));
}

template <typename Edit>
void eachBootargs(std::string_view text, Pieces& out, Edit edit, bool onlyLast = false) {
  eachSetenv(text, out, "bootargs", false, edit, [](std::string_view) { return true; }, onlyLast);
}

bool nameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// value with each ${name} and $name (not followed by a name's character)
// replaced by before.
std::string expanded(std::string_view value, std::string_view before, std::string_view name = "bootargs") {
  std::string braced = "${" + std::string(name) + "}", plain = "$" + std::string(name);
  std::string out;
  for (size_t at = 0; at < value.size();) {
    if (value.substr(at).starts_with(braced)) {
      out += before;
      at += braced.size();
      continue;
    }
    if (value.substr(at).starts_with(plain)) {
      size_t end = at + plain.size();
      if (end >= value.size() || !nameChar(value[end])) {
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

std::string scriptBootargs(std::string_view script) { return scriptValue(script, "bootargs"); }

size_t setenvLines(std::string_view script, std::string_view name, bool bare) {
  size_t n = 0;
  eachLine(script, [&](std::string_view line, size_t) { n += setenvIn(line, name, bare).found; });
  return n;
}

bool expandsItself(std::string_view value, std::string_view name) {
  return expanded(value, "", name) != value;
}

void editSetenv(std::string_view script, std::string_view name, bool bare, bool force, std::vector<std::string>& messages,
                Pieces& out) {
  eachSetenv(
      script, out, name, bare,
      [&](std::string_view value, Pieces& out) {
        addArgument(value, out, messages);
        if (force) addForce(value, out, messages);
      },
      [&](std::string_view value) { return !expandsItself(value, name); });
}

void undoSetenv(std::string_view script, std::string_view name, bool bare, std::vector<std::string>& messages,
                Pieces& out) {
  eachSetenv(
      script, out, name, bare, [&](std::string_view value, Pieces& out) { takeOutLegacyWords(value, out, messages); },
      [](std::string_view) { return true; });
}

std::string scriptValue(std::string_view script, std::string_view name, bool bare) {
  // A line that expands the value twice doubles it: past any command line
  // a kernel takes, it is cut, so that memory stays bounded by the script.
  const size_t most = 2 * script.size() + 64;
  std::string value;
  eachLine(script, [&](std::string_view line, size_t) {
    Setenv s = setenvIn(line, name, bare);
    if (s.found) value = expanded(line.substr(s.from, s.to - s.from), value, name);
    if (value.size() > most) value.resize(most);
  });
  return value;
}

std::string expandedVariable(std::string_view value, std::string_view name, std::string_view with) {
  return expanded(value, with, name);
}
