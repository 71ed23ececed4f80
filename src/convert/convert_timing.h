// SPDX-License-Identifier: Apache-2.0
// The timing of XBlocks: the start time and sample rate a block's SEED fixed
// header carries, and whether each block starts where the one before ends.
// Plain functions of one block at a time, so that they run wherever the
// blocks are decoded.
#ifndef CONVERT_TIMING_H
#define CONVERT_TIMING_H

#include <cstddef>
#include <cstdint>

// What an XBlock's SEED fixed header says about its first sample.
struct ConvertBlockTime {
  bool usable;      // a SEED data record's valid start time and a positive rate
  int64_t startNs;  // the first sample, ns since 1970-01-01T00:00:00 UTC
  double rate;      // samples per second
};

// Reads the start time (BTIME at offset 20, the time correction at offset
// 40 unless the activity flags say it is applied, the microseconds of a
// blockette 1001) and the rate (factor and multiplier at offsets 32 and 34)
// of the 4096-byte `xblock`, whose 16- and 32-bit fields are big-endian when
// `bigEndian`. Unusable unless the block is a SEED data record (quality
// indicator D, R, Q or M) with a valid calendar time in the years 1900-2100
// and a rate that factor and multiplier define.
ConvertBlockTime ConvertReadBlockTime(const uint8_t* xblock, bool bigEndian);

// How a block joins the one before it.
enum class ConvertJoin { kContinuous, kGap, kOverlap, kUnchecked };
struct ConvertTimeStep {
  ConvertJoin join;
  int64_t sizeNs;  // the size of a gap or overlap, > 0; else 0
  double samples;  // the same in sample periods of the block before
};

// Compares where `next` starts with where `previous`, holding
// `previousCount` samples, ends (its start plus its samples over its rate).
// A difference of up to half a sample period is continuous, as miniSEED
// tools judge it; unchecked when either block's time is unusable.
ConvertTimeStep ConvertJoinBlocks(const ConvertBlockTime& previous, uint32_t previousCount,
                                  const ConvertBlockTime& next);

// The timing of one X-file's XBlocks, taken block by block.
struct ConvertTimeTrack {
  ConvertBlockTime last;     // the block before
  uint32_t lastCount;        // its samples
  uint32_t blocks;           // XBlocks taken
  uint32_t untimed;          // of them, those without a usable time
  uint32_t firstUntimed;     // the first of those (from 1), 0 while none
  uint32_t discontinuities;  // gaps and overlaps found
};
inline constexpr ConvertTimeTrack kConvertTimeTrackStart = {{false, 0, 0.0}, 0, 0, 0, 0, 0};

// Takes the next XBlock of the file, which holds `count` samples, and tells
// how it joins the one before (the first block is continuous).
ConvertTimeStep ConvertTrackBlock(ConvertTimeTrack* track, const uint8_t* xblock, bool bigEndian,
                                  uint32_t count);

// Whether the file's timing was checked only in part: some of its XBlocks
// carry a usable time and some do not. A file none of whose XBlocks carries
// one has no timing to check.
inline bool ConvertTimingPartial(const ConvertTimeTrack& track) {
  return track.untimed != 0 && track.untimed != track.blocks;
}

// `ns` (>= 0) as seconds with up to nine decimals, trailing zeros dropped:
// "73", "0.0125".
const char* ConvertSecondsText(int64_t ns, char* text, size_t size);

#endif  // CONVERT_TIMING_H
