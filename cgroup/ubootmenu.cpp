/*
 * Finds out which file supplies the kernel arguments for u-boot-menu, and edits name=value lines
 * in its shell files. assignment() splits a line in three, and eachAssignment() copies the text
 * between matches while a callback writes each matching line anew; editing and undoing differ only
 * in that callback. findParamsSource() reads the files in order and leaves the decision to
 * paramsSource(), which works on texts alone.
 */
#include "ubootmenu.h"

#include "file.h"
#include "lines.h"
#include "words.h"

namespace {

// An assignment line "name=value", blanks and "export " before it allowed,
// split so that the value's inside can be edited: head (through an opening
// quote), inside, tail (a closing quote, what follows, the line end).
struct Assignment {
  std::string_view head, inside, tail;
  char quote;  // '"', '\'' or 0 for an unquoted value
};

std::optional<Assignment> assignment(std::string_view line, std::string_view name) {
  size_t at = 0;
  while (at < line.size() && blank(line[at])) ++at;
  std::string_view rest = line.substr(at);
  if (rest.starts_with("export ")) {
    at += 7;
    while (at < line.size() && blank(line[at])) ++at;
    rest = line.substr(at);
  }
  // The '=' must follow the name at once, so a longer name that starts the same way does not
  // match.
  if (!rest.starts_with(name) || !rest.substr(name.size()).starts_with('=')) return std::nullopt;
  size_t v = at + name.size() + 1;
  char quote = v < line.size() && (line[v] == '"' || line[v] == '\'') ? line[v] : 0;
  size_t from = quote ? v + 1 : v, to = from;
  // Between double quotes a backslash takes the next byte with it: in "a\"b" the value is a\"b.
  // Between single quotes it is an ordinary byte.
  if (quote) {
    // A quote not closed on the line leaves the line's end out of the value.
    while (to < line.size() && line[to] != quote && line[to] != '\n' && line[to] != '\r')
      to += (quote == '"' && line[to] == '\\' && to + 1 < line.size() && line[to + 1] != '\n' && line[to + 1] != '\r') ? 2 : 1;
    to = std::min(to, line.size());
  } else {
    // An unquoted value also stops at a quote or backslash: for X=ro;Y=1 inside is "ro" and tail
    // starts at the semicolon.
    auto ends = [](char c) { return blank(c) || c == '\n' || c == '\r' || c == ';' || c == '"' || c == '\'' || c == '\\'; };
    while (to < line.size() && !ends(line[to])) ++to;
  }
  return Assignment{line.substr(0, from), line.substr(from, to - from), line.substr(to), quote};
}

// Each assignment of name rewritten by edit(a, out), the rest copied.
template <typename Edit>
void eachAssignment(std::string_view text, std::string_view name, Pieces& out, Edit edit) {
  // The end of the last rewritten line. With no match it stays 0, and the final add copies the
  // whole text.
  size_t copied = 0;
  eachLine(text, [&](std::string_view line, size_t at) {
    std::optional<Assignment> a = assignment(line, name);
    if (!a) return;
    add(out, text.substr(copied, at - copied));
    edit(*a, out);
    copied = at + line.size();
  });
  add(out, text.substr(copied));
}

// /etc/kernel/cmdline as u-boot-update takes it: root= taken out, leading
// blanks gone.
std::string withoutRoot(std::string_view cmdline) {
  std::string out;
  for (size_t at = 0; at < cmdline.size();) {
    // Looks for the bare text, not a word: "nfsroot=a ro" becomes "nfs ro", and "root=/dev/sda1
    // ro\n" becomes "ro".
    size_t r = cmdline.find("root=", at);
    if (r == std::string_view::npos) {
      out += cmdline.substr(at);
      break;
    }
    out += cmdline.substr(at, r - at);
    at = r + 5;
    while (at < cmdline.size() && cmdline[at] != ' ' && cmdline[at] != '\t' && cmdline[at] != '\n') ++at;
  }
  size_t start = out.find_first_not_of(" \t");
  out.erase(0, start == std::string::npos ? out.size() : start);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The conf.d fragments of a folder, in the shell's glob order.
void fragmentsIn(const std::string& dir, std::vector<std::string>& paths) {
  for (const std::string& n : confNames(dir.c_str())) paths.push_back(dir + "/" + n);
}

}  // namespace

ParamsSource paramsSource(const std::vector<ShellFile>& files, std::optional<std::string_view> cmdline) {
  const ShellFile* last = nullptr;
  std::string_view value, whole;
  for (const ShellFile& f : files)
    eachLine(f.text, [&](std::string_view line, size_t) {
      if (std::optional<Assignment> a = assignment(line, paramsName)) {
        // Each match overwrites the one before, so the last assignment in file order wins, as when
        // a shell sources the files in turn.
        last = &f;
        value = a->inside;
        whole = line;
      }
    });
  // Searched in the whole line, since an unquoted $(cat ...) is cut at its first blank and the
  // path would be in the tail.
  bool fromCmdline = last && whole.find(kernelCmdline) != std::string_view::npos;
  if (last && !fromCmdline && !value.empty()) {
    if (last->path == ubootDefaults) return {ParamsSource::defaults, {}, {}};
    return {ParamsSource::unknown, {}, last->path};
  }
  std::string fromFile = cmdline ? withoutRoot(*cmdline) : std::string();
  if (fromCmdline || !fromFile.empty()) return {ParamsSource::cmdlineFile, {}, {}};
  return {ParamsSource::addToDefaults, "ro quiet", {}};
}

ParamsSource findParamsSource() {
  std::vector<std::string> paths = {ubootDefaults};
  fragmentsIn("/usr/share/u-boot-menu/conf.d", paths);
  fragmentsIn("/etc/u-boot-menu/conf.d", paths);
  std::vector<ShellFile> files;
  for (const std::string& p : paths) {
    ShellFile f{p, {}};
    Failure r = readFile(p.c_str(), f.text);
    if (missing(r)) continue;
    // This file might hold the deciding assignment, so the source cannot be told without it.
    if (r) return {ParamsSource::unknown, {}, p};
    files.push_back(std::move(f));
  }
  std::string cmdline;
  Failure r = readFile(kernelCmdline, cmdline);
  return paramsSource(files, r ? std::nullopt : std::optional<std::string_view>(cmdline));
}

void editAssignments(std::string_view text, std::string_view name, bool force, std::vector<std::string>& messages,
                     Pieces& out) {
  eachAssignment(text, name, out, [&](const Assignment& a, Pieces& out) {
    add(out, a.head);
    // An unquoted value gets quotes, as words added with blanks between would otherwise end the
    // assignment early.
    if (!a.quote) add(out, "\"");
    addArgument(a.inside, out, messages);
    if (force) addForce(a.inside, out, messages);
    if (!a.quote) add(out, "\"");
    add(out, a.tail);
  });
}

void addAssignment(std::string_view text, std::string_view name, std::string_view value, bool force,
                   std::vector<std::string>& messages, Pieces& out) {
  add(out, text);
  // Without this newline the assignment would run on from an unfinished last line.
  if (!text.empty() && text.back() != '\n') add(out, "\n");
  add(out, name);
  add(out, "=\"");
  addArgument(value, out, messages);
  if (force) addForce(value, out, messages);
  add(out, "\"\n");
}

void undoAssignments(std::string_view text, std::string_view name, std::vector<std::string>& messages, Pieces& out) {
  eachAssignment(text, name, out, [&](const Assignment& a, Pieces& out) {
    // Head and tail go back as they were, so quotes added by editAssignments stay.
    add(out, a.head);
    takeOutLegacyWords(a.inside, out, messages);
    add(out, a.tail);
  });
}
