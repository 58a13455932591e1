// The shortest digits that read back as a double, and of those the nearest
// to its exact value, found as Ryu finds them (Ulf Adams, "Ryu: fast
// float-to-string conversion", PLDI 2018). What reads as the double lies
// between the midpoints to its two neighbours. Scaled by a power of ten so
// that the double and both midpoints are whole numbers of at most 17
// digits, the three lose their last digit together while the midpoints
// still differ above it; the digits the double lost round what is left.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "json/number.h"
#include "json/powers.h"

namespace {

uint64_t tenth(uint64_t x) {
#ifdef __SIZEOF_INT128__
  return x / 10;
#else
  // A 64-bit division is a library call on 32-bit ARM: the product with
  // 2^67 / 10 rounded up gives the same quotient for every 64-bit x.
  return product(x, 0xcccccccccccccccdu).high >> 3;
#endif
}

uint64_t hundredth(uint64_t x) {
#ifdef __SIZEOF_INT128__
  return x / 100;
#else
  return tenth(tenth(x));
#endif
}

// (m * f) >> shift for a 125-bit fraction f, m below 2^55. The shift is
// from 118 to 125 for every double, and the result fits 64 bits. The low
// 64 bits of m * f.low are left out: the bounds of the scaled interval
// allow for that.
uint64_t scaledBy(uint64_t m, const Wide& f, int shift) {
  Wide low = product(m, f.low);
  Wide high = product(m, f.high);
  uint64_t middle = low.high + high.low;
  uint64_t top = high.high + (middle < low.high ? 1 : 0);
  int s = shift - 64;
  return top << (64 - s) | middle >> s;
}

bool multipleOfPowerOf5(uint64_t v, int p) {
  for (; p > 0; --p) {
    uint64_t q = v / 5;
    if (v != q * 5) return false;
    v = q;
  }
  return true;
}

bool multipleOfPowerOf2(uint64_t v, int p) { return p < 64 && (v & ((uint64_t{1} << p) - 1)) == 0; }

// A double and the midpoints to its neighbours, times 10^-exponent and cut
// to whole numbers. Exact: nothing but zeros was cut below lower (or
// middle); they are only ever set where nothing was cut at all.
struct Interval {
  uint64_t middle;
  uint64_t upper;
  uint64_t lower;
  int exponent;
  bool lowerExact;
  bool middleExact;
};

// The double m2 * 2^(e2 + 2): 4 * m2 and the midpoints 4 * m2 + 2 and
// 4 * m2 - 2 (4 * m2 - 1 just above a power of two, where the double
// below is nearer: evenGaps false), in units of 2^e2. boundsRead: a
// midpoint itself reads as this double (its significand is even).
Interval scaled(uint64_t m2, int e2, bool evenGaps, bool boundsRead) {
  uint64_t mv = 4 * m2;
  uint64_t mp = mv + 2;
  uint64_t mm = mv - 1 - (evenGaps ? 1 : 0);
  Interval s{};
  if (e2 >= 0) {
    // Divided by 10^q, one power short of the digits of 2^e2 (but for the
    // smallest e2), so that the midpoints stay at least a unit apart.
    int q = log10Pow2(e2) - (e2 > 3 ? 1 : 0);
    int shift = -e2 + q + pow5Bits(q) - 1 + fractionBits;
    const Wide& f = inverseFivePowers[static_cast<size_t>(q)];
    s = {scaledBy(mv, f, shift), scaledBy(mp, f, shift), scaledBy(mm, f, shift), q, false, false};
    // 2^q divides 2^e2; what was cut is zero when 5^q divides the
    // multiple of 2^e2 too, which no 55-bit number does past q = 21. Of
    // three numbers less than five apart, one at most is a multiple of 5.
    if (q <= 21) {
      if (mv % 5 == 0)
        s.middleExact = multipleOfPowerOf5(mv, q);
      else if (boundsRead)
        s.lowerExact = multipleOfPowerOf5(mm, q);
      else if (multipleOfPowerOf5(mp, q))
        --s.upper;  // the upper midpoint exactly, which reads as the neighbour
    }
    return s;
  }
  // Times 5^i and divided by 2^q: 10^(q + e2) is the unit.
  int q = log10Pow5(-e2) - (-e2 > 1 ? 1 : 0);
  int i = -e2 - q;
  int shift = q - (pow5Bits(i) - fractionBits);
  const Wide& f = fivePowers[static_cast<size_t>(i)];
  s = {scaledBy(mv, f, shift), scaledBy(mp, f, shift), scaledBy(mm, f, shift), q + e2, false, false};
  if (q <= 1) {
    // mv has two low zero bits and mp one; mm one unless just above a
    // power of two.
    s.middleExact = true;
    if (boundsRead)
      s.lowerExact = evenGaps;
    else
      --s.upper;
  } else {
    s.middleExact = multipleOfPowerOf2(mv, q);
  }
  return s;
}

// Drops the last digit of all three; the middle's digit dropped.
int cut(Interval& s) {
  uint64_t middle = tenth(s.middle);
  int digit = static_cast<int>(s.middle - 10 * middle);
  s.middle = middle;
  s.upper = tenth(s.upper);
  s.lower = tenth(s.lower);
  return digit;
}

int lastDigit(uint64_t v) { return static_cast<int>(v - 10 * tenth(v)); }

struct Digits {
  uint64_t value;
  int exponent;  // the power of ten of the last digit
};

// Where neither the lower midpoint nor the double came out whole, as for
// most doubles: the digits dropped decide the rounding alone, and the
// lower midpoint itself is out.
Digits nearest(Interval s) {
  int removed = 0;
  bool roundUp = false;
  // Two digits at a time while the midpoints differ above them.
  if (hundredth(s.upper) > hundredth(s.lower)) {
    uint64_t middle = hundredth(s.middle);
    roundUp = s.middle - 100 * middle >= 50;
    s = {middle, hundredth(s.upper), hundredth(s.lower), s.exponent, false, false};
    removed = 2;
  }
  while (tenth(s.upper) > tenth(s.lower)) {
    roundUp = cut(s) >= 5;
    ++removed;
  }
  bool up = s.middle == s.lower || roundUp;
  return {s.middle + (up ? 1 : 0), s.exponent + removed};
}

// Where the lower midpoint or the double is whole: the lower midpoint may
// lose its zeros (it reads as the double when boundsRead), and a double
// exactly halfway between two digit strings rounds to the even one.
Digits nearestExactly(Interval s, bool boundsRead) {
  int removed = 0;
  int last = 0;
  while (tenth(s.upper) > tenth(s.lower)) {
    s.lowerExact = s.lowerExact && lastDigit(s.lower) == 0;
    s.middleExact = s.middleExact && last == 0;
    last = cut(s);
    ++removed;
  }
  if (s.lowerExact) {
    while (lastDigit(s.lower) == 0) {
      s.middleExact = s.middleExact && last == 0;
      last = cut(s);
      ++removed;
    }
  }
  if (s.middleExact && last == 5 && s.middle % 2 == 0) last = 4;
  bool up = (s.middle == s.lower && (!boundsRead || !s.lowerExact)) || last >= 5;
  return {s.middle + (up ? 1 : 0), s.exponent + removed};
}

Decimal fromDigits(bool negative, Digits r) {
  Decimal x{};
  x.negative = negative;
  x.count = static_cast<int>(std::to_chars(x.digits, x.digits + sizeof x.digits, r.value).ptr - x.digits);
  x.exponent = r.exponent + x.count - 1;
  while (x.count > 1 && x.digits[x.count - 1] == '0') --x.count;
  return x;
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
  uint64_t bits = std::bit_cast<uint64_t>(d);
  uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  int biased = static_cast<int>(bits >> 52 & 0x7ff);
  uint64_t m2 = biased == 0 ? fraction : fraction | uint64_t{1} << 52;
  int e2 = (biased == 0 ? 1 : biased) + lowestE2 - 1;
  // The double below is nearer only above a power of two, the smallest
  // normal excepted (the subnormals below it are as far apart).
  bool evenGaps = fraction != 0 || biased <= 1;
  bool boundsRead = m2 % 2 == 0;
  Interval s = scaled(m2, e2, evenGaps, boundsRead);
  Digits r = s.lowerExact || s.middleExact ? nearestExactly(s, boundsRead) : nearest(s);
  return fromDigits(bits >> 63 != 0, r);
}
