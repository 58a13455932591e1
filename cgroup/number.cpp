// Numbers as their shortest digits, in both written forms.
#include "number.h"

#include <charconv>
#include <cmath>

Decimal decimal(double d) {
  // Whole numbers below 2^53 are their own shortest digits (any shorter
  // digit string is at least a unit away): integer conversion is cheaper.
  if (std::fabs(d) < 9007199254740992.0 && d == std::trunc(d)) {
    Decimal x{};
    // signbit also catches -0.0, which a test for d < 0 would miss.
    x.negative = std::signbit(d);
    auto res = std::to_chars(x.digits, x.digits + sizeof x.digits, static_cast<unsigned long long>(std::fabs(d)));
    x.count = static_cast<int>(res.ptr - x.digits);
    // Taken before the zeros go: 1500 has exponent 3, then count drops from 4 to 2 and the digits
    // are 15. Zero keeps its one digit.
    x.exponent = x.count - 1;
    while (x.count > 1 && x.digits[x.count - 1] == '0') --x.count;
    return x;
  }
  char buf[40];
  // Without a precision, to_chars gives the shortest digits that read back as d, at most 17. For
  // -0.00125 it writes -1.25e-03, which the steps below split into negative, digits 125 and
  // exponent -3.
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  Decimal x{};
  const char* p = buf;
  if (*p == '-') {
    x.negative = true;
    ++p;
  }
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') x.digits[x.count++] = *p;
  int exp = 0;
  bool neg = false;
  if (p < res.ptr) ++p;
  if (p < res.ptr && (*p == '-' || *p == '+')) neg = *p++ == '-';
  for (; p < res.ptr; ++p) exp = exp * 10 + (*p - '0');
  x.exponent = neg ? -exp : exp;
  return x;
}

namespace {

void appendPlain(const Decimal& x, std::string& out) {
  if (x.negative) out += '-';
  if (x.exponent < 0) {
    out += "0.";
    // Digits 125 with exponent -3 need two zeros after the point: 0.00125.
    out.append(static_cast<size_t>(-x.exponent - 1), '0');
    out.append(x.digits, static_cast<size_t>(x.count));
    return;
  }
  int intDigits = x.exponent + 1;
  // Places beyond the stored digits are the zeros decimal dropped: 15 with exponent 3 gives 1500.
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
  // Pads only: with width 2, 5 becomes 05, and 100 stays whole.
  if (static_cast<int>(e.size()) < width) out.append(static_cast<size_t>(width) - e.size(), '0');
  out += e;
}

}  // namespace

void jsonDigits(const Decimal& x, double d, std::string& out) {
  double a = std::fabs(d);
  // Zero is also below 1e-6, so it is kept out to print plainly. The range is judged on d, the
  // digits come from x: both must be the same number.
  if (a != 0 && (a < 1e-6 || a >= 1e21))
    appendExponent(x, out, 1, 2);
  else
    appendPlain(x, out);
}

void dumpDigits(const Decimal& x, double d, std::string& out) {
  // The exponent of the shortest digits decides: 999999 has 5 and stays plain, 1000000 has 6 and
  // becomes 1e+06.
  if (d != 0 && (x.exponent < -4 || x.exponent >= 6))
    appendExponent(x, out, 2, 2);
  else
    appendPlain(x, out);
}

