// Boot environment files: name=value lines that U-Boot imports with
// "env import -t" (uEnv.txt, armbianEnv.txt and the like), where one
// variable's value reaches the kernel command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

struct EnvEdit {
  std::string_view key;  // the variable the boot script passes to the kernel
  bool quoted = false;   // its value stands between double quotes, which U-Boot keeps
  bool force = false;    // add the force word to every key line
  // Commented key lines ("#" key, "# " key) count and are uncommented;
  // otherwise only "key=" lines count, and commented ones stay as they are.
  bool uncomment = true;
  // Other variables the boot script puts on the same command line: their
  // words that would undo the argument go too.
  std::vector<std::string_view> alsoPassed = {};
};

// The new text of a boot environment file. Every key line (one starting
// with key, after any blanks and tabs, or with "#" key or "# " key) is
// uncommented, trimmed and given the
// argument; every other line is copied byte for byte. When no key line
// exists, one is added at the end. In quoted mode the value stands between
// double quotes, and the argument after a quoted group that holds anything
// else, where the kernel and systemd see it as a word of its own. With
// force, each key line ends in the force word. What was decided is
// appended to messages, one per line.
std::string editBoot(std::string_view text, const EnvEdit& e, std::vector<std::string>& messages);
void editBootPieces(std::string_view text, const EnvEdit& e, std::vector<std::string>& messages, Pieces& out);

// The way back: in every line that starts with one of the keys, after any
// blanks and tabs (commented lines are left alone), each word that systemd
// reads as the legacy setting goes, with one blank or tab next to it. A line left as "key=" or
// "key=\"\"" goes whole, unless keepEmpty (a file that ships the line
// empty, whose family is known by it). Every other byte stays. One
// message per word taken out.
std::string undoBoot(std::string_view text, const std::vector<std::string_view>& keys,
                     std::vector<std::string>& messages);
void undoBootPieces(std::string_view text, const std::vector<std::string_view>& keys, std::vector<std::string>& messages,
                    Pieces& out, bool keepEmpty = false);

// The value U-Boot's "env import -t" gives the variable name: blanks
// before a name are skipped, "#" lines are comments, "name=" deletes it,
// the last line wins; the value keeps its quotes and a CR before the
// newline. Nothing when the file does not set it.
std::optional<std::string_view> importedValue(std::string_view text, std::string_view name);
