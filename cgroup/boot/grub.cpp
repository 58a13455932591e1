// GRUB: /boot/grub/grub.cfg, whose menu entries' linux lines are the
// kernel command lines, written anew by grub-mkconfig at every kernel
// upgrade from GRUB_CMDLINE_LINUX (which its recovery entries get too,
// where GRUB_CMDLINE_LINUX_DEFAULT stays out).
#include "boot/grub.h"

#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/lines.h"
#include "boot/madefrom.h"
#include "common/words.h"

namespace {

std::string_view trimmedEnd(std::string_view s) {
  while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The menu as grub.cfg nests it: each linux line (its value and where it
// starts) with the entry it belongs to, and the top-level items.
struct Menu {
  struct Linux {
    size_t at;
    std::string_view line, value;
    int entry;  // the index of its menuentry
  };
  std::vector<Linux> linuxLines;
  int entries = 0;
  int firstTopEntry = -1;  // the first top-level item, when it is a menuentry
  bool firstTopSeen = false;
  std::vector<std::string_view> defaults;  // the values of "set default=" lines
};

Menu menu(std::string_view text) {
  Menu m;
  std::vector<int> open;  // for each open block: its entry's index, or -1
  eachLine(text, [&](std::string_view line, size_t at) {
    KeywordLine l = keywordLine(line);
    std::string_view whole = trimmedEnd(line);
    if (l.keyword == "}") {
      if (!open.empty()) open.pop_back();
      return;
    }
    if (l.keyword == "set" && l.value.starts_with("default=")) m.defaults.push_back(l.value.substr(8));
    if (whole.ends_with('{')) {
      bool entry = l.keyword == "menuentry";
      if (open.empty() && !m.firstTopSeen && (entry || l.keyword == "submenu")) {
        m.firstTopSeen = true;
        if (entry) m.firstTopEntry = m.entries;
      }
      open.push_back(entry ? m.entries++ : -1);
      return;
    }
    if (l.keyword != "linux") return;
    for (auto e = open.rbegin(); e != open.rend(); ++e)
      if (*e >= 0) {
        m.linuxLines.push_back({at, line, l.value, *e});
        return;
      }
  });
  return m;
}

// Each linux line of an entry rewritten by edit(value, out), the rest copied.
template <typename Edit>
void eachLinux(std::string_view text, Pieces& out, Edit edit) {
  size_t copied = 0;
  for (const Menu::Linux& x : menu(text).linuxLines) {
    KeywordLine l = keywordLine(x.line);
    add(out, text.substr(copied, x.at - copied));
    add(out, l.head);
    edit(l.value, out);
    add(out, l.end);
    copied = x.at + x.line.size();
  }
  add(out, text.substr(copied));
}

Outcome editCfg(const BootFile& b, bool force) { return editWith(b.path, force, editGrubCfg); }
Outcome undoCfg(const BootFile& b) { return undoWith(b.path, undoGrubCfg); }

Failure nextCfg(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  std::string text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  std::vector<std::string> cmdlines = grubNextBoot(text);
  out.push_back({b.path, {cmdlines.begin(), cmdlines.end()}});
  return {};
}

// GRUB_CMDLINE_LINUX as grub-mkconfig sources it.
// GRUB_CMDLINE_LINUX_DEFAULT follows it on every normal entry.
const ShellVariable cmdlineLinux = {
    "GRUB_CMDLINE_LINUX", "/etc/default/grub", {"/etc/default/grub.d"}, ".cfg", {"GRUB_CMDLINE_LINUX_DEFAULT"}};

Outcome editDefaults(const BootFile&, bool force) { return editShellVariable(cmdlineLinux, {}, force); }
Outcome undoDefaults(const BootFile&) { return undoShellVariable(cmdlineLinux); }

// 10_linux: "${GRUB_CMDLINE_LINUX} ${GRUB_CMDLINE_LINUX_DEFAULT}" on the
// normal entries, GRUB_CMDLINE_LINUX alone on the recovery ones.
Failure upgradeDefaults(const BootFile&, Upgrade& u, std::string& failedPath) {
  std::vector<ShellFile> files;
  if (Failure f = sourced(cmdlineLinux, files, failedPath)) return f;
  std::string linux = shellValue(files, cmdlineLinux.name);
  u.from = cmdlineLinux.file;
  u.cmdlines = {linux + " " + shellValue(files, "GRUB_CMDLINE_LINUX_DEFAULT"), linux};
  return {};
}

}  // namespace

void editGrubCfg(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out) {
  eachLinux(text, out, [&](std::string_view value, Pieces& out) {
    addArgument(value, out, messages);
    if (force) addForce(value, out, messages);
  });
}

void undoGrubCfg(std::string_view text, std::vector<std::string>& messages, Pieces& out) {
  eachLinux(text, out, [&](std::string_view value, Pieces& out) { takeOutLegacyWords(value, out, messages); });
}

std::string grubCmdline(std::string_view linuxValue) {
  std::vector<std::string> words = systemdWords(linuxValue);
  std::string cmdline;
  for (size_t i = 1; i < words.size(); ++i) cmdline += (i > 1 ? " " : "") + words[i];
  return cmdline;
}

std::vector<std::string> grubNextBoot(std::string_view text) {
  Menu m = menu(text);
  bool first = true;
  for (std::string_view d : m.defaults) {
    std::vector<std::string> v = systemdWords(d);
    std::string value = v.empty() ? "" : v.front();
    if (value == "${next_entry}") continue;  // grub-reboot's one-time choice
    first = first && value == "0";
  }
  std::vector<std::string> cmdlines;
  for (const Menu::Linux& x : m.linuxLines)
    if (!first || x.entry == m.firstTopEntry) cmdlines.push_back(grubCmdline(x.value));
  if (cmdlines.empty() && first)  // the first item is a submenu: any entry may boot
    for (const Menu::Linux& x : m.linuxLines) cmdlines.push_back(grubCmdline(x.value));
  return cmdlines;
}

const Format grubCfg = {editCfg, undoCfg, nextCfg};
const Source grubDefaults = {nullptr, editDefaults, undoDefaults, upgradeDefaults};
