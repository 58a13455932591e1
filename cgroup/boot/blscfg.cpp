/*
 * Edits and reads the command line where GRUB's blscfg boots loader entries, whose words stand
 * either in an entry's options or in the kernelopts variable of grubenv. An edit therefore has two
 * halves: literal options lines change in the entry file, and lines that take $kernelopts are left
 * to the edit of grubenv. Reading goes one way: readBoard collects the files, blscfgEnv makes the
 * variables, blscfgBooted picks the entries and blscfgCmdline expands them. The same picked entry
 * decides how the next kernel's entry will get its words, so the entries have to be edited before
 * their source.
 */
#include "boot/blscfg.h"

#include <algorithm>

#include "boot/bootfiles.h"
#include "boot/madefrom.h"
#include "common/editfile.h"
#include "common/lines.h"
#include "common/log.h"
#include "common/words.h"

namespace {

// readBoard reads this folder, while the edits use the row's path; bootedEntry's index is joined
// to that path in messages, so both have to name the same folder.
constexpr const char* entriesDir = "/boot/loader/entries/";

// takesKernelopts and expandGrubVars share this test, so they agree on where a name without braces
// ends.
bool nameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Whether an options value names $kernelopts or ${kernelopts}.
bool takesKernelopts(std::string_view value) {
  for (size_t at = value.find('$'); at != std::string_view::npos; at = value.find('$', at + 1)) {
    std::string_view rest = value.substr(at + 1);
    if (rest.starts_with("{kernelopts}")) return true;
    // 10 is the length of "kernelopts". The byte after it must not carry the name on:
    // "$kernelopts-x" takes the variable, "$kernelopts_x" is a different one.
    if (rest.starts_with("kernelopts") && (rest.size() == 10 || !nameChar(rest[10]))) return true;
  }
  return false;
}

// The words of "set name=value" lines' values for name, in order.
std::vector<std::string> setValues(std::string_view grubCfg, std::string_view name) {
  std::vector<std::string> values;
  // With the "=" in the prefix, a search for "default" does not take "default_x=1".
  std::string prefix = std::string(name) + "=";
  // No condition in grub.cfg is evaluated, so the values from both branches of an if are
  // collected; this is why blscfgBooted may get several defaults.
  eachLine(grubCfg, [&](std::string_view line, size_t) {
    KeywordLine l = keywordLine(line);
    if (l.keyword != "set") return;
    std::vector<std::string> w = systemdWords(l.value);
    if (!w.empty() && w.front().starts_with(prefix)) values.push_back(w.front().substr(prefix.size()));
  });
  return values;
}

// What the loader reads: the entries in menu order, grubenv and grub.cfg.
struct Board {
  std::vector<BlsEntry> entries;
  std::string grubenv, grubCfg;
};

Failure readBoard(Board& board, std::string& failedPath) {
  bool there = false;
  for (const std::string& n : confNames(entriesDir)) {
    BlsEntry e{n, {}};
    if (Failure f = readBootFile((std::string(entriesDir) + n).c_str(), e.text, there, failedPath)) return f;
    if (there) board.entries.push_back(std::move(e));
  }
  // An index in grub.cfg's default counts in menu order, so the sort has to come before
  // blscfgBooted.
  sortEntries(board.entries);
  if (Failure f = readBootFile(grub2Env, board.grubenv, there, failedPath)) return f;
  return readBootFile(grub2Cfg, board.grubCfg, there, failedPath);
}

Outcome editEntries(const BootFile& b, bool force) {
  for (const std::string& n : confNames(b.path)) {
    std::string path = std::string(b.path) + n;
    Outcome o = editFile(path.c_str(), IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
      if (!hasOptions(text)) {
        messages.push_back(path + " has no options line: left as it is");
      } else {
        // Becomes true when at least one options line holds its words itself. An entry that mixes
        // both kinds is edited too, and editGrubBlsEntry then passes over the lines with
        // $kernelopts.
        bool literal = false;
        eachLine(text, [&](std::string_view line, size_t) {
          KeywordLine l = keywordLine(line);
          literal = literal || (l.keyword == "options" && !takesKernelopts(l.value));
        });
        if (!literal) return Outcome::done;  // grubenv's kernelopts gets the argument
      }
      editGrubBlsEntry(text, force, messages, out);
      return std::nullopt;
    });
    // Any outcome but done ends the run here, with the entries before this one already edited.
    if (o != Outcome::done) return o;
  }
  return Outcome::done;
}

// Unlike the edit, this also goes through options lines that take $kernelopts, so a legacy word
// standing beside the variable is taken out as well.
Outcome undoEntries(const BootFile& b) {
  for (const std::string& n : confNames(b.path)) {
    std::string path = std::string(b.path) + n;
    if (Outcome o = undoWith(path.c_str(), undoBlsEntry); o != Outcome::done) return o;
  }
  return Outcome::done;
}

Failure nextEntries(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  Board board;
  if (Failure f = readBoard(board, failedPath)) return f;
  // Has to come before blscfgBooted, which gives index 0 even when there are no entries.
  if (board.entries.empty()) return {};
  std::vector<GrubEnvVar> env = blscfgEnv(board.grubenv, board.grubCfg);
  std::vector<size_t> booted = blscfgBooted(board.entries, board.grubCfg, env);
  // The file is named only when a single entry can boot; with more, the folder stands for all the
  // command lines below.
  NextBoot n{booted.size() == 1 ? std::string(b.path) + board.entries[booted[0]].name : std::string(b.path), {}};
  for (size_t i : booted) n.cmdlines.push_back(blscfgCmdline(board.entries[i].text, env));
  out.push_back(std::move(n));
  return {};
}

// The entry the board boots now, read as the next boot reads it; -1 with none.
int bootedEntry(Board& board, std::string& failedPath, Outcome& o) {
  // Both a failed read and an empty folder return -1; o tells the caller which it was.
  o = Outcome::done;
  if (Failure f = readBoard(board, failedPath)) {
    logLine(failureText(f, failedPath.c_str()));
    o = Outcome::failed;
    return -1;
  }
  if (board.entries.empty()) return -1;
  // Of several entries that may boot, the one from the first usable default in grub.cfg is taken.
  return static_cast<int>(blscfgBooted(board.entries, board.grubCfg, blscfgEnv(board.grubenv, board.grubCfg)).front());
}

// A new kernel's entry: EL 8's kernel-install writes "options $kernelopts"
// and reads no /etc/kernel/cmdline (edited only where it is there); EL 9's
// and Fedora's 20-grub.install writes /etc/kernel/cmdline, else the running
// command line, which lacks the argument until the reboot: there a missing
// one is made from the entry the board boots.
Outcome editNewEntry(const BootFile& b, bool force) {
  Board board;
  std::string failedPath;
  Outcome o;
  int d = bootedEntry(board, failedPath, o);
  if (o != Outcome::done) return o;
  // Judged by the entry that boots now: one line with $kernelopts is enough, and no file is then
  // made from the entry.
  bool el8 = d >= 0 && usesKernelopts(board.entries[d].text);
  if (el8 || fileThere(kernelCmdlineFile)) return editCmdlineFile(kernelCmdlineFile, force);
  std::string value = d < 0 ? "" : cmdlineFromEntry(board.entries[d].text);
  if (value.empty()) {
    logLine(std::string(b.path) + " has no entry with options to make " + kernelCmdlineFile +
            " from: the next kernel-install may write entries without " + std::string(c0));
    // Not a failure: the run goes on to the rows after this one, grubenv among them.
    return Outcome::done;
  }
  // The entry was edited just before: its options hold the words already.
  logLine(std::string(kernelCmdlineFile) + " made from " + b.path + board.entries[d].name +
          ", which kernel-install reads instead of the running command line");
  return editCmdlineFile(kernelCmdlineFile, force, true, value);
}

Outcome undoNewEntry(const BootFile&) { return undoCmdlineFile(kernelCmdlineFile); }

// EL 8: the new entry's $kernelopts, from grubenv; else what 20-grub.install
// reads, as systemd's kernel-install does.
Failure upgradeNewEntry(const BootFile& b, Upgrade& u, std::string& failedPath) {
  Board board;
  if (Failure f = readBoard(board, failedPath)) return f;
  std::vector<GrubEnvVar> env = blscfgEnv(board.grubenv, board.grubCfg);
  if (!board.entries.empty() && usesKernelopts(board.entries[blscfgBooted(board.entries, board.grubCfg, env).front()].text)) {
    u.from = grub2Env;
    // A made-up entry with nothing but $kernelopts is expanded, so literal words in the current
    // entry do not count for the next one.
    u.cmdlines = {blscfgCmdline("options $kernelopts\n", env)};
    return {};
  }
  // Shares the search through /etc/kernel/cmdline and the files after it with the systemd-boot
  // rows.
  return kernelCmdline.upgrade(b, u, failedPath);
}

// grub2-mkconfig writes EL 8's kernelopts into grubenv (and with
// --update-bls-cmdline EL 9's entries' options) as "root=... ro
// ${GRUB_CMDLINE_LINUX} ${GRUB_CMDLINE_LINUX_DEFAULT}", sourcing
// /etc/default/grub alone.
const ShellVariable cmdlineLinux = {"GRUB_CMDLINE_LINUX", "/etc/default/grub", {}, ".cfg", {"GRUB_CMDLINE_LINUX_DEFAULT"}};

// Serves as the source's writesIt: without the file, madeAgain leaves this source out of edit,
// undo and the upgrade report.
bool hasDefaults(const BootFile&) { return fileThere(cmdlineLinux.file); }
Outcome editDefaults(const BootFile&, bool force) { return editShellVariable(cmdlineLinux, {}, force); }
Outcome undoDefaults(const BootFile&) { return undoShellVariable(cmdlineLinux); }

Failure upgradeDefaults(const BootFile&, Upgrade& u, std::string& failedPath) {
  std::vector<ShellFile> files;
  if (Failure f = sourced(cmdlineLinux, files, failedPath)) return f;
  u.from = cmdlineLinux.file;
  // The edit changes the first variable alone, but the command line is made of both, so both are
  // read.
  u.cmdlines = {shellValue(files, cmdlineLinux.name) + " " + shellValue(files, "GRUB_CMDLINE_LINUX_DEFAULT")};
  return {};
}

// grubenv's kernelopts; a block without one stays as it is, unprinted.
template <typename Change>
Outcome changeEnv(const BootFile& b, Change change) {
  return remakeFile(
      b.path,
      [&](std::string_view old, Messages& messages, std::string& bytes) -> Stop {
        // Only the first case lets the new bytes be written. A malformed block gives notChanged,
        // with which eachBootFile goes on to later rows; one that is too long gives failed, which
        // ends the run.
        switch (change(old, messages, bytes)) {
          case GrubEnvEdit::done: return std::nullopt;
          case GrubEnvEdit::notSet: return Outcome::done;
          case GrubEnvEdit::malformed:
            logLine(std::string(b.path) + " is not a GRUB environment block of " + std::to_string(grubEnvSize) +
                    " bytes: left as it is");
            return Outcome::notChanged;
          case GrubEnvEdit::tooLong:
            logLine(std::string(b.path) + ": kernelopts with " + std::string(c0) + " would not fit in its " +
                    std::to_string(grubEnvSize) + " bytes: nothing written; cgroup -o switches Docker alone");
            return Outcome::failed;
        }
        return Outcome::failed;
      },
      grubEnvShown);
}

Outcome editEnv(const BootFile& b, bool force) {
  return changeEnv(b, [&](std::string_view old, Messages& m, std::string& bytes) { return editGrubEnv(old, force, m, bytes); });
}

Outcome undoEnv(const BootFile& b) {
  return changeEnv(b, [&](std::string_view old, Messages& m, std::string& bytes) { return undoGrubEnv(old, m, bytes); });
}

}  // namespace

// The command itself has to be blscfg: "insmod blscfg" has the keyword insmod and does not count.
bool runsBlscfgText(std::string_view grubCfg) {
  bool runs = false;
  eachLine(grubCfg, [&](std::string_view line, size_t) { runs = runs || keywordLine(line).keyword == "blscfg"; });
  return runs;
}

bool runsBlscfg(const BootFile&) {
  std::string text;
  // A grub.cfg that cannot be read counts as not running blscfg, and the table then takes the
  // systemd-boot row for the same folder.
  return !readFile(grub2Cfg, text) && runsBlscfgText(text);
}

std::vector<GrubEnvVar> blscfgEnv(std::string_view grubenv, std::string_view grubCfg) {
  std::vector<GrubEnvVar> env;
  // Drops whatever was read before the block proved malformed, so that no half-read variables are
  // used.
  if (!readGrubEnv(grubenv, env)) env.clear();
  // Looks for the name and not for a value: an empty kernelopts in grubenv still keeps grub.cfg's
  // from being used.
  bool set = std::any_of(env.begin(), env.end(), [](const GrubEnvVar& v) { return v.name == "kernelopts"; });
  std::vector<std::string> fallback = setValues(grubCfg, "kernelopts");
  if (!set && !fallback.empty()) env.push_back({"kernelopts", fallback.back()});
  return env;
}

// Goes over value once, and text put in for a variable is not searched for further names. With
// kernelopts set to "ro", "$kernelopts quiet" gives "ro quiet".
std::string expandGrubVars(std::string_view value, const std::vector<GrubEnvVar>& env) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '$') {
      out += value[i];
      continue;
    }
    size_t start = i + 1, end = start;
    bool braced = start < value.size() && value[start] == '{';
    if (braced) {
      end = value.find('}', start);
      if (end == std::string_view::npos) {
        // Without a closing brace the rest stays as written, the "$" included.
        out += value.substr(i);
        break;
      }
      // start is at the "{" and end at the "}": for "${kernelopts}" they are 1 and 12, which
      // leaves 10 bytes of name from 2 on.
      out += grubEnvValue(env, value.substr(start + 1, end - start - 1));
      i = end;
      continue;
    }
    while (end < value.size() && nameChar(value[end])) ++end;
    // A "$" with no name after it stands for itself.
    if (end == start) {
      out += '$';
      continue;
    }
    out += grubEnvValue(env, value.substr(start, end - start));
    // end is the first byte after the name; one less, because the loop adds one.
    i = end - 1;
  }
  return out;
}

bool usesKernelopts(std::string_view entry) {
  bool uses = false;
  eachLine(entry, [&](std::string_view line, size_t) {
    KeywordLine l = keywordLine(line);
    uses = uses || (l.keyword == "options" && takesKernelopts(l.value));
  });
  return uses;
}

void editGrubBlsEntry(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out) {
  // Marks how far text has gone to out. Lines that are passed over do not move it, so they go out
  // unchanged with the next stretch, or with the tail after the loop.
  size_t copied = 0;
  eachLine(text, [&](std::string_view line, size_t at) {
    KeywordLine l = keywordLine(line);
    if (l.keyword != "options" || takesKernelopts(l.value)) return;
    add(out, text.substr(copied, at - copied));
    add(out, l.head);
    addArgument(l.value, out, messages, l.head.empty() || blank(l.head.back()));
    if (force) addForce(l.value, out, messages);
    add(out, l.end);
    copied = at + line.size();
  });
  add(out, text.substr(copied));
}

std::string blscfgCmdline(std::string_view entry, const std::vector<GrubEnvVar>& env) {
  std::string cmdline;
  // Expansion comes before the split, so one variable can give several words: with kernelopts
  // "root=/dev/sda1 ro", "$kernelopts quiet" makes three.
  for (const std::string& w : systemdWords(expandGrubVars(blsOptions(entry), env))) cmdline += (cmdline.empty() ? "" : " ") + w;
  return cmdline;
}

std::vector<size_t> blscfgBooted(const std::vector<BlsEntry>& entries, std::string_view grubCfg,
                                 const std::vector<GrubEnvVar>& env) {
  std::vector<size_t> booted;
  auto boots = [&](std::string_view d) {
    size_t i = 0;
    // At most eight digits count as an index, which keeps the sum below from overflowing; a longer
    // number is looked up as a name or title.
    bool index = !d.empty() && d.find_first_not_of("0123456789") == std::string_view::npos && d.size() < 9;
    if (index) {
      for (char c : d) i = i * 10 + static_cast<size_t>(c - '0');
      // An index past the last entry falls back to the first, as a name that matches nothing does
      // by leaving i at 0.
      if (i >= entries.size()) i = 0;
    } else {
      for (size_t e = 0; e < entries.size(); ++e) {
        std::string_view n = entries[e].name;
        std::string title(trimSpace([&] {
          std::string_view t;
          bool seen = false;
          eachLine(entries[e].text, [&](std::string_view line, size_t) {
            KeywordLine l = keywordLine(line);
            if (!seen && l.keyword == "title") t = l.value, seen = true;
          });
          return t;
        }()));
        // The first match in menu order wins, so of two entries with the same title the earlier
        // one is taken.
        if (!d.empty() && (n.substr(0, n.size() - 5) == d || title == d)) {
          i = e;
          break;
        }
      }
    }
    // Two defaults that lead to the same entry count once, which lets nextEntries name its file.
    if (std::find(booted.begin(), booted.end(), i) == booted.end()) booted.push_back(i);
  };
  std::vector<std::string> defaults = setValues(grubCfg, "default");
  if (defaults.empty()) defaults = {"0"};
  for (const std::string& d : defaults) {
    if (d == "${next_entry}") {
      // grub-reboot's one boot, then the saved one.
      if (std::string next = grubEnvValue(env, "next_entry"); !next.empty()) boots(next);
      continue;
    }
    // An unset saved_entry goes in as an empty string and picks the first entry, whereas an unset
    // next_entry above adds nothing.
    boots(d == "${saved_entry}" ? grubEnvValue(env, "saved_entry") : d);
  }
  // Reached when ${next_entry} is the only default and is unset; callers use front() and rely on
  // there being one.
  if (booted.empty()) booted.push_back(0);
  return booted;
}

const Format grubBlsEntries = {editEntries, undoEntries, nextEntries};
const Source grubBlsNewEntry = {nullptr, editNewEntry, undoNewEntry, upgradeNewEntry};
// No next function: nextBoots passes over this row, because nextEntries has already expanded
// grubenv's kernelopts into the entries' command lines.
const Format grubEnvBlock = {editEnv, undoEnv, nullptr};
const Source grub2Defaults = {hasDefaults, editDefaults, undoDefaults, upgradeDefaults};
