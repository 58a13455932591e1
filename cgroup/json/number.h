// A number as the shortest digits that read back as the same double, and
// those digits in the JSON text form and in the dump form.
#pragma once

#include <string>

struct Decimal {
  bool negative;
  char digits[24];
  int count;
  int exponent;  // the power of ten of the first digit
};

// The shortest digits of a finite double (shortest.cpp).
Decimal decimal(double d);

// The double nearest the number text [s, e), as strtod rounds it;
// outOfRange when it is too large for a double or too small for any but
// zero (the result is then the zero of the text's sign either way: the
// caller tells the two apart from the text).
double readDouble(const char* s, const char* e, bool& outOfRange);

// The JSON text form: plain from 1e-6 up to below 1e21, else 1e-7, 1e+21.
void jsonDigits(const Decimal& x, std::string& out);
// The dump form: plain for exponents from -4 up to below 6, else 1e-05, 1e+06.
void dumpDigits(const Decimal& x, std::string& out);
// The same forms written at p, which has room for formBytes; each returns
// the end of what it wrote.
constexpr int formBytes = 32;  // a sign, "0.", five zeros and 17 digits: 25
char* jsonDigits(const Decimal& x, char* p);
char* dumpDigits(const Decimal& x, char* p);
