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

Decimal decimal(double d);

// The JSON text form: plain from 1e-6 up to below 1e21, else 1e-7, 1e+21.
void jsonDigits(const Decimal& x, double d, std::string& out);
// The dump form: plain for exponents from -4 up to below 6, else 1e-05, 1e+06.
void dumpDigits(const Decimal& x, double d, std::string& out);
