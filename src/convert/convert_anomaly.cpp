// SPDX-License-Identifier: Apache-2.0
#include "convert_anomaly.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "kelvast_bytes.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr int64_t kNsPerDay = 86400 * kNsPerSecond;

bool IsSeedRecord(const uint8_t* block) {
  const char quality = static_cast<char>(block[6]);
  return quality == 'D' || quality == 'R' || quality == 'Q' || quality == 'M';
}

// The rate an XBlock's factor and multiplier define; 0 when none.
double BlockRate(const uint8_t* block, bool bigEndian) {
  const double rate =
      SeedRateFromFactors(static_cast<int16_t>(LoadOrdered16(block + 32, bigEndian)),
                          static_cast<int16_t>(LoadOrdered16(block + 34, bigEndian)));
  return rate > 0 && std::isfinite(rate) ? rate : 0.0;
}

// One code without the spaces or NULs that pad it; bytes that are not
// printable ASCII as \xNN, so that any header shows as one line.
void AppendCode(std::string* text, const uint8_t* code, size_t width) {
  while (width > 0 && (code[width - 1] == ' ' || code[width - 1] == '\0')) --width;
  for (size_t i = 0; i < width; ++i) {
    if (code[i] > ' ' && code[i] < 0x7f && code[i] != '\\') {
      *text += static_cast<char>(code[i]);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned{code[i]});
      *text += escaped;
    }
  }
}

// "NET.STA.LOC.CHA" from the four codes.
std::string SourceText(const uint8_t* network, const uint8_t* station, const uint8_t* location,
                       const uint8_t* channel) {
  std::string text;
  AppendCode(&text, network, 2);
  text += '.';
  AppendCode(&text, station, 5);
  text += '.';
  AppendCode(&text, location, 2);
  text += '.';
  AppendCode(&text, channel, 3);
  return text;
}

// The source of the SEED codes at offsets 8-19.
std::string SeedSourceText(const uint8_t* codes) {
  return SourceText(codes + 10, codes, codes + 5, codes + 7);
}

std::string RecordSourceText(const YHeaderRecord& record) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
  return SourceText(
      bytes + offsetof(YHeaderRecord, network), bytes + offsetof(YHeaderRecord, station),
      bytes + offsetof(YHeaderRecord, location), bytes + offsetof(YHeaderRecord, channel));
}

std::string RateText(double rate) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", rate);
  return text;
}

// Two rates of XBlocks that differ by more than rounding.
bool RatesDiffer(double a, double b) { return std::fabs(a - b) > 1e-9 * std::fmax(a, b); }

}  // namespace

ConvertSourceStep ConvertTrackSource(ConvertSourceTrack* track, const uint8_t* xblock,
                                     bool bigEndian) {
  ConvertSourceStep step;
  if (ConvertSourceUnchanged(*track, xblock) || !IsSeedRecord(xblock)) return step;
  const uint8_t* codes = xblock + kConvertCodesOffset;
  if (!track->seen) {
    track->seen = true;
    std::memcpy(track->codes, codes, kConvertCodesBytes);
    std::memcpy(track->rateBytes, xblock + 32, sizeof track->rateBytes);
    track->rate = BlockRate(xblock, bigEndian);
    return step;
  }
  if (std::memcmp(codes, track->codes, kConvertCodesBytes) != 0) {
    step.source =
        "source changes from " + SeedSourceText(track->codes) + " to " + SeedSourceText(codes);
    ++track->sourceChanges;
    std::memcpy(track->codes, codes, kConvertCodesBytes);
  }
  if (std::memcmp(xblock + 32, track->rateBytes, sizeof track->rateBytes) != 0) {
    std::memcpy(track->rateBytes, xblock + 32, sizeof track->rateBytes);
    const double rate = BlockRate(xblock, bigEndian);
    // An XBlock without a rate says nothing about it: its timing goes
    // unchecked, which the timing reports.
    if (rate != 0.0) {
      if (track->rate != 0.0 && RatesDiffer(track->rate, rate)) {
        step.rate = "sample rate changes from " + RateText(track->rate) + " to " + RateText(rate) +
                    " samples per second";
        ++track->rateChanges;
      }
      track->rate = rate;
    }
  }
  return step;
}

ConvertHeaderCheck ConvertCheckHeader(const YHeaderRecord& record, const uint8_t* xblock,
                                      bool bigEndian) {
  ConvertHeaderCheck check{0, {}, {}, {}};
  if (!IsSeedRecord(xblock)) return check;
  const ConvertBlockTime time = ConvertReadBlockTime(xblock, bigEndian);
  if (time.usable) {
    const int64_t a = record.startTimeNs;
    const int64_t b = time.startNs;
    const uint64_t apart = a > b ? static_cast<uint64_t>(a) - static_cast<uint64_t>(b)
                                 : static_cast<uint64_t>(b) - static_cast<uint64_t>(a);
    // A SEED start time holds 1/10000 s: a header record's finer time is
    // the same time within that step, also where half a period is less.
    if (static_cast<double>(apart) > std::fmax(0.5e9 / time.rate, 100000.0)) {
      check.fields |= kConvertHeaderStart;
      check.start = "header record's start time " + ConvertUtcText(a) +
                    " differs from XBlock 1's " + ConvertUtcText(b);
    }
  }
  const double rate = BlockRate(xblock, bigEndian);
  if (rate != 0.0) {
    // The rates disagree when the file's samples, timed by the one and by
    // the other, part by more than half a sample period by its end.
    const double samples = record.sampleCount > 0 ? record.sampleCount : 1.0;
    const double own = record.sampleRate;
    if (!(own > 0) || !std::isfinite(own) || samples * std::fabs(rate / own - 1.0) > 0.5) {
      check.fields |= kConvertHeaderRate;
      check.rate = "header record's sample rate " + RateText(own) + " differs from XBlock 1's " +
                   RateText(rate) + " samples per second";
    }
  }
  const std::string own = RecordSourceText(record);
  const std::string block = SeedSourceText(xblock + kConvertCodesOffset);
  if (own != block) {
    check.fields |= kConvertHeaderSource;
    check.source = "header record's source " + own + " differs from XBlock 1's " + block;
  }
  return check;
}

bool ConvertTimePassesRange(const YHeaderRecord& record, std::string* text) {
  const double rate = record.sampleRate;
  if (record.sampleCount < 2 || !(rate > 0) || !std::isfinite(rate)) return false;
  const double span = static_cast<double>(record.sampleCount - 1) * (1e9 / rate);
  bool passes = !(span < 9.2233720368547758e18);
  if (!passes) passes = record.startTimeNs > INT64_MAX - static_cast<int64_t>(std::llround(span));
  if (passes && text != nullptr) {
    *text = "the time of the last sample passes the end of the 64-bit nanosecond range: " +
            std::to_string(record.sampleCount) + " samples at " + RateText(rate) +
            " samples per second from " + ConvertUtcText(record.startTimeNs);
  }
  return passes;
}

std::string ConvertUtcText(int64_t ns) {
  int64_t days = ns / kNsPerDay;
  int64_t inDay = ns % kNsPerDay;
  if (inDay < 0) {
    inDay += kNsPerDay;
    --days;
  }
  // Days since 1970-01-01 to a date of the proleptic Gregorian calendar.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const int64_t second = inDay / kNsPerSecond;
  char text[128];  // room for any int64 fields, as the format check counts
  std::snprintf(text, sizeof text,
                "%04" PRId64 "-%02" PRId64 "-%02" PRId64 "T%02" PRId64 ":%02" PRId64 ":%02" PRId64,
                year, month, day, second / 3600, second / 60 % 60, second % 60);
  std::string result = text;
  char seconds[32];
  ConvertSecondsText(inDay % kNsPerSecond, seconds, sizeof seconds);
  if (seconds[0] == '0' && seconds[1] == '.') result += seconds + 1;
  return result + 'Z';
}
