// Reading a whole file, and what a failed file operation was.
#pragma once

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

// The names in the folder that end in suffix (the suffix alone is none),
// in byte order; none when the folder cannot be read.
std::vector<std::string> confNames(const char* dir, std::string_view suffix = ".conf");
