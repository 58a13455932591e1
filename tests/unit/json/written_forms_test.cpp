// The two written forms of a document: the JSON text that goes back into
// daemon.json and the dump form printed for the administrator.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// What is wrong with decimal(d) against the standard library's shortest
// form, which the command does not link (its tables alone would take a
// fifth of the binary), byte for byte in its scientific form; and with
// either written form read back: empty when nothing is.
std::string wrongForm(double d) {
  char want[40];
  char* wantEnd = std::to_chars(want, want + sizeof want, d, std::chars_format::scientific).ptr;
  Decimal x = decimal(d);
  char got[48];
  char* p = got;
  if (x.negative) *p++ = '-';
  *p++ = x.digits[0];
  if (x.count > 1) {
    *p++ = '.';
    p = std::copy_n(x.digits + 1, x.count - 1, p);
  }
  p += snprintf(p, 16, "e%c%02d", x.exponent < 0 ? '-' : '+', std::abs(x.exponent));
  auto bits = [d] { return "bits " + std::to_string(std::bit_cast<uint64_t>(d)) + ": "; };
  if (std::string_view(got, static_cast<size_t>(p - got)) != std::string_view(want, static_cast<size_t>(wantEnd - want)))
    return bits() + "digits " + std::string(got, p) + ", not " + std::string(want, wantEnd);
  std::string json, dump;
  jsonDigits(x, json);
  dumpDigits(x, dump);
  for (const std::string* form : {&json, &dump}) {
    bool outOfRange = true;
    double back = readDouble(form->data(), form->data() + form->size(), outOfRange);
    if (std::bit_cast<uint64_t>(back) != std::bit_cast<uint64_t>(d) || outOfRange)
      return bits() + *form + " reads back as another double";
  }
  return {};
}

// Powers of two, where the double below is nearer than the one above, and
// doubles drawn over the whole range, each read back from its JSON text,
// and the doubles that short texts give, with their neighbours.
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
  for (double d : values) ASSERT_EQ(wrongForm(d), "");
}

// Every kind of double the digit search treats apart, as bit patterns: a
// double is 2^52 + m times a power of two (m below 2^52), or m alone times
// the smallest power for the subnormals.
double fromBits(uint64_t biasedExponent, uint64_t m) { return std::bit_cast<double>(biasedExponent << 52 | m); }
constexpr uint64_t significand = (uint64_t{1} << 52) - 1;

struct DoubleClass {
  const char* name;
  void (*add)(std::vector<double>& values, std::mt19937_64& random);
};

void PrintTo(const DoubleClass& c, std::ostream* os) { *os << c.name; }

const DoubleClass doubleClasses[] = {
    {"every power of two and the doubles either side (the double below a power is nearer)",
     [](std::vector<double>& v, std::mt19937_64&) {
       for (int e = -1074; e <= 1023; ++e) {
         double p = std::ldexp(1.0, e);
         v.insert(v.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
       }
     }},
    {"every power of ten and the doubles either side",
     [](std::vector<double>& v, std::mt19937_64&) {
       for (int e = -323; e <= 308; ++e) {
         std::string text = "1e" + std::to_string(e);
         double p = 0;
         std::from_chars(text.data(), text.data() + text.size(), p);
         v.insert(v.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, INFINITY)});
       }
     }},
    {"the smallest subnormals, from 5e-324 up",
     [](std::vector<double>& v, std::mt19937_64&) {
       for (uint64_t m = 1; m <= 100000; ++m) v.push_back(fromBits(0, m));
     }},
    // The smallest normal's neighbours are as far on either side.
    {"the largest subnormals and the smallest normals",
     [](std::vector<double>& v, std::mt19937_64&) {
       for (uint64_t b = (uint64_t{1} << 52) - 50000; b < (uint64_t{1} << 52) + 50000; ++b)
         v.push_back(std::bit_cast<double>(b));
     }},
    {"subnormals at random",
     [](std::vector<double>& v, std::mt19937_64& random) {
       for (int i = 0; i < 100000; ++i) v.push_back(fromBits(0, random() & significand));
     }},
    {"the largest doubles, down from 1.7976931348623157e308",
     [](std::vector<double>& v, std::mt19937_64&) {
       for (uint64_t m = 0; m < 100000; ++m) v.push_back(fromBits(2046, significand - m));
     }},
    // Between 2^50 and 2^51 the doubles are a quarter apart: an odd
    // significand is some n.25 or n.75, and both one-decimal neighbours
    // read back as it, exactly as far: the even digit wins.
    {"exactly halfway between the two nearest shortest forms",
     [](std::vector<double>& v, std::mt19937_64& random) {
       for (int i = 0; i < 100000; ++i) v.push_back(fromBits(1023 + 50, (random() & significand) | 1));
     }},
    // From 2^54 to 2^127 the midpoints between doubles are whole numbers,
    // some with trailing zeros: with an even significand the lower one
    // reads back as the double and can be the shortest form itself.
    {"whole numbers whose lower midpoint can be the shortest form",
     [](std::vector<double>& v, std::mt19937_64& random) {
       for (uint64_t e = 1023 + 53; e <= 1023 + 127; ++e)
         for (int i = 0; i < 2000; ++i) {
           v.push_back(fromBits(e, (random() & 1023) << 1));
           v.push_back(fromBits(e, random() & significand));
         }
     }},
    // Above 2^54 a double and its midpoints, times 4, are 4m, 4m + 2 and
    // 4m - 2, and what is cut below them in the scaled interval is zero
    // exactly when 5^q divides them, q up to 22. Significands that make
    // each a multiple of 5^q, k 5^q with k odd, for every q and binade.
    {"whole numbers whose double or midpoints are multiples of a power of five",
     [](std::vector<double>& v, std::mt19937_64& random) {
       for (uint64_t e = 1023 + 54; e <= 1023 + 127; ++e) {
         uint64_t five = 1;
         for (int q = 1; q <= 23; ++q) {
           five *= 5;
           for (int i = 0; i < 8; ++i) {
             // k 5^q from 2^53 to 2^54 is 2m - 1 or 2m + 1 (a midpoint
             // over two); (k / 2) 5^q is a significand m itself.
             uint64_t low = (uint64_t{1} << 53) / five + 1, high = (uint64_t{1} << 54) / five;
             uint64_t k = (low + random() % (high - low + 1)) | 1;
             if (k * five >= uint64_t{1} << 54) continue;
             for (uint64_t m : {(k * five + 1) / 2, (k * five - 1) / 2, k / 2 * five})
               if (m >= uint64_t{1} << 52) v.push_back(fromBits(e, m & significand));
           }
         }
       }
     }},
    // Below 2^50 the scaled double is whole when its significand has as
    // many low zero bits as the power of ten taken off: every count of
    // low zero bits in every binade from 2^-60 up.
    {"significands with every count of low zero bits",
     [](std::vector<double>& v, std::mt19937_64& random) {
       for (uint64_t e = 1023 - 60; e <= 1023 + 50; ++e)
         for (int zeros = 0; zeros < 52; ++zeros)
           for (int i = 0; i < 20; ++i) v.push_back(fromBits(e, ((random() | 1) << zeros) & significand));
     }},
    {"whole numbers below 2^53, with and without trailing zeros",
     [](std::vector<double>& v, std::mt19937_64& random) {
       for (int i = 0; i < 100000; ++i) {
         uint64_t n = random() >> (11 + random() % 53);
         v.push_back(static_cast<double>(n));
         v.push_back(static_cast<double>(n % 100000 * 1000000000));
       }
     }},
    // Where most numbers people write stand, and the doubles either side:
    // texts ending in 5 are halfway between shorter texts.
    {"the doubles texts of 1 to 17 digits give, and their neighbours",
     [](std::vector<double>& v, std::mt19937_64& random) {
       for (int i = 0; i < 100000; ++i) {
         int digits = 1 + static_cast<int>(random() % 17);
         std::string text = std::to_string(1 + random() % 9);
         for (int k = 1; k < digits; ++k) text += static_cast<char>('0' + random() % 10);
         if (i % 4 == 0) text.back() = '5';
         text += "e" + std::to_string(static_cast<int>(random() % 640) - 330);
         double d = 0;
         if (std::from_chars(text.data(), text.data() + text.size(), d).ec != std::errc{}) continue;
         v.insert(v.end(), {d, std::nextafter(d, 0.0), std::nextafter(d, INFINITY)});
       }
     }},
    {"bit patterns at random",
     [](std::vector<double>& v, std::mt19937_64& random) {
       while (v.size() < 1000000) {
         double d = std::bit_cast<double>(random());
         if (std::isfinite(d)) v.push_back(d);
       }
     }},
};

class ShortestDigits : public testing::TestWithParam<DoubleClass> {};

// Each double and its negative.
TEST_P(ShortestDigits, AreTheStandardOnesAndReadBack) {
  std::vector<double> values;
  std::mt19937_64 random(29);
  GetParam().add(values, random);
  for (double d : values) {
    ASSERT_EQ(wrongForm(d), "");
    ASSERT_EQ(wrongForm(-d), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Classes, ShortestDigits, testing::ValuesIn(doubleClasses));

TEST(WrittenForms, EmptyDocument) {
  Document d;
  EXPECT_EQ(jsonText(d.root), "{}\n");
  EXPECT_EQ(dumpText(d.root), "map[]");
}

}  // namespace
