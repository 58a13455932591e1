// The TZif reader follows the C library's own reading of the format where
// the format leaves a choice: before the first transition the first
// standard-time type counts, a leap second table corrects the times the
// transitions cover, and the footer's rule takes over at the last
// transition (with no leap correction, as the C library does).
#include "common/localtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int64_t secondsPerDay = 86400;

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

bool leapYear(int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int daysInMonth(int64_t y, int m) {
  if (m == 2) return leapYear(y) ? 29 : 28;
  return m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31;
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - (a % b < 0); }

// What turns an instant into local time: the UT offset, and the leap
// seconds counted in the instant (hit: the instant is an inserted one).
struct Shift {
  int64_t offset = 0;
  int64_t leap = 0;
  int hit = 0;
};

// ---- The POSIX TZ rule of the footer: "CET-1CEST,M3.5.0,M10.5.0/3".

struct Rule {
  char kind = 'M';  // 'J': Jn, day 1 to 365 without Feb 29; 'D': n, day 0 to 365; 'M': Mm.w.d
  int n = 0, month = 0, week = 0, weekday = 0;
  int64_t time = 2 * 3600;  // local time of day of the change, -167 to 167 hours
};

struct Posix {
  int64_t stdOffset = 0, dstOffset = 0;  // east of UT
  bool dst = false;
  Rule start, end;
};

struct Cursor {
  std::string_view s;
  size_t i = 0;
  char peek() const { return i < s.size() ? s[i] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++i;
    return true;
  }
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool number(Cursor& c, int& v, int max) {
  if (!isDigit(c.peek())) return false;
  v = 0;
  while (isDigit(c.peek())) {
    v = v * 10 + (c.s[c.i++] - '0');
    if (v > max) return false;
  }
  return true;
}

// A zone abbreviation: three or more letters, or <...> of letters, digits, + and -.
bool zoneName(Cursor& c) {
  size_t from = c.i;
  if (c.take('<')) {
    while (isAlpha(c.peek()) || isDigit(c.peek()) || c.peek() == '+' || c.peek() == '-') ++c.i;
    return c.i - from - 1 >= 3 && c.take('>');
  }
  while (isAlpha(c.peek())) ++c.i;
  return c.i - from >= 3;
}

// [+-]hh[:mm[:ss]] in seconds.
bool clockTime(Cursor& c, int64_t& secs, int maxHours) {
  bool negative = c.peek() == '-';
  if (c.peek() == '+' || c.peek() == '-') ++c.i;
  int h = 0, m = 0, s = 0;
  if (!number(c, h, maxHours)) return false;
  if (c.take(':') && (!number(c, m, 59) || (c.take(':') && !number(c, s, 59)))) return false;
  secs = h * 3600 + m * 60 + s;
  if (negative) secs = -secs;
  return true;
}

bool rule(Cursor& c, Rule& r) {
  r = Rule{};
  if (c.take('J')) {
    r.kind = 'J';
    if (!number(c, r.n, 365) || r.n < 1) return false;
  } else if (c.take('M')) {
    if (!number(c, r.month, 12) || r.month < 1 || !c.take('.') || !number(c, r.week, 5) || r.week < 1 ||
        !c.take('.') || !number(c, r.weekday, 6))
      return false;
  } else {
    r.kind = 'D';
    if (!number(c, r.n, 365)) return false;
  }
  return !c.take('/') || clockTime(c, r.time, 167);
}

bool parsePosix(std::string_view s, Posix& p) {
  Cursor c{s};
  int64_t west = 0;
  if (!zoneName(c) || !clockTime(c, west, 24)) return false;
  p.stdOffset = p.dstOffset = -west;
  if (c.i == s.size()) return true;
  if (!zoneName(c)) return false;
  p.dst = true;
  p.dstOffset = p.stdOffset + 3600;
  char next = c.peek();
  if (next == '+' || next == '-' || isDigit(next)) {
    if (!clockTime(c, west, 24)) return false;
    p.dstOffset = -west;
  }
  if (c.i == s.size()) {
    // No rule: the C library's default, the US rule since 2007.
    p.start.month = 3, p.start.week = 2;
    p.end.month = 11, p.end.week = 1;
    return true;
  }
  // The C library leaves what follows the end rule unread.
  return c.take(',') && rule(c, p.start) && c.take(',') && rule(c, p.end);
}

// The instant of a rule's change in a year; offset: the UT offset in force
// before it.
int64_t changeAt(const Rule& r, int64_t year, int64_t offset) {
  int64_t day = daysFromCivil(year, 1, 1);
  if (r.kind == 'J') day += r.n - 1 + (r.n >= 60 && leapYear(year));
  if (r.kind == 'D') day += r.n;
  if (r.kind == 'M') {
    day = daysFromCivil(year, r.month, 1);
    int first = static_cast<int>(day + 4 - floorDiv(day + 4, 7) * 7);  // its weekday: 1970-01-01 was a Thursday
    int d = (r.weekday - first + 7) % 7;
    for (int w = 1; w < r.week && d + 7 < daysInMonth(year, r.month); ++w) d += 7;
    day += d;
  }
  return day * secondsPerDay + r.time - offset;
}

int64_t posixOffset(const Posix& p, int64_t t) {
  if (!p.dst) return p.stdOffset;
  // The year of the instant in UT, as the C library takes it.
  int64_t year = civilTime(t).year;
  int64_t start = changeAt(p.start, year, p.stdOffset);
  int64_t end = changeAt(p.end, year, p.dstOffset);
  bool dst = start > end ? t < end || t >= start : t >= start && t < end;  // southern: dst spans the new year
  return dst ? p.dstOffset : p.stdOffset;
}

// ---- The TZif file.

uint64_t bigEndian(std::string_view s, size_t at, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
  return v;
}

int64_t signedAt(std::string_view s, size_t at, int n) {
  uint64_t v = bigEndian(s, at, n);
  return n == 4 ? static_cast<int32_t>(static_cast<uint32_t>(v)) : static_cast<int64_t>(v);
}

// One header and its data block; width is 4 for version 1's block, 8 for
// the block of version 2 and later.
struct Block {
  size_t times = 0, indices = 0, types = 0, leaps = 0, end = 0;  // offsets into the file
  size_t timeCount = 0, typeCount = 0, leapCount = 0;
  int width = 4;
};

bool readBlock(std::string_view f, size_t at, int width, Block& b) {
  if (f.size() < at + 44 || f.substr(at, 4) != "TZif") return false;
  uint64_t isut = bigEndian(f, at + 20, 4), isstd = bigEndian(f, at + 24, 4), leap = bigEndian(f, at + 28, 4),
           time = bigEndian(f, at + 32, 4), type = bigEndian(f, at + 36, 4), chars = bigEndian(f, at + 40, 4);
  uint64_t size = time * (width + 1u) + type * 6 + chars + leap * (width + 4u) + isstd + isut;
  if (type == 0 || size > f.size() - at - 44) return false;
  b.width = width;
  b.timeCount = time, b.typeCount = type, b.leapCount = leap;
  b.times = at + 44;
  b.indices = b.times + time * width;
  b.types = b.indices + time;
  b.leaps = b.types + type * 6 + chars;
  b.end = at + 44 + size;
  for (size_t i = 0; i < time; ++i)
    if (static_cast<unsigned char>(f[b.indices + i]) >= type) return false;
  return true;
}

int64_t transition(std::string_view f, const Block& b, size_t i) { return signedAt(f, b.times + i * b.width, b.width); }

int64_t typeOffset(std::string_view f, const Block& b, size_t type) { return signedAt(f, b.types + type * 6, 4); }

bool typeIsDst(std::string_view f, const Block& b, size_t type) { return f[b.types + type * 6 + 4] != 0; }

// The leap seconds counted at t, as the C library corrects for them.
void leapSeconds(std::string_view f, const Block& b, int64_t t, Shift& s) {
  size_t step = static_cast<size_t>(b.width) + 4;
  auto at = [&](size_t i) { return signedAt(f, b.leaps + i * step, b.width); };
  auto change = [&](size_t i) { return signedAt(f, b.leaps + i * step + b.width, 4); };
  size_t i = b.leapCount;
  do {
    if (i-- == 0) return;
  } while (t < at(i));
  s.leap = change(i);
  if (t != at(i) || change(i) <= (i == 0 ? 0 : change(i - 1))) return;
  s.hit = 1;
  for (; i > 0 && at(i) == at(i - 1) + 1 && change(i) == change(i - 1) + 1; --i) ++s.hit;
}

bool shiftAt(std::string_view f, int64_t t, Shift& s) {
  Block b;
  if (!readBlock(f, 0, 4, b)) return false;
  std::string_view footer;
  if (f[4] != '\0') {
    if (!readBlock(f, b.end, 8, b)) return false;
    std::string_view rest = f.substr(b.end);
    size_t nl = rest.find('\n', 1);
    if (rest.starts_with('\n') && nl != std::string_view::npos) footer = rest.substr(1, nl - 1);
  }
  size_t n = b.timeCount;
  if (!footer.empty() && (n == 0 || t >= transition(f, b, n - 1))) {
    Posix p;
    if (!parsePosix(footer, p)) return false;
    s.offset = posixOffset(p, t);
    return true;
  }
  size_t type = 0;
  if (n == 0 || t < transition(f, b, 0)) {
    while (type < b.typeCount && typeIsDst(f, b, type)) ++type;
    if (type == b.typeCount) type = 0;
  } else {
    size_t lo = 0, hi = n;  // the last transition at or before t is in [lo, hi)
    while (hi - lo > 1) {
      size_t mid = lo + (hi - lo) / 2;
      (t < transition(f, b, mid) ? hi : lo) = mid;
    }
    type = static_cast<unsigned char>(f[b.indices + lo]);
  }
  s.offset = typeOffset(f, b, type);
  leapSeconds(f, b, t, s);
  return true;
}

}  // namespace

CivilTime civilTime(int64_t t) {
  int64_t days = floorDiv(t, secondsPerDay);
  int64_t secs = t - days * secondsPerDay;
  int64_t z = days + 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  CivilTime c;
  c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2);
  c.hour = static_cast<int>(secs / 3600);
  c.minute = static_cast<int>(secs / 60 % 60);
  c.second = static_cast<int>(secs % 60);
  return c;
}

CivilTime localTime(std::string_view tzif, int64_t t) {
  Shift s;
  if (!shiftAt(tzif, t, s)) s = Shift{};
  CivilTime c = civilTime(t + s.offset - s.leap);
  c.second += s.hit;
  return c;
}

CivilTime localTimeFrom(const char* path, int64_t t) {
  // Zone files are a few kilobytes; a larger one is no zone file.
  char buf[65536];
  size_t size = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return civilTime(t);
  while (size < sizeof buf) {
    ssize_t n = read(fd, buf + size, sizeof buf - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) size = 0;
      break;
    }
    size += static_cast<size_t>(n);
  }
  close(fd);
  return localTime(std::string_view(buf, size < sizeof buf ? size : 0), t);
}
