/*
 * Works out which cgroup mode a shell setting gives at the next boot, and edits or reports it.
 * nextMode decides the value and the file it comes from; modeNotLegacy and modeReport both build
 * their text from that pair.
 */
#include "init/mode.h"

#include "common/file.h"

std::string scriptDefault(std::string_view script, std::string_view name) {
  std::string head = "${" + std::string(name) + ":-";
  size_t at = script.find(head);
  if (at == std::string_view::npos) return {};
  at += head.size();
  size_t end = script.find('}', at);
  if (end == std::string_view::npos) return {};
  // For CGROUP_MODE, "${CGROUP_MODE:-hybrid}" gives "hybrid". The first closing brace ends the
  // default.
  return std::string(script.substr(at, end - at));
}

RcMode nextMode(const ModeInit& m) {
  std::string script;
  if (readFile(m.script, script)) return {"", m.script};
  // Must come before the sourced files are read: a script that never mentions the name ignores
  // what they set.
  if (script.find(m.setting.name) == std::string::npos) return {"legacy", m.script};
  std::vector<ShellFile> files;
  std::string failedPath;
  if (readShellFiles(m.sourced(), files, failedPath)) return {"", failedPath};
  RcMode mode = rcMode(files, m.setting.name);
  // An empty from means no sourced file sets the name, so the script's own default decides.
  if (mode.from.empty()) mode = {scriptDefault(script, m.setting.name), m.script};
  return mode;
}

Outcome editMode(const ModeInit& m) { return editRcFile(m.file, m.setting); }
Outcome undoMode(const ModeInit& m) { return undoRcFile(m.file, m.setting); }

std::string modeNotLegacy(const ModeInit& m) {
  RcMode mode = nextMode(m);
  if (mountsV1(mode.value)) return {};
  std::string name(m.setting.name);
  // Tested before the script's default, since an absent script also yields an empty value from
  // m.script.
  if (!fileThere(m.script)) return std::string(m.script) + " is not there: nothing mounts the v1 hierarchies";
  if (mode.from == m.script) return std::string(m.script) + " would mount " + (mode.value.empty() ? "nothing" : mode.value);
  if (mode.value.empty() && !fileThere(mode.from.c_str())) return mode.from + " could not be read";
  return mode.from + " sets " + name + "=\"" + mode.value + "\"" +
         (mode.from == m.file ? "" : ", which is read after " + std::string(m.file));
}

InitReport modeReport(const ModeInit& m) {
  RcMode mode = nextMode(m);
  std::string name(m.setting.name);
  std::string value = mountsV1(mode.value) ? "legacy" : mode.value == "unified" ? "unified" : "unknown";
  std::string line = std::string(m.name) + " (" + name + " " + (mode.value.empty() ? "unknown" : mode.value) +
                     (mode.from == m.script ? " by default in " : " in ") + mode.from + ")";
  return {line, value, mode.from};
}
