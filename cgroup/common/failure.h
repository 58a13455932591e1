// What a failed file operation was, and its text in a log line.
#pragma once

#include <string>

// What went wrong: the operation word ("open", "read", "write", "rename",
// "sync") and the error number. An empty op means success.
struct Failure {
  const char* op = nullptr;
  int err = 0;
  explicit operator bool() const { return op != nullptr; }
};

// True when the failure says the file does not exist.
bool missing(Failure f);

// "<op> <path>: <description>", the text of a fatal log line.
std::string failureText(Failure f, const char* path);
