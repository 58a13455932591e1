// The arena under a document, and the short copies its pieces are filled by.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "common/arena.h"
#include "common/copy.h"

namespace {

// Pieces of every size class and alignment, many blocks' worth, some
// larger than the block they come from: each must be aligned as asked
// and keep what was written in it while the others are written.
TEST(Arena, PiecesAreAlignedAndApart) {
  Arena a(256);
  std::mt19937 rnd(7);
  struct Piece {
    unsigned char* p;
    size_t n;
    unsigned char fill;
  };
  std::vector<Piece> pieces;
  for (int i = 0; i < 5000; ++i) {
    size_t align = size_t{1} << rnd() % 5;  // 1 to 16
    // Mostly small, now and then far past the block sizes so far.
    size_t n = i % 500 == 499 ? 100000 + rnd() % 1000 : 1 + rnd() % 40;
    auto* p = static_cast<unsigned char*>(a.allocate(n, align));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << "piece " << i;
    auto fill = static_cast<unsigned char>(i);
    memset(p, fill, n);
    pieces.push_back({p, n, fill});
  }
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = 0; j < pieces[i].n; ++j) ASSERT_EQ(pieces[i].p[j], pieces[i].fill) << "piece " << i;
}

TEST(Arena, FirstPieceLargerThanTheFirstBlock) {
  Arena a(1024);
  auto* p = static_cast<char*>(a.allocate(5000, 8));
  memset(p, 1, 5000);
  auto* q = static_cast<char*>(a.allocate(8, 8));
  EXPECT_TRUE(q + 8 <= p || q >= p + 5000);
}

// Every length a short copy takes apart, at every offset in a word: the
// bytes are the source's and no byte beside them is touched.
TEST(CopyBytes, EveryLengthAndOffset) {
  char src[64], dst[80];
  for (int i = 0; i < 64; ++i) src[i] = static_cast<char>('A' + i % 50);
  for (size_t n = 0; n <= 40; ++n)
    for (size_t from = 0; from < 8; ++from)
      for (size_t to = 0; to < 8; ++to) {
        memset(dst, '.', sizeof dst);
        copyBytes(dst + 8 + to, src + from, n);
        for (size_t k = 0; k < sizeof dst; ++k) {
          bool inside = k >= 8 + to && k < 8 + to + n;
          ASSERT_EQ(dst[k], inside ? src[from + k - 8 - to] : '.') << "n " << n << " from " << from << " to " << to;
        }
      }
}

}  // namespace
