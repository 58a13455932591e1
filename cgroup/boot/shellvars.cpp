/*
 * Finds NAME=value lines in shell files, rewrites them in place and works out the value a name
 * ends up with. assignment splits one line into head, inside and tail; the edit, undo and clean
 * functions reach it through eachAssignment, which copies the text between matches unchanged.
 * shellValue goes its own way: it walks the files in order, keeps a table of the names set so far
 * and expands each value from it. Assignment and LastAssignment only point into the texts they
 * were given, which must outlive them.
 */
#include "boot/shellvars.h"

#include <algorithm>

#include "common/lines.h"
#include "common/words.h"

// Head, inside and tail joined give the line again, so a caller that writes all three loses
// nothing. The line export A="x y" # c splits into export A=" then x y then " # c.
std::optional<Assignment> assignment(std::string_view line, std::string_view name) {
  size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  std::string_view rest = line.substr(at);
  if (rest.starts_with("export ")) {
    at += 7;
    while (at < line.size() && blank(line[at])) ++at;
    rest = line.substr(at);
  }
  // The '=' must follow the name at once, so a search for A passes over AB=1 and A =1.
  if (!rest.starts_with(name) || !rest.substr(name.size()).starts_with('=')) return std::nullopt;
  size_t v = at + name.size() + 1;
  char quote = v < line.size() && (line[v] == '"' || line[v] == '\'') ? line[v] : 0;
  size_t from = quote ? v + 1 : v, to = from;
  // In double quotes a backslash takes the next byte with it, so an escaped quote does not end the
  // value; in single quotes it is a plain byte.
  if (quote) {
    // A quote not closed on the line leaves the line's end out of the value.
    while (to < line.size() && line[to] != quote && line[to] != '\n' && line[to] != '\r')
      to += (quote == '"' && line[to] == '\\' && to + 1 < line.size() && line[to + 1] != '\n' && line[to + 1] != '\r') ? 2 : 1;
    to = std::min(to, line.size());
  } else {
    auto ends = [](char c) { return blank(c) || c == '\n' || c == '\r' || c == ';' || c == '"' || c == '\'' || c == '\\'; };
    while (to < line.size() && !ends(line[to])) ++to;
  }
  return Assignment{line.substr(0, from), line.substr(from, to - from), line.substr(to), quote};
}

namespace {

// Each assignment of name rewritten by edit(a, out), the rest copied; with
// onlyLast, the last one alone.
template <typename Edit>
void eachAssignment(std::string_view text, std::string_view name, Pieces& out, Edit edit, bool onlyLast = false) {
  // Offset of the last matching line, found in a pass of its own because the editing pass cannot
  // know whether another match follows.
  size_t last = std::string_view::npos;
  if (onlyLast)
    eachLine(text, [&](std::string_view line, size_t at) {
      if (assignment(line, name)) last = at;
    });
  size_t copied = 0;
  eachLine(text, [&](std::string_view line, size_t at) {
    std::optional<Assignment> a = assignment(line, name);
    if (!a || (onlyLast && at != last)) return;
    add(out, text.substr(copied, at - copied));
    edit(*a, out);
    copied = at + line.size();
  });
  add(out, text.substr(copied));
}

}  // namespace

LastAssignment lastAssignment(const std::vector<ShellFile>& files, std::string_view name) {
  LastAssignment last;
  for (const ShellFile& f : files)
    eachLine(f.text, [&](std::string_view line, size_t) {
      // Each match replaces the one before, across files too. The result points into files, which
      // must stay unchanged while it is used.
      if (std::optional<Assignment> a = assignment(line, name)) last = {&f, line, a->inside};
    });
  return last;
}

bool assigns(std::string_view text, std::string_view name) {
  bool found = false;
  eachLine(text, [&](std::string_view line, size_t) { found = found || assignment(line, name); });
  return found;
}

Failure readShellFiles(const std::vector<std::string>& paths, std::vector<ShellFile>& files, std::string& failedPath) {
  for (const std::string& p : paths) {
    ShellFile f{p, {}};
    Failure r = readFile(p.c_str(), f.text);
    // A missing file is no failure here; any other failure ends the reading, with those read so
    // far left in files.
    if (missing(r)) continue;
    if (r) {
      failedPath = p;
      return r;
    }
    files.push_back(std::move(f));
  }
  return {};
}

void filesIn(const std::string& dir, std::string_view suffix, std::vector<std::string>& paths) {
  for (const std::string& n : confNames(dir.c_str(), suffix)) paths.push_back(dir + "/" + n);
}

void editAssignments(std::string_view text, std::string_view name, bool force, std::vector<std::string>& messages,
                     Pieces& out, bool onlyLast) {
  eachAssignment(
      text, name, out,
      [&](const Assignment& a, Pieces& out) {
        add(out, a.head);
        // The shell would end an unquoted value at the blank before the added word, so A=quiet
        // gets quotes around both. A quoted value has its quotes in head and tail already.
        if (!a.quote) add(out, "\"");
        addArgument(a.inside, out, messages);
        if (force) addForce(a.inside, out, messages);
        if (!a.quote) add(out, "\"");
        add(out, a.tail);
      },
      onlyLast);
}

void addAssignment(std::string_view text, std::string_view name, std::string_view value, bool force,
                   std::vector<std::string>& messages, Pieces& out) {
  add(out, text);
  // Without this newline the assignment would run on from a last line that has no line end.
  if (!text.empty() && text.back() != '\n') add(out, "\n");
  add(out, name);
  add(out, "=\"");
  addArgument(value, out, messages);
  if (force) addForce(value, out, messages);
  add(out, "\"\n");
}

void undoAssignments(std::string_view text, std::string_view name, std::vector<std::string>& messages, Pieces& out) {
  eachAssignment(text, name, out, [&](const Assignment& a, Pieces& out) {
    add(out, a.head);
    takeOutLegacyWords(a.inside, out, messages);
    add(out, a.tail);
  });
}

void cleanAssignments(std::string_view text, const std::vector<std::string_view>& names,
                      std::vector<std::string>& messages, Pieces& out) {
  // Each name's pass works on the text the pass before left; that text is kept in out.made because
  // now points into it.
  std::string_view now = text;
  for (std::string_view name : names) {
    if (!assigns(now, name)) continue;
    Pieces p;
    eachAssignment(now, name, p, [&](const Assignment& a, Pieces& out) {
      add(out, a.head);
      if (std::optional<std::string> inside = withoutUndoingWords(a.inside, messages))
        addMade(out, std::move(*inside));
      else
        add(out, a.inside);
      add(out, a.tail);
    });
    out.made.push_back(joined(p));
    now = out.made.back();
  }
  add(out, now);
}

namespace {

bool nameByte(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// What a command substitution gives: the file's bytes for "cat FILE", less
// the newlines at the end, as the shell takes them; nothing for any other.
std::string substituted(std::string_view command) {
  // Reads the file itself rather than running a command; a read that fails gives an empty string.
  command = trimSpace(command);
  if (!command.starts_with("cat ")) return {};
  std::string path(trimSpace(command.substr(4)));
  std::string text;
  if (readFile(path.c_str(), text)) return {};
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// The inside of a double-quoted or bare value with its expansions made.
// The shell's variables as the files set them, in the order first set.
using Vars = std::vector<std::pair<std::string, std::string>>;

std::string* lookUp(Vars& vars, std::string_view name) {
  for (auto& [n, v] : vars)
    if (n == name) return &v;
  return nullptr;
}

// One pass from left to right, so a value put in is not expanded again. With A set to quiet and B
// not set, $B$A ${A}x gives quiet quietx.
std::string expanded(std::string_view v, Vars& vars) {
  std::string out;
  for (size_t i = 0; i < v.size();) {
    char c = v[i];
    if (c == '\\' && i + 1 < v.size()) {
      out += v[i + 1];
      i += 2;
      continue;
    }
    if (c != '$' || i + 1 == v.size()) {
      out += c;
      ++i;
      continue;
    }
    std::string_view name;
    if (v[i + 1] == '(') {
      size_t close = v.find(')', i + 2);
      // Unclosed, the command runs to the end of the value; i then passes v.size() and the loop
      // ends.
      if (close == std::string_view::npos) close = v.size();
      out += substituted(v.substr(i + 2, close - i - 2));
      i = close + 1;
      continue;
    }
    if (v[i + 1] == '{') {
      size_t close = v.find('}', i + 2);
      if (close == std::string_view::npos) close = v.size();
      name = v.substr(i + 2, close - i - 2);
      i = close + 1;
    } else {
      size_t end = i + 1;
      while (end < v.size() && nameByte(v[end])) ++end;
      name = v.substr(i + 1, end - i - 1);
      if (name.empty()) {
        out += c;
        ++i;
        continue;
      }
      i = end;
    }
    // A name not set so far adds nothing. Neither does a form such as ${A:-b}, which is looked up
    // whole as A:-b.
    if (const std::string* value = lookUp(vars, name)) out += *value;
  }
  return out;
}

// The name a line assigns, if any: NAME= after blanks and "export ".
std::string_view assignedName(std::string_view line) {
  // Skips the same lead as assignment does, so that shellValue can hand the name found here to it.
  size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  if (line.substr(at).starts_with("export ")) at += 7;
  while (at < line.size() && blank(line[at])) ++at;
  size_t end = at;
  while (end < line.size() && nameByte(line[end])) ++end;
  if (end == at || end == line.size() || line[end] != '=') return {};
  return line.substr(at, end - at);
}

}  // namespace

std::string shellValue(const std::vector<ShellFile>& files, std::string_view name) {
  Vars vars;
  for (const ShellFile& f : files)
    eachLine(f.text, [&](std::string_view line, size_t) {
      std::string_view n = assignedName(line);
      if (n.empty()) return;
      std::optional<Assignment> a = assignment(line, n);
      if (!a) return;
      // Expanded before the old value is replaced, so A="$A b" after A=a gives a b.
      std::string value = a->quote == '\'' ? std::string(a->inside) : expanded(a->inside, vars);
      if (std::string* old = lookUp(vars, n))
        *old = std::move(value);
      else
        vars.emplace_back(n, std::move(value));
    });
  const std::string* value = lookUp(vars, name);
  return value ? *value : std::string();
}
