// Large blocks of fresh memory in huge pages where the kernel offers them:
// one page fault then brings 2 MB instead of 4 KB, and faults are what
// fresh memory costs most on small boards and virtual machines.
#pragma once

#include <cstddef>
#include <memory_resource>

// Asks for huge pages for the whole 2 MB pages inside [p, p + n) that are
// not touched yet. Where the kernel has none, nothing changes.
void adviseHugePages(void* p, size_t n);

// Plain new and delete, with huge pages advised for every large block.
std::pmr::memory_resource* largeBlocks();
