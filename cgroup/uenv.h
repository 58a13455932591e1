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
// double quotes. What was decided is appended to messages, one per line.
std::string editBoot(std::string_view text, std::string_view key, bool quoted,
                     std::vector<std::string>& messages);

// Edits the file at filename. A missing file is logged and skipped.
Outcome uEnv(const char* filename, std::string_view key, bool ff);
