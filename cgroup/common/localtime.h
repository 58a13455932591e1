// Local time from a TZif zone file (/etc/localtime), as the C library's
// localtime_r gives it with TZ unset, without the C library's time zone
// code (which brings in scanf and strtod).
#pragma once

#include <cstdint>
#include <string_view>

struct CivilTime {
  int64_t year;
  int month;  // 1 to 12
  int day;    // 1 to 31
  int hour, minute, second;  // second is 60 on an inserted leap second
};

// The calendar date and time of t seconds past the epoch, t + offset
// seconds read as UT.
CivilTime civilTime(int64_t t);

// The local time of the instant t by the zone data of a TZif file (versions
// 1 to 4): the time type of the last transition at or before t; past the
// last transition, or with none, the POSIX TZ rule of the file's footer.
// Bytes that are not a well-formed TZif file give UT.
CivilTime localTime(std::string_view tzif, int64_t t);

// The same by the zone file at path; a missing or unreadable file gives UT.
CivilTime localTimeFrom(const char* path, int64_t t);
