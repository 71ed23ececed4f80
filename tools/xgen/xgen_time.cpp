// SPDX-License-Identifier: Apache-2.0
// Calendar arithmetic for start times and SEED BTIMEs, and rate factors.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "xgen.h"
#include "xgen_internal.h"
#include "ydump_time.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerDay = 86400 * kNsPerSecond;

// Rounds toward negative infinity. FloorDiv(-1, 400) is -1, where -1 / 400 is 0. This keeps
// negative day counts and years before 1970 correct.
int64_t FloorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Days from 1970-01-01 for a proleptic Gregorian date (the well-known
// era-based algorithm: 400-year eras of 146097 days).
int64_t XgenDaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // January and February are counted as months 10 and 11 of the previous year, so a leap day falls
  // at the end of the shifted year. For 1970-01-01: year 1969, era 4, yoe 369, mp 10, doy 306, doe
  // 135080, and 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(year, 400);
  const int64_t yoe = year - era * 400;
  const int64_t mp = (month + 9) % 12;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool XgenParseTime(std::string_view text, int64_t* ns) { return YdumpParseTime(text, ns); }

// Floor division puts times before 1970 on the earlier day with a non-negative time of day. The
// year is first estimated from the mean Gregorian year length and then corrected by the loops. The
// fraction truncates to 100 µs, so 123456789 ns into a second gives 1234.
XgenBtime XgenSplitTime(int64_t ns) {
  const int64_t days = FloorDiv(ns, kNsPerDay);
  int64_t inDay = ns - days * kNsPerDay;
  // Year of `days`: start from an estimate and correct.
  int64_t year = 1970 + FloorDiv(days * 400, 146097);
  while (XgenDaysFromCivil(year, 1, 1) > days) --year;
  while (XgenDaysFromCivil(year + 1, 1, 1) <= days) ++year;
  XgenBtime time;
  time.year = static_cast<uint16_t>(year);
  time.day = static_cast<uint16_t>(days - XgenDaysFromCivil(year, 1, 1) + 1);
  time.hour = static_cast<uint8_t>(inDay / (3600 * kNsPerSecond));
  inDay %= 3600 * kNsPerSecond;
  time.minute = static_cast<uint8_t>(inDay / (60 * kNsPerSecond));
  inDay %= 60 * kNsPerSecond;
  time.second = static_cast<uint8_t>(inDay / kNsPerSecond);
  inDay %= kNsPerSecond;
  time.fraction = static_cast<uint16_t>(inDay / 100000);
  return time;
}

// Reverses XgenSplitTime: the day of year counts from 1, and the fraction is in 100 µs units.
int64_t XgenJoinTime(const XgenBtime& time) {
  const int64_t days = XgenDaysFromCivil(time.year, 1, 1) + time.day - 1;
  return days * kNsPerDay +
         ((int64_t{time.hour} * 60 + time.minute) * 60 + time.second) * kNsPerSecond +
         int64_t{time.fraction} * 100000;
}

// Zero, negative, NaN and infinite rates leave both outputs 0. Otherwise it searches denominators
// up to 32767 for the nearest n/d with n at most 32767, and stops at the first near-exact fit. A
// rate of 0.5 gives d = 2, n = 1, so factor -2 and multiplier 1. A rate of 2.5 gives factor 5 and
// multiplier -2.
void XgenRateToFactors(double rate, int16_t* factor, int16_t* multiplier) {
  *factor = 0;
  *multiplier = 0;
  if (!(rate > 0) || !std::isfinite(rate)) return;
  // rate = n / d with small integers, exact where one exists.
  int64_t bestN = 0, bestD = 1;
  double bestError = HUGE_VAL;
  for (int64_t d = 1; d <= 32767; ++d) {
    const double n = std::round(rate * static_cast<double>(d));
    if (n < 1) continue;
    if (n > 32767) break;
    const double error = std::fabs(n / static_cast<double>(d) - rate);
    if (error < bestError) {
      bestError = error;
      bestN = static_cast<int64_t>(n);
      bestD = d;
      if (error <= rate * 1e-12) break;
    }
  }
  // No fraction is found when even d = 1 needs n above 32767, or when the rate stays below one
  // half for every d. A rate of 100000 gives m = 4, factor 25000 and multiplier 4. A rate of 1e-5
  // gives a period of 100000, so factor -25000 and multiplier -4.
  if (bestN == 0) {
    // Beyond one small fraction: the nearest of factor * multiplier (fast
    // rates) or 1 / (factor * multiplier) (very slow ones).
    if (rate >= 1) {
      const double m = std::ceil(rate / 32767.0);
      *factor = static_cast<int16_t>(std::lround(std::fmin(rate / m, 32767.0)));
      *multiplier = static_cast<int16_t>(std::fmin(m, 32767.0));
    } else {
      const double period = std::fmin(1.0 / rate, 32767.0 * 32767.0);
      const double m = std::ceil(period / 32767.0);
      *factor = static_cast<int16_t>(-std::lround(std::fmin(period / m, 32767.0)));
      *multiplier = static_cast<int16_t>(-m);
    }
    return;
  }
  // A negative factor stands for a period and a negative multiplier for a divisor. An integer rate
  // keeps multiplier 1, and a rate of 1/d gives factor -d.
  if (bestD == 1) {
    *factor = static_cast<int16_t>(bestN);
    *multiplier = 1;
  } else if (bestN == 1) {
    *factor = static_cast<int16_t>(-bestD);
    *multiplier = 1;
  } else if (rate >= 1) {
    *factor = static_cast<int16_t>(bestN);  // rate = -factor / multiplier
    *multiplier = static_cast<int16_t>(-bestD);
  } else {
    *factor = static_cast<int16_t>(-bestD);  // rate = -multiplier / factor
    *multiplier = static_cast<int16_t>(bestN);
  }
}

// The month is found by stepping back from December to the last month that starts on or before the
// day. Microseconds are truncated. The result looks like "2024-03-01T00:00:00.000000Z".
std::string XgenFormatTime(int64_t ns) {
  const int64_t days = FloorDiv(ns, kNsPerDay);
  const int64_t inDay = ns - days * kNsPerDay;
  const XgenBtime btime = XgenSplitTime(ns);
  unsigned month = 12;
  while (month > 1 && XgenDaysFromCivil(btime.year, month, 1) > days) --month;
  const int64_t day = days - XgenDaysFromCivil(btime.year, month, 1) + 1;
  char text[80];  // room for any value of the fields, as the compiler counts
  std::snprintf(text, sizeof text, "%04u-%02u-%02lldT%02u:%02u:%02u.%06lldZ", unsigned{btime.year},
                month, static_cast<long long>(day), unsigned{btime.hour}, unsigned{btime.minute},
                unsigned{btime.second}, static_cast<long long>((inDay % kNsPerSecond) / 1000));
  return text;
}
