// SPDX-License-Identifier: Apache-2.0
// convert: turns one X-file into one Y file.
#ifndef CONVERT_H
#define CONVERT_H

#include <cstdint>
#include <string>

// Converts the X-file at `xpath` into a Y file at `ypath`. Reports every
// outcome through LogMessage and returns, except when a buffer cannot be
// obtained: then it closes both files and ends the program with exit code 1.
void ConvertXFile(const char* xpath, const char* ypath);

// Counts over every ConvertXFile call of the run: files that became complete
// Y files; files skipped, that is every call that ended with a warning or
// fatal message of its own (the Y file, if any, is then unfinished or, after
// a failed close, possibly incomplete); the samples of the complete Y files;
// and how many of the complete Y files came from X-files with XBlocks that
// failed the decoder's checks (their samples are kept as decoded).
struct ConvertTotals {
  uint32_t converted;
  uint32_t skipped;
  uint64_t samplesWritten;
  uint32_t damaged;
};
ConvertTotals ConvertGetTotals(void);

// A complete Y file whose X-file had XBlocks that failed the decoder's
// checks: the X-file's path, how many XBlocks failed, and of how many.
struct ConvertDamagedFile {
  const char* xpath;
  uint32_t failedBlocks;
  uint32_t blocks;
};
// The run keeps the first kConvertDamagedKept of them (in the order they were
// converted), so that a huge batch costs no more memory; ConvertGetTotals
// counts them all.
inline constexpr uint32_t kConvertDamagedKept = 20;
// The damaged file number `index` (from 0), for index < the smaller of
// ConvertGetTotals().damaged and kConvertDamagedKept; the path stays valid
// for the run. Any other index gives a null path.
ConvertDamagedFile ConvertGetDamaged(uint32_t index);

// The run's closing lines, built here alone so that the program, its tests
// and scripts share one wording: the totals ("Done: ..."; `skipped` counts
// every file the run passed over, refused or failed), one line for each
// listed file whose XBlocks failed the decoder's checks, and the count of
// such files left unlisted.
std::string ConvertSummaryText(uint32_t converted, uint32_t damaged, uint32_t skipped,
                               uint64_t samples);
std::string ConvertDamagedText(const char* xpath, uint32_t failedBlocks, uint32_t blocks);
std::string ConvertMoreDamagedText(uint32_t more);

#endif  // CONVERT_H
