// Powers of five as 125-bit binary fractions, for the shortest digits of a
// double, and the 64-by-64-bit products that scale by them. The compiler
// makes the tables from exact big numbers: nothing is computed at run time
// and no table stands in the source.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

// A 128-bit number as its two halves.
struct Wide {
  uint64_t low;
  uint64_t high;
};

// The full product of a and b from their 32-bit halves, for targets
// without a 128-bit integer type (32-bit ARM).
constexpr Wide productByHalves(uint64_t a, uint64_t b) {
  uint64_t aLow = a & 0xffffffffu, aHigh = a >> 32;
  uint64_t bLow = b & 0xffffffffu, bHigh = b >> 32;
  uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh, highLow = aHigh * bLow, highHigh = aHigh * bHigh;
  // Three 32-bit parts and a carry: below 2^34, no overflow.
  uint64_t middle = (lowLow >> 32) + (lowHigh & 0xffffffffu) + (highLow & 0xffffffffu);
  return {middle << 32 | (lowLow & 0xffffffffu), highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32)};
}

inline Wide product(uint64_t a, uint64_t b) {
#ifdef __SIZEOF_INT128__
  __extension__ using U128 = unsigned __int128;
  U128 p = static_cast<U128>(a) * b;
  return {static_cast<uint64_t>(p), static_cast<uint64_t>(p >> 64)};
#else
  return productByHalves(a, b);
#endif
}

// floor(e · log10 2) for e from 0 to 1650: the digits of 2^e less one.
constexpr int log10Pow2(int e) { return static_cast<int>(static_cast<uint32_t>(e) * 78913 >> 18); }
// floor(e · log10 5) for e from 0 to 2620.
constexpr int log10Pow5(int e) { return static_cast<int>(static_cast<uint32_t>(e) * 732923 >> 20); }
// The bits of 5^e, for e from 0 to 3528.
constexpr int pow5Bits(int e) { return static_cast<int>((static_cast<uint32_t>(e) * 1217359 >> 19) + 1); }

// A double's significand m2 times 4, with the binary exponent e2 of that:
// e2 runs from -1076 (the subnormals) to 969 (the largest exponent).
constexpr int lowestE2 = 1 - 1023 - 52 - 2;
constexpr int highestE2 = 2046 - 1023 - 52 - 2;
// The bits each table entry keeps.
constexpr int fractionBits = 125;

// An exact number in 28 limbs of 32 bits, the lowest first: 2^895 at most,
// above 5^325 (755 bits) and the 2^798 that the largest quotient needs.
constexpr int bigLimbs = 28;
struct Big {
  uint32_t limb[bigLimbs];
};

constexpr int bigBitLength(const Big& x) {
  for (int i = bigLimbs - 1; i >= 0; --i)
    if (x.limb[i] != 0) return 32 * i + 32 - std::countl_zero(x.limb[i]);
  return 0;
}

// The 32 bits of x from bit `from` up; bits below 0 and above the top are 0.
constexpr uint64_t bigWord(const Big& x, int from) {
  int q = from >= 0 ? from / 32 : -((31 - from) / 32);
  int r = from - 32 * q;
  uint64_t low = q >= 0 && q < bigLimbs ? x.limb[q] : 0;
  uint64_t high = q + 1 >= 0 && q + 1 < bigLimbs ? x.limb[q + 1] : 0;
  return (high << 32 | low) >> r & 0xffffffffu;
}

// x >> from (x << -from when from is negative), its low 128 bits.
constexpr Wide bigBitsFrom(const Big& x, int from) {
  return {bigWord(x, from) | bigWord(x, from + 32) << 32, bigWord(x, from + 64) | bigWord(x, from + 96) << 32};
}

constexpr void bigTimesFive(Big& x) {
  uint64_t carry = 0;
  for (uint32_t& l : x.limb) {
    uint64_t v = uint64_t{l} * 5 + carry;
    l = static_cast<uint32_t>(v);
    carry = v >> 32;
  }
}

// x / 5, rounded down.
constexpr void bigByFive(Big& x) {
  uint64_t rest = 0;
  for (int i = bigLimbs - 1; i >= 0; --i) {
    uint64_t v = rest << 32 | x.limb[i];
    x.limb[i] = static_cast<uint32_t>(v / 5);
    rest = v % 5;
  }
}

// 5^i to its top 125 bits, rounded down, for i from 0 to count - 1.
template <int count>
constexpr std::array<Wide, count> makeFivePowers() {
  std::array<Wide, count> table{};
  Big x{};
  x.limb[0] = 1;
  for (int i = 0; i < count; ++i) {
    int length = bigBitLength(x);
    // A throw while the compiler evaluates the table stops the build.
    if (length != pow5Bits(i)) throw "pow5Bits is not the bit length of 5^i";
    table[i] = bigBitsFrom(x, length - fractionBits);
    bigTimesFive(x);
  }
  return table;
}

// floor(2^k / 5^q) + 1 with k = pow5Bits(q) - 1 + 125, a number of 125
// bits, for q from 0 to count - 1. floor(floor(a / b) / c) is floor(a / bc):
// dividing 2^895 by five q times and taking its top bits gives the quotient.
template <int count>
constexpr std::array<Wide, count> makeInverseFivePowers() {
  constexpr int top = 32 * bigLimbs - 1;
  std::array<Wide, count> table{};
  Big x{};
  x.limb[bigLimbs - 1] = 1u << 31;
  for (int q = 0; q < count; ++q) {
    int k = pow5Bits(q) - 1 + fractionBits;
    if (k > top) throw "2^k does not fit";
    Wide w = bigBitsFrom(x, top - k);
    w.low += 1;
    w.high += w.low == 0;
    table[q] = w;
    bigByFive(x);
  }
  return table;
}

// Entry q of the quotients, 1 / 5^q, divides a double whose e2 is at least
// 0 by 10^q, q up to 290 (e2 = 969); entry i of the powers multiplies one
// whose e2 is negative by 5^i, i = -e2 - q up to 325 (e2 = -1076).
constexpr int inverseCount = log10Pow2(highestE2) - 1 + 1;
constexpr int powerCount = -lowestE2 - (log10Pow5(-lowestE2) - 1) + 1;
inline constexpr std::array<Wide, powerCount> fivePowers = makeFivePowers<powerCount>();
inline constexpr std::array<Wide, inverseCount> inverseFivePowers = makeInverseFivePowers<inverseCount>();
