// SPDX-License-Identifier: Apache-2.0
// The lines that end a run: the totals, then the files whose XBlocks failed
// the decoder's checks.
#include <string>

#include "convert.h"

std::string ConvertSummaryText(uint32_t converted, uint32_t damaged, uint32_t skipped,
                               uint64_t samples) {
  return "Done: " + std::to_string(converted) + " X-files converted (" + std::to_string(damaged) +
         " with XBlocks that failed their checks), " + std::to_string(skipped) + " skipped, " +
         std::to_string(samples) + " samples written";
}

std::string ConvertDamagedText(const char* xpath, uint32_t failedBlocks, uint32_t blocks) {
  return std::string("  ") + xpath + ": " + std::to_string(failedBlocks) + " of " +
         std::to_string(blocks) + " XBlocks failed their checks";
}

std::string ConvertMoreDamagedText(uint32_t more) {
  return "  and " + std::to_string(more) + " more X-files with XBlocks that failed their checks";
}
