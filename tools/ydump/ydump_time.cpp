// SPDX-License-Identifier: Apache-2.0
#include "ydump_time.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kSecondsPerDay = 86400;
// 86,400,000,000,000 ns; YdumpParseTime multiplies a day count by this only after limiting the
// year to 1678 through 2261.
constexpr int64_t kNsPerDay = kSecondsPerDay * kNsPerSecond;

// Days since 1970-01-01 -> proleptic Gregorian year, month, day
// (the era-based conversion: 400-year eras of 146097 days).
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  // Subtracting 146096 first makes the division round down for negative day counts, so dayOfEra
  // always lands in 0 through 146096.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // monthIndex counts from March (0 is March, 9 December, 10 and 11 January and February), hence
  // the +3 and -9 mapping and the extra year for January and February.
  const unsigned monthIndex = (5 * dayOfYear + 2) / 153;
  *day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  *month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2 ? 1 : 0);
}

// For example, 2000 is a leap year but 1900 is not.
bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 for a proleptic Gregorian date (the inverse of
// CivilFromDays).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // January and February count toward the previous year in the March-based reckoning, mirroring
  // CivilFromDays.
  year -= month <= 2 ? 1 : 0;
  // Floors negative years the same way CivilFromDays floors negative days, so yearOfEra stays in 0
  // through 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t monthIndex = (month + 9) % 12;
  const int64_t dayOfYear = (153 * monthIndex + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Reads exactly `width` decimal digits at `*pos`.
bool Digits(std::string_view text, size_t* pos, size_t width, int64_t* value) {
  // Fails without reading when fewer than `width` characters remain; *pos and *value change only
  // on success.
  if (*pos + width > text.size()) return false;
  int64_t v = 0;
  for (size_t i = 0; i < width; ++i) {
    const char c = text[*pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *pos += width;
  *value = v;
  return true;
}

bool Expect(std::string_view text, size_t* pos, char c) {
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

}  // namespace

bool YdumpParseTime(std::string_view text, int64_t* ns) {
  size_t pos = 0;
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Every field has a fixed width, so "24-01-01" or a five-digit year fails here.
  if (!Digits(text, &pos, 4, &year) || !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &month) ||
      !Expect(text, &pos, '-') || !Digits(text, &pos, 2, &day)) {
    return false;
  }
  // Date and time are split by exactly one 'T' or one space.
  if (pos >= text.size() || (text[pos] != 'T' && text[pos] != ' ')) return false;
  ++pos;
  if (!Digits(text, &pos, 2, &hour) || !Expect(text, &pos, ':') ||
      !Digits(text, &pos, 2, &minute) || !Expect(text, &pos, ':') ||
      !Digits(text, &pos, 2, &second)) {
    return false;
  }
  int64_t fraction = 0;
  // ".25" gives 2 times 1e8 plus 5 times 1e7, that is 250000000 ns; a tenth digit fails instead of
  // rounding, and a '.' with no digits fails too.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int64_t scale = kNsPerSecond;
    size_t digits = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (++digits > 9) return false;
      scale /= 10;
      fraction += (text[pos] - '0') * scale;
      ++pos;
    }
    if (digits == 0) return false;
  }
  // The trailing 'Z' is optional, but nothing may follow it.
  if (pos < text.size() && text[pos] == 'Z') ++pos;
  if (pos != text.size()) return false;

  static constexpr unsigned kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Range checks come after the syntax: "1900-02-29" fails because IsLeap(1900) is false, and a
  // second of 60 is refused.
  if (month < 1 || month > 12 || day < 1) return false;
  const int64_t monthDays = kMonthDays[month - 1] + (month == 2 && IsLeap(year) ? 1 : 0);
  if (day > monthDays || hour > 23 || minute > 59 || second > 59) return false;
  // int64 nanoseconds reach from 1677 to 2262: whole years inside that range.
  if (year < 1678 || year > 2261) return false;

  // The day count is negative for dates before 1970, and the time of day and fraction are added to
  // that day's start.
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  *ns = days * kNsPerDay + ((hour * 60 + minute) * 60 + second) * kNsPerSecond + fraction;
  return true;
}

std::string YdumpIsoTime(int64_t ns) {
  // Integer division truncates toward zero, so both remainders are moved down to floor: ns = -1
  // gives fraction 999999999 and seconds -1, then secondOfDay 86399 and days -1, which prints as
  // 1969-12-31T23:59:59.999999999Z.
  int64_t seconds = ns / kNsPerSecond;
  int64_t fraction = ns % kNsPerSecond;
  if (fraction < 0) {  // floor toward the past
    fraction += kNsPerSecond;
    seconds -= 1;
  }
  int64_t days = seconds / kSecondsPerDay;
  int64_t secondOfDay = seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    days -= 1;
  }
  int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(days, &year, &month, &day);

  char text[64];
  int length = std::snprintf(
      text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(year),
      month, day, static_cast<long long>(secondOfDay / 3600),
      static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
  // The shortest exact width wins: 250000000 prints ".250", 1500 prints ".000001500", and zero
  // prints ".000".
  if (fraction % 1000000 == 0) {
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%03lld",
                            static_cast<long long>(fraction / 1000000));
  } else if (fraction % 1000 == 0) {
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%06lld",
                            static_cast<long long>(fraction / 1000));
  } else {
    length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ".%09lld",
                            static_cast<long long>(fraction));
  }
  // snprintf's returned lengths exclude the terminator, so the string takes just the written
  // characters before the 'Z' is appended.
  return std::string(text, static_cast<size_t>(length)) + "Z";
}

bool YdumpSampleTime(int64_t startNs, double rate, uint64_t index, int64_t* ns) {
  *ns = startNs;
  // A zero, negative, NaN or infinite rate puts every sample at the start time and still reports
  // true.
  if (!(rate > 0.0) || !std::isfinite(rate)) return true;
  // Sample 3 at 40 samples per second lies 3/40 s, that is 75000000 ns, after the start; the
  // offset is never negative.
  const double offset = std::round(static_cast<double>(index) / rate * 1e9);
  // 2^63: an offset from there on leaves int64 whatever the start; below it
  // the offset is a whole number that int64 holds exactly.
  if (!(offset < 9223372036854775808.0)) {
    *ns = INT64_MAX;
    return false;
  }
  const auto step = static_cast<int64_t>(offset);
  // Comparing against INT64_MAX - step keeps the test itself from overflowing, since step is never
  // negative.
  if (startNs > INT64_MAX - step) {
    *ns = INT64_MAX;
    return false;
  }
  *ns = startNs + step;
  return true;
}

namespace {

// The first index from 0 to `count` whose sample time is at or after `ns`
// (`count` if none): a binary search, as the times rise with the index.
uint64_t FirstAtOrAfter(int64_t startNs, double rate, uint64_t count, int64_t ns) {
  uint64_t low = 0;
  uint64_t high = count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    int64_t time = 0;
    // The return value is not needed: a time out of range comes back as INT64_MAX, which is at or
    // after any ns, so the times stay non-decreasing for the search.
    YdumpSampleTime(startNs, rate, middle, &time);
    if (time < ns) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace

uint64_t YdumpFirstPastTimeRange(int64_t startNs, double rate, uint64_t count) {
  uint64_t low = 0;
  uint64_t high = count;
  while (low < high) {
    const uint64_t middle = low + (high - low) / 2;
    int64_t time = 0;
    // Sample times only rise with the index, so the true results form a prefix and the search
    // finds where they end.
    if (YdumpSampleTime(startNs, rate, middle, &time)) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

YdumpSampleRange YdumpSamplesBetween(int64_t startNs, double rate, uint64_t count, int64_t fromNs,
                                     int64_t toNs) {
  YdumpSampleRange range;
  range.first = FirstAtOrAfter(startNs, rate, count, fromNs);
  // toNs + 1 makes the end inclusive, with INT64_MAX handled apart since adding one would
  // overflow. Start 0, rate 10, count 50, from 150000000 to 300000000 gives first 2 and stop 4:
  // samples 2 and 3.
  range.stop = toNs == INT64_MAX ? count : FirstAtOrAfter(startNs, rate, count, toNs + 1);
  // When toNs lies before fromNs, stop can come out below first; clamping turns that into an empty
  // range.
  if (range.stop < range.first) range.stop = range.first;
  return range;
}
