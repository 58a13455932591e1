// Reading whole files, with the plan of the run consulted first.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"

// Reads the whole file into out.
Failure readFile(const char* path, std::string& out);

// The same, shared: the content planned for a file is handed out as it is,
// not copied, so that a reader of a large planned file holds no second copy.
Failure readShared(const char* path, std::shared_ptr<const std::string>& out);

// True when the file at path holds exactly these bytes (read in pieces, so
// no second copy of a large file is held).
bool holds(const char* path, std::string_view bytes);

// Whether the file at path (its links followed) is there.
bool fileThere(const char* path);

// The names in the folder that end in suffix (the suffix alone is none),
// in byte order; none when the folder cannot be read.
std::vector<std::string> confNames(const char* dir, std::string_view suffix = ".conf");
