// SPDX-License-Identifier: Apache-2.0
// Helpers shared inside the xgen library: byte order, SEED time and rate.
#ifndef XGEN_INTERNAL_H
#define XGEN_INTERNAL_H

#include <cstdint>

// A SEED BTIME: year, day of year (1-366), time of day, 1/10000 s.
struct XgenBtime {
  uint16_t year = 1970;
  uint16_t day = 1;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint16_t fraction = 0;
};

// ns since the epoch -> BTIME (rounded down to 100 us) and back.
XgenBtime XgenSplitTime(int64_t ns);
int64_t XgenJoinTime(const XgenBtime& time);

// Sample rate -> SEED rate factor and multiplier (the way back is
// dorvine's SeedRateFromFactors). Rates that no pair gives exactly get the
// nearest pair found.
void XgenRateToFactors(double rate, int16_t* factor, int16_t* multiplier);

#endif  // XGEN_INTERNAL_H
