// SPDX-License-Identifier: Apache-2.0
// y2mseed's output read by libmseed (through mseed_list, which shares no code
// with ours) against what ydump says of the Y file it came from: every sample,
// the codes and rate, and every record's start time to the microsecond, for
// each encoding and record length. The Y files come from xgen and quorvale at
// several rates and start times, one of them long enough for many thousand
// records. This program itself does not link libmseed.
#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// One generated Y file.
struct Source {
  const char* name;
  const char* signal;
  const char* samples;
  const char* rate;
  const char* start;
  bool steim2Refuses;  // differences beyond 30 bits
};

const Source kSources[] = {
    {"whole_seconds_100hz", "noise", "20000", "100", "2024-01-01T00:00:00", false},
    // Periods of no whole number of microseconds after a start with
    // nanoseconds: each record's time rounds on its own.
    {"nanoseconds_7hz", "events", "30000", "7", "2024-03-01T12:00:00.123456789", false},
    {"nanoseconds_3hz", "steps", "12000", "3", "1999-12-31T23:59:58.000000999", false},
    // A start exactly half a microsecond past: rounds up, as a later sample's
    // time of the same fraction does.
    {"half_microsecond_40hz", "events", "20000", "40", "2023-06-15T08:30:00.250000500", false},
    // Rounds up into the next year.
    {"into_new_year_2khz", "noise", "40000", "2000", "2024-12-31T23:59:59.9999995", false},
    {"slow_0.1hz", "events", "3000", "0.1", "2010-02-28T23:59:50.5", false},
    {"full_range_20hz", "fullrange", "5000", "20", "2024-02-29T00:00:00.000001", true},
    // Many records: a long file at 200 Hz.
    {"long_200hz", "noise", "600000", "200", "2024-05-05T05:05:05.050505050", false},
};

void PrintTo(const Source& source, std::ostream* out) { *out << source.name; }

// "" for none given: Steim-2, or Steim-1 where Steim-2 refuses the file.
const char* const kEncodings[] = {"10", "11", "3", ""};
const char* const kRecordLengths[] = {"512", "1024", "2048", "4096", "8192"};

// What ydump says of a Y file.
struct YFile {
  std::string codes;  // NET.STA.LOC.CHA
  std::string start;  // ISO 8601 with nanoseconds
  std::string rate;
  std::vector<int32_t> samples;
};

// One record as mseed_list prints it.
struct Record {
  int64_t startUs = 0;
  int64_t count = 0;
  std::string rate;
  int reclen = 0, encoding = 0, byteOrder = 0;
  std::string codes;
  char quality = 0;
};

struct Mseed {
  std::vector<Record> records;
  std::vector<int32_t> samples;
};

// The lines of a program's output. mseed_list, which links nothing of ours,
// writes its standard output in text mode: on Windows its lines end in
// "\r\n", and the '\r' is dropped.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  return lines;
}

template <typename T>
bool Number(std::string_view text, T* value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), *value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// The value of ydump's field `name` ("  name   value").
std::string Field(const std::string& listing, const std::string& name) {
  for (std::string_view line : Lines(listing)) {
    if (line.substr(0, 2 + name.size()) == "  " + name && line.size() > 2 + name.size() &&
        line[2 + name.size()] == ' ') {
      line.remove_prefix(2 + name.size());
      const size_t first = line.find_first_not_of(' ');
      return first == std::string_view::npos ? "" : std::string(line.substr(first));
    }
  }
  ADD_FAILURE() << "ydump shows no " << name << " in\n" << listing;
  return "";
}

std::vector<int32_t> Samples(std::string_view text) {
  std::vector<int32_t> samples;
  for (std::string_view line : Lines(text)) {
    int32_t value = 0;
    if (!Number(line, &value)) {
      ADD_FAILURE() << "not a sample: \"" << line << "\"";
      break;
    }
    samples.push_back(value);
  }
  return samples;
}

// mseed_list's output: record lines, each followed by its samples.
Mseed Parse(std::string_view text) {
  Mseed mseed;
  for (std::string_view line : Lines(text)) {
    if (line.substr(0, 7) != "record ") {
      int32_t value = 0;
      if (mseed.records.empty() || !Number(line, &value)) {
        ADD_FAILURE() << "mseed_list printed \"" << line << "\"";
        break;
      }
      mseed.samples.push_back(value);
      continue;
    }
    char codes[64] = "", rate[64] = "";
    Record r;
    long long start = 0, count = 0;
    if (std::sscanf(std::string(line).c_str(), "record %lld %lld %63s %d %d %d %63s %c", &start,
                    &count, rate, &r.reclen, &r.encoding, &r.byteOrder, codes, &r.quality) != 8) {
      ADD_FAILURE() << "mseed_list printed \"" << line << "\"";
      break;
    }
    r.startUs = start;
    r.count = count;
    r.rate = rate;
    r.codes = codes;
    mseed.records.push_back(r);
  }
  return mseed;
}

// A decimal number ("0.1", "2000") as numerator / 10^k.
struct Decimal {
  int64_t numerator = 0;
  int64_t denominator = 1;
};

Decimal ParseDecimal(std::string_view text) {
  Decimal d;
  const size_t point = text.find('.');
  std::string digits(text.substr(0, point));
  if (point != std::string_view::npos) {
    for (char c : text.substr(point + 1)) {
      digits += c;
      d.denominator *= 10;
    }
  }
  EXPECT_TRUE(Number(digits, &d.numerator) && d.numerator > 0 && d.numerator <= 1000000 &&
              d.denominator <= 1000)
      << "a rate this test cannot compute with: " << text;
  return d;
}

// "YYYY-MM-DDTHH:MM:SS.fffZ" (3, 6 or 9 digits) as whole seconds since 1970 and
// nanoseconds.
void ParseTime(const std::string& text, int64_t* seconds, int64_t* ns) {
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  char fraction[16] = "";
  ASSERT_EQ(std::sscanf(text.c_str(), "%d-%u-%uT%u:%u:%u.%9[0-9]Z", &year, &month, &day, &hour,
                        &minute, &second, fraction),
            7)
      << text;
  const std::chrono::sys_days date =
      std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day};
  *seconds = date.time_since_epoch().count() * int64_t{86400} + hour * 3600 + minute * 60 + second;
  const std::string nanoseconds = (std::string(fraction) + "000000000").substr(0, 9);
  ASSERT_TRUE(Number(std::string_view(nanoseconds), ns)) << text;
}

// The time of sample `index`, to the nearest microsecond (halves up), in
// exact integer arithmetic: start + index / rate. ParseDecimal and the
// sample counts here keep every product within int64.
int64_t SampleMicroseconds(int64_t seconds, int64_t ns, Decimal rate, int64_t index) {
  // index / rate seconds = index * denominator / numerator; in nanoseconds
  // times the numerator, with the start's fraction.
  const int64_t scaledNs = ns * rate.numerator + index * 1000000000 * rate.denominator;
  const int64_t scale = 1000 * rate.numerator;  // one microsecond
  return seconds * 1000000 + (2 * scaledNs + scale) / (2 * scale);
}

class IndependentReader : public ::testing::TestWithParam<Source> {
 protected:
  testfs::RunResult Run(const char* program, const std::vector<std::string>& args) {
    return testfs::RunProgram(program, args, dir_.path().string());
  }
  testfs::TempDir dir_;
};

TEST_P(IndependentReader, DecodesEverySampleAndRecordTime) {
  const Source& source = GetParam();
  fs::create_directory(dir_.path() / "x");
  fs::create_directory(dir_.path() / "y");
  const testfs::RunResult xgen =
      Run(XGEN_BIN, {"--signal", source.signal, "--samples", source.samples, "--seed", "17",
                     "--rate", source.rate, "--start", source.start, "--network", "QV", "--station",
                     "INDEP", "--location", "", "--channel", "BHN", "x/X1"});
  ASSERT_EQ(xgen.exitCode, 0) << xgen.err;
  const testfs::RunResult quorvale = Run(QUORVALE_BIN, {"-i", "x/X*", "-o", "y"});
  ASSERT_EQ(quorvale.exitCode, 0) << quorvale.err;

  const testfs::RunResult header = Run(YDUMP_BIN, {"y/Y1"});
  ASSERT_EQ(header.exitCode, 0) << header.err;
  const testfs::RunResult dump = Run(YDUMP_BIN, {"--samples", "y/Y1"});
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  YFile y;
  y.codes = Field(header.out, "network") + "." + Field(header.out, "station") + "." +
            Field(header.out, "location") + "." + Field(header.out, "channel");
  y.start = Field(header.out, "start time");
  y.rate = Field(header.out, "sample rate");
  y.samples = Samples(dump.out);
  ASSERT_EQ(std::to_string(y.samples.size()), source.samples);
  ASSERT_EQ(Field(header.out, "sample count"), source.samples);
  int64_t seconds = 0, ns = 0;
  ASSERT_NO_FATAL_FAILURE(ParseTime(y.start, &seconds, &ns));
  const Decimal rate = ParseDecimal(y.rate);
  double yRate = 0;
  ASSERT_TRUE(Number(y.rate, &yRate)) << y.rate;

  int64_t samples = 0, records = 0;
  for (const char* encoding : kEncodings) {
    for (const char* length : kRecordLengths) {
      SCOPED_TRACE(std::string("-e ") + encoding + " -r " + length);
      const std::string out = std::string("e") + encoding + "r" + length + ".mseed";
      std::vector<std::string> args = {"-e", encoding, "-r", length, "-o", out, "y/Y1"};
      int expectedEncoding = std::atoi(encoding);
      if (*encoding == '\0') {
        args.erase(args.begin(), args.begin() + 2);
        expectedEncoding = source.steim2Refuses ? 10 : 11;
      }
      const testfs::RunResult y2mseed = Run(Y2MSEED_BIN, args);
      if (source.steim2Refuses && std::string_view(encoding) == "11") {
        EXPECT_EQ(y2mseed.exitCode, 2) << y2mseed.err;
        EXPECT_FALSE(fs::exists(dir_.path() / out));
        continue;
      }
      ASSERT_EQ(y2mseed.exitCode, 0) << y2mseed.err;
      const testfs::RunResult list = Run(MSEED_LIST_BIN, {out});
      ASSERT_EQ(list.exitCode, 0) << list.err;
      const Mseed mseed = Parse(list.out);
      ASSERT_EQ(mseed.samples.size(), y.samples.size());
      const auto [mine, theirs] =
          std::mismatch(y.samples.begin(), y.samples.end(), mseed.samples.begin());
      ASSERT_TRUE(mine == y.samples.end())
          << "sample " << (mine - y.samples.begin()) << ": " << *mine << " in the Y file, "
          << *theirs << " in miniSEED";
      int64_t index = 0;
      for (const Record& r : mseed.records) {
        ASSERT_EQ(r.startUs, SampleMicroseconds(seconds, ns, rate, index))
            << "record " << (&r - mseed.records.data()) << ", starting at sample " << index;
        EXPECT_EQ(r.codes, y.codes);
        double recordRate = 0;
        EXPECT_TRUE(Number(r.rate, &recordRate) && recordRate == yRate) << r.rate;
        EXPECT_EQ(r.reclen, std::stoi(length));
        EXPECT_EQ(r.encoding, expectedEncoding);
        EXPECT_EQ(r.byteOrder, 1);
        EXPECT_EQ(r.quality, 'D');
        index += r.count;
      }
      samples += static_cast<int64_t>(mseed.samples.size());
      records += static_cast<int64_t>(mseed.records.size());
    }
  }
  std::printf("%s: %lld samples in %lld records decoded exactly\n", source.name,
              static_cast<long long>(samples), static_cast<long long>(records));
  RecordProperty("samples", std::to_string(samples));
  RecordProperty("records", std::to_string(records));
}

INSTANTIATE_TEST_SUITE_P(Sources, IndependentReader, ::testing::ValuesIn(kSources),
                         [](const ::testing::TestParamInfo<Source>& param) {
                           std::string name = param.param.name;
                           for (char& c : name) {
                             if (c == '.') c = '_';
                           }
                           return name;
                         });

}  // namespace
