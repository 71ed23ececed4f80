// SPDX-License-Identifier: Apache-2.0
#include "convert_totals.h"
#include "convert.h"

#include <string>
#include <vector>

namespace {
ConvertTotals g_totals = {0, 0, 0, 0};

struct DamagedEntry {
  std::string xpath;
  uint32_t failedBlocks;
  uint32_t blocks;
};
std::vector<DamagedEntry> g_damaged;  // the first kConvertDamagedKept
}  // namespace

void ConvertCountConverted(uint64_t samples, const char* xpath, uint32_t failedBlocks,
                           uint32_t blocks) {
  ++g_totals.converted;
  g_totals.samplesWritten += samples;
  if (failedBlocks == 0) return;
  ++g_totals.damaged;
  if (g_damaged.size() < kConvertDamagedKept) {
    g_damaged.push_back(DamagedEntry{xpath != nullptr ? xpath : "", failedBlocks, blocks});
  }
}

void ConvertCountSkipped(void) { ++g_totals.skipped; }

ConvertTotals ConvertGetTotals(void) { return g_totals; }

ConvertDamagedFile ConvertGetDamaged(uint32_t index) {
  if (index >= g_damaged.size()) return ConvertDamagedFile{nullptr, 0, 0};
  const DamagedEntry& entry = g_damaged[index];
  return ConvertDamagedFile{entry.xpath.c_str(), entry.failedBlocks, entry.blocks};
}
