// SPDX-License-Identifier: Apache-2.0
// The lines that end a run and the messages they sum up: the totals, then
// the files whose XBlocks failed the decoder's checks, those holding XBlocks
// beyond their header record's sample count, those with time gaps or
// overlaps between XBlocks, those whose rate or source changes between
// XBlocks, whose header record disagrees with XBlock 1 or whose times pass
// the 64-bit nanosecond range, and how many files could not be timed.
#include <cstdio>
#include <string>
#include <utility>

#include "convert.h"
#include "convert_anomaly.h"
#include "convert_timing.h"

std::string ConvertSummaryText(uint32_t converted, uint32_t damaged, uint32_t skipped,
                               uint64_t samples) {
  return "Done: " + std::to_string(converted) + " X-files converted (" + std::to_string(damaged) +
         " with XBlocks that failed their checks), " + std::to_string(skipped) + " skipped, " +
         std::to_string(samples) + " samples written";
}

std::string ConvertDamagedText(const char* xpath, uint32_t failedBlocks, uint32_t blocks) {
  return std::string("  ") + xpath + ": " + std::to_string(failedBlocks) + " of " +
         std::to_string(blocks) + " XBlocks failed their checks";
}

std::string ConvertMoreDamagedText(uint32_t more) {
  return "  and " + std::to_string(more) + " more X-files with XBlocks that failed their checks";
}

std::string ConvertSurplusText(uint32_t count, uint32_t taken, uint32_t announced,
                               uint64_t bytesAfter) {
  std::string text = "the header record's sample count, " + std::to_string(count) + ", takes " +
                     std::to_string(taken) + " XBlocks";
  if (announced != taken) {
    text += " (the type-23 tag announces ";
    text += std::to_string(announced);
    text += ')';
  }
  text += "; ";
  text += std::to_string(bytesAfter);
  text += " bytes ";
  if (bytesAfter % 4096 == 0) {
    text += '(';
    text += std::to_string(bytesAfter / 4096);
    text += " XBlocks) ";
  }
  text += "follow them: not converted";
  return text;
}

std::string ConvertSurplusLine(const char* xpath, uint32_t count, uint32_t taken,
                               uint32_t announced, uint64_t bytesAfter) {
  return std::string("  ") + xpath + ": " + ConvertSurplusText(count, taken, announced, bytesAfter);
}

std::string ConvertMoreSurplusText(uint32_t more) {
  return "  and " + std::to_string(more) +
         " more X-files holding XBlocks beyond their header record's sample count";
}

std::string ConvertTimeBreakText(bool overlap, int64_t ns, double periods) {
  char seconds[32];
  ConvertSecondsText(ns, seconds, sizeof seconds);
  char text[160];
  std::snprintf(text, sizeof text, "time %s of %s s (%.6g sample periods) %s",
                overlap ? "overlap" : "gap", seconds, periods,
                overlap ? "with the XBlock before" : "after the XBlock before");
  return text;
}

std::string ConvertTimeBreaksLine(const char* xpath, uint32_t breaks) {
  return std::string("  ") + xpath + ": " + std::to_string(breaks) +
         " time gaps or overlaps between XBlocks";
}

std::string ConvertMoreTimeBreaksText(uint32_t more) {
  return "  and " + std::to_string(more) +
         " more X-files with time gaps or overlaps between XBlocks";
}

std::string ConvertChangesLine(const char* xpath, bool source, uint32_t changes) {
  return std::string("  ") + xpath + ": " + std::to_string(changes) +
         (source ? " changes of network, station, location or channel between XBlocks"
                 : " changes of sample rate between XBlocks");
}

std::string ConvertMoreChangesText(bool source, uint32_t more) {
  return "  and " + std::to_string(more) +
         (source ? " more X-files with changes of network, station, location or channel between "
                   "XBlocks"
                 : " more X-files with changes of sample rate between XBlocks");
}

std::string ConvertHeaderLine(const char* xpath, uint32_t fields) {
  std::string text = std::string("  ") + xpath + ": the header record disagrees with XBlock 1 in";
  const char* separator = " ";
  const std::pair<uint32_t, const char*> names[] = {{kConvertHeaderStart, "start time"},
                                                    {kConvertHeaderRate, "sample rate"},
                                                    {kConvertHeaderSource, "source"}};
  for (const auto& [bit, name] : names) {
    if ((fields & bit) == 0) continue;
    text += separator;
    text += name;
    separator = ", ";
  }
  return text;
}

std::string ConvertMoreHeadersText(uint32_t more) {
  return "  and " + std::to_string(more) +
         " more X-files whose header record disagrees with XBlock 1";
}

std::string ConvertTimeRangeLine(const char* xpath) {
  return std::string("  ") + xpath + ": sample times pass the end of the 64-bit nanosecond range";
}

std::string ConvertMoreTimeRangeText(uint32_t more) {
  return "  and " + std::to_string(more) +
         " more X-files whose sample times pass the end of the 64-bit nanosecond range";
}

std::string ConvertTimingPartialText(uint32_t untimed, uint32_t blocks, uint32_t first) {
  return "timing not checked at " + std::to_string(untimed) + " of " + std::to_string(blocks) +
         " XBlocks, which carry no usable start time (the first: XBlock " + std::to_string(first) +
         ")";
}

std::string ConvertUntimedText(uint32_t files) {
  return "  timing not checked in " + std::to_string(files) +
         " X-files whose XBlocks carry no usable start time";
}
