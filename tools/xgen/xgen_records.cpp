// SPDX-License-Identifier: Apache-2.0
// Wrapping 4096-byte SEED data records as XBlocks, one X-file per
// continuous run of one channel.
#include <cmath>
#include <cstdio>
#include <string>

#include "dorvine.h"
#include "kelvast_bytes.h"
#include "xgen.h"
#include "xgen_internal.h"

namespace {

// ReadBlockettes looks for these two blockette types: 1000 gives the encoding, word order and
// record length exponent, and 1001 gives a signed microsecond offset that is added to the start
// time.
constexpr uint16_t kBlocketteDataOnly = 1000;
constexpr uint16_t kBlocketteDataExtension = 1001;
// ReadRecord accepts only this encoding value and a length exponent of 12. Any other value in
// blockette 1000 fails the record.
constexpr uint8_t kEncodingSteim1Seed = 10;
constexpr uint8_t kRecordLengthExponent = 12;  // 2^12 = 4096

// Stores the text when `error` is non-null and always returns false, so callers can write `return
// Fail(...)`.
bool Fail(std::string* error, const std::string& text) {
  if (error) *error = text;
  return false;
}

// Checks the year (offset 20) and the day of year (offset 22) read in the given byte order. A
// wrong order pushes the year out of range: 2023 is bytes 07 E7, and read little-endian that gives
// 59143.
bool PlausibleStart(const uint8_t* record, bool bigEndian) {
  const uint16_t year = LoadOrdered16(record + 20, bigEndian);
  const uint16_t day = LoadOrdered16(record + 22, bigEndian);
  return year >= 1900 && year <= 2100 && day >= 1 && day <= 366;
}

// Trims trailing spaces and NULs, then leading spaces. For example, " AB \0" becomes "AB", and a
// field of only spaces becomes empty.
std::string Code(const uint8_t* field, size_t width) {
  std::string code(reinterpret_cast<const char*>(field), width);
  while (!code.empty() && (code.back() == ' ' || code.back() == '\0')) code.pop_back();
  size_t first = 0;
  while (first < code.size() && code[first] == ' ') ++first;
  return code.substr(first);
}

// What one record's blockette chain says.
struct Blockettes {
  bool haveDataOnly = false;
  uint8_t encoding = 0;
  uint8_t wordOrder = 0;
  uint8_t lengthExponent = 0;
  int8_t microseconds = 0;  // from blockette 1001
};

// The chain starts at the offset in header bytes 46–47. Each blockette holds the next offset at
// its bytes 2–3, and zero ends the chain. A later blockette of the same type overwrites the fields
// of an earlier one. On failure only `*why` is set, and `*found` may be partly filled.
bool ReadBlockettes(const uint8_t* record, bool bigEndian, Blockettes* found, std::string* why) {
  uint32_t offset = LoadOrdered16(record + 46, bigEndian);
  uint32_t last = 0;
  // Offsets must grow, so the chain ends within the record.
  while (offset != 0) {
    // A blockette must lie past the 48-byte fixed header and after the previous one. It must also
    // leave room for the bytes read from it before the end of the block.
    if (offset < 48 || offset <= last || offset + 8 > kXgenBlockSize) {
      *why = "blockette chain leaves the record (offset " + std::to_string(offset) + ")";
      return false;
    }
    const uint16_t type = LoadOrdered16(record + offset, bigEndian);
    if (type == kBlocketteDataOnly) {
      found->haveDataOnly = true;
      found->encoding = record[offset + 4];
      found->wordOrder = record[offset + 5];
      found->lengthExponent = record[offset + 6];
    } else if (type == kBlocketteDataExtension) {
      // Blockette 1001 keeps the microseconds as a signed byte at its offset 5, so the value runs
      // from -128 to 127.
      found->microseconds = static_cast<int8_t>(record[offset + 5]);
    }
    last = offset;
    offset = LoadOrdered16(record + offset + 2, bigEndian);
  }
  return true;
}

// What one record says about its samples.
struct RecordFacts {
  XgenStation station;  // codes, start time, rate
  // The number of samples, from header offset 30.
  uint32_t count = 0;
};

std::string ChannelName(const XgenStation& s) {
  return s.network + "." + s.station + "." + s.location + "." + s.channel;
}

// Seconds with up to nine decimals, trailing zeros dropped.
std::string Seconds(int64_t ns) {
  char text[64];
  std::snprintf(text, sizeof text, "%lld.%09lld", static_cast<long long>(ns / 1000000000),
                static_cast<long long>(ns % 1000000000));
  std::string result = text;
  while (result.back() == '0') result.pop_back();
  if (result.back() == '.') result.pop_back();
  return result;
}

// Uses up to ten significant digits with %g, so 100 prints as "100" and 0.1 as "0.1".
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

// Checks record `index` (in the byte order `big`) and reads its facts.
bool ReadRecord(const uint8_t* record, size_t index, bool big, RecordFacts* facts,
                std::string* error) {
  // Messages number records from 1, while `index` counts from 0.
  const std::string where = "record " + std::to_string(index + 1) + ": ";
  const char quality = static_cast<char>(record[6]);
  if (quality != 'D' && quality != 'R' && quality != 'Q' && quality != 'M') {
    return Fail(error, where + "not a data record (quality indicator not D, R, Q or M)");
  }
  // The check uses `big`, the byte order chosen from the first record, so a later record in the
  // other order fails here.
  if (!PlausibleStart(record, big)) {
    return Fail(error, where + "start time implausible in the first record's byte order");
  }
  const uint16_t dataBegin = LoadOrdered16(record + 44, big);
  if (dataBegin != 64) {
    return Fail(error, where + "data begin at offset " + std::to_string(dataBegin) + ", not 64");
  }
  Blockettes blockettes;
  std::string why;
  if (!ReadBlockettes(record, big, &blockettes, &why)) return Fail(error, where + why);
  if (!blockettes.haveDataOnly) {
    return Fail(error, where + "no blockette 1000: encoding and record length unknown");
  }
  if (blockettes.encoding != kEncodingSteim1Seed) {
    return Fail(error,
                where + "encoding " + std::to_string(blockettes.encoding) + " is not Steim-1 (10)");
  }
  if (blockettes.lengthExponent != kRecordLengthExponent) {
    return Fail(error, where + "record length is 2^" + std::to_string(blockettes.lengthExponent) +
                           ", not 4096 bytes");
  }
  // A non-zero word order in blockette 1000 means big-endian. It must match the order the header
  // was read in.
  if ((blockettes.wordOrder != 0) != big) {
    return Fail(error, where + "data word order differs from the header's byte order");
  }
  facts->count = LoadOrdered16(record + 30, big);

  XgenStation& station = facts->station;
  station.station = Code(record + 8, 5);
  station.location = Code(record + 13, 2);
  station.channel = Code(record + 15, 3);
  station.network = Code(record + 18, 2);
  XgenBtime time;
  time.year = LoadOrdered16(record + 20, big);
  time.day = LoadOrdered16(record + 22, big);
  time.hour = record[24];
  time.minute = record[25];
  time.second = record[26];
  // The fraction counts units of 100 µs; XgenJoinTime scales it by 100000 ns.
  time.fraction = LoadOrdered16(record + 28, big);
  // The signed microseconds from blockette 1001 refine the BTIME below its 100 µs resolution.
  int64_t startNs = XgenJoinTime(time) + int64_t{blockettes.microseconds} * 1000;
  // Activity flag bit 1 set: the correction is already in the start time.
  if ((record[36] & 0x02) == 0) {
    // The time correction is a signed 32-bit value in 100 µs units at offset 40. A correction of
    // 25 adds 2.5 ms. It is applied only while activity flag bit 1 is clear.
    startNs += int64_t{static_cast<int32_t>(LoadOrdered32(record + 40, big))} * 100000;
  }
  station.startTimeNs = startNs;
  // The sample rate factor is at offset 32 and the multiplier at offset 34, both read as signed
  // 16-bit values.
  station.sampleRate = SeedRateFromFactors(static_cast<int16_t>(LoadOrdered16(record + 32, big)),
                                           static_cast<int16_t>(LoadOrdered16(record + 34, big)));
  if (!XgenCheckStation(station, &why)) return Fail(error, where + why);
  return true;
}

// Why record `index` (facts `next`) cannot continue the run of the record
// before it (facts `last`); empty when it can.
std::string Discontinuity(const RecordFacts& last, const RecordFacts& next, size_t index) {
  // Gives the 1-based record number and its byte offset in the input. Index 2 reads as "record 3
  // (byte offset 8192)".
  const std::string where = "record " + std::to_string(index + 1) + " (byte offset " +
                            std::to_string(index * kXgenBlockSize) + ")";
  const std::string before = "record " + std::to_string(index);
  const std::string lastName = ChannelName(last.station);
  const std::string nextName = ChannelName(next.station);
  if (nextName != lastName) {
    return where + " is channel " + nextName + ", " + before + " is " + lastName;
  }
  const double rate = last.station.sampleRate;
  // The rates are compared exactly, so any difference in the derived rate starts a new run.
  if (next.station.sampleRate != rate) {
    return where + " has " + Number(next.station.sampleRate) + " samples/s, " + before + " has " +
           Number(rate);
  }
  // The expected end is the last start plus the count times the period, rounded to whole ns. At
  // 100 samples/s the period is 1e7 ns, so 500 samples end 5 s after the start. A next start
  // within 5 ms of that still continues the run.
  const double periodNs = 1e9 / rate;
  const auto endNs =
      last.station.startTimeNs + static_cast<int64_t>(std::llround(last.count * periodNs));
  const int64_t differenceNs = next.station.startTimeNs - endNs;
  if (static_cast<double>(std::llabs(differenceNs)) <= periodNs / 2) return {};
  // The message gives the size of the gap or overlap in seconds and in sample periods.
  const int64_t sizeNs = std::llabs(differenceNs);
  return where + " starts at " + XgenFormatTime(next.station.startTimeNs) + ", " + before +
         " ends at " + XgenFormatTime(endNs) + ": " + (differenceNs > 0 ? "a gap" : "an overlap") +
         " of " + Seconds(sizeNs) + " s (" + Number(static_cast<double>(sizeNs) / periodNs) +
         " samples)";
}

}  // namespace

// Splits the input into runs. Record 0 and each record that Discontinuity rejects starts a run.
// That run keeps the record's station facts, its index and, except for the first run, the reason.
// `*runs` is assigned only on success. Sample totals are summed in 64 bits and checked against 32
// bits at the end.
bool XgenSplitRecords(std::span<const uint8_t> records, std::vector<XgenRecordRun>* runs,
                      std::string* error) {
  if (records.empty() || records.size() % kXgenBlockSize != 0) {
    return Fail(error, "input is " + std::to_string(records.size()) +
                           " bytes, not a whole number of 4096-byte records");
  }
  const uint8_t* first = records.data();
  // Exactly one byte order must give a plausible start. If both orders pass, or neither does, the
  // input is rejected.
  const bool little = PlausibleStart(first, false);
  const bool big = PlausibleStart(first, true);
  if (little == big) {
    return Fail(error,
                "record 1: no plausible start time in either byte order "
                "(not a SEED data record?)");
  }
  std::vector<XgenRecordRun> result;
  std::vector<uint64_t> totals;
  // Holds the previous record's facts for Discontinuity.
  RecordFacts last;
  const size_t count = records.size() / kXgenBlockSize;
  for (size_t i = 0; i < count; ++i) {
    RecordFacts facts;
    if (!ReadRecord(first + i * kXgenBlockSize, i, big, &facts, error)) return false;
    std::string why = i == 0 ? std::string("first record") : Discontinuity(last, facts, i);
    if (!why.empty()) {
      XgenRecordRun run;
      run.info.station = facts.station;
      run.info.bigEndian = big;
      run.firstRecord = i;
      if (i != 0) run.why = std::move(why);
      result.push_back(std::move(run));
      totals.push_back(0);
    }
    // `result` cannot be empty here, because record 0 always pushes a run.
    ++result.back().info.records;
    totals.back() += facts.count;
    last = facts;
  }
  for (size_t r = 0; r < result.size(); ++r) {
    if (totals[r] > UINT32_MAX) {
      return Fail(error, "more than 4294967295 samples in the run from record " +
                             std::to_string(result[r].firstRecord + 1));
    }
    result[r].info.sampleCount = static_cast<uint32_t>(totals[r]);
  }
  *runs = std::move(result);
  return true;
}

// Succeeds only for input that forms a single run. Otherwise the error is the reason the second
// run began.
bool XgenInspectRecords(std::span<const uint8_t> records, XgenRecordInfo* info,
                        std::string* error) {
  std::vector<XgenRecordRun> runs;
  if (!XgenSplitRecords(records, &runs, error)) return false;
  if (runs.size() > 1) return Fail(error, runs[1].why);
  *info = runs[0].info;
  return true;
}

// Builds the header from the station facts of the run's first record and the run's total sample
// count. It then writes the run's records unchanged as XBlocks, with 'M' for big-endian and 'I'
// for little-endian.
int XgenWrapRecordRun(const char* path, std::span<const uint8_t> records, const XgenRecordRun& run,
                      std::string* error) {
  const YHeaderRecord record = XgenMakeRecord(run.info.station, run.info.sampleCount);
  const auto runRecords =
      records.subspan(run.firstRecord * kXgenBlockSize, run.info.records * kXgenBlockSize);
  if (!XgenWriteXFile(path, record, run.info.bigEndian ? 'M' : 'I', runRecords, error)) {
    return kXgenExitWriteFailed;
  }
  return kXgenExitOk;
}

// Wraps the input only when it forms one run; it returns kXgenExitBadInput for bad or split input.
int XgenWrapRecords(const char* path, std::span<const uint8_t> records, std::string* error) {
  std::vector<XgenRecordRun> runs;
  if (!XgenSplitRecords(records, &runs, error)) return kXgenExitBadInput;
  if (runs.size() > 1) {
    Fail(error, runs[1].why);
    return kXgenExitBadInput;
  }
  return XgenWrapRecordRun(path, records, runs[0], error);
}

// Index 0 keeps the name. Otherwise up to 18 trailing digits are increased by `index` and keep
// their width. "out07" with index 3 gives "out10", "out99" with index 1 gives "out100", and "out"
// with index 2 gives "out.2".
std::string XgenSplitName(const std::string& output, size_t index) {
  if (index == 0) return output;
  size_t digits = 0;
  while (digits < output.size() && digits < 18 && output[output.size() - 1 - digits] >= '0' &&
         output[output.size() - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0) return output + "." + std::to_string(index);
  const std::string stem = output.substr(0, output.size() - digits);
  const std::string number =
      std::to_string(std::stoull(output.substr(output.size() - digits)) + index);
  return stem + std::string(number.size() < digits ? digits - number.size() : 0, '0') + number;
}
