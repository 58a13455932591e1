/*
 * Puts the argument into loader entries, takes the legacy words out again, and tells which command
 * line a folder's entries give at the next boot. The functions on entry text hold the rules; the
 * unnamed ones feed them with files and are reached through the two constants at the end. To
 * report a boot, entries are read along with loader.conf, sorted into menu order and searched for
 * the default, which needs that order. The same search picks the entry a missing
 * /etc/kernel/cmdline is made from, so entries have to be edited first. No state outlives a call.
 */
#include "boot/bls.h"

#include <string.h>

#include <algorithm>

#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/lines.h"
#include "common/log.h"
#include "boot/madefrom.h"
#include "common/words.h"

namespace {

// Edit and undo both come through here, so they agree on what an options line is: the keyword must
// be exactly "options".
template <typename Edit>
void eachOptions(std::string_view text, Pieces& out, Edit edit) {
  eachKeywordLine(text, out, [](std::string_view k) { return k == "options"; }, edit);
}

// The value of the entry's first line with key; empty when none.
std::string_view field(std::string_view text, std::string_view key) {
  // The result is a view into text, so text has to outlive it.
  std::string_view found;
  bool seen = false;
  eachLine(text, [&](std::string_view line, size_t) {
    KeywordLine l = keywordLine(line);
    // seen, and not an empty found, marks the first match: with "sort-key" and then "sort-key b"
    // the result is empty.
    if (!seen && l.keyword == key) found = l.value, seen = true;
  });
  return found;
}

// The folder's entries and its loader.conf (one folder up, beside it).
Failure readEntries(const char* dir, std::vector<BlsEntry>& entries, std::string& loaderConf, std::string& failedPath) {
  bool there = false;
  for (const std::string& n : confNames(dir)) {
    BlsEntry e{n, {}};
    if (Failure f = readBootFile((std::string(dir) + n).c_str(), e.text, there, failedPath)) return f;
    // An entry that went away after the listing is skipped and is not a failure.
    if (there) entries.push_back(std::move(e));
  }
  sortEntries(entries);
  // there is not looked at after this read: with an empty loaderConf, defaultEntry takes the first
  // entry.
  return readBootFile((std::string(dir) + "../loader.conf").c_str(), loaderConf, there, failedPath);
}

template <typename EditOne>
Outcome eachEntryFile(const BootFile& b, EditOne editOne) {
  for (const std::string& n : confNames(b.path)) {
    std::string path = std::string(b.path) + n;
    Outcome o = editFile(path.c_str(), IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) {
      editOne(path, text, messages, out);
      return Stop();
    });
    // Any other outcome, notChanged too, ends the loop: entries before this one stay as edited and
    // later ones are not opened.
    if (o != Outcome::done) return o;
  }
  return Outcome::done;
}

Outcome editEntries(const BootFile& b, bool force) {
  return eachEntryFile(b, [&](const std::string& path, std::string_view text, Messages& messages, Pieces& out) {
    editBlsEntry(text, force, messages, out);
    if (!hasOptions(text)) messages.push_back(path + " has no options line: left as it is");
  });
}

Outcome undoEntries(const BootFile& b) {
  return eachEntryFile(b, [&](const std::string&, std::string_view text, Messages& messages, Pieces& out) {
    undoBlsEntry(text, messages, out);
  });
}

// The default entry's command line; every entry's when the default cannot
// be told.
Failure nextEntries(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  std::vector<BlsEntry> entries;
  std::string loaderConf;
  if (Failure f = readEntries(b.path, entries, loaderConf, failedPath)) return f;
  if (entries.empty()) return {};
  int d = defaultEntry(entries, loaderConf);
  if (d >= 0) {
    out.push_back({std::string(b.path) + entries[d].name, {blsOptions(entries[d].text)}});
    return {};
  }
  NextBoot n{b.path, {}};
  for (const BlsEntry& e : entries) n.cmdlines.push_back(blsOptions(e.text));
  out.push_back(std::move(n));
  return {};
}

// kernel-install takes /etc/kernel/cmdline; without it, the running
// command line, which lacks the argument until the reboot. So a missing
// one is made from the entry the board boots now.
Outcome editKernelCmdline(const BootFile& b, bool force) {
  if (fileThere(kernelCmdlineFile)) return editCmdlineFile(kernelCmdlineFile, force);
  std::vector<BlsEntry> entries;
  std::string loaderConf, failedPath;
  if (Failure f = readEntries(b.path, entries, loaderConf, failedPath)) {
    logLine(failureText(f, failedPath.c_str()));
    return Outcome::failed;
  }
  // With entries, a default that cannot be told (-1, as for "@saved") becomes 0, the first in menu
  // order; d is -1 only when there is no entry.
  int d = entries.empty() ? -1 : std::max(defaultEntry(entries, loaderConf), 0);
  std::string value = d < 0 ? "" : cmdlineFromEntry(entries[d].text);
  if (value.empty()) {
    logLine(std::string(b.path) + " has no entry with options to make " + kernelCmdlineFile +
            " from: the next kernel-install may write entries without " + std::string(c0));
    return Outcome::done;
  }
  // The entry was edited just before: its options hold the words already.
  logLine(std::string(kernelCmdlineFile) + " made from " + b.path + entries[d].name +
          ", which kernel-install reads instead of the running command line");
  return editCmdlineFile(kernelCmdlineFile, force, true, value);
}

Outcome undoKernelCmdline(const BootFile&) { return undoCmdlineFile(kernelCmdlineFile); }

// 90-loaderentry.install's options: the first of these files that is
// there, white space collapsed; the running command line without one.
Failure upgradeEntries(const BootFile&, Upgrade& u, std::string& failedPath) {
  for (const char* path : {kernelCmdlineFile, "/usr/lib/kernel/cmdline", "/proc/cmdline"}) {
    std::string text;
    Failure f = readFile(path, text);
    // Only a missing file passes the turn on: an empty one that is there still wins, and any other
    // read failure ends the search.
    if (missing(f)) continue;
    if (f) {
      failedPath = path;
      return f;
    }
    u.from = path;
    u.cmdlines = {text};
    return {};
  }
  u.from = "/proc/cmdline";
  u.cmdlines = {""};
  return {};
}

// A glob as systemd-boot matches loader.conf's default: "*", "?", "[...]"
// with ranges and "!" or "^", a backslash taking the next byte as it is.
// Our own few lines: the C library's fnmatch brings its locale code along.
bool globMatch(std::string_view p, std::string_view s) {
  // The pattern has to cover the whole name, so both must run out together.
  if (p.empty()) return s.empty();
  if (p[0] == '*') {
    // Tries every length for the star, from nothing to all of s: "*conf" on "a.conf" fails at i =
    // 0 and 1 and matches at 2.
    for (size_t i = 0; i <= s.size(); ++i)
      if (globMatch(p.substr(1), s.substr(i))) return true;
    return false;
  }
  if (s.empty()) return false;
  if (p[0] == '[') {
    size_t i = 1;
    bool negate = i < p.size() && (p[i] == '!' || p[i] == '^');
    if (negate) ++i;
    bool hit = false;
    // A ] right after [ or [! is a member and not the end, which first tells: "[]a]" takes "]" or
    // "a".
    for (size_t first = i; i < p.size() && (p[i] != ']' || i == first); ++i) {
      // A range needs a byte other than ] after the dash: "[0-9]" is one range, while "[a-]" takes
      // "a" or "-".
      if (i + 2 < p.size() && p[i + 1] == '-' && p[i + 2] != ']') {
        hit = hit || (s[0] >= p[i] && s[0] <= p[i + 2]);
        i += 2;
      } else {
        hit = hit || s[0] == p[i];
      }
    }
    if (i >= p.size()) return p[0] == s[0] && globMatch(p.substr(1), s.substr(1));  // no closing ]: a plain [
    return hit != negate && globMatch(p.substr(i + 1), s.substr(1));
  }
  if (p[0] == '\\' && p.size() > 1) p.remove_prefix(1);
  return (p[0] == '?' || p[0] == s[0]) && globMatch(p.substr(1), s.substr(1));
}

// A sort-key line without a value counts as no sort-key.
bool hasSortKey(const BlsEntry& e) { return !field(e.text, "sort-key").empty(); }

}  // namespace

void editBlsEntry(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out) {
  eachOptions(text, out, [&](std::string_view value, bool separated, Pieces& out) {
    addArgument(value, out, messages, separated);
    if (force) addForce(value, out, messages);
  });
}

void undoBlsEntry(std::string_view text, std::vector<std::string>& messages, Pieces& out) {
  eachOptions(text, out, [&](std::string_view value, bool, Pieces& out) { takeOutLegacyWords(value, out, messages); });
}

// A bare "options" line counts here, although blsOptions gets nothing from it.
bool hasOptions(std::string_view text) {
  bool found = false;
  eachLine(text, [&](std::string_view line, size_t) { found = found || keywordLine(line).keyword == "options"; });
  return found;
}

std::string blsOptions(std::string_view text) {
  std::string cmdline;
  eachLine(text, [&](std::string_view line, size_t) {
    KeywordLine l = keywordLine(line);
    // Empty values are passed over so that they leave no double blank: "options ro", "options" and
    // "options quiet" give "ro quiet".
    if (l.keyword != "options" || l.value.empty()) return;
    if (!cmdline.empty()) cmdline += ' ';
    cmdline += l.value;
  });
  return cmdline;
}

void sortEntries(std::vector<BlsEntry>& entries) {
  auto versionOrder = [](std::string_view a, std::string_view b) {
    // strverscmp compares runs of digits as numbers, so 6.10 comes after 6.9; it needs terminated
    // strings, hence the copies.
    return strverscmp(std::string(a).c_str(), std::string(b).c_str());
  };
  std::stable_sort(entries.begin(), entries.end(), [&](const BlsEntry& a, const BlsEntry& b) {
    bool ka = hasSortKey(a), kb = hasSortKey(b);
    if (ka != kb) return ka;
    if (ka) {
      // sort-key and machine-id go upwards byte by byte, a missing machine-id reading as empty and
      // so coming first; version then goes downwards.
      for (std::string_view key : {"sort-key", "machine-id"})
        if (int c = field(a.text, key).compare(field(b.text, key))) return c < 0;
      if (int c = versionOrder(field(a.text, "version"), field(b.text, "version"))) return c > 0;
    }
    // Orders the entries without a sort-key and breaks ties among the others; > 0 puts
    // linux-6.10.conf before linux-6.9.conf.
    return versionOrder(a.name, b.name) > 0;
  });
}

int defaultEntry(const std::vector<BlsEntry>& entries, std::string_view loaderConf) {
  std::string pattern;
  eachLine(loaderConf, [&](std::string_view line, size_t) {
    KeywordLine l = keywordLine(line);
    // The last default line wins, and one without a value clears the pattern again.
    if (l.keyword == "default") pattern = std::string(trimSpace(l.value));
  });
  if (entries.empty()) return -1;
  if (pattern.empty()) return 0;
  if (pattern.starts_with('@')) return -1;
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string_view n = entries[i].name;
    // Drops the five bytes of ".conf", so that "arch" finds arch.conf just as "arch.conf" does.
    std::string_view bare = n.substr(0, n.size() - 5);
    if (globMatch(pattern, entries[i].name) || globMatch(pattern, bare))
      return static_cast<int>(i);
  }
  return 0;
}

std::string cmdlineFromEntry(std::string_view text) {
  std::string cmdline, options = blsOptions(text);
  std::string_view rest = options;
  // Split at blanks alone, as kernel-install splits /proc/cmdline: quotes stay as they are.
  while (!rest.empty()) {
    size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::string_view w = rest.substr(0, rest.find_first_of(" \t"));
    rest.remove_prefix(w.size());
    // "BOOT_IMAGE=/vmlinuz root=/dev/sda1  quiet" becomes "root=/dev/sda1 quiet": the first word
    // goes, and each run of blanks becomes one.
    if (w.starts_with("initrd=") || w.starts_with("BOOT_IMAGE=") || w.starts_with("systemd.machine_id=")) continue;
    if (!cmdline.empty()) cmdline += ' ';
    cmdline += w;
  }
  return cmdline;
}

const Format blsEntries = {editEntries, undoEntries, nextEntries};
// nullptr stands for writesIt, so madeAgain asks no further question. It applies a source once a
// run, so where several folders hold entries, the first in the table supplies the ones read here.
const Source kernelCmdline = {nullptr, editKernelCmdline, undoKernelCmdline, upgradeEntries};
