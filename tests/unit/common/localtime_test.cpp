// The TZif reader against the C library's localtime_r on the zone files of
// /usr/share/zoneinfo, and on hand-made files for what those never hold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "common/localtime.h"

namespace {

const std::string zoneinfo = "/usr/share/zoneinfo/";

std::string readZone(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The C library's local time for t in the zone file at path.
struct Glibc {
  explicit Glibc(const std::string& path) {
    setenv("TZ", path.c_str(), 1);
    tzset();
  }
  ~Glibc() {
    unsetenv("TZ");
    tzset();
  }
  CivilTime at(int64_t t) const {
    time_t tt = static_cast<time_t>(t);
    struct tm m {};
    if (!localtime_r(&tt, &m)) return {};
    return {m.tm_year + 1900, m.tm_mon + 1, m.tm_mday, m.tm_hour, m.tm_min, m.tm_sec};
  }
};

std::string text(const CivilTime& c) {
  char buf[64];
  snprintf(buf, sizeof buf, "%lld-%02d-%02d %02d:%02d:%02d", static_cast<long long>(c.year), c.month, c.day, c.hour,
           c.minute, c.second);
  return buf;
}

// The seconds since the epoch of a date and time read as UT (no leap
// seconds: the C library's timegm counts those of a right/ zone in TZ).
int64_t utSeconds(int64_t y, int m, int d, int64_t secs = 0) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  return (era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468) * 86400 + secs;
}

// How far local time stands from t: the UT offset less the leap seconds.
int64_t lead(const CivilTime& c, int64_t t) {
  return utSeconds(c.year, c.month, c.day, c.hour * 3600 + c.minute * 60 + c.second) - t;
}

int64_t utc(int year) { return utSeconds(year, 1, 1); }

struct ZoneCase {
  const char* zone;
  bool changes;  // the zone's local time changes in the years swept
};

void PrintTo(const ZoneCase& c, std::ostream* os) { *os << c.zone; }

const ZoneCase zoneCases[] = {
    {"Europe/Berlin", true},
    {"America/New_York", true},
    {"Australia/Lord_Howe", true},  // half-hour DST
    {"Asia/Kolkata", true},         // +5:30, no DST since 1945
    {"UTC", false},
    {"Etc/GMT+5", false},             // a fixed negative offset
    {"America/Sao_Paulo", true},      // negative, southern DST until 2019
    {"America/St_Johns", true},       // -3:30 with DST
    {"Australia/Sydney", true},       // southern DST
    {"America/Santiago", true},       // negative and southern, changes at 24:00
    {"America/Nuuk", true},           // a change at -1:00 local time
    {"Europe/Dublin", true},          // "negative DST": winter is the DST of its rule
    {"Asia/Jerusalem", true},         // a change at 26:00
    {"Pacific/Chatham", true},        // +12:45, changes at 2:45 and 3:45
    {"Pacific/Kiritimati", true},     // +14, skipped a day in 1994
    {"Africa/Casablanca", true},      // a table of transitions up to 2087
    {"right/Europe/Berlin", true},    // leap seconds
};

// Years around the first transitions, the 32-bit limits, the end of the
// tables of fat files (2037), well past it (the footer's rule) and a leap
// century.
const int sweptYears[][2] = {{1890, 1893}, {1900, 1902}, {1916, 1918}, {1941, 1946}, {1968, 1974}, {1994, 1996},
                             {2006, 2008}, {2016, 2017}, {2023, 2027}, {2035, 2041}, {2087, 2088},
                             {2099, 2101}, {2399, 2401}};

constexpr int64_t sweepStep = 30 * 3600;

class Zones : public testing::TestWithParam<ZoneCase> {};

// Every 30 hours of the years swept (a step that walks through every hour
// of the day over the days), and each second around every change found
// between two of those samples.
TEST_P(Zones, MatchTheCLibrary) {
  std::string path = zoneinfo + GetParam().zone;
  std::string tzif = readZone(path);
  ASSERT_FALSE(tzif.empty()) << path << " (tzdata)";
  Glibc glibc(path);
  int changes = 0;
  auto same = [&](int64_t t) {
    CivilTime want = glibc.at(t), got = localTime(tzif, t);
    EXPECT_EQ(text(got), text(want)) << "t=" << t;
    return text(got) == text(want);
  };
  for (const auto& years : sweptYears) {
    int64_t end = utc(years[1]);
    int64_t before = utc(years[0]);
    int64_t leadBefore = lead(glibc.at(before), before);
    for (int64_t t = before + sweepStep; t <= end; before = t, t += sweepStep) {
      if (!same(t)) return;
      int64_t leadNow = lead(glibc.at(t), t);
      if (leadNow == leadBefore) continue;
      ++changes;
      int64_t lo = before, hi = t;  // lead is leadBefore at lo, differs at hi
      while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        (lead(glibc.at(mid), mid) == leadBefore ? lo : hi) = mid;
      }
      for (int64_t u = hi - 2; u <= hi + 1; ++u)
        if (!same(u)) return;
      leadBefore = leadNow;
    }
  }
  EXPECT_EQ(changes > 0, GetParam().changes) << changes << " changes";
}

INSTANTIATE_TEST_SUITE_P(LocalTime, Zones, testing::ValuesIn(zoneCases));

// The inserted leap seconds: 23:59:60 in UT.
TEST(LocalTime, LeapSecondsAsTheCLibraryCountsThem) {
  std::string path = zoneinfo + "right/UTC";
  std::string tzif = readZone(path);
  ASSERT_FALSE(tzif.empty()) << path;
  Glibc glibc(path);
  int sixties = 0;
  // 26 leap seconds had been inserted before the one at the end of 2016:
  // it is 26 seconds past 2017-01-01 00:00 UT in POSIX seconds.
  for (int64_t t = utc(2017) + 26 - 3; t <= utc(2017) + 26 + 3; ++t) {
    EXPECT_EQ(text(localTime(tzif, t)), text(glibc.at(t))) << t;
    sixties += localTime(tzif, t).second == 60;
  }
  EXPECT_EQ(sixties, 1);
}

// ---- Hand-made files.

void put(std::string& s, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i) & 0xff);
}

struct Type {
  int32_t offset;
  bool dst;
};

// A TZif file: version 1 ('\0') holds the 32-bit block alone; later ones
// both blocks and the footer.
std::string tzifFile(char version, const std::vector<int64_t>& times, const std::vector<uint8_t>& indices,
                     const std::vector<Type>& types, const char* footer) {
  std::string names = "AAA";
  names += '\0';
  auto block = [&](int width) {
    std::string b = "TZif";
    b += version;
    b.append(15, '\0');
    for (size_t n : {size_t{0}, size_t{0}, size_t{0}, times.size(), types.size(), names.size()}) put(b, n, 4);
    for (int64_t t : times) put(b, static_cast<uint64_t>(t), width);
    for (uint8_t i : indices) b += static_cast<char>(i);
    for (const Type& t : types) {
      put(b, static_cast<uint32_t>(t.offset), 4);
      b += static_cast<char>(t.dst);
      b += '\0';
    }
    return b + names;
  };
  if (version == '\0') return block(4);
  return block(4) + block(8) + "\n" + footer + "\n";
}

const int64_t jan2030 = 1893456000, jul2030 = 1909094400;  // 00:00 UT
const int64_t jan1960 = -315619200, jul2032 = 1972252800;

struct FileCase {
  const char* why;
  std::string tzif;
  int64_t t;
  int64_t offset;  // wanted, east of UT
  bool asGlibc = true;  // the C library reads the file so too
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.why; }

const std::string twoTypes = tzifFile('2', {0}, {1}, {{-18000, false}, {3600, false}}, "AAA-1");

const FileCase fileCases[] = {
    {"no file: UT", "", jul2030, 0},
    {"not a TZif file: UT", "TZif? no, a text file\n", jul2030, 0},
    {"a cut file: UT", twoTypes.substr(0, twoTypes.size() - 20), jul2030, 0},
    {"a type index past the types: UT", tzifFile('2', {0}, {2}, {{3600, false}}, "AAA-1"), jul2030, 0},
    {"no types: UT", tzifFile('2', {}, {}, {}, ""), jul2030, 0, false},  // the C library reads past the end
    {"a footer that is no rule: UT", tzifFile('2', {0}, {0}, {{3600, false}}, "AAA"), jul2030, 0},
    {"bytes after the rule are left unread", tzifFile('2', {0}, {0}, {{3600, false}}, "AAA-1BBB,M3.5.0,M10.5.0x"),
     jul2030, 7200},
    {"a rule that is cut: UT", tzifFile('2', {0}, {0}, {{3600, false}}, "AAA-1BBB,M3.5.0"), jul2030, 0, false},
    {"version 1: the 32-bit block, no footer", tzifFile('\0', {0}, {1}, {{-18000, false}, {3600, false}}, ""),
     jul2030, 3600},
    {"version 1 before the first transition", tzifFile('\0', {0}, {1}, {{-18000, false}, {3600, false}}, ""),
     jan1960, -18000},
    {"before the first transition: the first standard type",
     tzifFile('2', {0}, {2}, {{7200, true}, {-3600, false}, {3600, false}}, "AAA-1"), jan1960, -3600},
    {"an empty footer: the last type past the last transition",
     tzifFile('3', {0}, {1}, {{-18000, false}, {3600, false}}, ""), jul2030, 3600},
    {"the footer past the last transition", tzifFile('2', {0}, {0}, {{3600, false}}, "AAA-2"), jul2030, 7200},
    // Where a file has no transitions, the C library (2.36) takes its first
    // standard type and leaves the footer unread; the format says the
    // footer's rule holds, and zic's slim files may count on that.
    {"no transitions: the footer's rule, summer",
     tzifFile('2', {}, {}, {{-18000, false}, {-14400, true}}, "EST5EDT,M3.2.0,M11.1.0"), jul2030, -14400, false},
    {"no transitions: the footer's rule, winter",
     tzifFile('2', {}, {}, {{-18000, false}, {-14400, true}}, "EST5EDT,M3.2.0,M11.1.0"), jan2030, -18000},
    // The rules below take over at a transition in 1970.
    {"a DST zone without a rule: the US rule", tzifFile('2', {0}, {0}, {{-18000, false}}, "EST5EDT"), jul2030,
     -14400},
    {"a DST offset of its own", tzifFile('2', {0}, {0}, {{0, false}}, "<+00>0<+02>-2,M3.5.0,M10.5.0"), jul2030,
     7200},
    {"Jn: day 182 is July 1 in any year", tzifFile('4', {0}, {0}, {{0, false}}, "AAA0BBB,J182/0,J365"),
     jul2030 - 1, 0},
    {"Jn: from its midnight", tzifFile('4', {0}, {0}, {{0, false}}, "AAA0BBB,J182/0,J365"), jul2030, 3600},
    {"Jn never counts Feb 29: day 182 is July 1 in 2032 too",
     tzifFile('4', {0}, {0}, {{0, false}}, "AAA0BBB,J182/0,J365"), jul2032, 3600},
    {"Jn never counts Feb 29: before July 1 in 2032", tzifFile('4', {0}, {0}, {{0, false}}, "AAA0BBB,J182/0,J365"),
     jul2032 - 1, 0},
    {"n: day 181 is July 1 in 2030", tzifFile('4', {0}, {0}, {{0, false}}, "AAA0BBB,181/0,365"), jul2030, 3600},
    {"DST all year (a change at 25:00 of Dec 31)",
     tzifFile('4', {0}, {0}, {{0, false}}, "<-04>4<-03>,0/0,J365/25"), jan2030 + 12 * 3600, -10800},
    // The rule of the instant's year in UT: 04:00 UT on Jan 1 is the start.
    {"DST all year, before the year's start in UT", tzifFile('4', {0}, {0}, {{0, false}}, "<-04>4<-03>,0/0,J365/25"),
     jan2030, -14400},
    {"the fifth week means the last", tzifFile('4', {0}, {0}, {{0, false}}, "AAA0BBB,M6.5.0/0,M7.5.0"),
     jul2030 - 24 * 3600, 3600},
    {"a change at -1:00 local time", tzifFile('4', {0}, {0}, {{0, false}}, "<-02>2<-01>,M3.5.0/-1,M10.5.0/0"),
     jul2030, -3600},
};

class Files : public testing::TestWithParam<FileCase> {};

TEST_P(Files, GiveTheOffset) {
  const FileCase& c = GetParam();
  EXPECT_EQ(text(localTime(c.tzif, c.t)), text(civilTime(c.t + c.offset)));
  if (!c.asGlibc) return;
  char path[] = "/tmp/cgroup-tzif-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, c.tzif.data(), c.tzif.size()), static_cast<ssize_t>(c.tzif.size()));
  close(fd);
  {
    Glibc glibc(path);
    EXPECT_EQ(text(glibc.at(c.t)), text(civilTime(c.t + c.offset))) << "the C library";
  }
  unlink(path);
}

INSTANTIATE_TEST_SUITE_P(LocalTime, Files, testing::ValuesIn(fileCases));

TEST(LocalTime, FromAPath) {
  EXPECT_EQ(text(localTimeFrom("/nonexistent/localtime", jul2030)), text(civilTime(jul2030)));
  EXPECT_EQ(text(localTimeFrom("/", jul2030)), text(civilTime(jul2030)));  // unreadable: a directory
  std::string berlin = zoneinfo + "Europe/Berlin";
  EXPECT_EQ(text(localTimeFrom(berlin.c_str(), jul2030)), "2030-07-01 02:00:00");
}

}  // namespace
