// Reading daemon.json: what is accepted, and the text of every failure.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdlib>
#include <map>
#include <random>
#include <fstream>
#include <set>
#include <sstream>

#include "json/value.h"

namespace {

struct ReadCase {
  std::string in;
  ReadResult result;
  const char* text;  // the failure text, or the JSON text of what was read
};

void PrintTo(const ReadCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.in.size() > 60 ? c.in.substr(0, 60) + "..." : c.in);
}

std::string nested(int levels) { return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}"; }

const ReadCase readCases[] = {
    // Nothing but white space is no failure: the caller starts from {}.
    {"", ReadResult::end, ""},
    {" \n\t\r ", ReadResult::end, ""},
    {" null ", ReadResult::null, ""},
    {" {} ", ReadResult::object, "{}\n"},
    // Bytes after the first value are never examined.
    {"{\"a\":1}garbage{", ReadResult::object, "{\"a\":1}\n"},
    {"{}}", ReadResult::object, "{}\n"},
    // The top-level members sorted, the last of a name kept.
    {"{\"b\":1,\"a\":2,\"c\":[],\"b\":3,\"\":4}", ReadResult::object, "{\"\":4,\"a\":2,\"b\":3,\"c\":[]}\n"},
    // Names alike in their first eight bytes, or told apart by a zero
    // byte, sort by the rest; the last of a name twice stays.
    {"{\"abcdefghZ\":1,\"abcdefghA\":2,\"abcdefgh\":3,\"abcdefghA\":4,\"ab\\u0000\":5,\"ab\":6}", ReadResult::object,
     "{\"ab\":6,\"ab\\u0000\":5,\"abcdefgh\":3,\"abcdefghA\":4,\"abcdefghZ\":1}\n"},
    // exec-opts twice, and once deeper: the last top-level one counts.
    {"{\"z\":1,\"exec-opts\":[\"a\"],\"b\":{\"exec-opts\":2},\"exec-opts\":[\"c\"]}", ReadResult::object,
     "{\"b\":{\"exec-opts\":2},\"exec-opts\":[\"c\"],\"z\":1}\n"},
    // A fault in a member after it still fails the read.
    {"{\"exec-opts\":[],\"z\":tru}", ReadResult::failure, "invalid character '}' in literal true (expecting 'e') at offset 23"},
    // The top level must be an object; the failure names the kind found.
    {"[1]", ReadResult::failure, "the top-level value is an array, not an object"},
    {"\"x\"", ReadResult::failure, "the top-level value is a string, not an object"},
    {"12", ReadResult::failure, "the top-level value is a number, not an object"},
    {"true", ReadResult::failure, "the top-level value is a boolean, not an object"},
    // Input that ends inside a value is a failure, not end of input.
    {"{", ReadResult::failure, "unexpected end of JSON input"},
    {"{\"a\":\"x", ReadResult::failure, "unexpected end of JSON input"},
    {"{\"a\":-", ReadResult::failure, "unexpected end of JSON input"},
    {"{\"a\":[1,", ReadResult::failure, "unexpected end of JSON input"},
    // Syntax errors say what was found, where, and what was expected.
    {"{\"a\":1,}", ReadResult::failure, "invalid character '}' looking for beginning of object key string at offset 7"},
    {"{\"a\" 1}", ReadResult::failure, "invalid character '1' after object key at offset 5"},
    {"{\"a\":1 \"b\":2}", ReadResult::failure, "invalid character '\"' after object key:value pair at offset 7"},
    {"{\"a\":[1 2]}", ReadResult::failure, "invalid character '2' after array element at offset 8"},
    {"{\"a\":[1,]}", ReadResult::failure, "invalid character ']' looking for beginning of value at offset 8"},
    {"{\"a\":'x'}", ReadResult::failure, "invalid character '\\'' looking for beginning of value at offset 5"},
    {"{\"a\":tru}", ReadResult::failure, "invalid character '}' in literal true (expecting 'e') at offset 8"},
    {"{\"a\":nul}", ReadResult::failure, "invalid character '}' in literal null (expecting 'l') at offset 8"},
    {"{\"a\":\"\x01\"}", ReadResult::failure, "invalid character '\\x01' in string literal at offset 6"},
    {"{\"a\":\"\\x\"}", ReadResult::failure, "invalid character 'x' in string escape code at offset 7"},
    {"{\"a\":\"\\u12g4\"}", ReadResult::failure, "invalid character 'g' in \\u hexadecimal character escape at offset 10"},
    {"{\"a\":01}", ReadResult::failure, "invalid character '1' after object key:value pair at offset 6"},
    {"{\"a\":-x}", ReadResult::failure, "invalid character 'x' in numeric literal at offset 6"},
    {"{\"a\":1.}", ReadResult::failure, "invalid character '}' after decimal point in numeric literal at offset 7"},
    {"{\"a\":1e+}", ReadResult::failure, "invalid character '}' in exponent of numeric literal at offset 8"},
    {"{\"a\":+1}", ReadResult::failure, "invalid character '+' looking for beginning of value at offset 5"},
    {"{/*c*/}", ReadResult::failure, "invalid character '/' looking for beginning of object key string at offset 1"},
    {"\xef\xbb\xbf{}", ReadResult::failure, "invalid character '\\xef' looking for beginning of value at offset 0"},
    // A number beyond the largest double fails; a too small one is zero.
    {"{\"a\":1e400}", ReadResult::failure, "number 1e400 at offset 5 is out of the range of a double"},
    {"{\"a\":-1797693134862315800000000000000000000000000000000000000000e300}", ReadResult::failure,
     "number -179769313486231580000000000000000000000... at offset 5 is out of the range of a double"},
    {"{\"a\":0.0000000000000000000000000000001e-300}", ReadResult::object, "{\"a\":0}\n"},
    // The limits, where reading rounds: a subnormal reads as itself, and
    // half the smallest one is the line between it and zero.
    {"{\"a\":4e-320}", ReadResult::object, "{\"a\":4e-320}\n"},
    {"{\"a\":2.2250738585072011e-308}", ReadResult::object, "{\"a\":2.225073858507201e-308}\n"},
    {"{\"a\":2.4703282292062328e-324}", ReadResult::object, "{\"a\":5e-324}\n"},
    {"{\"a\":2.4703282292062327e-324}", ReadResult::object, "{\"a\":0}\n"},
    {"{\"a\":-2.4703282292062327e-324}", ReadResult::object, "{\"a\":-0}\n"},
    // More digits than 19, and the largest double rounded to from above.
    {"{\"a\":123456789012345678901234567890e-340}", ReadResult::object, "{\"a\":1.2345678901233e-311}\n"},
    {"{\"a\":1.7976931348623158e308}", ReadResult::object, "{\"a\":1.7976931348623157e+308}\n"},
    {"{\"a\":1.7976931348623159e308}", ReadResult::failure,
     "number 1.7976931348623159e308 at offset 5 is out of the range of a double"},
    // Nesting: ten thousand levels are read, one more is refused.
    {nested(10000), ReadResult::object, ""},
    {nested(10001), ReadResult::failure, "nesting deeper than 10000 levels at offset 10004"},
    {"[" + std::string(1000000, '['), ReadResult::failure, "nesting deeper than 10000 levels at offset 10000"},
};

class Reading : public testing::TestWithParam<ReadCase> {};

TEST_P(Reading, ResultAndText) {
  const ReadCase& c = GetParam();
  Document m;
  std::string err;
  ReadResult r = readJson(c.in, m, err);
  ASSERT_EQ(static_cast<int>(r), static_cast<int>(c.result)) << err;
  if (r == ReadResult::failure) {
    EXPECT_EQ(err, c.text);
  } else if (*c.text) {
    EXPECT_EQ(jsonText(m.root), c.text);
  }
  // Read with the input's own bytes as spare room: the same outcome.
  std::string in = c.in;
  Document s;
  std::string spareErr;
  EXPECT_EQ(static_cast<int>(readJson(in, s, spareErr, in)), static_cast<int>(r));
  EXPECT_EQ(spareErr, err);
  if (r == ReadResult::object) {
    EXPECT_EQ(jsonText(s.root), jsonText(m.root));
  }
  // Read for exec-opts alone: the same outcome and failure, that member
  // alone kept, as the whole read has it.
  Document o;
  std::string onlyErr;
  EXPECT_EQ(static_cast<int>(readJson(c.in, o, onlyErr, {}, "exec-opts")), static_cast<int>(r));
  EXPECT_EQ(onlyErr, err);
  if (r == ReadResult::object) {
    EXPECT_LE(o.root.size(), 1u);
    Value* whole = find(m.root, "exec-opts");
    ASSERT_EQ(whole == nullptr, find(o.root, "exec-opts") == nullptr);
    if (whole) {
      Member kept[] = {{o.root[0].name, *whole}};
      EXPECT_EQ(jsonText(o.root), jsonText(kept));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Reading, testing::ValuesIn(readCases));

// Read for exec-opts alone, the other members only checked: the outcome
// and the words of the whole read.
void expectOneMemberReadAlike(const std::string& in, ReadResult whole, const std::string& wholeErr) {
  Document one;
  std::string oneErr;
  EXPECT_EQ(readJson(in, one, oneErr, {}, "exec-opts"), whole) << in;
  EXPECT_EQ(oneErr, wholeErr) << in;
}

// Objects of many members, at the top and deeper, sort as a map of their
// names would, the last of a name kept: names short and long, alike in
// their first eight bytes or apart only there, some with a zero byte, in
// random order and read several times. With the input's own bytes as
// spare room and without.
TEST(Reading, LargeObjectsSortAsAMap) {
  std::mt19937 random(11);
  // A name as JSON text writes it: the zero byte escaped.
  auto written = [](const std::string& name) {
    std::string w;
    for (char c : name) w += c == '\0' ? std::string("\\u0000") : std::string(1, c);
    return w;
  };
  for (size_t members : {1023u, 1024u, 5000u}) {
    std::map<std::string, int> expected;
    std::string object = "{";
    for (size_t i = 0; i < members; ++i) {
      std::string name;
      switch (random() % 4) {
        case 0: name = std::to_string(random() % 500); break;
        case 1: name = "prefix__" + std::to_string(random() % 500); break;  // eight bytes alike
        case 2: name = std::string("ab\0", 3) + std::to_string(random() % 50); break;
        default: name = std::string(1 + random() % 12, static_cast<char>('a' + random() % 3));
      }
      expected[name] = static_cast<int>(i);
      object += (i ? ",\"" : "\"") + written(name) + "\":" + std::to_string(i);
    }
    object += "}";
    std::string want = "{";
    for (const auto& [name, value] : expected)
      want += (want.size() > 1 ? ",\"" : "\"") + written(name) + "\":" + std::to_string(value);
    want += "}";
    const std::pair<std::string, std::string> reads[] = {{object, want + "\n"},
                                                         {"{\"a\":[" + object + "]}", "{\"a\":[" + want + "]}\n"}};
    for (const auto& [in, text] : reads) {
      std::string copy = in;
      Document plain, spare;
      std::string err;
      ASSERT_EQ(readJson(in, plain, err), ReadResult::object) << err;
      ASSERT_EQ(readJson(copy, spare, err, copy), ReadResult::object) << err;
      std::string got = jsonText(plain.root);
      EXPECT_EQ(got, text) << members;
      EXPECT_EQ(jsonText(spare.root), got);
    }
  }
}

// Texts and numbers are looked through eight bytes at a time where the
// input has eight: the byte that ends a run, at every place in and around
// a group of eight, and a byte of each kind at that place, read whole and
// for exec-opts alone (the text then only checked) to the same outcome.
TEST(Reading, RunEndsAtEveryPlace) {
  const char* const ends[] = {"\"", "\\n", "\\u00e9", "\\q", "\\u12x4", "\x01", "\x1f", "\x7f", "\xc3\xa9", "\xff"};
  // Each number's end, and whether it reads.
  const std::pair<const char*, bool> numberEnds[] = {{"", true},      {".5", true}, {"e7", true}, {"0", true},
                                                     {"e+400", false}, {"x", false}, {".", false}, {"e", false}};
  for (size_t at = 0; at < 20; ++at) {
    for (const char* end : ends) {
      std::string in = "{\"a\":\"" + std::string(at, 'x') + end + "y\"}";
      Document whole;
      std::string wholeErr;
      expectOneMemberReadAlike(in, readJson(in, whole, wholeErr), wholeErr);
    }
    for (auto [end, reads] : numberEnds) {
      std::string in = "{\"a\":" + std::string(at + 1, '7') + end + "}";
      Document whole;
      std::string wholeErr;
      ReadResult r = readJson(in, whole, wholeErr);
      EXPECT_EQ(r, reads ? ReadResult::object : ReadResult::failure) << in << ": " << wholeErr;
      expectOneMemberReadAlike(in, r, wholeErr);
      if (r == ReadResult::object) {
        // Every digit was read: the value is the text's.
        std::string number = in.substr(5, in.size() - 6);
        EXPECT_EQ(::number(whole.root[0].value), std::strtod(number.c_str(), nullptr)) << in;
      }
    }
  }
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The public JSON parsing test suite, each file as a member value so that
// every value-level rule applies: y_ files must read, n_ files must fail,
// i_ files may do either but must not crash. The listed n_ files are
// complete values followed by a stray "}", which closes the wrapping
// object; the bytes after it are not examined, so they read.
TEST(Reading, JsonTestSuite) {
  const std::set<std::string> closedEarly = {"n_structure_object_followed_by_closing_object.json"};
  DIR* d = opendir(JSON_SUITE_DIR);
  ASSERT_NE(d, nullptr) << JSON_SUITE_DIR;
  int files = 0;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 2 || name[1] != '_') continue;
    ++files;
    std::string in = "{\"v\":" + slurp(std::string(JSON_SUITE_DIR) + "/" + name) + "}";
    Document m;
    std::string err;
    ReadResult r = readJson(in, m, err);
    bool mustRead = name[0] == 'y';
    bool mustFail = name[0] == 'n' && !closedEarly.count(name);
    if (mustRead || mustFail) {
      EXPECT_EQ(r, mustRead ? ReadResult::object : ReadResult::failure) << name << ": " << err;
    }
    expectOneMemberReadAlike(in, r, err);
    if (r == ReadResult::object) {
      // What was read writes out and reads back to the same text.
      std::string text = jsonText(m.root);
      Document again;
      EXPECT_EQ(readJson(text, again, err), ReadResult::object) << name;
      EXPECT_EQ(jsonText(again.root), text) << name;
    }
  }
  closedir(d);
  EXPECT_GT(files, 300);
}

}  // namespace
