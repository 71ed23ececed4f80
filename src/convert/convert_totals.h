// SPDX-License-Identifier: Apache-2.0
// The run's conversion totals, kept by ConvertXFile (read with ConvertGetTotals).
#ifndef CONVERT_TOTALS_H
#define CONVERT_TOTALS_H

#include <cstdint>
#include <string>

#include "convert.h"

// Counts one file that became a complete Y file holding `samples` samples,
// converted from the X-file `xpath` whose `blocks` XBlocks included
// `failedBlocks` that failed the decoder's checks.
void ConvertCountConverted(uint64_t samples, const char* xpath, uint32_t failedBlocks,
                           uint32_t blocks);
// Counts one file that was skipped after a failure.
void ConvertCountSkipped(void);
// Counts one converted file none of whose XBlocks carried a usable time.
void ConvertCountUntimed(void);
// Lists a converted file under `kind`, with its line after the totals.
void ConvertList(ConvertListing kind, std::string line);
// From now on the calls above on this thread count into `*tally` (null:
// into the run's totals again).
void ConvertCountInto(ConvertTally* tally);

#endif  // CONVERT_TOTALS_H
