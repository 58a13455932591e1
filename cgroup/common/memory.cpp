/*
 * Serves plain new/delete memory from one shared resource and advises huge pages for the aligned
 * part of large blocks.
 */
#include "common/memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

constexpr size_t hugePage = 2 << 20;

struct LargeBlocks : std::pmr::memory_resource {
  void* do_allocate(size_t n, size_t align) override {
    void* p = std::pmr::new_delete_resource()->allocate(n, align);
    // From 4 MB up, a block holds a whole aligned 2 MB page wherever it starts.
    if (n >= 2 * hugePage) adviseHugePages(p, n);
    return p;
  }
  void do_deallocate(void* p, size_t n, size_t align) override {
    std::pmr::new_delete_resource()->deallocate(p, n, align);
  }
  bool do_is_equal(const std::pmr::memory_resource& o) const noexcept override { return this == &o; }
};

}  // namespace

void adviseHugePages(void* p, size_t n) {
  auto begin = reinterpret_cast<uintptr_t>(p);
  // Rounds inwards, so neighbouring memory is left alone: bytes 3 MB to 9 MB give 4 MB to 8 MB.
  uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
  uintptr_t last = (begin + n) & ~(hugePage - 1);
  // A kernel without huge pages refuses; the memory works as before.
  if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

std::pmr::memory_resource* largeBlocks() {
  static LargeBlocks blocks;
  return &blocks;
}
