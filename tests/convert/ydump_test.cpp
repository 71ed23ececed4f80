// SPDX-License-Identifier: Apache-2.0
// ydump: what it shows, and what --verify finds in good, unfinished and
// damaged Y files (made by the quorvale program from xgen X-files).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "convert_test_support.h"
#include "quorvale_version.h"
#include "test_files.h"
#include "xgen.h"
#include "ydump_time.h"

namespace {

namespace fs = std::filesystem;

TEST(YdumpTime, IsoTexts) {
  struct Row {
    int64_t ns;
    const char* text;
  };
  const Row rows[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {-1, "1969-12-31T23:59:59.999999999Z"},
      {1709251199250000000, "2024-02-29T23:59:59.250Z"},
      {951782400000001000, "2000-02-29T00:00:00.000001Z"},
      {-3153599999995000000, "1870-01-25T00:00:00.005Z"},
      {INT64_MIN, "1677-09-21T00:12:43.145224192Z"},
      {INT64_MAX, "2262-04-11T23:47:16.854775807Z"},
  };
  for (const Row& row : rows) EXPECT_EQ(YdumpIsoTime(row.ns), row.text) << row.ns;
  EXPECT_EQ(YdumpIsoTime(INT64_MAX), kYdumpLastTimeText);
}

// Sample times, also where they pass the end of int64 nanoseconds: there
// they are refused and count as the last time, never wrapped to 1677.
TEST(YdumpTime, SampleTimes) {
  const struct {
    const char* name;
    int64_t start;
    double rate;
    uint64_t index;
    bool inRange;
    int64_t ns;
  } rows[] = {
      {"100 Hz", 1000, 100.0, 3, true, 1000 + 30000000},
      {"rounded to the nanosecond", 0, 3.0, 1, true, 333333333},
      {"a rate that gives no time", 5, 0.0, 7, true, 5},
      {"a rate that is no number", 5, std::nan(""), 7, true, 5},
      {"the last time itself", INT64_MAX - 5, 1e9, 5, true, INT64_MAX},
      {"one nanosecond past it", INT64_MAX - 5, 1e9, 6, false, INT64_MAX},
      {"a second past it", INT64_MAX - 5, 1.0, 1, false, INT64_MAX},
      {"an offset int64 cannot hold, from 1677", INT64_MIN, 1e-10, 1, false, INT64_MAX},
      {"a long offset from 1677", INT64_MIN, 0.25, 2000000000, true,
       INT64_MIN + 8000000000000000000},
  };
  for (const auto& row : rows) {
    int64_t ns = 0;
    EXPECT_EQ(YdumpSampleTime(row.start, row.rate, row.index, &ns), row.inRange) << row.name;
    EXPECT_EQ(ns, row.ns) << row.name;
  }
  // The first sample past the range: at a second per sample from 5 s before
  // the end, sample 6.
  EXPECT_EQ(YdumpFirstPastTimeRange(INT64_MAX - 5000000000, 1.0, 10), 6u);
  EXPECT_EQ(YdumpFirstPastTimeRange(INT64_MAX - 5000000000, 1.0, 4), 4u);
  EXPECT_EQ(YdumpFirstPastTimeRange(INT64_MAX, 0.0, 10), 10u);
  // A window near the end holds the samples in it, none past the range.
  const YdumpSampleRange late =
      YdumpSamplesBetween(INT64_MAX - 10, 1e9, 40, INT64_MAX - 3, INT64_MAX - 1);
  EXPECT_EQ(late.first, 7u);
  EXPECT_EQ(late.stop, 10u);
}

// The samples whose times lie in a window, both ends included.
TEST(YdumpTime, SamplesBetween) {
  constexpr int64_t kMs = 1000000;
  const struct {
    const char* name;
    int64_t from, to;
    uint64_t first, stop;
  } rows[] = {
      {"between samples at both ends", 15 * kMs, 55 * kMs, 2, 6},
      {"ends on samples, both included", 20 * kMs, 50 * kMs, 2, 6},
      {"open on both sides", INT64_MIN, INT64_MAX, 0, 10},
      {"from before the start", -5 * kMs, 0, 0, 1},
      {"after the last sample", 91 * kMs, INT64_MAX, 10, 10},
      {"between two samples only", 11 * kMs, 19 * kMs, 2, 2},
  };
  for (const auto& row : rows) {
    const YdumpSampleRange range = YdumpSamplesBetween(0, 100.0, 10, row.from, row.to);
    EXPECT_EQ(range.first, row.first) << row.name;
    EXPECT_EQ(range.stop, row.stop) << row.name;
  }
  // Sample times rounded to the nanosecond decide: at 3 Hz sample 1 lies at
  // 333333333 ns, so a window from 333333334 ns begins at sample 2.
  EXPECT_EQ(YdumpSamplesBetween(0, 3.0, 9, 333333333, INT64_MAX).first, 1u);
  EXPECT_EQ(YdumpSamplesBetween(0, 3.0, 9, 333333334, INT64_MAX).first, 2u);
  // A long series: the search does not walk it.
  const YdumpSampleRange late =
      YdumpSamplesBetween(0, 1.0, 4000000000, 3999999998000000000, INT64_MAX);
  EXPECT_EQ(late.first, 3999999998u);
  EXPECT_EQ(late.stop, 4000000000u);
}

class Ydump : public ::testing::Test {
 protected:
  // A finished Y file (Y1) and one left by a conversion that failed on a cut
  // X-file (Y2), made once for the suite.
  static void SetUpTestSuite() {
    dir_ = new testfs::TempDir;
    fs::create_directory(dir_->path() / "x");
    fs::create_directory(dir_->path() / "y");
    samples_ = XgenMakeSignal(XgenSignal::kEvents, 5000, 3);
    std::string error;
    ASSERT_TRUE(XgenWriteSamples((*dir_ / "x/X1").c_str(), samples_, XgenStation{}, 'M', &error));
    ASSERT_TRUE(XgenWriteSamples((*dir_ / "x/X2").c_str(), samples_, XgenStation{}, 'I', &error));
    fs::resize_file(*dir_ / "x/X2", fs::file_size(*dir_ / "x/X2") - 10);
    // X3's header record counts none of the samples its two XBlocks hold.
    ASSERT_TRUE(XgenWriteSamples((*dir_ / "x/X3").c_str(), samples_, XgenStation{}, 'I', &error));
    std::vector<uint8_t> x3 = testfs::ReadFile(*dir_ / "x/X3");
    StoreLE32(&x3[convtest::kRecordOffset + 32], 0);
    testfs::WriteFile(*dir_ / "x/X3", x3);
    const testfs::RunResult run =
        testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", "y"}, dir_->path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    good_ = testfs::ReadFile(*dir_ / "y/Y1");
  }
  static void TearDownTestSuite() { delete dir_; }

  static testfs::RunResult Ydump_(const std::vector<std::string>& args) {
    return testfs::RunProgram(YDUMP_BIN, args, dir_->path().string());
  }

  static testfs::TempDir* dir_;
  static std::vector<int32_t> samples_;
  static std::vector<uint8_t> good_;
};

testfs::TempDir* Ydump::dir_ = nullptr;
std::vector<int32_t> Ydump::samples_;
std::vector<uint8_t> Ydump::good_;

TEST_F(Ydump, ShowsTagsAndHeaderRecord) {
  const testfs::RunResult good = Ydump_({"y/Y1"});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  for (const char* line :
       {"y/Y1: Y file, 20160 bytes", "tag at 0: type 0 (leading), length 0, aux 20144",
        "tag at 144: type 7 (samples), length 20000", "network       XX", "station       XGEN",
        "location      00", "channel       HHZ", "start time    2024-01-01T00:00:00.000Z",
        "sample rate   100", "sample count  5000", "file type     YFILE",
        "data format   encoding 2 (int32 samples), byte order 'I'", "state         finished"}) {
    EXPECT_NE(good.out.find(line), std::string::npos) << line << "\n" << good.out;
  }
  const testfs::RunResult unfinished = Ydump_({"y/Y2"});
  EXPECT_EQ(unfinished.exitCode, 0);
  EXPECT_NE(unfinished.out.find("state         unfinished"), std::string::npos);
  const testfs::RunResult xfile = Ydump_({"x/X1"});
  EXPECT_EQ(xfile.exitCode, 0);
  EXPECT_NE(xfile.out.find("X-file"), std::string::npos);
  EXPECT_NE(xfile.out.find("byte order 'M'"), std::string::npos);
}

TEST_F(Ydump, PrintsSamplesWithAndWithoutTimes) {
  const testfs::RunResult plain = Ydump_({"--samples", "y/Y1"});
  EXPECT_EQ(plain.exitCode, 0);
  std::string expected;
  for (int32_t s : samples_) expected += std::to_string(s) + "\n";
  EXPECT_EQ(plain.out, expected);

  const testfs::RunResult timed = Ydump_({"--samples", "--time", "y/Y1"});
  EXPECT_EQ(timed.exitCode, 0);
  const std::string head = "2024-01-01T00:00:00.000Z\t" + std::to_string(samples_[0]) +
                           "\n2024-01-01T00:00:00.010Z\t" + std::to_string(samples_[1]) + "\n";
  EXPECT_EQ(timed.out.substr(0, head.size()), head);
  EXPECT_NE(timed.out.find("2024-01-01T00:00:49.990Z\t" + std::to_string(samples_.back())),
            std::string::npos);

  // A window: samples 2 to 5 (at 20 to 50 ms), the ends between samples.
  const testfs::RunResult window = Ydump_(
      {"--time", "--start", "2024-01-01T00:00:00.015", "--end=2024-01-01T00:00:00.055Z", "y/Y1"});
  EXPECT_EQ(window.exitCode, 0) << window.err;
  std::string lines;
  for (size_t i = 2; i <= 5; ++i) {
    lines +=
        "2024-01-01T00:00:00.0" + std::to_string(i) + "0Z\t" + std::to_string(samples_[i]) + "\n";
  }
  EXPECT_EQ(window.out, lines);
  const testfs::RunResult tail =
      Ydump_({"--samples", "--start", "2024-01-01T00:00:49.985", "y/Y1"});
  EXPECT_EQ(tail.out, std::to_string(samples_.back()) + "\n");
}

// A Y file whose start lies 15 ms before the last time int64 nanoseconds
// hold (at 100 Hz: two samples in time, the rest past it). Its times are
// shown as far as they go, never wrapped to 1677; the samples without times
// are all there.
TEST_F(Ydump, TimesPastTheInt64RangeAreRefused) {
  std::vector<uint8_t> late = good_;
  StoreLE64(&late[convtest::kRecordOffset + 12], static_cast<uint64_t>(INT64_MAX - 15000000));
  testfs::WriteFile(*dir_ / "late", late);
  const std::string refusal =
      "ydump: late: sample 3 (counted from 1) and those after it lie past "
      "2262-04-11T23:47:16.854775807Z, the last time int64 nanoseconds hold: their times cannot "
      "be shown\n";
  const std::string twoTimed = "2262-04-11T23:47:16.839775807Z\t" + std::to_string(samples_[0]) +
                               "\n2262-04-11T23:47:16.849775807Z\t" + std::to_string(samples_[1]) +
                               "\n";
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    std::string out, err;
  };
  std::string all;
  for (int32_t s : samples_) all += std::to_string(s) + "\n";
  const Row rows[] = {
      {{"--time", "late"}, 2, twoTimed, refusal},
      {{"--time", "--start", "2261-01-01T00:00:00", "late"}, 2, twoTimed, refusal},
      // The window ends before the samples past the range: nothing refused.
      {{"--time", "--end", "2261-12-31T23:59:59", "late"}, 0, "", ""},
      {{"--samples", "late"}, 0, all, ""},
      {{"--samples", "--start", "2261-01-01T00:00:00", "late"}, 0, all, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const testfs::RunResult run = Ydump_(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
  const testfs::RunResult shown = Ydump_({"late"});
  EXPECT_NE(shown.out.find("start time    2262-04-11T23:47:16.839775807Z"), std::string::npos)
      << shown.out;
}

// --verify on the good file, the unfinished one, and damaged copies.
TEST_F(Ydump, VerifyNamesWhatDoesNotHold) {
  using Bytes = std::vector<uint8_t>;
  struct Row {
    const char* name;
    std::function<void(Bytes&)> damage;  // applied to a copy of the good file
    int exitCode;
    const char* finding;  // in standard output (exit 0) or standard error
  };
  const Row rows[] = {
      {"good", [](Bytes&) {}, 0, "verified: 5000 samples"},
      {"a sample changed",
       [](Bytes& b) { StoreLE32(&b[convtest::kSamplesOffset + 8], 0x7FFFFFFF); }, 3,
       "the header record's largest sample is"},
      {"the mean changed", [](Bytes& b) { b[convtest::kRecordOffset + 36] ^= 1; }, 3,
       "the header record's mean is"},
      {"the last sample cut off", [](Bytes& b) { b.resize(b.size() - 4); }, 3,
       "the file holds 4999 samples, the header record says 5000"},
      {"half a sample cut off", [](Bytes& b) { b.resize(b.size() - 2); }, 3,
       "is not a whole number of samples"},
      {"bytes appended",
       [](Bytes& b) {
         b.push_back(0);
         b.push_back(0);
         b.push_back(0);
         b.push_back(0);
       },
       3, "the leading tag says 20144 bytes follow it, the file has 20148"},
      {"the data tag's signature broken", [](Bytes& b) { b[convtest::kDataTagOffset] = 'X'; }, 3,
       "no tag at offset 144: the bytes there are 58 47, not \"TG\""},
      {"the data tag's length changed", [](Bytes& b) { b[convtest::kDataTagOffset + 4] ^= 4; }, 3,
       "the data tag announces"},
      {"cut inside the header record", [](Bytes& b) { b.resize(60); }, 3,
       "the type-5 tag at offset 16 announces 64 bytes, but only 28 follow it"},
      {"cut inside a tag", [](Bytes& b) { b.resize(100); }, 3, "4 stray bytes at offset 96"},
      {"empty", [](Bytes& b) { b.clear(); }, 3, "the file ends without a data tag"},
      {"not finished", [](Bytes& b) { b = testfs::ReadFile(*dir_ / "y/Y2"); }, 3,
       "unfinished: the leading tag was never completed"},
      {"an X-file", [](Bytes& b) { b = testfs::ReadFile(*dir_ / "x/X1"); }, 3,
       "an X-file, not a Y file"},
      {"a sample count lower than the XBlocks hold",
       [](Bytes& b) { b = testfs::ReadFile(*dir_ / "y/Y3"); }, 3,
       "the header record's 0 samples are fewer than the 2 XBlocks they came from"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes bytes = good_;
    row.damage(bytes);
    testfs::WriteFile(*dir_ / "check", bytes);
    const testfs::RunResult run = Ydump_({"--verify", "check"});
    EXPECT_EQ(run.exitCode, row.exitCode);
    const std::string& where = row.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(where.find(row.finding), std::string::npos) << run.out << run.err;
    // Showing a damaged file never fails worse than with exit code 2.
    const testfs::RunResult shown = Ydump_({"check"});
    EXPECT_LE(shown.exitCode, 2) << shown.err;
  }
}

TEST_F(Ydump, CommandLineAndUnreadableFiles) {
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    const char* finding;  // in standard error, or standard output for exit 0
  };
  const Row rows[] = {
      {{}, 1, "no file given"},
      {{"--bogus", "y/Y1"}, 1, "unknown option --bogus"},
      {{"--help"}, 0, "Usage: ydump"},
      {{"-V"}, 0, "ydump (quorvale) " QUORVALE_VERSION "\n"},
      {{"--version"}, 0, "ydump (quorvale) " QUORVALE_VERSION "\n"},
      {{"--verify", "y/missing"}, 2, "y/missing: no such file"},
      {{"y"}, 2, "not a regular file"},
      {{"--samples", "x/X1"}, 2, "not a Y file"},
      {{"--verify", "y/Y1", "y/Y2"}, 3, "y/Y2: unfinished"},
      {{"--start", "2024-01-01T00:00:00", "y/Y1"}, 1, "--start and --end apply to --samples"},
      {{"--samples", "--end", "2024-01-01T24:00:00", "y/Y1"}, 1, "--end: \"2024-01-01T24:00:00\""},
      {{"--samples", "--end", "2024-01-01T00:00:00", "--start", "2024-01-01T00:00:01", "y/Y1"},
       1,
       "--end lies before --start"},
      {{"--samples", "y/Y1", "--start"}, 1, "option --start needs a value"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    const testfs::RunResult run = Ydump_(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode);
    const std::string& where = row.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(where.find(row.finding), std::string::npos) << run.out << run.err;
  }
}

}  // namespace
