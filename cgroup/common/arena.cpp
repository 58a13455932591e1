#include "common/arena.h"

#include <algorithm>
#include <cstddef>

#include "common/memory.h"

Arena::~Arena() {
  while (last_) {
    Block* b = last_;
    last_ = b->previous;
    largeBlocks()->deallocate(b, b->size, alignof(std::max_align_t));
  }
}

void* Arena::grow(size_t n, size_t align) {
  // The block's head, then n bytes wherever the alignment puts them. What
  // is left of the block before is not used again.
  size_t size = std::max(nextSize_, sizeof(Block) + align + n);
  auto* b = static_cast<Block*>(largeBlocks()->allocate(size, alignof(std::max_align_t)));
  *b = Block{last_, size};
  last_ = b;
  next_ = reinterpret_cast<uintptr_t>(b + 1);
  end_ = reinterpret_cast<uintptr_t>(b) + size;
  nextSize_ = size + size / 2;
  return allocate(n, align);
}
