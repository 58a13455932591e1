#include "common/words.h"

#include <optional>

namespace {

constexpr std::string_view hierarchyKey = "systemd.unified_cgroup_hierarchy";
constexpr std::string_view forceKey = "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE";

bool boundary(char c) { return blank(c) || c == '"'; }

// Keys as systemd compares them: '-' and '_' are the same.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] == '-' ? '_' : a[i], y = b[i] == '-' ? '_' : b[i];
    if (x != y) return false;
  }
  return true;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// systemd's boolean words, in any case; nullopt for any other word.
std::optional<bool> boolWord(std::string_view s) {
  for (std::string_view w : {"1", "yes", "y", "true", "t", "on"})
    if (sameIgnoringCase(s, w)) return true;
  for (std::string_view w : {"0", "no", "n", "false", "f", "off"})
    if (sameIgnoringCase(s, w)) return false;
  return std::nullopt;
}

// A word as key, or key=value.
struct Setting {
  std::string_view key, value;
  bool hasValue;
};

Setting setting(std::string_view w) {
  size_t eq = w.find('=');
  if (eq == std::string_view::npos) return {w, {}, false};
  return {w.substr(0, eq), w.substr(eq + 1), true};
}

// The value a boolean setting has: the key alone means true, a word that
// is no boolean reads as nothing at all.
std::optional<bool> boolValue(const Setting& s) { return s.hasValue ? boolWord(s.value) : true; }

bool lineEnd(char c) { return c == '\r' || c == '\n'; }

// White space as UTF-8: the ASCII blanks and the Unicode spaces. A byte
// that is not valid UTF-8 is never white space.
constexpr std::string_view unicodeSpaces[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82",
    "\xe2\x80\x83", "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88",
    "\xe2\x80\x89", "\xe2\x80\x8a", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f",
    "\xe3\x80\x80",
};

bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Lead bytes cannot continue a sequence, so a space's bytes found at either
// end of the line are that space and not part of another character.
size_t spaceAtStart(std::string_view s) {
  if (!s.empty() && asciiSpace(s.front())) return 1;
  for (std::string_view u : unicodeSpaces)
    if (s.starts_with(u)) return u.size();
  return 0;
}

size_t spaceAtEnd(std::string_view s) {
  if (!s.empty() && asciiSpace(s.back())) return 1;
  for (std::string_view u : unicodeSpaces)
    if (s.ends_with(u)) return u.size();
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view s) {
  while (size_t n = spaceAtStart(s)) s.remove_prefix(n);
  while (size_t n = spaceAtEnd(s)) s.remove_suffix(n);
  return s;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

bool standsAlone(std::string_view s, size_t at, size_t n) {
  size_t end = at + n;
  return (at == 0 || boundary(s[at - 1])) && (end == s.size() || boundary(s[end]) || lineEnd(s[end]));
}

size_t findWord(std::string_view s, std::string_view word) {
  for (size_t at = s.find(word); at != std::string_view::npos; at = s.find(word, at + 1))
    if (standsAlone(s, at, word.size())) return at;
  return std::string_view::npos;
}

void addArgument(std::string_view value, Pieces& out, std::vector<std::string>& messages, bool separated) {
  if (std::optional<std::string> cleaned = withoutUndoingWords(value, messages, true)) {
    out.made.push_back(std::move(*cleaned));
    value = out.made.back();
  }
  if (findWord(value, c0) != std::string_view::npos) {
    add(out, value);
    return;
  }
  messages.push_back("不包含 " + std::string(c0));
  if (size_t at = findWord(value, c1); at != std::string_view::npos) {
    messages.push_back("包含 " + std::string(c1) + ", 替换为 " + std::string(c0));
    add(out, value.substr(0, at));
    add(out, c0);
    add(out, value.substr(at + c1.size()));
    return;
  }
  messages.push_back("增加 " + std::string(c0));
  add(out, value);
  // Always one blank of its own, so that the undo, which takes the
  // argument with one blank next to it, gives the value back.
  bool needsBlank = !value.empty() || !separated;
  if (needsBlank) add(out, " ");
  add(out, c0);
}

bool holdsForce(std::string_view value) {
  // After the last double quote it stands outside any group; an opening
  // quote never closed keeps it from systemd, but adding it again would
  // not change that.
  size_t quote = value.rfind('"');
  return findWord(quote == std::string_view::npos ? value : value.substr(quote + 1), forceWord) != std::string_view::npos;
}

void addForce(std::string_view value, Pieces& out, std::vector<std::string>& messages) {
  if (holdsForce(value)) return;
  messages.push_back("增加 " + std::string(forceWord));
  add(out, " ");
  add(out, forceWord);
}

bool legacyWord(std::string_view w) {
  Setting s = setting(w);
  if (sameKey(s.key, forceKey)) return true;
  return sameKey(s.key, hierarchyKey) && s.hasValue && boolWord(s.value) == false;
}

namespace {

// value with each word rewritten by word(w, replacement): true keeps it,
// false puts replacement in its place, or, when that is empty, takes it
// out with one blank or tab next to it (the one before, else the one after).
// Words end at blanks, tabs, double quotes and line ends.
template <typename Word>
std::string rewrittenWords(std::string_view value, Word word) {
  std::string out;
  out.reserve(value.size());
  size_t at = 0;
  while (at < value.size()) {
    if (boundary(value[at]) || lineEnd(value[at])) {
      out += value[at++];
      continue;
    }
    size_t end = at;
    while (end < value.size() && !boundary(value[end]) && !lineEnd(value[end])) ++end;
    std::string_view w = value.substr(at, end - at);
    std::string replacement;
    if (word(w, replacement)) {
      out += w;
    } else if (!replacement.empty()) {
      out += replacement;
    } else if (!out.empty() && blank(out.back())) {
      out.pop_back();
    } else if (end < value.size() && blank(value[end])) {
      ++end;
    }
    at = end;
  }
  return out;
}

}  // namespace

std::string withoutLegacyWords(std::string_view value, std::vector<std::string>& removed) {
  return rewrittenWords(value, [&](std::string_view w, std::string&) {
    if (!legacyWord(w)) return true;
    removed.emplace_back(w);
    return false;
  });
}

namespace {

// The v1 controllers runc joins a container to under Docker's cgroupfs
// driver; dockerd 20.10 does not start without devices.
constexpr std::string_view dockerControllers[] = {"blkio",   "cpu",     "cpuacct", "cpuset",     "devices", "freezer",
                                                  "hugetlb", "memory",  "net_cls", "net_prio",   "perf_event", "pids"};
constexpr std::string_view noV1 = "cgroup_no_v1";

bool dockerController(std::string_view c) {
  for (std::string_view d : dockerControllers)
    if (c == d) return true;
  return c == "all";
}

// The list of cgroup_no_v1= without all and Docker's controllers.
std::string othersOnly(std::string_view list) {
  std::string kept;
  for (size_t at = 0; at <= list.size();) {
    size_t comma = list.find(',', at);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view c = list.substr(at, comma - at);
    if (!c.empty() && !dockerController(c)) kept += (kept.empty() ? "" : ",") + std::string(c);
    at = comma + 1;
  }
  return kept;
}

bool hierarchyTrue(const Setting& s) { return sameKey(s.key, hierarchyKey) && boolValue(s) == true; }

}  // namespace

bool undoingWord(std::string_view w) {
  Setting s = setting(w);
  if (hierarchyTrue(s)) return true;
  return sameKey(s.key, noV1) && s.hasValue && othersOnly(s.value) != s.value;
}

std::optional<std::string> withoutUndoingWords(std::string_view value, std::vector<std::string>& messages,
                                               bool keepFirstOld) {
  // Both keys hold "cgroup", however their '-' and '_' are written.
  if (value.find("cgroup") == std::string_view::npos) return std::nullopt;
  // The one old argument the edit turns into the new one: where findWord
  // finds it, so that the two agree on what stands as a word.
  size_t kept = keepFirstOld && findWord(value, c0) == std::string_view::npos ? findWord(value, c1) : std::string_view::npos;
  size_t before = messages.size();
  std::string out = rewrittenWords(value, [&](std::string_view w, std::string& replacement) {
    if (!undoingWord(w) || static_cast<size_t>(w.data() - value.data()) == kept) return true;
    Setting s = setting(w);
    if (std::string kept = sameKey(s.key, noV1) ? othersOnly(s.value) : ""; !kept.empty()) {
      replacement = std::string(s.key) + "=" + kept;
      messages.push_back("包含 " + std::string(w) + ", 替换为 " + replacement);
    } else {
      messages.push_back("删除 " + std::string(w));
    }
    return false;
  });
  if (messages.size() == before) return std::nullopt;
  return out;
}

bool refusesDockerControllers(std::string_view cmdline, std::string& word) {
  WordReader r{cmdline};
  for (std::string_view w; nextWord(r, w);) {
    Setting s = setting(w);
    if (sameKey(s.key, noV1) && s.hasValue && othersOnly(s.value) != s.value) {
      word = w;
      return true;
    }
  }
  return false;
}

void takeOutLegacyWords(std::string_view value, Pieces& out, std::vector<std::string>& messages) {
  std::vector<std::string> removed;
  std::string changed = withoutLegacyWords(value, removed);
  if (removed.empty()) {
    add(out, value);
    return;
  }
  addMade(out, std::move(changed));
  for (const std::string& w : removed) messages.push_back("删除 " + w);
}

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool nextWord(WordReader& r, std::string_view& word) {
  std::string_view s = r.rest;
  size_t i = 0, n = s.size();
  while (i < n && space(s[i])) ++i;
  if (i >= n) {
    r.rest = {};
    return false;
  }
  // The word's runs: the bytes up to the next one that escapes, quotes or
  // (outside quotes) ends it. One run stands as it is; a word of more is
  // made in scratch. A word may be megabytes.
  std::string_view first;
  int runs = 0;
  char quote = 0;
  auto run = [&](std::string_view bytes) {
    if (bytes.empty()) return;
    if (runs == 1) r.scratch.assign(first);
    if (runs == 0)
      first = bytes;
    else
      r.scratch.append(bytes);
    ++runs;
  };
  while (i < n) {
    size_t j = i;
    if (quote)
      while (j < n && s[j] != quote && s[j] != '\\') ++j;
    else
      while (j < n && !space(s[j]) && s[j] != '"' && s[j] != '\'' && s[j] != '\\') ++j;
    run(s.substr(i, j - i));
    if ((i = j) >= n) break;
    char c = s[i++];
    if (c == '\\') {
      // A backslash at the very end escapes nothing and ends the word.
      if (i < n) run(s.substr(i++, 1));
    } else if (quote) {
      quote = 0;  // its closing quote
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else {
      break;  // a blank: the word ends
    }
  }
  r.rest = s.substr(i);
  word = runs > 1 ? std::string_view(r.scratch) : first;
  return true;
}

std::vector<std::string> systemdWords(std::string_view cmdline) {
  std::vector<std::string> words;
  WordReader r{cmdline};
  for (std::string_view w; nextWord(r, w);) words.emplace_back(w);
  return words;
}

Hierarchy hierarchyRead(std::string_view cmdline, unsigned long systemd) {
  if (systemd >= 258) return Hierarchy::unified;
  // The last of each key decides: what it says is kept, not the word,
  // which lasts only until the next one is read.
  bool hierarchyFalse = false, forceTrue = false;
  WordReader r{cmdline};
  for (std::string_view w; nextWord(r, w);) {
    Setting s = setting(w);
    if (sameKey(s.key, hierarchyKey)) hierarchyFalse = boolValue(s) == false;
    if (sameKey(s.key, forceKey)) forceTrue = boolValue(s) == true;
  }
  bool legacy = hierarchyFalse;
  if (systemd >= 256) legacy = legacy && forceTrue;
  return legacy ? Hierarchy::legacy : Hierarchy::unified;
}
