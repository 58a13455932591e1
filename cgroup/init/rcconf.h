// The setting an init reads from /etc/rc.conf to choose the cgroup
// hierarchy it mounts (OpenRC's rc_cgroup_mode, Void's CGROUP_MODE), and
// the edit that gives it the hybrid hierarchy. The edit marks its lines
// with a comment of the command's own that says how -u takes them back,
// so that the undo gives back every byte without keeping anything
// elsewhere.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boot/shellvars.h"
#include "common/editfile.h"
#include "common/pieces.h"

struct RcSetting {
  std::string_view name;  // rc_cgroup_mode
  std::string_view line;  // the assignment the edit writes: rc_cgroup_mode="hybrid"
};

// The heads of the command's own lines. Each is followed by the setting's
// line: added at the end of the file (after a line break the edit added
// too, when the file did not end with one), in place of an assignment
// whose line the head keeps after it, or in a file the edit made.
constexpr std::string_view addedHead = "# cgroup -u takes out this line and the next\n";
constexpr std::string_view addedAfterBreakHead =
    "# cgroup -u takes out this line, the next and the line break before this one\n";
constexpr std::string_view replacedHead = "# cgroup -u puts the next line back as: ";
constexpr std::string_view madeHead = "# cgroup made this file; cgroup -u removes it\n";

// Whether a mode mounts the v1 hierarchies that the cgroupfs driver
// needs: legacy, or hybrid (which keeps cgroup2 beside them).
bool mountsV1(std::string_view mode);

// The last assignment of the setting in text gets the hybrid mode, unless
// it already holds legacy or hybrid (nothing said then); with none, the setting's
// line goes at the end ("不包含 X", "增加 X"). A value replaced is kept in
// the head before the new line ("包含 X, 替换为 Y").
void editRcConf(std::string_view text, const RcSetting& s, Messages& messages, Pieces& out);

// Every pair of the command's head and the setting's line as the edit
// wrote it goes back to what was there before; a pair changed since is
// left as it is.
void undoRcConf(std::string_view text, const RcSetting& s, Messages& messages, Pieces& out);

// Whether text is a file the edit made, holding nothing else.
bool madeByEdit(std::string_view text, const RcSetting& s);

// The value the setting has once the files are sourced in their order, and
// the file whose assignment that is (empty when none assigns it).
struct RcMode {
  std::string value, from;
};
RcMode rcMode(const std::vector<ShellFile>& files, std::string_view name);

// The step of a run: /etc/rc.conf (path) edited, made when missing; and
// the undo, which removes a file the edit made.
Outcome editRcFile(const char* path, const RcSetting& s);
Outcome undoRcFile(const char* path, const RcSetting& s);
