// The unified diff of two texts, line for line as GNU diff -u prints it
// with three lines of context: the same lines matched, the same hunks.
#pragma once

#include <string>
#include <string_view>

// The diff that turns oldText into newText, headed "--- oldName" and
// "+++ newName" (no date: "/dev/null" names the side of a file made or
// removed); "Binary files oldName and newName differ" for a text with a
// NUL byte where diff looks for one. Empty when the texts are the same.
// The common first and last lines are set aside before the lines between
// are matched, so a large file with a few lines changed costs little more
// than reading it.
std::string unifiedDiff(std::string_view oldText, std::string_view newText, std::string_view oldName,
                        std::string_view newName);
