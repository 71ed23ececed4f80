// SPDX-License-Identifier: Apache-2.0
// Memory blocks with a bound on what is handed out at one time.
#ifndef KELVAST_MEM_H
#define KELVAST_MEM_H

#include <cstddef>
#include <cstdint>

// Returns a block of `size` bytes, aligned to 64 bytes, or null when the
// block would pass the bounds set by LibStartup or the system has no memory.
// `line` and `sourceFile` locate the call (kept for leak reports).
void* MemAllocHugeMem(uint32_t size, int line, const char* sourceFile);
// Releases a block from MemAllocHugeMem; null is ignored.
void MemFreeHugeMem(void* block);
// Bytes handed out and not yet released.
size_t MemBytesInUse(void);

#endif  // KELVAST_MEM_H
