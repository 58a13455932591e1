// Edits any bytes as a boot environment file, and as each other kind of
// boot file. Editing twice gives the same
// bytes as editing once; every line that is not a key line comes through
// byte for byte and in place; each key line becomes one rewritten line
// starting with the key; at most one line is added at the end.
//
// Every reader of a command line (the check's, the undo's, -s's) ends on
// the input, on each edit of it and each undo, its words bounded by it.
//
// The undo of the same bytes leaves no line that starts with the key
// holding a word systemd reads as the legacy setting, and a second undo
// changes nothing. Undo
// after edit gives back the original bytes when its key lines were already
// as the edit writes them, or when it had none and ended in a newline.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "boot/archboot.h"
#include "boot/bls.h"
#include "boot/blscfg.h"
#include "boot/grubenv.h"
#include "boot/extlinux.h"
#include "boot/firstline.h"
#include "boot/grub.h"
#include "boot/jetson.h"
#include "boot/odroid.h"
#include "boot/scriptimage.h"
#include "boot/setenv.h"
#include "boot/ubootmenu.h"
#include "boot/uenv.h"
#include "boot/updateextlinux.h"
#include "common/words.h"
#include "init/rcconf.h"

namespace {

// Key lines as the editor defines them: the key, "#" key or "# " key.
// Without the blanks and tabs U-Boot's import skips before a name.
std::string_view unindented(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

bool keyLine(std::string_view line, std::string_view key) {
  return unindented(line).starts_with(key) || (line.starts_with("#") && line.substr(1).starts_with(key)) ||
         (line.starts_with("# ") && line.substr(2).starts_with(key));
}

void check(bool ok) {
  if (!ok) abort();
}

// The value of a key line: what follows the key and its '='.
std::string_view valueOf(std::string_view line, std::string_view key) {
  line.remove_prefix(key.size());
  if (line.starts_with('=')) line.remove_prefix(1);
  return line;
}

// No word of the line's value is one systemd reads as the legacy setting.
bool holdsLegacyWord(std::string_view line, std::string_view key) {
  std::vector<std::string> removed;
  withoutLegacyWords(valueOf(line, key), removed);
  return !removed.empty();
}

// A word of the line's value would undo the argument, and the edit takes
// it out for good.
bool holdsUndoingWord(std::string_view line, std::string_view key) {
  std::vector<std::string> messages;
  withoutUndoingWords(valueOf(line, key), messages);
  return !messages.empty();
}

template <typename F>
void eachLine(std::string_view text, F f) {
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t next = nl == std::string_view::npos ? text.size() : nl + 1;
    f(text.substr(at, next - at));
    at = next;
  }
}

// A key line as the edit writes it, holding neither argument nor a word
// that would undo it: uncommented,
// trimmed (ends checked strictly: no white space, no byte past ASCII),
// ending in a newline, its value not empty, a quoted group not blank.
bool asWritten(std::string_view line, std::string_view key, bool quoted) {
  if (!line.starts_with(key) || !line.ends_with('\n')) return false;
  line.remove_suffix(1);
  auto loose = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r') || static_cast<unsigned char>(c) >= 0x80; };
  if (loose(line.front()) || loose(line.back())) return false;
  if (line.find(c0) != std::string_view::npos || line.find(c1) != std::string_view::npos) return false;
  if (holdsLegacyWord(line, key) || holdsUndoingWord(line, key)) return false;
  std::string_view value = line.substr(key.size());
  if (value == "=" || value == "=\"\"") return false;
  if (quoted && line.ends_with('"')) {
    size_t open = line.find('"');
    if (open + 1 < line.size()) {
      std::string_view group = line.substr(open + 1, line.size() - open - 2);
      if (group.find_first_not_of(" \t") == std::string_view::npos) return false;
    }
  }
  return true;
}

void checkUndo(std::string_view in, std::string_view key, bool quoted) {
  std::vector<std::string> messages;
  std::string undone = undoBoot(in, {key}, messages);
  eachLine(undone, [&](std::string_view line) {
    line = unindented(line);
    check(!line.starts_with(key) || !holdsLegacyWord(line, key));
  });
  messages.clear();
  check(undoBoot(undone, {key}, messages) == undone);
  check(messages.empty());

  bool roundTrip = true, hadKey = false;
  eachLine(in, [&](std::string_view line) {
    if (!keyLine(line, key)) return;
    hadKey = true;
    roundTrip = roundTrip && asWritten(line, key, quoted);
  });
  if (!hadKey) roundTrip = in.empty() || in.back() == '\n';
  if (!roundTrip) return;
  std::string forward = editBoot(in, {key, quoted}, messages);
  check(undoBoot(forward, {key}, messages) == in);
}

// Each reader of a command line, as the check of a run, its undo and -s
// read one: they end on any bytes, and what they give is bounded by them
// (a word is at most the line, and there are no more words than bytes).
void checkReaders(std::string_view cmdline) {
  std::vector<std::string> words = systemdWords(cmdline);
  size_t bytes = 0;
  for (const std::string& w : words) bytes += w.size();
  check(words.size() <= cmdline.size() && bytes <= cmdline.size());
  for (unsigned long systemd : {0ul, 252ul, 257ul}) hierarchyRead(cmdline, systemd);
  std::string word;
  if (refusesDockerControllers(cmdline, word)) check(word.size() <= cmdline.size());
  std::vector<std::string> removed;
  check(withoutLegacyWords(cmdline, removed).size() <= cmdline.size());
}

// The same readers over what each loader's reader takes from a file.
void checkFileReaders(std::string_view text) {
  checkReaders(text);
  for (const std::string& c : grubNextBoot(text)) checkReaders(c);
  checkReaders(cmdlineFromEntry(text));
  checkReaders(scriptBootargs(text));
  if (std::optional<std::string_view> v = defaultAppend(text)) checkReaders(*v);
  for (std::string_view key : {"APPEND", "extraboardargs", "bootargs"})
    if (std::optional<std::string_view> v = importedValue(text, key)) checkReaders(*v);
}

// An edit of one of the other kinds of files, and its undo: editing twice
// gives the same bytes as editing once and logs nothing more; a second
// undo changes nothing, so no word systemd reads as the legacy setting is
// left where the undo looks.
template <typename Edit, typename Undo>
void checkKind(std::string_view in, Edit edit, Undo undo) {
  std::vector<std::string> messages;
  Pieces a;
  edit(in, messages, a);
  std::string once = joined(a);
  messages.clear();
  Pieces b;
  edit(once, messages, b);
  check(joined(b) == once && messages.empty());
  Pieces u;
  undo(once, messages, u);
  std::string undone = joined(u);
  checkFileReaders(once);
  checkFileReaders(undone);
  messages.clear();
  Pieces v;
  undo(undone, messages, v);
  check(joined(v) == undone && messages.empty());
}

// grubenv's kernelopts, on the bytes as a block (padded with '#' to its
// 1024 bytes when shorter): the edit keeps the block 1024 bytes and is
// readable, a second edit changes nothing and logs nothing, a second undo
// changes nothing; the expansion of any value ends.
void checkGrubEnv(std::string_view in, bool force) {
  std::string b = std::string(grubEnvHeader) + std::string(in.substr(0, grubEnvSize - grubEnvHeader.size()));
  b.append(grubEnvSize - b.size(), '#');
  std::vector<GrubEnvVar> vars;
  std::vector<std::string> messages;
  std::string once, twice, undone, again;
  (void)expandGrubVars(in, {{"kernelopts", std::string(in)}});
  if (editGrubEnv(b, force, messages, once) != GrubEnvEdit::done) return;
  check(once.size() == grubEnvSize && readGrubEnv(once, vars));
  messages.clear();
  check(editGrubEnv(once, force, messages, twice) == GrubEnvEdit::done && twice == once && messages.empty());
  check(undoGrubEnv(once, messages, undone) == GrubEnvEdit::done && undone.size() == grubEnvSize);
  messages.clear();
  check(undoGrubEnv(undone, messages, again) == GrubEnvEdit::done && again == undone && messages.empty());
}

void checkKinds(std::string_view in, bool force) {
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editExtlinux(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoExtlinux(t, m, o); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editFirstLine(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoFirstLine(t, m, o); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editAssignments(t, paramsName, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoAssignments(t, paramsName, m, o); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editGrubCfg(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoGrubCfg(t, m, o); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editBlsEntry(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoBlsEntry(t, m, o); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editGrubBlsEntry(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoBlsEntry(t, m, o); });
  checkGrubEnv(in, force);
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editLauncherConf(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoLauncherConf(t, m, o); });
  // The files that ship their variable's line (Ubuntu for Rockchip's,
  // Khadas'): commented lines stay so, and the way back keeps the line.
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editBootPieces(t, {"bootargs", false, force, false}, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoBootPieces(t, {"bootargs"}, m, o, true); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editBootargs(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoBootargs(t, m, o); });
  // The regenerators' sources: Radxa's config.txt, Arch's boot.txt,
  // DietPi's boot.ini; and the command lines their readers take.
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editRadxaConfig(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoRadxaConfig(t, m, o); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editArchScript(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoArchScript(t, m, o); });
  checkKind(
      in, [&](std::string_view t, auto& m, Pieces& o) { editDietPiIni(t, force, m, o); },
      [](std::string_view t, auto& m, Pieces& o) { undoDietPiIni(t, m, o); });
  check(radxaCmdline(in).size() <= in.size() && archBootargs(in).size() <= 2 * in.size() + 64);
  (void)dietPiBootargs(in);
  // /etc/rc.conf of OpenRC and of Void's runit: and where the bytes hold
  // none of the command's own heads, the undo gives every one of them back.
  for (const RcSetting& s : {RcSetting{"rc_cgroup_mode", "rc_cgroup_mode=\"hybrid\""},
                             RcSetting{"CGROUP_MODE", "CGROUP_MODE=hybrid"}}) {
    checkKind(
        in, [&](std::string_view t, auto& m, Pieces& o) { editRcConf(t, s, m, o); },
        [&](std::string_view t, auto& m, Pieces& o) { undoRcConf(t, s, m, o); });
    if (in.find("# cgroup ") != std::string_view::npos) continue;
    std::vector<std::string> m;
    Pieces edited, back;
    editRcConf(in, s, m, edited);
    std::string once = joined(edited);
    undoRcConf(once, s, m, back);
    check(joined(back) == in);
  }
  std::vector<std::string> messages;
  std::string once = editBoot(in, {"extraboardargs", true, force}, messages);
  messages.clear();
  check(editBoot(once, {"extraboardargs", true, force}, messages) == once && messages.empty());
  // A script image made anew over any header of a script image passes
  // U-Boot's checks and holds the new script.
  if (in.size() >= 64) {
    std::string header(in.substr(0, 64));
    header.replace(0, 4, "\x27\x05\x19\x56");
    header[30] = 6;
    std::string_view script, body = in.substr(64);
    check(checkScriptImage(withScript(header, body), script) == ImageCheck::ok && script == body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool quoted = data[0] & 1;
  std::string_view key = quoted ? "extraboardargs" : "APPEND";
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  checkFileReaders(in);
  checkKinds(in, data[0] & 2);
  checkUndo(in, key, quoted);
  std::vector<std::string> messages;
  std::string once = editBoot(in, {key, quoted}, messages);
  messages.clear();
  check(editBoot(once, {key, quoted}, messages) == once);
  check(messages.empty());
  // No word that would undo the argument is left in a key line.
  eachLine(once, [&](std::string_view line) { check(!line.starts_with(key) || !holdsUndoingWord(line, key)); });

  std::string_view out = once;
  bool hadKey = false;
  for (size_t at = 0; at < in.size();) {
    size_t nl = in.find('\n', at);
    size_t next = nl == std::string_view::npos ? in.size() : nl + 1;
    std::string_view line = in.substr(at, next - at);
    if (keyLine(line, key)) {
      hadKey = true;
      size_t end = out.find('\n');
      check(end != std::string_view::npos && out.starts_with(key));
      out.remove_prefix(end + 1);
    } else {
      check(out.starts_with(line));
      out.remove_prefix(line.size());
    }
    at = next;
  }
  if (hadKey) {
    check(out.empty());
  } else {
    if (!in.empty() && in.back() != '\n') {
      check(out.starts_with("\n"));
      out.remove_prefix(1);
    }
    std::string added = std::string(key) + (quoted ? "=\"systemd.unified_cgroup_hierarchy=0\"\n"
                                                   : "=systemd.unified_cgroup_hierarchy=0\n");
    check(out == added);
  }
  return 0;
}
