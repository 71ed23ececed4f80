// SPDX-License-Identifier: Apache-2.0
// ISO 8601 texts for the times of Y and X files.
#ifndef YDUMP_TIME_H
#define YDUMP_TIME_H

#include <cstdint>
#include <string>
#include <string_view>

// Parses an ISO 8601 UTC time "YYYY-MM-DDTHH:MM:SS[.fraction][Z]" (a space
// may replace the T; up to 9 fraction digits; years 1678 to 2261, which
// int64 nanoseconds hold whole) into nanoseconds since 1970-01-01T00:00:00
// UTC. False for any other text or a date the calendar lacks.
bool YdumpParseTime(std::string_view text, int64_t* ns);

// `ns` nanoseconds since 1970-01-01T00:00:00 UTC as an ISO 8601 UTC text,
// for example "2024-02-29T23:59:59.250Z": the fraction has 3, 6 or 9 digits,
// as many as it needs. Covers the whole int64 range (years 1677 to 2262).
std::string YdumpIsoTime(int64_t ns);

// The last time int64 nanoseconds hold, as YdumpIsoTime writes it.
inline constexpr const char* kYdumpLastTimeText = "2262-04-11T23:47:16.854775807Z";

// The time of sample `index` of a series that starts at `startNs` with
// `rate` samples per second, rounded to the nanosecond, into *ns (the start
// time when the rate is not a positive finite number): true. False when that
// time lies past the last one int64 nanoseconds hold, with *ns set to
// INT64_MAX, so that the times of a series never go back as the index rises.
bool YdumpSampleTime(int64_t startNs, double rate, uint64_t index, int64_t* ns);

// The first of the `count` samples of a series that starts at `startNs` with
// `rate` samples per second whose time lies past the last one int64
// nanoseconds hold (YdumpSampleTime false); `count` when there is none.
uint64_t YdumpFirstPastTimeRange(int64_t startNs, double rate, uint64_t count);

// The samples of a series of `count` samples that starts at `startNs` with
// `rate` samples per second whose times (YdumpSampleTime) lie from `fromNs`
// to `toNs`, both included: indices `first` up to, not including, `stop`
// (first == stop when there are none). The rate must be a positive finite
// number.
struct YdumpSampleRange {
  uint64_t first = 0;
  uint64_t stop = 0;
};
YdumpSampleRange YdumpSamplesBetween(int64_t startNs, double rate, uint64_t count, int64_t fromNs,
                                     int64_t toNs);

#endif  // YDUMP_TIME_H
