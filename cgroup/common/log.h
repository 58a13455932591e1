// Standard output, standard error and the timestamped log line.
#pragma once

#include <string>
#include <string_view>

// Writes the bytes to standard output at once (no buffering), so output
// and log lines keep their order when both go to the same file.
void printOut(std::string_view s);

// Writes the bytes to standard error as they are.
void printErr(std::string_view s);

// "YYYY/MM/DD HH:MM:SS " in local time, then the message, then a newline
// unless the message ends with one; one write for the whole line.
void logLine(std::string_view msg);

// The system's description of an error number, in lower case:
// "no such file or directory", "permission denied".
std::string errorText(int err);
