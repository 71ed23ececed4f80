// SPDX-License-Identifier: Apache-2.0
// Memory blocks with a bound on what is handed out at one time.
#include <atomic>
#include <cstring>
#include <new>

#include "kelvast_internal.h"
#include "kelvast_mem.h"

namespace {

// Every block is preceded by a 64-byte prefix that records its size, so that
// the block itself stays 64-byte aligned for vector loads and stores.
constexpr size_t kPrefix = 64;
// Conversions on several threads take and give back blocks at once.
std::atomic<size_t> g_inUse{0};

}  // namespace

void* MemAllocHugeMem(uint32_t size, int /*line*/, const char* /*sourceFile*/) {
  const KelvastSettings& s = KelvastState();
  if (s.largestBlock != 0 && size > s.largestBlock) return nullptr;
  // Taken before the block is, so that two threads cannot both pass the
  // budget's check with the room for one block.
  const size_t before = g_inUse.fetch_add(size);
  if (s.memoryBudget != 0 && before + size > s.memoryBudget) {
    g_inUse -= size;
    return nullptr;
  }
  const size_t total = (kPrefix + size + kPrefix - 1) / kPrefix * kPrefix;
  // The aligned form of new, which every platform has (aligned_alloc is not
  // in the Windows C runtime).
  auto* base =
      static_cast<unsigned char*>(::operator new (total, std::align_val_t{kPrefix}, std::nothrow));
  if (base == nullptr) {
    g_inUse -= size;
    return nullptr;
  }
  const size_t recorded = size;
  std::memcpy(base, &recorded, sizeof recorded);
  return base + kPrefix;
}

void MemFreeHugeMem(void* block) {
  if (block == nullptr) return;
  unsigned char* base = static_cast<unsigned char*>(block) - kPrefix;
  size_t recorded = 0;
  std::memcpy(&recorded, base, sizeof recorded);
  g_inUse -= recorded;
  ::operator delete (base, std::align_val_t{kPrefix});
}

size_t MemBytesInUse(void) { return g_inUse; }
