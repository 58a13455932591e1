// The members of an object put in the order of their names, as a reader
// leaves them.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "json/value.h"

// A member to sort: its name's prefix and where it was read. Twelve bytes,
// so that two arrays of them and then the members gathered in their order
// fit in the spare room of most inputs.
struct [[gnu::packed]] SortKey {
  uint64_t prefix;
  uint32_t index;  // an object of 2^32 members would take far more memory than there is
};
static_assert(sizeof(SortKey) == 12 && 2 * sizeof(SortKey) >= sizeof(Member));

using SortKeys = std::pmr::vector<SortKey>;

// Sorts the members [first, last) by name where they are; of equal names
// only the last one read stays. Returns the new end. Names are sorted on
// their prefixes, and in full only where those are equal, so the names'
// bytes, scattered in memory, are seldom looked at. The keys are sorted
// in spare when it is large enough, else in keys.
Member* settle(Member* first, Member* last, SortKeys& keys, std::span<unsigned char> spare);
