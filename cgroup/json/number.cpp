// Numbers as their shortest digits, in both written forms.
#include "json/number.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The digits and exponent of printf's "%.Ne" form.
Decimal fromScientific(const char* buf, int n) {
  Decimal x{};
  const char* p = buf;
  const char* end = buf + n;
  if (*p == '-') {
    x.negative = true;
    ++p;
  }
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') x.digits[x.count++] = *p;
  int exp = 0;
  bool neg = false;
  if (p < end) ++p;
  if (p < end && (*p == '-' || *p == '+')) neg = *p++ == '-';
  for (; p < end; ++p) exp = exp * 10 + (*p - '0');
  x.exponent = neg ? -exp : exp;
  return x;
}

Decimal trimmed(Decimal x) {
  while (x.count > 1 && x.digits[x.count - 1] == '0') --x.count;
  return x;
}

bool readsAs(const Decimal& x, double d) {
  char text[48];
  int n = snprintf(text, sizeof text, "%s%.*se%d", x.negative ? "-" : "", x.count, x.digits, x.exponent - x.count + 1);
  return n > 0 && strtod(text, nullptr) == d;
}

// The digit string one unit up or down in its last digit; false when that
// changes its first digit's power of ten (a shorter form stands there,
// tried before).
bool nextDigits(Decimal& x, int step) {
  int i = x.count - 1;
  char wrap = step > 0 ? '9' : '0';
  while (i >= 0 && x.digits[i] == wrap) x.digits[i--] = step > 0 ? '0' : '9';
  if (i < 0) return false;
  x.digits[i] = static_cast<char>(x.digits[i] + step);
  return x.digits[0] != '0';
}

}  // namespace

Decimal decimal(double d) {
  // Whole numbers below 2^53 are their own shortest digits (any shorter
  // digit string is at least a unit away): integer conversion is cheaper.
  if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d)) {
    Decimal x{};
    x.negative = std::signbit(d);
    auto res = std::to_chars(x.digits, x.digits + sizeof x.digits, static_cast<unsigned long long>(std::fabs(d)));
    x.count = static_cast<int>(res.ptr - x.digits);
    x.exponent = x.count - 1;
    while (x.count > 1 && x.digits[x.count - 1] == '0') --x.count;
    return x;
  }
  // The fewest significant digits whose correctly rounded form reads
  // back as d. When that form does not, but a neighbour of the same
  // length does (just past a power of two, where the double below is
  // nearer than the one above), the neighbour is the shortest.
  // Seventeen digits always read back as the double, so that form ends
  // the search.
  //
  // A normal double's neighbours are closer than a unit in its fifteenth
  // significant digit (2^-52 of it is below 2.3e-16 of it, a unit there
  // at least 1e-15 of it). So a form of at most fifteen digits that reads
  // back is within half a unit of the fifteenth digit: it is the
  // fifteen-digit rounding of d with its trailing zeros taken off. One
  // print and one read then settle it, where they do; only the forms of
  // sixteen and seventeen digits are left to try after it. Subnormals,
  // whose neighbours are farther apart, take every length in turn.
  char buf[40];
  int from = 0;
  if (std::fabs(d) >= 2.2250738585072014e-308) {
    int n = snprintf(buf, sizeof buf, "%.14e", d);
    if (strtod(buf, nullptr) == d) return trimmed(fromScientific(buf, n));
    from = 15;
  }
  for (int precision = from; precision < 16; ++precision) {
    int n = snprintf(buf, sizeof buf, "%.*e", precision, d);
    Decimal x = fromScientific(buf, n);
    if (strtod(buf, nullptr) == d) return trimmed(x);
    for (int step : {1, -1}) {
      Decimal y = x;
      if (nextDigits(y, step) && readsAs(y, d)) return trimmed(y);
    }
  }
  int n = snprintf(buf, sizeof buf, "%.16e", d);
  return trimmed(fromScientific(buf, n));
}

double readDouble(const char* s, const char* e, bool& outOfRange) {
  // strtod needs the text alone: copied with its end marked, it reads no
  // byte past it (a "0x" after a JSON "0" is not a hexadecimal number).
  std::string text(s, e);
  errno = 0;
  double d = strtod(text.c_str(), nullptr);
  outOfRange = errno == ERANGE && (d == 0 || std::isinf(d));
  return d;
}

namespace {

void appendPlain(const Decimal& x, std::string& out) {
  if (x.negative) out += '-';
  if (x.exponent < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-x.exponent - 1), '0');
    out.append(x.digits, static_cast<size_t>(x.count));
    return;
  }
  int intDigits = x.exponent + 1;
  for (int i = 0; i < intDigits; ++i) out += i < x.count ? x.digits[i] : '0';
  if (x.count > intDigits) {
    out += '.';
    out.append(x.digits + intDigits, static_cast<size_t>(x.count - intDigits));
  }
}

// d.ddde±N, the exponent with at least minNegative or minPositive digits.
void appendExponent(const Decimal& x, std::string& out, int minNegative, int minPositive) {
  if (x.negative) out += '-';
  out += x.digits[0];
  if (x.count > 1) {
    out += '.';
    out.append(x.digits + 1, static_cast<size_t>(x.count - 1));
  }
  out += 'e';
  out += x.exponent < 0 ? '-' : '+';
  std::string e = std::to_string(x.exponent < 0 ? -x.exponent : x.exponent);
  int width = x.exponent < 0 ? minNegative : minPositive;
  if (static_cast<int>(e.size()) < width) out.append(static_cast<size_t>(width) - e.size(), '0');
  out += e;
}

}  // namespace

void jsonDigits(const Decimal& x, std::string& out) {
  // Shortest digits stand at or above 1e21 exactly when the double does
  // (1e21 is a double), and below 1e-6 exactly when it is below the
  // double nearest 1e-6. Zero has the exponent 0.
  if (x.exponent < -6 || x.exponent >= 21)
    appendExponent(x, out, 1, 2);
  else
    appendPlain(x, out);
}

void dumpDigits(const Decimal& x, std::string& out) {
  if (x.exponent < -4 || x.exponent >= 6)
    appendExponent(x, out, 2, 2);
  else
    appendPlain(x, out);
}

bool exactDecimal(const char* s, const char* e, Decimal& x) {
  x = Decimal{};
  const char* p = s;
  if (p < e && *p == '-') {
    x.negative = true;
    ++p;
  }
  // The digits from the first one that is not zero; the power of ten of
  // that first one, counted from where the point stands.
  int intDigits = 0, leading = 0, last = 0;  // last: digits up to the last one that is not zero
  bool seen = false, point = false;
  for (; p < e && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
      continue;
    }
    if (!point) ++intDigits;
    if (!seen && *p == '0') {
      ++leading;
      continue;
    }
    seen = true;
    if (x.count == exactDigits) {
      if (*p != '0') return false;
      continue;  // zeros past the digits kept are checked, not kept
    }
    x.digits[x.count++] = *p;
    if (*p != '0') last = x.count;
  }
  if (!seen) {
    x.digits[0] = '0';
    x.count = 1;
    return true;  // zero, whatever the exponent
  }
  long exp = 0;
  if (p < e) {
    ++p;
    bool negExp = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    if (e - p > 4) return false;
    for (; p < e; ++p) exp = exp * 10 + (*p - '0');
    if (negExp) exp = -exp;
  }
  x.count = last;
  long power = intDigits - 1 - leading + exp;
  if (power < -300 || power > 300) return false;
  x.exponent = static_cast<int>(power);
  return true;
}
