#include "json/sort_members.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace {

// The first 8 bytes of a name as a big-endian number, zeros past its end:
// two of them compare as the names' first 8 bytes do, in one step.
uint64_t prefix(std::string_view name) {
  unsigned char b[8] = {};
  if (!name.empty()) memcpy(b, name.data(), std::min<size_t>(name.size(), 8));
  uint64_t k;
  memcpy(&k, b, 8);
  if constexpr (std::endian::native == std::endian::little) k = __builtin_bswap64(k);
  return k;
}

// Sorts the n keys at from by prefix, those of one prefix kept in the order
// they stand, and returns where they are then: at from or at to, n keys of
// room. A byte at a time from the last, each pass moving the keys to the
// other array in the order of that byte; a byte that every key has alike
// needs no pass. No comparison is guessed wrong, as a comparison sort's
// are about half the time on a large object.
SortKey* radixSort(SortKey* from, SortKey* to, size_t n) {
  uint32_t count[8][256] = {};
  for (size_t i = 0; i < n; ++i) {
    uint64_t p = from[i].prefix;
    for (int b = 0; b < 8; ++b) ++count[b][p >> 8 * b & 255];
  }
  for (int b = 0; b < 8; ++b) {
    if (count[b][from[0].prefix >> 8 * b & 255] == n) continue;
    uint32_t at[256];
    uint32_t sum = 0;
    for (int v = 0; v < 256; ++v) {
      at[v] = sum;
      sum += count[b][v];
    }
    for (size_t i = 0; i < n; ++i) {
      SortKey k = from[i];
      to[at[k.prefix >> 8 * b & 255]++] = k;
    }
    std::swap(from, to);
  }
  return from;
}

// Puts the members in the order of the n sorted keys, less each followed by
// one of the same name, and returns the new end. They are gathered at room
// and then copied back: the reads of the scattered members do not wait on
// each other. room may be where the keys start, less n keys: it takes a
// member no further than the key after the one being read.
template <class Name>
Member* permute(Member* m, const SortKey* keys, size_t n, unsigned char* room, Name name) {
  size_t w = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k + 16 < n) __builtin_prefetch(&m[keys[k + 16].index]);
    SortKey key = keys[k];
    bool twice = k + 1 < n && keys[k + 1].prefix == key.prefix && name(keys[k + 1]) == name(key);
    if (!twice) memcpy(room + w++ * sizeof(Member), &m[key.index], sizeof(Member));
  }
  memcpy(static_cast<void*>(m), room, w * sizeof(Member));
  return m + w;
}

// Room for n keys, aligned for members: in spare when they fit there,
// else in keys.
SortKey* room(SortKeys& keys, std::span<unsigned char> spare, size_t n) {
  void* p = spare.data();
  size_t size = spare.size();
  if (std::align(alignof(Member), n * sizeof(SortKey), p, size)) return static_cast<SortKey*>(p);
  keys.resize(n);
  return keys.data();
}

// Below this many members a comparison sort is as quick as the passes.
constexpr size_t radixMembers = 1024;

}  // namespace

Member* settle(Member* first, Member* last, SortKeys& keys, std::span<unsigned char> spare) {
  size_t n = static_cast<size_t>(last - first);
  auto notBefore = [](const Member& a, const Member& b) { return !(text(a.name) < text(b.name)); };
  if (std::adjacent_find(first, last, notBefore) == last) return last;  // sorted already, no name twice
  // Two arrays of keys: the second where the keys end up, the first the
  // other array of the passes and then the room the members are gathered in.
  SortKey* one = room(keys, spare, 2 * n);
  SortKey* two = one + n;
  for (uint32_t i = 0; i < n; ++i) one[i] = {prefix(text(first[i].name)), i};
  SortKey* k = one;
  if (n >= radixMembers)
    k = radixSort(one, two, n);
  else
    std::sort(one, one + n, [](const SortKey& a, const SortKey& b) {
      return a.prefix < b.prefix || (a.prefix == b.prefix && a.index < b.index);
    });
  if (k == one) k = static_cast<SortKey*>(memcpy(two, one, n * sizeof(SortKey)));
  // Each run of one prefix, seldom more than one key, by the names in full.
  auto name = [first](const SortKey& key) { return text(first[key.index].name); };
  for (size_t i = 0, j; i < n; i = j) {
    for (j = i + 1; j < n && k[j].prefix == k[i].prefix;) ++j;
    if (j - i > 1) std::stable_sort(k + i, k + j, [&](const SortKey& a, const SortKey& b) { return name(a) < name(b); });
  }
  return permute(first, k, n, reinterpret_cast<unsigned char*>(one), name);
}

