// SPDX-License-Identifier: Apache-2.0
// The causes of a conversion's failures, in words.
#include "convert_failure_text.h"

#include <cstdio>

#include "dorvine.h"
#include "kelvast_file.h"
#include "steim.h"

// The library keeps an account of its latest read failure only. When that account's result differs
// from `result`, it describes some other call, so the text falls back to the plain words for
// `result` alone.
const char* ConvertHeaderFailureText(uint16_t result, char* text, size_t size) {
  const XFileReadFailure failure = XFileLastReadFailure();
  if (failure.result != result) {
    std::snprintf(text, size, "%s", XFileReadResultText(result));
    return text;
  }
  return XFileReadFailureText(&failure, text, size);
}

// The case depends on where the file ends, measured against the span of 1-based block `number`,
// which starts `number - 1` blocks past dataStart. A file reaching the span's end means the read
// itself failed. An end inside the span means a cut-off block. An end at or before its start
// blames the previous block, or no block at all when `number` is 1.
const char* ConvertBlockReadFailureText(FILE* xfile, uint64_t dataStart, uint32_t number,
                                        uint32_t announced, char* text, size_t size) {
  const int64_t fileSize = FileSize64(xfile);
  const uint64_t blockStart = dataStart + uint64_t{number - 1} * kXBlockSize;
  // A negative size, one that could not be taken, prints as 0 and skips the first two cases.
  const auto end = static_cast<unsigned long long>(fileSize < 0 ? 0 : fileSize);
  const auto expected = static_cast<unsigned long>(announced);
  if (fileSize >= 0 && end >= blockStart + kXBlockSize) {
    std::snprintf(text, size, "XBlock %lu: read error at byte %llu; %lu XBlocks expected",
                  static_cast<unsigned long>(number), static_cast<unsigned long long>(blockStart),
                  expected);
  } else if (fileSize >= 0 && end > blockStart) {
    std::snprintf(text, size,
                  "XBlock %lu: the file ends at byte %llu, inside this XBlock; %lu XBlocks "
                  "expected",
                  static_cast<unsigned long>(number), end, expected);
  } else if (number > 1) {
    std::snprintf(text, size,
                  "XBlock %lu: the file ends at byte %llu, after XBlock %lu; %lu XBlocks expected",
                  static_cast<unsigned long>(number), end, static_cast<unsigned long>(number - 1),
                  expected);
  } else {
    std::snprintf(text, size,
                  "XBlock 1: the file ends at byte %llu, before any XBlock; %lu XBlocks expected",
                  end, expected);
  }
  return text;
}

// Only formats the text; each 32-bit value is widened to unsigned long to match %lu.
const char* ConvertOvershootText(uint32_t block, uint32_t count, uint32_t excess, char* text,
                                 size_t size) {
  std::snprintf(text, size,
                "XBlock %lu reported %lu samples, %lu more than the header record's sample count "
                "left",
                static_cast<unsigned long>(block), static_cast<unsigned long>(count),
                static_cast<unsigned long>(excess));
  return text;
}
