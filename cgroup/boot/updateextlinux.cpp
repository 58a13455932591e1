#include "boot/updateextlinux.h"

#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/lines.h"
#include "boot/madefrom.h"
#include "common/words.h"

namespace {

constexpr std::string_view head = "cmdline:";

// The part of a "cmdline:" line after the keyword, up to its line end.
struct CmdlineLine {
  std::string_view value, end;
  bool found = false;
};

CmdlineLine cmdlineLine(std::string_view line) {
  if (!line.starts_with(head)) return {};
  std::string_view rest = line.substr(head.size());
  size_t end = rest.size();
  while (end > 0 && (rest[end - 1] == '\n' || rest[end - 1] == '\r')) --end;
  return {rest.substr(0, end), rest.substr(end), true};
}

// Each "cmdline:" line's value rewritten by edit(value, index, out).
template <typename Edit>
void eachCmdline(std::string_view text, Pieces& out, Edit edit) {
  size_t copied = 0, index = 0;
  eachLine(text, [&](std::string_view line, size_t at) {
    CmdlineLine l = cmdlineLine(line);
    if (!l.found) return;
    add(out, text.substr(copied, at - copied));
    edit(line, l, index++, out);
    copied = at + line.size();
  });
  add(out, text.substr(copied));
}

size_t cmdlineLines(std::string_view text) {
  size_t n = 0;
  eachLine(text, [&](std::string_view line, size_t) { n += cmdlineLine(line).found; });
  return n;
}

// The line that holds the argument already, else the one that holds the
// old value, else the last.
size_t chosenLine(std::string_view text, size_t lines) {
  size_t index = 0, old = lines, has = lines;
  eachLine(text, [&](std::string_view line, size_t) {
    CmdlineLine l = cmdlineLine(line);
    if (!l.found) return;
    if (has == lines && findWord(l.value, c0) != std::string_view::npos) has = index;
    if (old == lines && findWord(l.value, c1) != std::string_view::npos) old = index;
    ++index;
  });
  return has != lines ? has : old != lines ? old : lines - 1;
}

}  // namespace

void editRadxaConfig(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out) {
  size_t lines = cmdlineLines(text);
  if (lines == 0) {
    add(out, text);
    if (!text.empty() && !text.ends_with('\n')) add(out, "\n");
    add(out, head);
    add(out, " ");
    addArgument({}, out, messages);
    if (force) addForce({}, out, messages);
    add(out, "\n");
    return;
  }
  size_t chosen = chosenLine(text, lines);
  eachCmdline(text, out, [&](std::string_view, const CmdlineLine& l, size_t index, Pieces& out) {
    add(out, head);
    if (index != chosen) {
      if (std::optional<std::string> cleaned = withoutUndoingWords(l.value, messages))
        addMade(out, std::move(*cleaned));
      else
        add(out, l.value);
    } else {
      addArgument(l.value, out, messages, false);
      if (force) addForce(l.value, out, messages);
    }
    add(out, l.end);
  });
}

void undoRadxaConfig(std::string_view text, std::vector<std::string>& messages, Pieces& out) {
  eachCmdline(text, out, [&](std::string_view line, const CmdlineLine& l, size_t, Pieces& out) {
    Pieces value;
    takeOutLegacyWords(l.value, value, messages);
    out.made.push_back(joined(value));
    if (trimSpace(out.made.back()).empty() && !trimSpace(l.value).empty()) return;  // the line the edit added
    if (out.made.back() == l.value) {
      add(out, line);
      return;
    }
    add(out, head);
    add(out, out.made.back());
    add(out, l.end);
  });
}

std::string radxaCmdline(std::string_view text) {
  std::string words;
  eachLine(text, [&](std::string_view line, size_t) {
    CmdlineLine l = cmdlineLine(line);
    if (!l.found) return;
    // sed takes out every "cmdline:", not the first alone; the shell splits
    // at blanks, tabs and newlines.
    std::string rest(l.value);
    for (size_t at; (at = rest.find(head)) != std::string::npos;) rest.erase(at, head.size());
    for (size_t at = 0; at < rest.size();) {
      while (at < rest.size() && blank(rest[at])) ++at;
      size_t end = at;
      while (end < rest.size() && !blank(rest[end])) ++end;
      if (end > at) words += (words.empty() ? "" : " ") + rest.substr(at, end - at);
      at = end;
    }
  });
  return words;
}

namespace {

constexpr const char* hook = "/etc/kernel/postinst.d/zz-update-extlinux";
constexpr const char* radxaConfig = "/boot/config.txt";
constexpr const char* extlinuxDefaults = "/etc/default/extlinux";
constexpr const char* console = "/etc/default/console";

// APPEND as ayufan's script sources it; its own words come first.
const ShellVariable append = {"APPEND", extlinuxDefaults};
constexpr std::string_view scriptDefaults =
    "APPEND='rw panic=10 init=/sbin/init coherent_pool=1M ethaddr=${ethaddr} eth1addr=${eth1addr} serial=${serial#} "
    "cgroup_enable=cpuset cgroup_memory=1 cgroup_enable=memory swapaccount=1'\n";

bool radxa() { return fileThere(radxaConfig); }

Outcome editSource(const BootFile&, bool force) {
  if (radxa()) return editWith(radxaConfig, force, editRadxaConfig);
  return editShellVariable(append, "$APPEND", force);
}

// The way back also takes the legacy words out of an /etc/kernel/cmdline
// that is there (Radxa's script reads it), never making one.
Outcome undoSource(const BootFile&) {
  if (!radxa()) return undoShellVariable(append);
  if (Outcome o = undoWith(radxaConfig, undoRadxaConfig); o != Outcome::done) return o;
  return undoCmdlineFile(kernelCmdlineFile);
}

// A file's bytes as `cat` in backquotes gives them: the final newlines gone.
Failure catFile(const char* path, std::string& text, bool& there, std::string& failedPath) {
  if (Failure f = readBootFile(path, text, there, failedPath)) return f;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return {};
}

Failure upgradeRadxa(Upgrade& u, std::string& failedPath) {
  std::string cmdline, consoleWords, config;
  bool hasCmdline = false, hasConsole = false, there = false;
  if (Failure f = catFile(kernelCmdlineFile, cmdline, hasCmdline, failedPath)) return f;
  if (Failure f = catFile(console, consoleWords, hasConsole, failedPath)) return f;
  if (Failure f = readBootFile(radxaConfig, config, there, failedPath)) return f;
  // Without /etc/kernel/cmdline the script names the root partition by the
  // SoC's GPT layout; which one does not matter to the hierarchy.
  std::string value = hasCmdline ? " " + cmdline : " root=PARTUUID=614E0000-0000-4B53-8000-1D28000054A9";
  if (hasConsole) value += " " + consoleWords;
  if (std::string words = radxaCmdline(config); !words.empty()) value += " " + words;
  u.from = hasCmdline ? std::string(radxaConfig) + " and " + kernelCmdlineFile : radxaConfig;
  u.cmdlines = {value};
  return {};
}

// "append $APPEND" for each kernel, and "append $APPEND memtest" for its
// memtest label.
Failure upgradeSource(const BootFile&, Upgrade& u, std::string& failedPath) {
  if (radxa()) return upgradeRadxa(u, failedPath);
  std::vector<ShellFile> files = {{"", std::string(scriptDefaults)}};
  std::vector<ShellFile> sourcedFiles;
  if (Failure f = sourced(append, sourcedFiles, failedPath)) return f;
  files.insert(files.end(), sourcedFiles.begin(), sourcedFiles.end());
  std::string value = shellValue(files, append.name);
  u.from = extlinuxDefaults;
  u.cmdlines = {value, value + " memtest"};
  return {};
}

}  // namespace

bool hasUpdateExtlinux(const BootFile&) {
  for (const char* script : {"/usr/local/sbin/update_extlinux.sh", "/usr/local/sbin/update-extlinux.sh"})
    if (fileThere(script)) return true;
  std::string text;
  if (readFile(hook, text)) return false;
  return text.find("update_extlinux.sh") != std::string::npos || text.find("update-extlinux.sh") != std::string::npos;
}

bool isRadxaConfig(const BootFile& b) { return hasUpdateExtlinux(b) && radxa(); }

const Source updateExtlinux = {nullptr, editSource, undoSource, upgradeSource};
