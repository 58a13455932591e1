// Numbers read from their text, and their digits in both written forms.
#include "json/number.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "common/copy.h"

double readDouble(const char* s, const char* e, bool& outOfRange) {
  // std::from_chars reads [s, e) in place, no byte past it, and rounds as
  // strtod does. A subnormal result comes back as it is, with no error;
  // only a zero or an infinity from digits that are neither is out of
  // range, and d is left untouched then.
  double d = 0;
  outOfRange = std::from_chars(s, e, d).ec == std::errc::result_out_of_range;
  if (outOfRange) d = *s == '-' ? -0.0 : 0.0;
  return d;
}

namespace {

char* plain(const Decimal& x, char* p) {
  if (x.negative) *p++ = '-';
  if (x.exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -x.exponent - 1, '0');
    copyBytes(p, x.digits, static_cast<size_t>(x.count));
    return p + x.count;
  }
  int intDigits = x.exponent + 1;
  if (x.count <= intDigits) {
    copyBytes(p, x.digits, static_cast<size_t>(x.count));
    return std::fill_n(p + x.count, intDigits - x.count, '0');
  }
  copyBytes(p, x.digits, static_cast<size_t>(intDigits));
  p += intDigits;
  *p++ = '.';
  copyBytes(p, x.digits + intDigits, static_cast<size_t>(x.count - intDigits));
  return p + x.count - intDigits;
}

// d.ddde±N, the exponent with at least minNegative or minPositive digits
// (1 or 2; a double's has at most 3).
char* scientific(const Decimal& x, char* p, int minNegative, int minPositive) {
  if (x.negative) *p++ = '-';
  *p++ = x.digits[0];
  if (x.count > 1) {
    *p++ = '.';
    copyBytes(p, x.digits + 1, static_cast<size_t>(x.count - 1));
    p += x.count - 1;
  }
  *p++ = 'e';
  *p++ = x.exponent < 0 ? '-' : '+';
  int e = x.exponent < 0 ? -x.exponent : x.exponent;
  int width = x.exponent < 0 ? minNegative : minPositive;
  if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
  if (e >= 10 || width == 2) *p++ = static_cast<char>('0' + e / 10 % 10);
  *p++ = static_cast<char>('0' + e % 10);
  return p;
}

}  // namespace

char* jsonDigits(const Decimal& x, char* p) {
  // Shortest digits stand at or above 1e21 exactly when the double does
  // (1e21 is a double), and below 1e-6 exactly when it is below the
  // double nearest 1e-6. Zero has the exponent 0.
  return x.exponent < -6 || x.exponent >= 21 ? scientific(x, p, 1, 2) : plain(x, p);
}

char* dumpDigits(const Decimal& x, char* p) {
  return x.exponent < -4 || x.exponent >= 6 ? scientific(x, p, 2, 2) : plain(x, p);
}

void jsonDigits(const Decimal& x, std::string& out) {
  char form[formBytes];
  out.append(form, static_cast<size_t>(jsonDigits(x, form) - form));
}

void dumpDigits(const Decimal& x, std::string& out) {
  char form[formBytes];
  out.append(form, static_cast<size_t>(dumpDigits(x, form) - form));
}
