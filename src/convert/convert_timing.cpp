// SPDX-License-Identifier: Apache-2.0
#include "convert_timing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "dorvine.h"
#include "kelvast_bytes.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerDay = 86400 * kNsPerSecond;
constexpr uint32_t kDataBegin = 64;  // blockettes lie between 48 and the data
constexpr uint16_t kBlocketteDataExtension = 1001;

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to January 1 of `year` (1900-2100).
int64_t DaysToYear(int64_t year) {
  const int64_t y = year - 1;
  return (y * 365 + y / 4 - y / 100 + y / 400) - 719162;
}

// The microseconds of a blockette 1001 in the chain that starts at offset
// 46; 0 when there is none or the chain leaves the space before the data.
int64_t ExtraMicroseconds(const uint8_t* block, bool bigEndian) {
  uint32_t offset = LoadOrdered16(block + 46, bigEndian);
  uint32_t last = 0;
  while (offset != 0) {
    if (offset < 48 || offset <= last || offset + 8 > kDataBegin) return 0;
    if (LoadOrdered16(block + offset, bigEndian) == kBlocketteDataExtension) {
      return static_cast<int8_t>(block[offset + 5]);
    }
    last = offset;
    offset = LoadOrdered16(block + offset + 2, bigEndian);
  }
  return 0;
}

}  // namespace

ConvertBlockTime ConvertReadBlockTime(const uint8_t* xblock, bool bigEndian) {
  constexpr ConvertBlockTime kUnusable = {false, 0, 0.0};
  const char quality = static_cast<char>(xblock[6]);
  if (quality != 'D' && quality != 'R' && quality != 'Q' && quality != 'M') return kUnusable;
  const int64_t year = LoadOrdered16(xblock + 20, bigEndian);
  const int64_t day = LoadOrdered16(xblock + 22, bigEndian);
  const int64_t hour = xblock[24];
  const int64_t minute = xblock[25];
  const int64_t second = xblock[26];                               // 60 in a leap second
  const int64_t fraction = LoadOrdered16(xblock + 28, bigEndian);  // 1/10000 s
  if (year < 1900 || year > 2100 || day < 1 || day > (IsLeap(year) ? 366 : 365) || hour > 23 ||
      minute > 59 || second > 60 || fraction > 9999) {
    return kUnusable;
  }
  const double rate =
      SeedRateFromFactors(static_cast<int16_t>(LoadOrdered16(xblock + 32, bigEndian)),
                          static_cast<int16_t>(LoadOrdered16(xblock + 34, bigEndian)));
  if (!(rate > 0) || !std::isfinite(rate)) return kUnusable;

  int64_t ns = (DaysToYear(year) + day - 1) * kNsPerDay +
               ((hour * 60 + minute) * 60 + second) * kNsPerSecond + fraction * 100000 +
               ExtraMicroseconds(xblock, bigEndian) * 1000;
  // Activity flag bit 1: the time correction is already in the start time.
  if ((xblock[36] & 0x02) == 0) {
    ns += int64_t{static_cast<int32_t>(LoadOrdered32(xblock + 40, bigEndian))} * 100000;
  }
  return ConvertBlockTime{true, ns, rate};
}

ConvertTimeStep ConvertJoinBlocks(const ConvertBlockTime& previous, uint32_t previousCount,
                                  const ConvertBlockTime& next) {
  if (!previous.usable || !next.usable) return ConvertTimeStep{ConvertJoin::kUnchecked, 0, 0.0};
  const double periodNs = 1e9 / previous.rate;
  // The span of the block before, rounded to whole ns; a rate so slow that
  // it passes what int64 holds is taken as no end at all.
  const double spanNs = std::round(static_cast<double>(previousCount) * periodNs);
  if (!(spanNs < 9.0e18)) return ConvertTimeStep{ConvertJoin::kUnchecked, 0, 0.0};
  const int64_t endNs = previous.startNs + static_cast<int64_t>(spanNs);
  const int64_t difference = next.startNs - endNs;
  const int64_t size = difference < 0 ? -difference : difference;
  if (static_cast<double>(size) <= periodNs / 2) {
    return ConvertTimeStep{ConvertJoin::kContinuous, 0, 0.0};
  }
  return ConvertTimeStep{difference > 0 ? ConvertJoin::kGap : ConvertJoin::kOverlap, size,
                         static_cast<double>(size) / periodNs};
}

ConvertTimeStep ConvertTrackBlock(ConvertTimeTrack* track, const uint8_t* xblock, bool bigEndian,
                                  uint32_t count) {
  const ConvertBlockTime time = ConvertReadBlockTime(xblock, bigEndian);
  ++track->blocks;
  if (!time.usable) {
    ++track->untimed;
    if (track->firstUntimed == 0) track->firstUntimed = track->blocks;
  }
  ConvertTimeStep step{ConvertJoin::kContinuous, 0, 0.0};
  if (track->blocks > 1) step = ConvertJoinBlocks(track->last, track->lastCount, time);
  if (step.join == ConvertJoin::kGap || step.join == ConvertJoin::kOverlap) {
    ++track->discontinuities;
  }
  track->last = time;
  track->lastCount = count;
  return step;
}

const char* ConvertSecondsText(int64_t ns, char* text, size_t size) {
  if (size == 0) return text;
  const int written =
      std::snprintf(text, size, "%lld.%09lld", static_cast<long long>(ns / kNsPerSecond),
                    static_cast<long long>(ns % kNsPerSecond));
  if (written <= 0 || static_cast<size_t>(written) >= size) return text;
  size_t end = static_cast<size_t>(written);
  while (text[end - 1] == '0') --end;
  if (text[end - 1] == '.') --end;
  text[end] = '\0';
  return text;
}
