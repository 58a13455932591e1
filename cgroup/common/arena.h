// Memory handed out front to back from a few large blocks and freed all
// at once, for the many small pieces of one JSON document.
#pragma once

#include <cstddef>
#include <cstdint>

class Arena {
 public:
  // first: the size of the first block, taken when a piece is first asked
  // for. Each block after it is half again as large as the one before.
  explicit Arena(size_t first) : nextSize_(first) {}
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // n bytes (n above 0) at a multiple of align, a power of two up to 16.
  // Inline: a reader asks for a piece for every text, array and object.
  void* allocate(size_t n, size_t align) {
    uintptr_t p = (next_ + align - 1) & ~(uintptr_t{align} - 1);
    if (p <= end_ && n <= end_ - p) {
      next_ = p + n;
      return reinterpret_cast<void*>(p);
    }
    return grow(n, align);
  }

 private:
  // A new block with room for n at align, and the piece from it.
  void* grow(size_t n, size_t align);

  struct Block {
    Block* previous;
    size_t size;
  };
  Block* last_ = nullptr;
  uintptr_t next_ = 0;  // the first free byte of the last block
  uintptr_t end_ = 0;   // past it
  size_t nextSize_;
};
