// The files a run will write, held with their new contents until every
// file of the run is worked out and the board they make is checked. While
// a run plans, a planned file reads as its new content, so that each step
// and the check see the board as the run will leave it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/pieces.h"

// Plans path to hold the pieces, which point into old, into their own made
// lines or into bytes that live through the call; the new content is made
// in old's memory where it can (see flatten). A path planned before gets
// the new content instead.
void planFile(const char* path, std::unique_ptr<std::string> old, Pieces pieces);
// The same for bytes made whole.
void planFile(const char* path, std::string bytes);

// Plans path to go (a file the command wrote once and takes back).
void planRemoval(const char* path);

// Whether path is planned to go.
bool plannedGone(const char* path);

// The new content planned for path (its links followed), or null; null
// too for one planned to go. Shared, not copied: a reader may keep it.
std::shared_ptr<const std::string> planned(const char* path);

// The names in dir of the files planned there that are not there yet.
std::vector<std::string> plannedNames(const char* dir);

// The paths planned, in the order they were planned.
std::vector<std::string> plannedPaths();

// Writes every planned file: each new file is made and synced first, then
// they are renamed over their paths one after another, each rename with a
// sync of its folder; a file planned to go is removed in its turn. A failure before the first rename leaves every file
// as it was. The paths written go to written; a failure names its path.
Failure writePlan(std::vector<std::string>& written, std::string& failedPath);

// A planned file the run must not write, found where its links are
// followed: its folder, links and all, lies in the store of a system that
// makes its files from its own configuration (/nix/store), or on a
// read-only file system.
struct Unwritable {
  enum Kind { none, store, readOnly } kind = none;
  std::string path, target;  // as planned, and with its links followed
};

// The first planned file the run must not write; kind none when there is
// none.
Unwritable unwritable();

// Forgets the plan.
void dropPlan();
