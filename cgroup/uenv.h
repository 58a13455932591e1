// The boot environment step: a file of name=value lines whose kernel
// arguments variable must carry "systemd.unified_cgroup_hierarchy=0".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

// The new text of a boot environment file. Every key line (one starting
// with key, "#" key or "# " key) is uncommented, trimmed and given the
// argument; every other line is copied byte for byte. When no key line
// exists, one is added at the end. In quoted mode the value stands between
// double quotes, and the argument after a quoted group that holds anything
// else, where the kernel and systemd see it as a word of its own. What was
// decided is appended to messages, one per line.
std::string editBoot(std::string_view text, std::string_view key, bool quoted,
                     std::vector<std::string>& messages);

// The way back: in every line that starts with key (commented lines are
// left alone), each "systemd.unified_cgroup_hierarchy=0" that stands as a
// word goes, with one blank or tab next to it. A line left as "key=" or
// "key=\"\"" goes whole. Every other byte stays. One message per line
// changed.
std::string undoBoot(std::string_view text, std::string_view key, std::vector<std::string>& messages);

// Edits the file at filename. A missing file is logged and skipped.
Outcome uEnv(const char* filename, std::string_view key, bool ff);

// Undoes the edit in the file at filename; it is written only when
// something was taken out.
Outcome undoUEnv(const char* filename, std::string_view key);
