// Shell files that a generator sources before it writes a boot file:
// /etc/default/u-boot, /etc/default/grub and its grub.d, flash-kernel's
// defaults. Their double quotes are shell quotes, not part of the value,
// and the last assignment of a name is the one the shell keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file.h"
#include "common/pieces.h"

// A shell file, by path and content.
struct ShellFile {
  std::string path;
  std::string text;
};

// An assignment line "name=value", blanks and "export " before it allowed,
// split so that the value's inside can be edited: head (through an opening
// quote), inside, tail (a closing quote, what follows, the line end).
struct Assignment {
  std::string_view head, inside, tail;
  char quote;  // '"', '\'' or 0 for an unquoted value
};

std::optional<Assignment> assignment(std::string_view line, std::string_view name);

// The last assignment of name in the files, in the order the generator
// sources them: its file, line and value; file is null when none assigns it.
struct LastAssignment {
  const ShellFile* file = nullptr;
  std::string_view line, value;
};
LastAssignment lastAssignment(const std::vector<ShellFile>& files, std::string_view name);

// Whether an uncommented line of text assigns name.
bool assigns(std::string_view text, std::string_view name);

// Reads paths into files in their order, skipping those that are missing;
// a failure names its path.
Failure readShellFiles(const std::vector<std::string>& paths, std::vector<ShellFile>& files, std::string& failedPath);

// The files of a folder whose names end in suffix, in the shell's glob
// order, appended to paths.
void filesIn(const std::string& dir, std::string_view suffix, std::vector<std::string>& paths);

// In every assignment of name (not commented), or with onlyLast in the
// last one of the text, the argument and with force the force word go
// inside its quotes, as words of their own; an unquoted value is put
// between double quotes.
void editAssignments(std::string_view text, std::string_view name, bool force, std::vector<std::string>& messages,
                     Pieces& out, bool onlyLast = false);

// A new assignment of name at the end: value and the argument (and with
// force the force word), between double quotes.
void addAssignment(std::string_view text, std::string_view name, std::string_view value, bool force,
                   std::vector<std::string>& messages, Pieces& out);

// Every assignment of each name without the words that would undo the
// argument (one message each).
void cleanAssignments(std::string_view text, const std::vector<std::string_view>& names,
                      std::vector<std::string>& messages, Pieces& out);

// The value name has once the shell has sourced the files in their order:
// the last assignment's, with $NAME and ${NAME} of the names assigned
// before it in the files (its own earlier value included) and $(cat FILE)
// expanded; any other expansion is empty. Single quotes keep their inside
// as it is.
std::string shellValue(const std::vector<ShellFile>& files, std::string_view name);

// Every assignment of name without the words systemd reads as the legacy
// setting.
void undoAssignments(std::string_view text, std::string_view name, std::vector<std::string>& messages, Pieces& out);
