// What the shortest digits stand on: the 128-bit product, the logarithm
// formulas and the tables of powers of five, each against plain big
// numbers worked out here.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "json/powers.h"

namespace {

// A number in 32-bit limbs, the lowest first, no zero limb on top.
using Limbs = std::vector<uint32_t>;

void trim(Limbs& a) {
  while (!a.empty() && a.back() == 0) a.pop_back();
}

Limbs fromWide(uint64_t low, uint64_t high) {
  Limbs a{static_cast<uint32_t>(low), static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(high),
          static_cast<uint32_t>(high >> 32)};
  trim(a);
  return a;
}

Limbs times(const Limbs& a, const Limbs& b) {
  Limbs r(a.size() + b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < b.size(); ++j) {
      uint64_t v = uint64_t{a[i]} * b[j] + r[i + j] + carry;
      r[i + j] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    for (size_t k = i + b.size(); carry != 0; ++k) {
      uint64_t v = uint64_t{r[k]} + carry;
      r[k] = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
  }
  trim(r);
  return r;
}

Limbs power(uint32_t base, int e) {
  Limbs r{1};
  for (int i = 0; i < e; ++i) r = times(r, Limbs{base});
  return r;
}

Limbs shifted(const Limbs& a, int bits) {
  Limbs r(static_cast<size_t>(bits / 32), 0);
  r.insert(r.end(), a.begin(), a.end());
  r.push_back(0);
  for (int i = 0; i < bits % 32; ++i) r = times(r, Limbs{2});
  trim(r);
  return r;
}

int compare(const Limbs& a, const Limbs& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int bitLength(const Limbs& a) {
  if (a.empty()) return 0;
  int bits = 32 * static_cast<int>(a.size() - 1);
  for (uint32_t top = a.back(); top != 0; top >>= 1) ++bits;
  return bits;
}

struct ProductCase {
  uint64_t a, b;
};

const ProductCase productCases[] = {
    {0, 0},
    {0, ~uint64_t{0}},
    {1, ~uint64_t{0}},
    {~uint64_t{0}, ~uint64_t{0}},  // every partial product and carry at its largest
    {0xffffffff, 0xffffffff},
    {0x100000000, 0x100000000},  // 2^64 exactly: the low half zero
    {0xffffffff, 0x100000001},
    {0x8000000000000000, 2},
    {0xcccccccccccccccd, 0x7fffffffffffffff},  // the factor that divides by ten on 32-bit ARM
    {0x123456789abcdef0, 0x0fedcba987654321},
};

TEST(Powers, ProductByHalvesIsTheFullProduct) {
  std::vector<ProductCase> cases(std::begin(productCases), std::end(productCases));
  std::mt19937_64 random(3);
  for (int i = 0; i < 100000; ++i) cases.push_back({random() >> (random() % 64), random() >> (random() % 64)});
  for (const ProductCase& c : cases) {
    Limbs want = times(fromWide(c.a, 0), fromWide(c.b, 0));
    Wide halves = productByHalves(c.a, c.b);
    Wide got = product(c.a, c.b);
    ASSERT_EQ(fromWide(halves.low, halves.high), want) << c.a << " * " << c.b;
    ASSERT_EQ(fromWide(got.low, got.high), want) << c.a << " * " << c.b;
  }
}

// Each formula over the whole range it claims, the digits and bits counted.
TEST(Powers, LogarithmsCountDigitsAndBits) {
  Limbs two{1}, ten{10};  // 2^e, and the first power of ten above it
  int digits = 1;
  for (int e = 0; e <= 1650; ++e, two = times(two, Limbs{2})) {
    while (compare(ten, two) <= 0) {
      ten = times(ten, Limbs{10});
      ++digits;
    }
    ASSERT_EQ(log10Pow2(e), digits - 1) << e;
  }
  Limbs five{1};
  ten = {10};
  digits = 1;
  for (int e = 0; e <= 3528; ++e, five = times(five, Limbs{5})) {
    while (compare(ten, five) <= 0) {
      ten = times(ten, Limbs{10});
      ++digits;
    }
    if (e <= 2620) ASSERT_EQ(log10Pow5(e), digits - 1) << e;
    ASSERT_EQ(pow5Bits(e), bitLength(five)) << e;
  }
}

// Entry i is 5^i's top 125 bits: entry * 2^s <= 5^i < (entry + 1) * 2^s,
// s the bits below them (or 5^i shifted up, exactly, when it is shorter).
TEST(Powers, FivePowersAreTheTopBits) {
  ASSERT_EQ(fivePowers.size(), 326u);
  for (int i = 0; i < static_cast<int>(fivePowers.size()); ++i) {
    Limbs exact = power(5, i);
    Limbs entry = fromWide(fivePowers[i].low, fivePowers[i].high);
    ASSERT_EQ(bitLength(entry), fractionBits) << i;
    int s = bitLength(exact) - fractionBits;
    if (s < 0) {
      ASSERT_EQ(entry, shifted(exact, -s)) << i;
      continue;
    }
    ASSERT_LE(compare(shifted(entry, s), exact), 0) << i;
    Limbs above = fromWide(fivePowers[i].low + 1, fivePowers[i].high + (fivePowers[i].low == ~uint64_t{0}));
    ASSERT_GT(compare(shifted(above, s), exact), 0) << i;
  }
}

// Entry q is floor(2^k / 5^q) + 1, k = pow5Bits(q) - 1 + 125:
// (entry - 1) * 5^q <= 2^k < entry * 5^q.
TEST(Powers, InverseFivePowersAreTheQuotientsPlusOne) {
  ASSERT_EQ(inverseFivePowers.size(), 291u);
  for (int q = 0; q < static_cast<int>(inverseFivePowers.size()); ++q) {
    Limbs exact = power(5, q);
    Limbs twoK = shifted(Limbs{1}, pow5Bits(q) - 1 + fractionBits);
    const Wide& w = inverseFivePowers[q];
    Limbs entry = fromWide(w.low, w.high);
    Limbs below = fromWide(w.low - 1, w.high - (w.low == 0));
    ASSERT_LE(compare(times(below, exact), twoK), 0) << q;
    ASSERT_GT(compare(times(entry, exact), twoK), 0) << q;
  }
}

}  // namespace
