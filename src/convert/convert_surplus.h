// SPDX-License-Identifier: Apache-2.0
// What an X-file holds beyond the XBlocks its header record's sample count
// takes: data that a lower count leaves out of the Y file.
#ifndef CONVERT_SURPLUS_H
#define CONVERT_SURPLUS_H

#include <cstdint>

struct ConvertSurplus {
  uint64_t bytes;   // bytes after the last XBlock read
  uint32_t blocks;  // the whole XBlocks they make; 0 unless `bytes` is a
                    // multiple of 4096
};

// `fileSize` is the X-file's size (negative when unknown: the type-23 tag's
// `announced` XBlocks count instead), `blocksStart` where its XBlocks begin,
// `blocksRead` how many the conversion read.
inline ConvertSurplus ConvertFindSurplus(int64_t fileSize, uint64_t blocksStart,
                                         uint32_t blocksRead, uint32_t announced) {
  constexpr uint64_t kBlockBytes = 4096;
  const uint64_t end = blocksStart + uint64_t{blocksRead} * kBlockBytes;
  uint64_t bytes = 0;
  if (fileSize >= 0) {
    const auto size = static_cast<uint64_t>(fileSize);
    bytes = size > end ? size - end : 0;
  } else if (announced > blocksRead) {
    bytes = uint64_t{announced - blocksRead} * kBlockBytes;
  }
  const bool whole = bytes % kBlockBytes == 0 && bytes / kBlockBytes <= UINT32_MAX;
  return ConvertSurplus{bytes, whole ? static_cast<uint32_t>(bytes / kBlockBytes) : 0};
}

#endif  // CONVERT_SURPLUS_H
