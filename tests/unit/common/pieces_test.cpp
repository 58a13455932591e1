// A planned file's new content made in its old text's memory: each case's
// pieces, joined first, must be what flatten leaves, and where the slices
// stand in order and the text has room, in the same memory.
#include <gtest/gtest.h>

#include <string>

#include "common/pieces.h"

namespace {

struct Slice {
  size_t at, size;  // a slice of the old text, or with size 0...
  const char* made;  // ...a made line
};

struct FlattenCase {
  const char* name;
  const char* old;
  std::vector<Slice> parts;
  bool inPlace;
};

const FlattenCase cases[] = {
    {"same", "abcdef", {{0, 6, nullptr}}, true},
    {"grows in the middle", "key=x\nrest\n", {{0, 5, nullptr}, {0, 0, " arg"}, {5, 6, nullptr}}, true},
    {"grows at the start", "abc\n", {{0, 0, "new\n"}, {0, 4, nullptr}}, true},
    {"shrinks", "one two three\n", {{0, 3, nullptr}, {7, 7, nullptr}}, true},
    // Left and right moves in one text: a word out, a longer one in later.
    {"shrinks then grows", "aa bb cc dd\n", {{0, 2, nullptr}, {5, 3, nullptr}, {0, 0, "XXXXXXX"}, {8, 4, nullptr}}, true},
    {"made alone", "old\n", {{0, 0, "all new\n"}}, true},
    {"empty", "old\n", {}, true},
    // A slice before one already placed: made anew.
    {"out of order", "first\nsecond\n", {{6, 7, nullptr}, {0, 6, nullptr}}, false},
    {"twice", "ab", {{0, 2, nullptr}, {0, 2, nullptr}}, false},
};

class Flatten : public testing::TestWithParam<FlattenCase> {};

TEST_P(Flatten, Row) {
  const FlattenCase& c = GetParam();
  std::string text = c.old;
  text.reserve(text.size() + 64);
  Pieces p;
  for (const Slice& s : c.parts) {
    if (s.made)
      addMade(p, s.made);
    else
      add(p, std::string_view(text).substr(s.at, s.size));
  }
  std::string want = joined(p);
  const char* memory = text.data();
  flatten(p, text);
  EXPECT_EQ(text, want);
  if (c.inPlace) EXPECT_EQ(text.data(), memory);
  EXPECT_TRUE(equals(p, want));
  EXPECT_TRUE(p.made.empty());
}

TEST(Flatten, NoRoomMakesItAnew) {
  std::string text(100, 'x');
  text.shrink_to_fit();
  Pieces p;
  add(p, text);
  addMade(p, std::string(text.capacity(), 'y'));
  std::string want = joined(p);
  flatten(p, text);
  EXPECT_EQ(text, want);
}

INSTANTIATE_TEST_SUITE_P(Rows, Flatten, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<FlattenCase>& i) {
                           std::string n = i.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

}  // namespace
