#include "boot/uenv.h"

#include <algorithm>

#include "common/words.h"

namespace {

// The line that starts at at: up to and including its newline, or to the
// end of the text.
std::string_view lineAt(std::string_view text, size_t at) {
  size_t nl = text.find('\n', at);
  return text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl + 1 - at);
}

// The blanks and tabs before a line's first other byte: U-Boot's import
// skips them, so an indented "key=" line sets the variable as well.
size_t indent(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && blank(line[n])) ++n;
  return n;
}

bool isKeyLine(std::string_view line, const EnvEdit& e) {
  std::string_view key = e.key, name = line.substr(indent(line));
  if (!e.uncomment) return name.starts_with(key) && name.substr(key.size()).starts_with('=');
  if (name.starts_with(key)) return true;
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  return line.starts_with(key) || (line.starts_with(' ') && line.substr(1).starts_with(key));
}

bool holdsText(std::string_view s) { return s.find_first_not_of(" \t") != std::string_view::npos; }

// s without the n bytes at at and one blank next to them (the blank or tab
// just before, or, when there is none, the one just after): what stands
// before and what after.
struct Cut {
  std::string_view before, after;
};

Cut cut(std::string_view s, size_t at, size_t n) {
  size_t from = at, to = at + n;
  if (from > 0 && blank(s[from - 1]))
    --from;
  else if (to < s.size() && blank(s[to]))
    ++to;
  return {s.substr(0, from), s.substr(to)};
}

bool holdsText(Cut c) { return holdsText(c.before) || holdsText(c.after); }

// head (up to and including the opening quote), group, the closing quote,
// then the argument as a word of its own.
void putAfterGroup(Pieces& out, std::string_view head, Cut group) {
  add(out, head);
  add(out, group.before);
  add(out, group.after);
  add(out, "\" ");
  add(out, c0);
}

// A key line whose value is a quoted group. Armbian's boot scripts hand the
// group to the kernel with its quotes, and systemd reads a quoted group as
// one word, so the argument goes after the closing quote unless it is the
// only thing in the group. False when the line is left to the plain rules.
bool rewriteGroup(std::string_view line, size_t valueAt, size_t quote, Pieces& out,
                  std::vector<std::string>& messages) {
  std::string_view head = line.substr(0, quote + 1), group = line.substr(quote + 1), value = line.substr(valueAt);
  if (findWord(value, c0) != std::string_view::npos) {
    size_t at = findWord(group, c0);
    if (at == std::string_view::npos) return false;
    Cut rest = cut(group, at, c0.size());
    if (!holdsText(rest)) return false;
    messages.push_back("增加 " + std::string(c0));
    putAfterGroup(out, head, rest);
    return true;
  }
  if (size_t at = findWord(group, c1); at != std::string_view::npos) {
    Cut rest = cut(group, at, c1.size());
    if (!holdsText(rest)) return false;
    messages.push_back("不包含 " + std::string(c0));
    messages.push_back("包含 " + std::string(c1) + ", 替换为 " + std::string(c0));
    putAfterGroup(out, head, rest);
    return true;
  }
  if (findWord(value, c1) != std::string_view::npos) return false;
  messages.push_back("不包含 " + std::string(c0));
  messages.push_back("增加 " + std::string(c0));
  if (holdsText(group)) {
    putAfterGroup(out, head, {group, {}});
  } else {
    add(out, head);
    add(out, c0);
    add(out, "\"");
  }
  return true;
}

// Where the value starts in a key line: after the key and the '=' that
// follows it, when one does.
size_t valueStart(std::string_view line, std::string_view key) {
  return key.size() + (line.substr(key.size()).starts_with('=') ? 1 : 0);
}

// The key line rewritten: uncommented, trimmed, carrying c0 (and the force
// word when asked for), ending in a newline. In quoted mode a closing quote
// taken off is put back; a value that had none gets none.
void rewriteKeyLine(std::string_view line, const EnvEdit& e, Pieces& out, std::vector<std::string>& messages) {
  if (line.starts_with('#')) line.remove_prefix(1);
  line = trimSpace(line);
  size_t v = valueStart(line, e.key);
  if (std::optional<std::string> value = withoutUndoingWords(line.substr(v), messages, true)) {
    out.made.push_back(std::string(line.substr(0, v)) + *value);
    line = out.made.back();
  }
  std::string_view whole = line;
  bool closingQuote = e.quoted && line.ends_with('"');
  if (closingQuote) line.remove_suffix(1);
  size_t at = valueStart(line, e.key);
  size_t quote = closingQuote ? line.find('"', at) : std::string_view::npos;
  if (quote != std::string_view::npos && rewriteGroup(line, at, quote, out, messages)) {
    closingQuote = false;
  } else {
    add(out, line.substr(0, at));
    addArgument(line.substr(at), out, messages, at > e.key.size());
  }
  if (closingQuote) add(out, "\"");
  if (e.force) addForce(whole.substr(valueStart(whole, e.key)), out, messages);
  add(out, "\n");
}

// "key=" or "key=\"\"" and its line end: a line the undo leaves empty.
bool emptyAssignment(std::string_view line, std::string_view key) {
  line.remove_prefix(key.size());
  if (line.ends_with("\r\n"))
    line.remove_suffix(2);
  else if (line.ends_with('\n'))
    line.remove_suffix(1);
  return line == "=" || line == "=\"\"";
}

// A line that sets one of the other variables passed with the key, without
// the words that would undo the argument; nothing when it keeps none.
std::optional<std::string> passedLineCleaned(std::string_view line, const EnvEdit& e, std::vector<std::string>& messages) {
  size_t lead = indent(line);
  std::string_view name = line.substr(lead);
  for (std::string_view k : e.alsoPassed) {
    if (!name.starts_with(k) || !name.substr(k.size()).starts_with('=')) continue;
    size_t from = lead + k.size() + 1;
    std::string_view value = line.substr(from);
    std::optional<std::string> cleaned = withoutUndoingWords(value, messages);
    if (!cleaned) return std::nullopt;
    return std::string(line.substr(0, from)) + *cleaned;
  }
  return std::nullopt;
}

}  // namespace

void editBootPieces(std::string_view text, const EnvEdit& e, std::vector<std::string>& messages, Pieces& out) {
  bool has = false;
  size_t copied = 0;  // text before this is in out; lines that are not key lines go in as one run
  for (size_t at = 0, next; at < text.size(); at = next) {
    std::string_view line = lineAt(text, at);
    next = at + line.size();
    if (isKeyLine(line, e)) {
      add(out, text.substr(copied, at - copied));
      rewriteKeyLine(line, e, out, messages);
      copied = next;
      has = true;
    } else if (std::optional<std::string> cleaned = passedLineCleaned(line, e, messages)) {
      add(out, text.substr(copied, at - copied));
      addMade(out, std::move(*cleaned));
      copied = next;
    }
  }
  add(out, text.substr(copied));
  if (!has) {
    if (!text.empty() && text.back() != '\n') add(out, "\n");  // never glue onto an unterminated last line
    add(out, e.key);
    add(out, e.quoted ? "=\"" : "=");
    add(out, c0);
    if (e.quoted) add(out, "\"");
    if (e.force) addForce({}, out, messages);
    add(out, "\n");
  }
}

void undoBootPieces(std::string_view text, const std::vector<std::string_view>& keys, std::vector<std::string>& messages,
                    Pieces& out, bool keepEmpty) {
  size_t copied = 0;
  for (size_t at = 0, next; at < text.size(); at = next) {
    std::string_view line = lineAt(text, at);
    next = at + line.size();
    size_t lead = indent(line);
    std::string_view name = line.substr(lead);
    auto key = std::find_if(keys.begin(), keys.end(), [&](std::string_view k) { return name.starts_with(k); });
    if (key == keys.end()) continue;
    size_t from = lead + valueStart(name, *key);
    std::vector<std::string> removed;
    std::string value = withoutLegacyWords(line.substr(from), removed);
    if (removed.empty()) continue;
    add(out, text.substr(copied, at - copied));
    std::string changed = std::string(line.substr(0, from)) + value;
    if (keepEmpty || !emptyAssignment(std::string_view(changed).substr(lead), *key)) addMade(out, std::move(changed));
    copied = next;
    for (const std::string& w : removed) messages.push_back("删除 " + w);
  }
  add(out, text.substr(copied));
}

std::string editBoot(std::string_view text, const EnvEdit& e, std::vector<std::string>& messages) {
  Pieces out;
  editBootPieces(text, e, messages, out);
  return joined(out);
}

std::string undoBoot(std::string_view text, const std::vector<std::string_view>& keys,
                     std::vector<std::string>& messages) {
  Pieces out;
  undoBootPieces(text, keys, messages, out);
  return joined(out);
}

std::optional<std::string_view> importedValue(std::string_view text, std::string_view name) {
  std::optional<std::string_view> value;
  for (size_t at = 0; at < text.size(); at += lineAt(text, at).size()) {
    std::string_view line = lineAt(text, at);
    if (line.ends_with('\n')) line.remove_suffix(1);
    while (!line.empty() && blank(line.front())) line.remove_prefix(1);
    if (line.starts_with('#') || !line.starts_with(name) || !line.substr(name.size()).starts_with('=')) continue;
    line.remove_prefix(name.size() + 1);
    if (line.empty())
      value.reset();  // "name=" deletes the variable
    else
      value = line;
  }
  return value;
}
