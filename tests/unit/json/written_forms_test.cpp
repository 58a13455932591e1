// The two written forms of a document: the JSON text that goes back into
// daemon.json and the dump form printed for the administrator.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <random>

#include "json/value.h"

namespace {

struct FormCase {
  const char* in;    // a member value, read as {"v":in}
  const char* json;  // expected JSON text of the value
  const char* dump;  // expected dump form of the value
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << testing::PrintToString(c.in); }

const FormCase formCases[] = {
    // Integers come back without a fraction.
    {"3", "3", "3"},
    {"-17", "-17", "-17"},
    // The two forms switch to exponents at different limits.
    {"1000000", "1000000", "1e+06"},
    {"100000", "100000", "100000"},
    {"1234567", "1234567", "1.234567e+06"},
    {"123456.5", "123456.5", "123456.5"},
    {"0.000001", "0.000001", "1e-06"},
    {"0.0000001", "1e-7", "1e-07"},
    {"0.0001", "0.0001", "0.0001"},
    {"0.00001", "0.00001", "1e-05"},
    {"1e20", "100000000000000000000", "1e+20"},
    {"1e21", "1e+21", "1e+21"},
    {"-1.5e300", "-1.5e+300", "-1.5e+300"},
    {"2.5E+3", "2500", "2500"},
    {"0.1", "0.1", "0.1"},
    // Shortest digits that read back, not the exact binary value.
    {"12345678901234567890", "12345678901234567000", "1.2345678901234567e+19"},
    {"1.7976931348623157e308", "1.7976931348623157e+308", "1.7976931348623157e+308"},
    {"5e-324", "5e-324", "5e-324"},
    // Numbers of up to 11 significant digits, their first digit's power
    // of ten from -300 to 300, are kept as their digits; the rest as
    // doubles. Both give the same forms on either side of each limit.
    {"12345678901", "12345678901", "1.2345678901e+10"},
    {"123456789012", "123456789012", "1.23456789012e+11"},
    {"1234567890.1", "1234567890.1", "1.2345678901e+09"},
    {"0.0012345678901", "0.0012345678901", "0.0012345678901"},
    {"0.00123456789012", "0.00123456789012", "0.00123456789012"},
    {"1.00000000000000000000000001", "1", "1"},
    {"12345678901000000000", "12345678901000000000", "1.2345678901e+19"},
    {"-2.5e300", "-2.5e+300", "-2.5e+300"},
    {"2.5e301", "2.5e+301", "2.5e+301"},
    {"25e-301", "2.5e-300", "2.5e-300"},
    {"2.5e-301", "2.5e-301", "2.5e-301"},
    {"-0.000e+5", "-0", "-0"},
    {"100e-2", "1", "1"},
    {"0.000000999999", "9.99999e-7", "9.99999e-07"},
    {"999999999990000000000", "999999999990000000000", "9.9999999999e+20"},
    // Negative zero keeps its sign; too small to hold reads as zero.
    {"-0", "-0", "-0"},
    {"-0.0", "-0", "-0"},
    {"0e999999999999", "0", "0"},
    {"1e-400", "0", "0"},
    {"-1e-400", "-0", "-0"},
    // Texts: HTML characters, control bytes and line separators escaped in
    // JSON only; the dump shows them as they are.
    {R"("a<b>&c")", R"("a\u003cb\u003e\u0026c")", "a<b>&c"},
    {R"("\t\b\f\n\r\u001b\u001f")", R"("\t\u0008\u000c\n\r\u001b\u001f")", "\t\b\f\n\r\x1b\x1f"},
    {R"("\u2028\u2029")", R"("\u2028\u2029")", "\xe2\x80\xa8\xe2\x80\xa9"},
    {R"("\/ \"q\" \\")", R"("/ \"q\" \\")", R"(/ "q" \)"},
    {R"("\u00e9 é")", "\"\xc3\xa9 \xc3\xa9\"", "\xc3\xa9 \xc3\xa9"},
    {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\"", "\xf0\x9f\x98\x80"},
    // Lone surrogates become U+FFFD; a following escape is read on its own.
    {R"("\ud800")", "\"\xef\xbf\xbd\"", "\xef\xbf\xbd"},
    {R"("\udc00x")", "\"\xef\xbf\xbdx\"", "\xef\xbf\xbdx"},
    {R"("\ud800\u0041")", "\"\xef\xbf\xbd" "A\"", "\xef\xbf\xbd" "A"},
    {R"("\ud800\ud800\udc00")", "\"\xef\xbf\xbd\xf0\x90\x80\x80\"", "\xef\xbf\xbd\xf0\x90\x80\x80"},
    // Every byte that is not part of valid UTF-8 is one U+FFFD: a
    // three-byte sequence cut after two bytes gives two.
    {"\"\xff\"", "\"\xef\xbf\xbd\"", "\xef\xbf\xbd"},
    {"\"\xe2\x82\"", "\"\xef\xbf\xbd\xef\xbf\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"\"\xc0\xaf\"", "\"\xef\xbf\xbd\xef\xbf\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd"},
    {"\"\xed\xa0\x80\"", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    // Literals and containers.
    {"[null,true,false,[],{}]", "[null,true,false,[],{}]", "[<nil> true false [] map[]]"},
    // Members sorted by unsigned bytes at every level, uppercase first,
    // a prefix before the longer name.
    {R"({"b":{"z":1,"a":2},"ab":0,"a":[{"y":1,"x":2}],"B":3,"é":4})",
     "{\"B\":3,\"a\":[{\"x\":2,\"y\":1}],\"ab\":0,\"b\":{\"a\":2,\"z\":1},\"\xc3\xa9\":4}",
     "map[B:3 a:[map[x:2 y:1]] ab:0 b:map[a:2 z:1] \xc3\xa9:4]"},
    // The last of duplicate names wins, wherever it stands.
    {R"({"a":1,"b":2,"a":{"c":3}})", R"({"a":{"c":3},"b":2})", "map[a:map[c:3] b:2]"},
    {R"({"a<b":null})", R"({"a\u003cb":null})", "map[a<b:<nil>]"},
};

class WrittenForms : public testing::TestWithParam<FormCase> {};

TEST_P(WrittenForms, JsonAndDump) {
  const FormCase& c = GetParam();
  Document m;
  std::string err;
  ASSERT_EQ(readJson(std::string("{\"v\":") + c.in + "}", m, err), ReadResult::object) << err;
  EXPECT_EQ(jsonText(m.root), std::string("{\"v\":") + c.json + "}\n");
  EXPECT_EQ(dumpText(m.root), std::string("map[v:") + c.dump + "]");
  std::string json, dump;  // both forms in one walk, as the command writes them
  writeForms(m.root, json, dump);
  EXPECT_EQ(json, jsonText(m.root));
  EXPECT_EQ(dump, dumpText(m.root));
}

INSTANTIATE_TEST_SUITE_P(Values, WrittenForms, testing::ValuesIn(formCases));

// Writing what was read and reading it back gives the same document.
TEST_P(WrittenForms, JsonTextReadsBackToItself) {
  Document m, again;
  std::string err;
  ASSERT_EQ(readJson(std::string("{\"v\":") + GetParam().in + "}", m, err), ReadResult::object);
  std::string text = jsonText(m.root);
  ASSERT_EQ(readJson(text, again, err), ReadResult::object) << err;
  EXPECT_EQ(jsonText(again.root), text);
}

// Names and texts built in memory may hold bytes no reader would leave.
TEST(WrittenForms, InvalidUtf8InNamesIsWrittenAsReplacement) {
  Document d;
  insert(d, d.root, "a\xff", makeText(d, "\xe2\x82"));
  EXPECT_EQ(jsonText(d.root), "{\"a\\ufffd\":\"\\ufffd\\ufffd\"}\n");
}

// The shortest digits are the standard library's, which the command does
// not link (its tables alone would take a fifth of the binary): powers of
// two, where the double below is nearer than the one above, and doubles
// drawn over the whole range, each read back from its JSON text, and the
// doubles that short texts give, with their neighbours.
TEST(WrittenForms, ShortestDigitsAreTheStandardOnes) {
  std::vector<double> values;
  for (int e = -1074; e <= 1023; ++e) values.push_back(std::ldexp(1.0, e));
  std::mt19937_64 random(17);
  while (values.size() < 50000) {
    double d = std::bit_cast<double>(random());
    if (std::isfinite(d)) values.push_back(d);
  }
  // Doubles read from texts of 1 to 17 digits, where most numbers people
  // write stand, and the doubles either side of each: powers of ten, texts
  // ending in 5 (halfway between shorter texts), subnormals and the
  // normals just above them, and the largest doubles.
  for (int e = -323; e <= 308; ++e) values.push_back(std::strtod(("1e" + std::to_string(e)).c_str(), nullptr));
  for (int i = 0; i < 20000; ++i) {
    int digits = 1 + static_cast<int>(random() % 17);
    std::string text = std::to_string(1 + random() % 9);
    for (int k = 1; k < digits; ++k) text += static_cast<char>('0' + random() % 10);
    if (i % 4 == 0) text.back() = '5';
    int exp = static_cast<int>(random() % 640) - 330;
    double d = std::strtod((text + "e" + std::to_string(exp)).c_str(), nullptr);
    if (!std::isfinite(d) || d == 0) continue;
    values.push_back(d);
    values.push_back(std::nextafter(d, 0.0));
    values.push_back(std::nextafter(d, INFINITY));
  }
  for (double d : {2.2250738585072014e-308, 2.2250738585072009e-308, 4.9406564584124654e-324, 1.7976931348623157e308})
    values.push_back(d);
  for (double d : values) {
    char want[40];
    char* end = std::to_chars(want, want + sizeof want, d, std::chars_format::scientific).ptr;
    Decimal x = decimal(d);
    std::string got = std::string(x.negative ? "-" : "") + x.digits[0];
    if (x.count > 1) got += "." + std::string(x.digits + 1, static_cast<size_t>(x.count - 1));
    char exp[16];
    snprintf(exp, sizeof exp, "e%c%02d", x.exponent < 0 ? '-' : '+', std::abs(x.exponent));
    got += exp;
    ASSERT_EQ(got, std::string(want, end)) << "bits " << std::bit_cast<uint64_t>(d);
    bool outOfRange = true;
    std::string json;
    jsonDigits(x, json);
    ASSERT_EQ(readDouble(json.data(), json.data() + json.size(), outOfRange), d) << json;
    ASSERT_FALSE(outOfRange) << json;
  }
}

TEST(WrittenForms, EmptyDocument) {
  Document d;
  EXPECT_EQ(jsonText(d.root), "{}\n");
  EXPECT_EQ(dumpText(d.root), "map[]");
}

}  // namespace
