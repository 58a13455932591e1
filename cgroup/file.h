// Reading a whole file, and replacing one without ever leaving it
// half-written.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What went wrong: the operation word ("open", "read", "write", "rename",
// "sync") and the error number. An empty op means success.
struct Failure {
  const char* op = nullptr;
  int err = 0;
  explicit operator bool() const { return op != nullptr; }
};

// Reads the whole file into out.
Failure readFile(const char* path, std::string& out);

// True when the file at path holds exactly these bytes (read in pieces, so
// no second copy of a large file is held).
bool holds(const char* path, std::string_view bytes);

// Whether the file at path (its links followed) is there.
bool fileThere(const char* path);

// True when the failure says the file does not exist.
bool missing(Failure f);

// "<op> <path>: <description>", the text of a fatal log line.
std::string failureText(Failure f, const char* path);

// Puts bytes at path so that the path always holds either its old content
// or the new one: a fresh file beside it gets the bytes, the old file's
// mode and owner (0666 less the umask for a new file), and an fsync; then
// it is renamed over the path and the directory is synced. The fresh file
// has no name until right before the rename where the file system allows
// it, so a kill leaves nothing behind; elsewhere (FAT) it is created
// exclusively under a temporary name. A symbolic link at the path stays a
// link; the file it points to is the one replaced. On failure the
// temporary file is removed.
Failure replaceFile(const char* path, std::string_view bytes);
// The same with the new content given as pieces written one after another.
Failure replaceFile(const char* path, std::span<const std::string_view> pieces);

// replaceFile in two steps, so that the new files of several paths are all
// made and synced before the first is put in place: a new file beside the
// path with the old file's mode and owner, its bytes synced, not yet
// named where the file system allows it.
struct NewFile {
  int fd = -1;         // the open new file until it is in place
  std::string tmp;     // its temporary name, once it has one
  std::string target;  // the path with its links followed
  std::string dir;     // the folder holding it
  std::string prefix;  // the folder, its slash, "." and the name
};
Failure makeNewFile(const char* path, std::span<const std::string_view> pieces, NewFile& n);
// Names it, renames it over the path and syncs the folder; on failure the
// new file goes and the path keeps its old content.
Failure putInPlace(NewFile& n);
// Removes a new file that is not to be put in place.
void discard(NewFile& n);

// The path with its links followed (the same path when it is none).
std::string linkTarget(const char* path);

// The names in the folder that end in suffix (the suffix alone is none),
// in byte order; none when the folder cannot be read.
std::vector<std::string> confNames(const char* dir, std::string_view suffix = ".conf");
