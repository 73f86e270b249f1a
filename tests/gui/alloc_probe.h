#pragma once
// Counts the large heap blocks (1 MiB and more) that the program holds, so a
// test can tell whether an operation gives back the buffers it allocates.
#include <cstddef>

namespace alloc_probe {
// Blocks of at least this size are followed.
constexpr size_t kLargeBlock = 0x100000;
// Large blocks allocated through operator new and not yet deleted.
int liveLargeBlocks();
}  // namespace alloc_probe
