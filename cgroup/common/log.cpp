#include "common/log.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "common/localtime.h"

namespace {

void writeAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report it
    s.remove_prefix(static_cast<size_t>(n));
  }
}

void twoDigits(std::string& out, int v) {
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}

}  // namespace

void printOut(std::string_view s) { writeAll(1, s); }

void printErr(std::string_view s) { writeAll(2, s); }

void logLine(std::string_view msg) {
  // The system's zone, as the C library's localtime_r reads it with TZ
  // unset; the command reads no environment variable.
  CivilTime t = localTimeFrom("/etc/localtime", time(nullptr));
  int year = static_cast<int>(t.year);
  std::string line;
  line.reserve(msg.size() + 21);
  twoDigits(line, year / 100);
  twoDigits(line, year % 100);
  line += '/';
  twoDigits(line, t.month);
  line += '/';
  twoDigits(line, t.day);
  line += ' ';
  twoDigits(line, t.hour);
  line += ':';
  twoDigits(line, t.minute);
  line += ':';
  twoDigits(line, t.second);
  line += ' ';
  line += msg;
  if (line.back() != '\n') line += '\n';
  writeAll(2, line);
}

std::string errorText(int err) {
  // The English text straight from the C library's table: strerror would
  // bring in the message catalogue and character set conversion machinery,
  // a quarter of the binary's size, for texts that are never translated.
  const char* d = strerrordesc_np(err);
  std::string s = d ? d : "unknown error " + std::to_string(err);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
