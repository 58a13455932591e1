// The words of a kernel command line: the edits every kind of boot file
// makes to a value that reaches the kernel, and how systemd reads the
// command line it gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// The argument the command puts in, the one it replaces, and the word that
// systemd 256 and 257 need beside it.
constexpr std::string_view c0 = "systemd.unified_cgroup_hierarchy=0";
constexpr std::string_view c1 = "systemd.unified_cgroup_hierarchy=1";
constexpr std::string_view forceWord = "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=1";

bool blank(char c);  // a blank or a tab

// s without the white space at either end, as Go's strings.TrimSpace
// takes it: the ASCII blanks, tabs, line ends, vertical tab and form feed,
// and the Unicode spaces in UTF-8.
std::string_view trimSpace(std::string_view s);

// Whether the n bytes at at stand as a word of their own in the value s:
// at its start or after a blank, tab or double quote, and at its end or
// before one of those, a CR or a LF.
bool standsAlone(std::string_view s, size_t at, size_t n);

// Where word first stands as a word of its own in s; npos when nowhere.
size_t findWord(std::string_view s, std::string_view word);

// The unquoted rules for a value that reaches the kernel as it is written:
// a value holding c0 as a word stays; else the first c1 that stands as a
// word becomes c0; else c0 is appended as a word of its own. The new value
// goes to out, what was decided to messages. separated: what stands
// before the value already ends a word (an empty value then needs no blank).
void addArgument(std::string_view value, Pieces& out, std::vector<std::string>& messages, bool separated = true);

// Whether the force word stands in value as a word of its own after the
// last double quote: outside any quoted group.
bool holdsForce(std::string_view value);

// After a value that holds or got c0: the force word as a word of its own
// (one blank before it) unless systemd already reads it in value. Goes
// after any closing quote, never inside a quoted group.
void addForce(std::string_view value, Pieces& out, std::vector<std::string>& messages);

// Whether the word, as it stands in a value, is one systemd reads as the
// legacy setting: the hierarchy key (with '-' and '_' alike) and a false
// value, or the force word with any value.
bool legacyWord(std::string_view w);

// value without each legacy word, wherever it stands (inside a quoted
// group too), each taken with one blank or tab next to it: the one before,
// else the one after. Each word taken out is appended to removed as it was
// written.
std::string withoutLegacyWords(std::string_view value, std::vector<std::string>& removed);

// Whether the word, as it stands on a command line beside the argument,
// undoes it: the hierarchy key read as true (the key alone, or a true
// value), or cgroup_no_v1= naming all or a controller Docker's cgroupfs
// driver uses.
bool undoingWord(std::string_view w);

// value without the words that would undo the argument, each taken with one
// blank or tab next to it and logged ("删除 X"); a cgroup_no_v1= list keeps
// the controllers Docker does not use ("包含 X, 替换为 Y"). With
// keepFirstOld the first c1 standing as a word stays when value holds no
// c0: the edit turns it into c0. Nothing when no word goes (a value of
// megabytes is then not copied).
std::optional<std::string> withoutUndoingWords(std::string_view value, std::vector<std::string>& messages,
                                               bool keepFirstOld = false);

// Whether a command line, as systemd splits it, keeps Docker from a v1
// controller it uses: some cgroup_no_v1= naming all or one of them.
bool refusesDockerControllers(std::string_view cmdline, std::string& word);

// value without its legacy words into out (the value itself when it has
// none), one "删除 X" message for each word taken out.
void takeOutLegacyWords(std::string_view value, Pieces& out, std::vector<std::string>& messages);

// The words systemd splits a command line into: white space separates
// them, single and double quotes group, a backslash escapes the next byte;
// unbalanced quotes are tolerated.
std::vector<std::string> systemdWords(std::string_view cmdline);

// The same words one at a time, read in place: a word is a view of the
// line where its bytes stand there as one run (no backslash, and quotes
// only around the whole of it), else it is made in scratch. A word lasts
// until the next call.
struct WordReader {
  std::string_view rest;
  std::string scratch;
};
bool nextWord(WordReader& r, std::string_view& word);

enum class Hierarchy { unified, legacy };

// What the systemd of that major version (0: none found) mounts at boot
// for this command line: the last hierarchy key wins; before 256 a false
// value gives the legacy hierarchy, on 256 and 257 only with the force
// word true beside it, and 258 and later have none.
Hierarchy hierarchyRead(std::string_view cmdline, unsigned long systemd);
