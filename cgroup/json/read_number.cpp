// Numbers: their form checked, their value read, as its digits where they
// are its shortest.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "json/number.h"
#include "json/reader.h"

namespace {

// Decides what an out-of-range number is: true when it is too large to
// hold, false when it is too small (and so reads as zero).
bool tooLarge(const unsigned char* s, const unsigned char* e) {
  if (*s == '-') ++s;
  long intDigits = 0, leadingZeros = 0;
  bool seenNonZero = false;
  const unsigned char* p = s;
  for (; p < e && *p >= '0' && *p <= '9'; ++p) ++intDigits;
  for (const unsigned char* q = s; q < e && *q != 'e' && *q != 'E'; ++q) {
    if (*q == '.') continue;
    if (*q != '0') {
      seenNonZero = true;
      break;
    }
    ++leadingZeros;
  }
  if (!seenNonZero) return false;
  long exp = 0;
  bool negExp = false;
  while (p < e && *p != 'e' && *p != 'E') ++p;
  if (p < e) {
    ++p;
    if (*p == '-' || *p == '+') negExp = *p++ == '-';
    for (; p < e; ++p) exp = std::min(exp * 10 + (*p - '0'), 1000000000L);
  }
  // Power of ten of the first significant digit.
  long magnitude = intDigits - 1 - leadingZeros + (negExp ? -exp : exp);
  return magnitude > 0;
}

// The exponent's value, or 0 without one; no more than limit either way.
long exponent(const NumberText& n, long limit) {
  const unsigned char* p = n.fracEnd;
  if (p == n.end) return 0;
  bool negative = *++p == '-';
  if (*p == '-' || *p == '+') ++p;
  long e = 0;
  for (; p < n.end; ++p) e = std::min(e * 10 + (*p - '0'), limit);
  return negative ? -e : e;
}

constexpr int exactDigits = 11;

// The number as its digits, when they are its shortest digits as they
// stand: at most exactDigits significant digits, fewer than the 15 that
// every double keeps, and the first digit's power of ten from -300 to
// 300, well inside the normal doubles, so that no other digits as short
// read back as the same double. Zero, whatever its exponent, is always so.
bool exactNumber(const NumberText& n, Value& out) {
  bool point = n.fracEnd != n.intEnd;
  long digits = n.fracEnd - n.digits - point;
  bool negative = n.start != n.digits;
  if (*n.digits != '0' && digits <= exactDigits) {
    // The common case: no zeros in front, and few enough digits. Those
    // after the last one that is not zero are taken off at the end.
    uint64_t significand = 0;
    for (const unsigned char* p = n.digits; p < n.intEnd; ++p) significand = significand * 10 + (*p - '0');
    for (const unsigned char* p = n.intEnd + point; p < n.fracEnd; ++p) significand = significand * 10 + (*p - '0');
    while (significand % 10 == 0) significand /= 10;
    long power = (n.intEnd - n.digits) - 1 + exponent(n, 100000);
    if (power < -300 || power > 300) return false;
    out = makeNumber(negative, static_cast<int>(power), significand);
    return true;
  }
  // More digits than that, the first and the last not zero: too many.
  if (digits > exactDigits && *n.digits != '0' && n.fracEnd[-1] != '0') return false;
  uint64_t significand = 0, kept = 0;  // kept: the significand up to its last digit that is not zero
  int count = 0, leading = 0;
  for (const unsigned char* p = n.digits; p < n.fracEnd; ++p) {
    if (p == n.intEnd) continue;  // the point
    unsigned d = *p - '0';
    if (count == 0 && d == 0) {
      ++leading;
      continue;
    }
    if (count == exactDigits) {
      if (d != 0) return false;
      continue;  // zeros past the digits kept are checked, not kept
    }
    significand = significand * 10 + d;
    ++count;
    if (d != 0) kept = significand;
  }
  if (count == 0) {
    out = makeNumber(negative, 0, 0);
    return true;
  }
  long power = (n.intEnd - n.digits) - 1 - leading + exponent(n, 100000);
  if (power < -300 || power > 300) return false;
  out = makeNumber(negative, static_cast<int>(power), kept);
  return true;
}

}  // namespace

bool numberValue(Reader& r, const NumberText& n, Value& out) {
  if (exactNumber(n, out)) return true;
  bool outOfRange = false;
  double d = readDouble(reinterpret_cast<const char*>(n.start), reinterpret_cast<const char*>(n.end), outOfRange);
  if (outOfRange) {
    if (tooLarge(n.start, n.end)) {
      std::string text(reinterpret_cast<const char*>(n.start), static_cast<size_t>(std::min<long>(n.end - n.start, 40)));
      if (n.end - n.start > 40) text += "...";
      r.err = "number " + text + " at offset " + std::to_string(n.start - r.begin) + " is out of the range of a double";
      return false;
    }
    d = *n.start == '-' ? -0.0 : 0.0;
  }
  out = makeNumber(d);
  return true;
}

bool mayBeTooLarge(const NumberText& n) { return (n.intEnd - n.digits) - 1 + exponent(n, 100000) >= 300; }
