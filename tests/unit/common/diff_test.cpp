// The unified diff of two texts against GNU diff's own: each case's two
// texts go through the real `diff -u` (labelled, so without dates), whose
// output must come out byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common/diff.h"

namespace {

bool put(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

std::string readBack(const std::string& path) {
  std::string out;
  FILE* f = fopen(path.c_str(), "rb");
  char buf[65536];
  for (size_t n; f && (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  if (f) fclose(f);
  return out;
}

struct Pair {
  std::string a, b;
};

// What `diff -u --label A --label B` prints for each pair of texts, all
// of them in one shell.
std::vector<std::string> realDiffs(const std::vector<Pair>& pairs, const std::string& labelA, const std::string& labelB) {
  char dir[] = "/tmp/cgroup-diff-XXXXXX";
  if (!mkdtemp(dir)) return {"mkdtemp failed"};
  std::string d = dir;
  for (size_t i = 0; i < pairs.size(); ++i)
    if (!put(d + "/" + std::to_string(i) + ".a", pairs[i].a) || !put(d + "/" + std::to_string(i) + ".b", pairs[i].b))
      return {"write failed"};
  // 0: the same, 1: they differ; 2 (or no diff at all) is no answer.
  std::string cmd = "cd " + d + " && i=0; while [ $i -lt " + std::to_string(pairs.size()) + " ]; do diff -u --label '" +
                    labelA + "' --label '" + labelB + "' $i.a $i.b > $i.out; [ $? -le 1 ] || exit 1; i=$((i+1)); done";
  int status = system(cmd.c_str());
  std::vector<std::string> out;
  for (size_t i = 0; i < pairs.size(); ++i) {
    std::string stem = d + "/" + std::to_string(i);
    out.push_back(status == 0 ? readBack(stem + ".out") : "diff failed");
    for (const char* ext : {".a", ".b", ".out"}) unlink((stem + ext).c_str());
  }
  rmdir(dir);
  return out;
}

std::string realDiff(const std::string& a, const std::string& b, const std::string& labelA, const std::string& labelB) {
  return realDiffs({{a, b}}, labelA, labelB)[0];
}

struct DiffCase {
  const char* name;
  std::string old, now;
};

void PrintTo(const DiffCase& c, std::ostream* os) { *os << c.name; }

std::string lines(int from, int to, const char* stem = "line") {
  std::string s;
  for (int i = from; i <= to; ++i) s += std::string(stem) + std::to_string(i) + "\n";
  return s;
}

const std::string c0 = "systemd.unified_cgroup_hierarchy=0";

const DiffCase cases[] = {
    {"line appended", "verbosity=1\nconsole=both\n", "verbosity=1\nconsole=both\nextraboardargs=\"" + c0 + "\"\n"},
    {"line changed in the middle", lines(1, 20), lines(1, 9) + "changed\n" + lines(11, 20)},
    {"two hunks", lines(1, 30), lines(1, 4) + "x\n" + lines(6, 24) + "y\n" + lines(26, 30)},
    // Six lines between two changes: their contexts meet, one hunk.
    {"changes six lines apart", lines(1, 20), lines(1, 4) + "x\n" + lines(6, 11) + "y\n" + lines(13, 20)},
    // Seven: two hunks.
    {"changes seven lines apart", lines(1, 20), lines(1, 4) + "x\n" + lines(6, 12) + "y\n" + lines(14, 20)},
    {"first line", lines(1, 10), "new\n" + lines(2, 10)},
    {"last line", lines(1, 10), lines(1, 9) + "new\n"},
    {"made", "", "{}\n"},
    {"emptied", lines(1, 3), ""},
    {"one line to one", "a\n", "b\n"},
    {"no newline at the end, old", "a\nb", "a\nb\n"},
    {"no newline at the end, new", "a\nb\n", "a\nb"},
    {"no newline at the end, both", "a\nb", "a\nc"},
    {"no newline, line added before it", lines(1, 8) + "last", lines(1, 8) + "added\nlast"},
    {"made without a newline", "", "{}"},
    {"carriage returns", "LINUX=/zImage\r\nAPPEND=root=/dev/sda quiet\r\n", "LINUX=/zImage\r\nAPPEND=root=/dev/sda " + c0 + " quiet\n"},
    // Alike lines around the change: diff's choice of which is new.
    {"a blank line added among blank ones", "a\n\n\nb\n", "a\n\n\n\nb\n"},
    {"repeated lines", "x\nx\nx\n", "x\nx\nx\nx\n"},
    {"a block repeated", "{\n}\n{\n}\n", "{\n}\n{\n}\n{\n}\n"},
    {"json one line to many", "{\"exec-opts\":[\"native.cgroupdriver=systemd\"],\"debug\":true}",
     "{\n  \"debug\": true,\n  \"exec-opts\": [\"native.cgroupdriver=cgroupfs\"]\n}\n"},
    {"many lines alike and one unique", lines(1, 3) + std::string(200, '\n') + "z\n", lines(1, 3) + std::string(199, '\n') + "y\nz\n"},
    {"binary", std::string("\x27\x05\x19\x56\0\0\0\x10", 8) + "setenv bootargs\n",
     std::string("\x27\x05\x19\x56\0\0\0\x20", 8) + "setenv bootargs " + c0 + "\n"},
    {"binary made", "", std::string("\0\0", 2)},
    // A NUL byte past what diff reads to tell: text.
    {"NUL late in the file", std::string(5000, 'a') + "\n" + std::string("\0\n", 2), std::string(5000, 'a') + "\nb\n"},
};

class UnifiedDiff : public testing::TestWithParam<DiffCase> {};

TEST_P(UnifiedDiff, AsDiffPrintsIt) {
  const DiffCase& c = GetParam();
  std::string a = c.old.empty() ? "/dev/null" : "/boot/armbianEnv.txt";
  std::string b = c.now.empty() ? "/dev/null" : "/boot/armbianEnv.txt";
  EXPECT_EQ(unifiedDiff(c.old, c.now, a, b), realDiff(c.old, c.now, a, b));
}

INSTANTIATE_TEST_SUITE_P(Cases, UnifiedDiff, testing::ValuesIn(cases), [](const testing::TestParamInfo<DiffCase>& i) {
  std::string n = i.param.name;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

TEST(UnifiedDiff, SameTextsNoDiff) { EXPECT_EQ(unifiedDiff("a\n", "a\n", "x", "x"), ""); }

// Texts made of few different lines, edited at random, where the choice
// between equally short edits is the whole question: the same choice as
// diff's, every time.
TEST(UnifiedDiff, RandomEditsAsDiffPrintsThem) {
  std::mt19937 random(33);
  const char* words[] = {"a\n", "b\n", "c\n", "\n", "}\n", "a"};
  std::vector<Pair> pairs;
  while (pairs.size() < 300) {
    std::string old, now;
    int n = static_cast<int>(random() % 30);
    std::vector<std::string> ls;
    for (int i = 0; i < n; ++i) ls.push_back(words[random() % 5]);
    for (const std::string& l : ls) old += l;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      size_t at = ls.empty() ? 0 : random() % (ls.size() + 1);
      switch (random() % 3) {
        case 0: ls.insert(ls.begin() + static_cast<ptrdiff_t>(at), words[random() % 5]); break;
        case 1: if (at < ls.size()) ls.erase(ls.begin() + static_cast<ptrdiff_t>(at)); break;
        default: if (at < ls.size()) ls[at] = words[random() % 5];
      }
    }
    for (const std::string& l : ls) now += l;
    if (random() % 8 == 0) now += words[5];  // no newline at the end
    if (old != now) pairs.push_back({old, now});
  }
  std::vector<std::string> real = realDiffs(pairs, "old", "new");
  ASSERT_EQ(real.size(), pairs.size()) << real[0];
  for (size_t i = 0; i < pairs.size(); ++i)
    ASSERT_EQ(unifiedDiff(pairs[i].a, pairs[i].b, "old", "new"), real[i])
        << testing::PrintToString(pairs[i].a) << " to " << testing::PrintToString(pairs[i].b);
}

// A large file with one line changed: the common lines are set aside, so
// the diff takes about as long as reading the file.
TEST(UnifiedDiff, LargeFileOneLine) {
  std::string big;
  for (int i = 0; i < 400000; ++i) big += "setenv x" + std::to_string(i) + " some value of the variable\n";
  std::string changed = big;
  size_t at = changed.find("setenv x200000 ");
  changed.insert(at, "extraboardargs=\"" + c0 + "\"\n");
  EXPECT_EQ(unifiedDiff(big, changed, "/boot/boot.cmd", "/boot/boot.cmd"),
            realDiff(big, changed, "/boot/boot.cmd", "/boot/boot.cmd"));
}

}  // namespace
