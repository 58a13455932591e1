// Replacing a file without ever leaving it half-written, in two steps, so
// that the new files of several paths can all be made and synced before
// the first is put in place.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

// A new file beside the path: it gets the bytes, the old file's mode and
// owner (0666 less the umask for a new file) and an fsync. It has no name
// until right before the rename where the file system allows it, so a
// kill leaves nothing behind; elsewhere (FAT) it is created exclusively
// under a temporary name. A symbolic link at the path stays a link; the
// file it points to is the one replaced. Missing folders on the way are
// made, and go again if the file is not put in place.
struct NewFile {
  int fd = -1;         // the open new file until it is in place
  std::string tmp;     // its temporary name, once it has one
  std::string target;  // the path with its links followed
  std::string dir;     // the folder holding it
  std::string prefix;  // the folder, its slash, "." and the name
  std::vector<std::string> folders;  // the folders made for it, outermost first
};

// Makes the new file with the pieces written one after another; on
// failure nothing is left of it.
Failure makeNewFile(const char* path, std::span<const std::string_view> pieces, NewFile& n);

// Names it, renames it over the path and syncs the folder: the path holds
// its old content or the new one, never anything else. On a failed rename
// the new file goes and the path keeps its old content.
Failure putInPlace(NewFile& n);

// Removes the file at target, with a sync of its folder.
Failure removeFile(const std::string& target);

// Removes a new file that is not to be put in place.
void discard(NewFile& n);

// The path with its links followed (the same path when it is none).
std::string linkTarget(const char* path);
