// SPDX-License-Identifier: Apache-2.0
// The Y-file reader that ydump and y2mseed share, on arbitrary files: the
// tag walk (YdumpInspect), the checks (YdumpCheckLayout, YdumpVerify), the
// samples of a time window (YdumpSamplesBetween, YdumpForEachSamples), and
// the time texts (YdumpIsoTime, YdumpParseTime).
//
// No crash and no hang. The walk describes the file it was given: tags in
// order inside it, a data part that runs to its end. What the strict checks
// pass the lenient ones pass; a verified file's samples are its header
// record's count. A window holds exactly the samples whose times lie in it,
// and reading it delivers that many. A time text read back is the time.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input_file.h"
#include "ydump_file.h"
#include "ydump_time.h"

namespace {

using fuzz::Require;

// Time texts: a time written out reads back as itself, wherever the parser
// takes its year (the writer covers all of int64, the parser whole years).
void CheckTimeText(int64_t ns) {
  const std::string text = YdumpIsoTime(ns);
  int64_t back = 0;
  if (YdumpParseTime(text, &back)) {
    Require(back == ns);
  } else {
    Require(text.rfind("1677-", 0) == 0 || text.rfind("2262-", 0) == 0);
  }
}

// A window from `from` to `to` over the file's samples.
void CheckWindow(const YdumpFile& file, int64_t from, int64_t to) {
  const int64_t start = file.record.startTimeNs;
  const double rate = file.record.sampleRate;
  const uint64_t count = file.dataBytes / 4;
  const YdumpSampleRange range = YdumpSamplesBetween(start, rate, count, from, to);
  Require(range.first <= range.stop && range.stop <= count);
  // The times rise with the index (those past the int64 range count as its
  // last time), so the window is exact.
  const auto time = [&](uint64_t index) {
    int64_t ns = 0;
    YdumpSampleTime(start, rate, index, &ns);
    return ns;
  };
  if (range.first < range.stop) {
    Require(time(range.first) >= from && time(range.stop - 1) <= to);
    if (range.first > 0) Require(time(range.first - 1) < from);
    if (range.stop < count) Require(time(range.stop) > to);
  }
  // The first sample past the range is where the times stop being exact.
  const uint64_t past = YdumpFirstPastTimeRange(start, rate, count);
  int64_t ns = 0;
  Require(past == count || !YdumpSampleTime(start, rate, past, &ns));
  Require(past == 0 || YdumpSampleTime(start, rate, past - 1, &ns));
  uint64_t delivered = 0;
  std::string error;
  const bool read = YdumpForEachSamples(
      file, [&](const int32_t*, size_t n) { delivered += n; }, &error, range.first, range.stop);
  Require(read && delivered == range.stop - range.first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Short inputs are also tried as time texts.
  if (size <= 40) {
    int64_t ns = 0;
    if (YdumpParseTime(std::string_view(reinterpret_cast<const char*>(data), size), &ns)) {
      CheckTimeText(ns);
    }
  }

  const char* path = fuzz::WriteInputFile("fuzz_yfile", data, size);

  YdumpFile file;
  std::string error;
  Require(YdumpInspect(path, &file, &error));
  Require(file.size == size);
  uint64_t last = 0;
  for (size_t i = 0; i < file.tags.size(); ++i) {
    Require(file.tags[i].offset + kTagSize <= size);
    Require(i == 0 || file.tags[i].offset > last);
    last = file.tags[i].offset;
  }
  if (file.kind != YdumpKind::kUnknown) {
    Require(file.dataOffset <= size && file.dataOffset + file.dataBytes == size);
  }

  std::vector<std::string> strict;
  std::vector<std::string> lenient;
  const bool strictOk = YdumpCheckLayout(file, false, &strict);
  const bool lenientOk = YdumpCheckLayout(file, true, &lenient);
  Require(strictOk == strict.empty() && lenientOk == lenient.empty());
  if (strictOk) Require(lenientOk && YdumpIsFinished(file));

  YdumpStats stats;
  std::vector<std::string> failures;
  if (YdumpVerify(file, &stats, &failures)) {
    Require(strictOk && stats.count == file.record.sampleCount);
  }

  if (file.hasRecord) {
    CheckTimeText(file.record.startTimeNs);
    const double rate = file.record.sampleRate;
    if (file.kind == YdumpKind::kYFile && rate > 0.0 && std::isfinite(rate)) {
      const int64_t start = file.record.startTimeNs;
      CheckWindow(file, INT64_MIN, INT64_MAX);
      // Windows around the first samples, their ends on and between samples.
      const double period = 1e9 / rate;
      if (start > INT64_MIN / 2 && start < INT64_MAX / 2 && period < 1e18) {
        const auto ns = [&](double periods) {
          return start + static_cast<int64_t>(periods * period);
        };
        CheckWindow(file, ns(1), ns(3));
        CheckWindow(file, ns(0.5), ns(2) + 1);
        CheckWindow(file, start - 1, start);
      }
    }
  }
  return 0;
}
