// SPDX-License-Identifier: Apache-2.0
// y2mseed: Y files made by quorvale, written as miniSEED and read back with
// libmseed: samples, times, codes, encodings and record lengths; the files it
// refuses; the output names; and a round trip from miniSEED records through
// xgen and quorvale back to miniSEED.
#include <gtest/gtest.h>
#include <libmseed.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "dorvine.h"
#include "kelvast.h"
#include "quorvale_version.h"
#include "test_files.h"
#include "xgen.h"
#include "y2mseed.h"

namespace {

namespace fs = std::filesystem;

// Offsets in a Y file: leading tag's aux, header record fields.
constexpr size_t kLeadingAux = 8;
constexpr size_t kRecord = 32;
constexpr size_t kRate = kRecord + 20;
constexpr size_t kCount = kRecord + 32;
constexpr size_t kMean = kRecord + 36;
constexpr size_t kFileType = kRecord + 48;
constexpr size_t kEncoding = 112;   // data-format record: encoding
constexpr size_t kByteOrder = 128;  // and byte-order code
constexpr size_t kDataTagLength = 148;

struct Record {
  std::string network, station, location, channel;
  char quality = 0;
  hptime_t start = 0;
  double rate = 0;
  int reclen = 0;
  int encoding = 0;
  int64_t count = 0;
};

// Every record of a miniSEED file and their samples, as libmseed reads them.
struct Mseed {
  std::vector<Record> records;
  std::vector<int32_t> samples;
  std::string error;
};

Mseed ReadMseed(const std::string& path) {
  Mseed result;
  MSFileParam* file = nullptr;
  MSRecord* msr = nullptr;
  int code = MS_NOERROR;
  while ((code = ms_readmsr_r(&file, &msr, path.c_str(), 0, nullptr, nullptr, 1, 1, 0)) ==
         MS_NOERROR) {
    Record r{msr->network,   msr->station,  msr->location, msr->channel,  msr->dataquality,
             msr->starttime, msr->samprate, msr->reclen,   msr->encoding, msr->numsamples};
    result.records.push_back(r);
    if (msr->sampletype != 'i') {
      result.error = "samples not int32";
      break;
    }
    const auto* samples = static_cast<const int32_t*>(msr->datasamples);
    result.samples.insert(result.samples.end(), samples, samples + msr->numsamples);
  }
  if (code != MS_ENDOFFILE && result.error.empty()) result.error = ms_errorstr(code);
  ms_readmsr_r(&file, &msr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
  return result;
}

void PatchBytes(const std::string& path, size_t offset, const void* bytes, size_t count) {
  std::vector<uint8_t> data = testfs::ReadFile(path);
  std::memcpy(&data[offset], bytes, count);
  testfs::WriteFile(path, data);
}

// The names of the files in `dir`, sorted.
std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void PatchRate(const std::string& path, double rate) {
  uint8_t bytes[8];
  StoreLE64(bytes, std::bit_cast<uint64_t>(rate));
  PatchBytes(path, kRate, bytes, sizeof bytes);
}

class Y2mseed : public ::testing::Test {
 protected:
  // Y files made once by quorvale from xgen X-files:
  //   y/Y1   events, 30000 samples, codes GE.ABCDE..BHZ at 40 Hz, a start
  //          time with nanoseconds;
  //   y/Y2   fullrange, 3000 samples: neighbours differ by up to 2^32 - 1;
  //   y/Ylong noise over more samples than y2mseed packs at a time.
  static void SetUpTestSuite() {
    dir_ = new testfs::TempDir;
    fs::create_directory(dir_->path() / "x");
    fs::create_directory(dir_->path() / "y");
    station_.network = "GE";
    station_.station = "ABCDE";
    station_.location = "";
    station_.channel = "BHZ";
    station_.sampleRate = 40.0;
    station_.startTimeNs = 1709294400123456789;  // 2024-03-01T12:00:00.123456789
    events_ = XgenMakeSignal(XgenSignal::kEvents, 30000, 5);
    fullRange_ = XgenMakeSignal(XgenSignal::kFullRange, 3000, 7);
    long_ = XgenMakeSignal(XgenSignal::kNoise, 1500000, 9);
    std::string error;
    ASSERT_TRUE(XgenWriteSamples((*dir_ / "x/X1").c_str(), events_, station_, 'M', &error));
    ASSERT_TRUE(XgenWriteSamples((*dir_ / "x/X2").c_str(), fullRange_, XgenStation{}, 'I', &error));
    ASSERT_TRUE(XgenWriteSamples((*dir_ / "x/Xlong").c_str(), long_, XgenStation{}, 'I', &error));
    const testfs::RunResult run =
        testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", "y"}, dir_->path().string());
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  static void TearDownTestSuite() { delete dir_; }

  // Runs y2mseed in a fresh directory `work` beside y/.
  testfs::RunResult Run(const std::vector<std::string>& args) {
    fs::create_directories(work_);
    return testfs::RunProgram(Y2MSEED_BIN, args, work_);
  }
  std::string Y(const std::string& name) { return (dir_->path() / "y" / name).string(); }
  // A copy of a Y file in the work directory, to be damaged.
  std::string CopyOf(const std::string& name, const std::string& as) {
    fs::create_directories(work_);
    const std::string copy = (fs::path(work_) / as).string();
    // Removed first: mingw-w64's copy_file (GCC 12) takes any two files for
    // the same one, as their inode numbers read 0 there, and refuses to
    // overwrite.
    fs::remove(copy);
    fs::copy_file(Y(name), copy);
    return copy;
  }

  static testfs::TempDir* dir_;
  static XgenStation station_;
  static std::vector<int32_t> events_, fullRange_, long_;
  testfs::TempDir workDir_;
  std::string work_ = workDir_ / "work";
};

testfs::TempDir* Y2mseed::dir_ = nullptr;
XgenStation Y2mseed::station_;
std::vector<int32_t> Y2mseed::events_, Y2mseed::fullRange_, Y2mseed::long_;

TEST(Y2mseedTime, RoundsToTheNearestMicrosecond) {
  const int64_t rows[][2] = {{0, 0},
                             {499, 0},
                             {500, 1},
                             {1499, 1},
                             {-499, 0},
                             {-500, -1},
                             {-1501, -2},
                             {1709294400123456789, 1709294400123457},
                             {INT64_MAX, INT64_MAX / 1000 + 1},
                             {INT64_MIN, INT64_MIN / 1000 - 1}};
  for (const auto& row : rows) EXPECT_EQ(Y2mseedMicroseconds(row[0]), row[1]) << row[0];

  // Sample times: the start's nanoseconds rounded once, with the offset.
  const struct {
    int64_t startNs;
    double rate;
    uint64_t index;
    int64_t us;
  } samples[] = {
      {1709294400123456789, 3.0, 2, 1709294400790123},  // .790123455667 s
      {1709294400123456789, 3.0, 1, 1709294400456790},  // .456790122333 s
      {-1500, 1000.0, 0, -2},                           // before 1970, halves away from 0
      {-1500, 1000.0, 1, 999},
      {7, 0.0, 5, 0},              // no rate: the start
      {1000000, 1e-300, 1, 1000},  // beyond int64 microseconds: the start
      {0, 1.0, 4000000000, 4000000000000000},
  };
  for (const auto& c : samples) {
    EXPECT_EQ(Y2mseedSampleMicroseconds(c.startNs, c.rate, c.index), c.us)
        << c.startNs << " " << c.rate << " " << c.index;
  }
}

// Every encoding and record length: samples bit-exact, codes, rate, and each
// record's start time that of its first sample.
TEST_F(Y2mseed, EncodingsAndRecordLengthsGiveBackTheSamples) {
  const hptime_t start = 1709294400123457;  // rounded to the microsecond
  for (const char* encoding : {"10", "11", "3"}) {
    for (const char* length : {"512", "1024", "2048", "4096", "8192"}) {
      SCOPED_TRACE(std::string("-e ") + encoding + " -r " + length);
      const testfs::RunResult run = Run({"-e", encoding, "-r", length, Y("Y1")});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      const Mseed mseed = ReadMseed(work_ + "/Y1.mseed");
      ASSERT_EQ(mseed.error, "");
      EXPECT_EQ(mseed.samples, events_);
      ASSERT_FALSE(mseed.records.empty());
      int64_t index = 0;
      for (const Record& r : mseed.records) {
        EXPECT_EQ(r.network, "GE");
        EXPECT_EQ(r.station, "ABCDE");
        EXPECT_EQ(r.location, "");
        EXPECT_EQ(r.channel, "BHZ");
        EXPECT_EQ(r.quality, 'D');
        EXPECT_EQ(r.rate, 40.0);
        EXPECT_EQ(r.reclen, std::atoi(length));
        EXPECT_EQ(r.encoding, std::atoi(encoding));
        EXPECT_EQ(r.start, start + index * 25000) << "record starting at sample " << index;
        index += r.count;
      }
    }
  }
}

// The encodings of the records of a miniSEED file, each once, in order.
std::vector<int> Encodings(const Mseed& mseed) {
  std::vector<int> encodings;
  for (const Record& r : mseed.records) {
    if (encodings.empty() || encodings.back() != r.encoding) encodings.push_back(r.encoding);
  }
  return encodings;
}

// How often `text` occurs in `in`.
size_t Occurrences(const std::string& in, const std::string& text) {
  size_t count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

// Differences beyond 30 bits: without -e the file is written in Steim-1 (32-bit
// differences, wrapping as the samples do), said once; -e 11 refuses it and
// names Steim-1; -e 10 and -e 3 keep them. With -o, each Y file gets the
// encoding that holds it.
TEST_F(Y2mseed, ExtremeDifferences) {
  const testfs::RunResult fallback = Run({Y("Y2"), Y("Y1")});
  ASSERT_EQ(fallback.exitCode, 0) << fallback.err;
  EXPECT_EQ(Occurrences(fallback.err, "written in Steim-1"), 1u) << fallback.err;
  EXPECT_NE(fallback.err.find("Y2: differences between neighbouring samples beyond Steim-2's"),
            std::string::npos)
      << fallback.err;
  EXPECT_EQ(ReadMseed(work_ + "/Y2.mseed").samples, fullRange_);
  EXPECT_EQ(Encodings(ReadMseed(work_ + "/Y2.mseed")), std::vector<int>{kY2mseedSteim1});
  EXPECT_EQ(Encodings(ReadMseed(work_ + "/Y1.mseed")), std::vector<int>{kY2mseedSteim2});

  const testfs::RunResult one = Run({"-v", "-o", "both.mseed", Y("Y1"), Y("Y2")});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(Occurrences(one.err, "written in Steim-1"), 1u) << one.err;
  EXPECT_NE(one.out.find("Y2 -> both.mseed: 3000 samples in"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("(Steim-1, 4096 bytes)"), std::string::npos) << one.out;
  const Mseed both = ReadMseed(work_ + "/both.mseed");
  std::vector<int32_t> expected = events_;
  expected.insert(expected.end(), fullRange_.begin(), fullRange_.end());
  EXPECT_EQ(both.samples, expected);
  EXPECT_EQ(Encodings(both), (std::vector<int>{kY2mseedSteim2, kY2mseedSteim1}));

  fs::remove(work_ + "/Y2.mseed");
  const testfs::RunResult steim2 = Run({"-e", "11", Y("Y2")});
  EXPECT_EQ(steim2.exitCode, kY2mseedExitBadInput);
  EXPECT_NE(steim2.err.find("Y2: "), std::string::npos) << steim2.err;
  EXPECT_NE(steim2.err.find("-e 10 (Steim-1) holds them"), std::string::npos) << steim2.err;
  EXPECT_FALSE(fs::exists(work_ + "/Y2.mseed"));
  for (const char* encoding : {"10", "3"}) {
    const testfs::RunResult run = Run({"-e", encoding, Y("Y2")});
    ASSERT_EQ(run.exitCode, 0) << encoding << run.err;
    EXPECT_EQ(run.err, "") << encoding;
    const Mseed mseed = ReadMseed(work_ + "/Y2.mseed");
    EXPECT_EQ(mseed.samples, fullRange_) << encoding;
    EXPECT_EQ(Encodings(mseed), std::vector<int>{std::atoi(encoding)});
  }
}

// Steim-2's limits: differences from -2^29 to 2^29 - 1, taken with 32-bit
// wrapping, anywhere in the file; the first sample may be any value. Beyond
// them, the file is written in Steim-1 without -e, refused with -e 11.
TEST_F(Y2mseed, Steim2TakesThirtyBitDifferences) {
  constexpr int32_t kMax = (1 << 29) - 1, kMin = -(1 << 29);
  const struct {
    const char* name;
    std::vector<int32_t> samples;
    bool taken;
  } rows[] = {
      {"largest difference up", {0, kMax, kMax}, true},
      {"largest difference down", {0, kMin, -1}, true},
      {"one more up", {0, kMax + 1, kMax + 1}, false},
      {"one more down", {0, kMin - 1, kMin - 1}, false},
      {"extreme first sample", {INT32_MIN, INT32_MIN, INT32_MIN}, true},
      {"wrapping differences of 1", {INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN}, true},
  };
  fs::create_directories(work_ + "/x");
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Repeated so that the jump also falls where records meet.
    std::vector<int32_t> samples;
    for (int i = 0; i < 2000; ++i)
      samples.insert(samples.end(), row.samples.begin(), row.samples.end());
    std::string error;
    ASSERT_TRUE(XgenWriteSamples((work_ + "/x/X1").c_str(), samples, XgenStation{}, 'I', &error))
        << error;
    fs::remove_all(work_ + "/y");
    fs::create_directories(work_ + "/y");
    ASSERT_EQ(testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X1", "-o", "y"}, work_).exitCode, 0);
    fs::remove(work_ + "/Y1.mseed");
    const testfs::RunResult run = Run({"-r", "512", "y/Y1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Mseed mseed = ReadMseed(work_ + "/Y1.mseed");
    EXPECT_EQ(mseed.samples, samples);
    EXPECT_EQ(Encodings(mseed), std::vector<int>{row.taken ? kY2mseedSteim2 : kY2mseedSteim1});
    EXPECT_EQ(run.err.find("written in Steim-1") != std::string::npos, !row.taken) << run.err;
    fs::remove(work_ + "/Y1.mseed");
    const testfs::RunResult asked = Run({"-e", "11", "-r", "512", "y/Y1"});
    if (row.taken) {
      ASSERT_EQ(asked.exitCode, 0) << asked.err;
      EXPECT_EQ(ReadMseed(work_ + "/Y1.mseed").samples, samples);
    } else {
      EXPECT_EQ(asked.exitCode, kY2mseedExitBadInput);
      // The first pair beyond reach: samples 1 and 2 of the file.
      EXPECT_NE(asked.err.find("between samples 1 and 2, from 0 to"), std::string::npos)
          << asked.err;
      EXPECT_NE(asked.err.find("-e 10 (Steim-1)"), std::string::npos) << asked.err;
      EXPECT_FALSE(fs::exists(work_ + "/Y1.mseed"));
    }
  }
}

// More samples than one packing call takes: the records carry on without a
// gap or a jump in time.
TEST_F(Y2mseed, LongFile) {
  const testfs::RunResult run = Run({"-v", Y("Ylong")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("1500000 samples"), std::string::npos) << run.out;
  const Mseed mseed = ReadMseed(work_ + "/Ylong.mseed");
  EXPECT_EQ(mseed.samples, long_);
  int64_t index = 0;
  const hptime_t start = XgenStation{}.startTimeNs / 1000;
  for (const Record& r : mseed.records) {
    ASSERT_EQ(r.start, start + index * 10000) << "record starting at sample " << index;
    index += r.count;
  }
}

// Each record starts at the time of its first sample, computed from the Y
// file's start time for every record: a start with nanoseconds and sample
// periods of no whole number of microseconds leave no rounding that adds up.
TEST_F(Y2mseed, RecordStartsAreExactToTheMicrosecond) {
  const int64_t second = 1709294400;  // the Y file starts 123456789 ns after it
  for (const int64_t rate : {3, 7, 40}) {
    SCOPED_TRACE(rate);
    const std::string path = CopyOf("Y1", "Yrate");
    PatchRate(path, static_cast<double>(rate));
    const testfs::RunResult run = Run({"-r", "512", path});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Mseed mseed = ReadMseed(work_ + "/Yrate.mseed");
    ASSERT_EQ(mseed.samples, events_);
    ASSERT_GT(mseed.records.size(), 50u);
    int64_t index = 0;
    for (const Record& r : mseed.records) {
      // Sample `index` is (123456789 * rate + index * 1e9) / rate ns after
      // the second; to the nearest microsecond, halves up.
      const int64_t scaled = 123456789 * rate + index * 1000000000;
      const int64_t us = second * 1000000 + (2 * scaled + rate * 1000) / (2 * rate * 1000);
      ASSERT_EQ(r.start, us) << "record starting at sample " << index;
      index += r.count;
    }
  }
}

// --start/--end: only the samples whose times lie in the window, the first
// record at the first of them; a Y file without any is passed over with a
// note, and a run that writes nothing at all fails.
TEST_F(Y2mseed, WindowsTakeTheSamplesBetween) {
  // Y1 starts at 12:00:00.123456789 with 40 samples a second: from
  // 12:00:01.123456789 to 12:00:02.123456789 lie samples 40 to 80.
  const testfs::RunResult run =
      Run({"--start", "2024-03-01T12:00:01.123456789", "--end=2024-03-01T12:00:02.13Z", Y("Y1")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Mseed mseed = ReadMseed(work_ + "/Y1.mseed");
  EXPECT_EQ(mseed.samples, std::vector<int32_t>(events_.begin() + 40, events_.begin() + 81));
  ASSERT_FALSE(mseed.records.empty());
  EXPECT_EQ(mseed.records[0].start, 1709294401123457);

  // Y2 starts at 2024-01-01: nothing of it lies in March.
  const std::vector<std::string> march = {"--start", "2024-03-01T12:00:00", "--end",
                                          "2024-03-01T12:00:01"};
  std::vector<std::string> args = march;
  args.insert(args.end(), {"-o", "both.mseed", "-e", "3", Y("Y2"), Y("Y1")});
  const testfs::RunResult one = Run(args);
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_NE(one.err.find("Y2: no samples from 2024-03-01T12:00:00.000Z to "
                         "2024-03-01T12:00:01.000Z; nothing taken from it"),
            std::string::npos)
      << one.err;
  EXPECT_EQ(ReadMseed(work_ + "/both.mseed").samples,
            std::vector<int32_t>(events_.begin(), events_.begin() + 36));

  args = march;
  args.insert(args.end(), {"-o", "none.mseed", Y("Y2")});
  const testfs::RunResult none = Run(args);
  EXPECT_EQ(none.exitCode, kY2mseedExitBadInput);
  EXPECT_NE(none.err.find("none.mseed: no Y file has samples from"), std::string::npos) << none.err;
  args = march;
  args.push_back(Y("Y2"));
  const testfs::RunResult each = Run(args);
  EXPECT_EQ(each.exitCode, kY2mseedExitBadInput);
  EXPECT_NE(each.err.find("nothing written for it"), std::string::npos) << each.err;
  EXPECT_EQ(Listing(work_), (std::vector<std::string>{"Y1.mseed", "both.mseed"}));
}

// Outputs go to a fresh name beside them and are renamed into place: inputs
// named like a temporary are never touched; an output that is one of the Y
// files, by any name, is refused; a write that fails (a file-size limit,
// without the shell catching its signal) leaves the earlier output whole and
// nothing else behind.
TEST_F(Y2mseed, OutputsNeverTouchInputsNorLeaveParts) {
  const std::string a = CopyOf("Y1", "A");
  const std::vector<uint8_t> y1 = testfs::ReadFile(a);
  CopyOf("Y1", "A.mseed.part");
  CopyOf("Y1", "B.part");
  const testfs::RunResult each = Run({"A", "A.mseed.part"});
  ASSERT_EQ(each.exitCode, 0) << each.err;
  const testfs::RunResult one = Run({"-o", "B", "A", "B.part"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_EQ(testfs::ReadFile(work_ + "/A.mseed.part"), y1);
  EXPECT_EQ(testfs::ReadFile(work_ + "/B.part"), y1);
  std::vector<int32_t> twice = events_;
  twice.insert(twice.end(), events_.begin(), events_.end());
  EXPECT_EQ(ReadMseed(work_ + "/B").samples, twice);

  fs::create_hard_link(a, work_ + "/Alink");
  CopyOf("Y1", "C");
  fs::create_hard_link(a, work_ + "/C.mseed");
  // A pipe, a link to a device and a file-size limit: POSIX has them all;
  // rows that need what the platform lacks are skipped, with the reasons.
  std::string noPipe, noLink, noLimit;
  const bool pipe = testfs::MakeNamedPipe(work_ + "/pipe", &noPipe);
  const bool link = testfs::MakeSymlink("/dev/null", work_ + "/null", &noLink);
  if (testfs::SetUpMustSucceed()) {
    ASSERT_TRUE(pipe) << noPipe;
    ASSERT_TRUE(link) << noLink;
  }
  const bool canLimit = testfs::CanLimitFileSize(&noLimit);
  const std::vector<std::string> files = Listing(work_);
  const std::vector<uint8_t> aMseed = testfs::ReadFile(work_ + "/A.mseed");
  const std::vector<uint8_t> b = testfs::ReadFile(work_ + "/B");
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
    std::string prefix;
    const std::string* whyNot;  // set where the platform lacks what the row needs
  };
  const Row rows[] = {
      {"-o onto a hard link of a Y file",
       {"-o", "Alink", "B.part", "A"},
       "Alink: is one of the Y files",
       "",
       nullptr},
      {"-o onto another spelling", {"-o", "./A", "A"}, "./A: is one of the Y files", "", nullptr},
      {"NAME.mseed that is a Y file", {"A", "C"}, "would replace a Y file", "", nullptr},
      {"-o onto a named pipe",
       {"-o", "pipe", "A"},
       "pipe: it is not a regular file",
       "",
       pipe ? nullptr : &noPipe},
      {"-o onto a link to /dev/null",
       {"-o", "null", "A"},
       "null: it is not a regular file",
       "",
       link ? nullptr : &noLink},
      {"a file-size limit, one output each",
       {"A"},
       "A: writing a record failed: File too large",
       "ulimit -f 8;",
       canLimit ? nullptr : &noLimit},
      {"a file-size limit, -o",
       {"-o", "B", "A"},
       "not written",
       "ulimit -f 8;",
       canLimit ? nullptr : &noLimit},
  };
  std::string skipped;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.whyNot != nullptr) {
      skipped += std::string(skipped.empty() ? "" : "; ") + row.name + ": " + *row.whyNot;
      continue;
    }
    const testfs::RunResult run = testfs::RunProgram(Y2MSEED_BIN, row.args, work_, row.prefix);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(Listing(work_), files);
    EXPECT_EQ(testfs::ReadFile(a), y1);
    EXPECT_EQ(testfs::ReadFile(work_ + "/A.mseed"), aMseed);
    EXPECT_EQ(testfs::ReadFile(work_ + "/B"), b);
  }
  if (!skipped.empty()) GTEST_SKIP() << "the other rows passed; not run: " << skipped;
}

// A run ended by SIGTERM while it writes leaves no temporary file behind.
// The Y file holds 400 million samples (a sparse file of zeros), so that the
// conversion is still running when the shell sees its temporary file and
// sends the signal.
TEST_F(Y2mseed, AnInterruptedRunLeavesNothingBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no SIGTERM to send a console program, and an open file cannot "
                  "be removed there";
#else
  const std::string big = CopyOf("Y1", "big");
  constexpr uint32_t kSamples = 400000000;
  const uint32_t aux = 160 - 16 + 4 * kSamples;
  const uint32_t length = 4 * kSamples;
  const int32_t zero = 0;
  PatchBytes(big, kLeadingAux, &aux, 4);
  PatchBytes(big, kCount, &kSamples, 4);
  PatchBytes(big, kDataTagLength, &length, 4);
  for (size_t field = kMean; field < kMean + 12; field += 4) PatchBytes(big, field, &zero, 4);
  fs::resize_file(big, 160);
  fs::resize_file(big, 160 + uint64_t{length});
  // Runs the command in the background, waits (5 s at most) for its
  // temporary file (in the directory, or, for one without a name, among the
  // program's open files: Linux shows it as deleted), then ends it with
  // SIGTERM and passes on its status.
  const std::string interrupt =
      "interrupted() { \"$@\" & pid=$!; n=0; "
      "until ls .big.mseed.*.tmp >/dev/null 2>&1 || ls -l /proc/$pid/fd 2>/dev/null | grep -q "
      "deleted || "
      "[ $n -ge 500 ]; do sleep 0.01; n=$((n+1)); "
      "done; kill -TERM $pid; wait $pid; }; interrupted";
  const testfs::RunResult run = testfs::RunProgram(Y2MSEED_BIN, {"big"}, work_, interrupt);
  EXPECT_EQ(run.exitCode, 128 + 15) << run.err;
  EXPECT_EQ(Listing(work_), std::vector<std::string>{"big"});
#endif
}

// Y files that cannot become miniSEED: refused, named, nothing written.
TEST_F(Y2mseed, Refusals) {
  const uint32_t zero = 0;
  const char xfile[6] = "XFILE";
  struct Row {
    const char* name;
    std::function<void(const std::string&)> damage;
    const char* message;
    bool forceHelps;
  };
  const Row rows[] = {
      {"unfinished (leading tag aux 0)",
       [&](const std::string& p) { PatchBytes(p, kLeadingAux, &zero, 4); }, "unfinished", true},
      {"unfinished (file type XFILE)",
       [&](const std::string& p) { PatchBytes(p, kFileType, xfile, 6); }, "unfinished", true},
      {"rate 0", [](const std::string& p) { PatchRate(p, 0.0); }, "sample rate", false},
      {"rate negative", [](const std::string& p) { PatchRate(p, -40.0); }, "sample rate", false},
      {"rate NaN",
       [](const std::string& p) { PatchRate(p, std::numeric_limits<double>::quiet_NaN()); },
       "sample rate", false},
      {"rate infinite",
       [](const std::string& p) { PatchRate(p, std::numeric_limits<double>::infinity()); },
       "sample rate", false},
      {"samples cut off", [](const std::string& p) { fs::resize_file(p, fs::file_size(p) - 8); },
       "the file holds 29998 samples, the header record says 30000", false},
      {"not a tagged file", [](const std::string& p) { testfs::WriteText(p, "hello"); },
       "not a readable Y file", false},
      {"data-format record for Steim-1",
       [](const std::string& p) {
         const uint32_t steim1 = 1;
         PatchBytes(p, kEncoding, &steim1, 4);
       },
       "the data-format record says encoding 1", false},
      {"data-format record for big-endian samples",
       [](const std::string& p) { PatchBytes(p, kByteOrder, "M", 1); },
       "byte order 0x4D; a Y file has 2 and 'I'", false},
      {"a mean the samples do not give",
       [](const std::string& p) {
         const int32_t mean = 12345678;
         PatchBytes(p, kMean, &mean, 4);
       },
       "the header record's mean is 12345678", false},
      {"no samples",
       [&](const std::string& p) {
         fs::resize_file(p, 160);
         const uint32_t aux = 160 - 16;
         PatchBytes(p, kLeadingAux, &aux, 4);
         PatchBytes(p, kCount, &zero, 4);
         PatchBytes(p, kDataTagLength, &zero, 4);
         PatchBytes(p, kDataTagLength + 4, &zero, 4);  // no XBlocks either
       },
       "holds no samples", false},
      {"a rate miniSEED cannot hold", [](const std::string& p) { PatchRate(p, 1e-300); },
       "the sample rate 1e-300 cannot be stored in miniSEED", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = CopyOf("Y1", "Ybad");
    row.damage(path);
    const testfs::RunResult run = Run({path});
    EXPECT_EQ(run.exitCode, kY2mseedExitBadInput);
    EXPECT_NE(run.err.find("Ybad: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(row.message), std::string::npos) << run.err;
    EXPECT_EQ(Listing(work_), std::vector<std::string>{"Ybad"});
    const testfs::RunResult forced = Run({"--force", path});
    EXPECT_EQ(forced.exitCode, row.forceHelps ? 0 : kY2mseedExitBadInput) << forced.err;
    if (forced.exitCode == 0) {
      EXPECT_EQ(ReadMseed(work_ + "/Ybad.mseed").samples, events_);
    }
    fs::remove(work_ + "/Ybad.mseed");
  }
  // An X-file is named as such.
  const testfs::RunResult x = Run({(dir_->path() / "x/X1").string()});
  EXPECT_EQ(x.exitCode, kY2mseedExitBadInput);
  EXPECT_NE(x.err.find("X-file"), std::string::npos) << x.err;
}

// A rate SEED's factor and multiplier cannot hold: written with the nearest
// one they hold, said on standard error; record times still follow the Y
// file's own rate.
TEST_F(Y2mseed, RateStoredApproximately) {
  const std::string path = CopyOf("Y1", "Yrate");
  PatchRate(path, 33.333);
  const testfs::RunResult run = Run({path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Yrate: the sample rate 33.332999999999998 is stored as 33.33333"),
            std::string::npos)
      << run.err;
  const Mseed mseed = ReadMseed(work_ + "/Yrate.mseed");
  EXPECT_EQ(mseed.samples, events_);
  ASSERT_GT(mseed.records.size(), 1u);
  EXPECT_NEAR(mseed.records[0].rate, 33.333, 0.001);
  const int64_t second = mseed.records[0].count;
  EXPECT_EQ(mseed.records[1].start,
            1709294400123457 + std::llround(static_cast<double>(second) * 1e6 / 33.333));
  // A rate they hold raises no note.
  EXPECT_EQ(Run({Y("Y1")}).err, "");
}

// An unfinished Y file cut short: --force takes the whole samples it holds.
TEST_F(Y2mseed, ForceTakesTheSamplesPresent) {
  const std::string path = CopyOf("Y1", "Ycut");
  const uint32_t zero = 0;
  PatchBytes(path, kLeadingAux, &zero, 4);
  fs::resize_file(path, 160 + 4 * 1000 + 3);
  const testfs::RunResult run = Run({"--force", path});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadMseed(work_ + "/Ycut.mseed").samples,
            std::vector<int32_t>(events_.begin(), events_.begin() + 1000));
}

// NAME.mseed in the current directory or -d DIR; -o FILE for all, written
// only when every Y file converts; clashes refused.
TEST_F(Y2mseed, OutputNames) {
  const testfs::RunResult here = Run({"-v", Y("Y1"), Y("Ylong")});
  ASSERT_EQ(here.exitCode, 0) << here.err;
  EXPECT_TRUE(fs::exists(work_ + "/Y1.mseed"));
  EXPECT_TRUE(fs::exists(work_ + "/Ylong.mseed"));
  EXPECT_NE(here.out.find(Y("Y1") + " -> Y1.mseed: 30000 samples in "), std::string::npos)
      << here.out;
  EXPECT_NE(here.out.find("start time rounded to the microsecond"), std::string::npos);

  fs::create_directory(work_ + "/out");
  ASSERT_EQ(Run({"-d", "out", Y("Y1")}).exitCode, 0);
  EXPECT_EQ(ReadMseed(work_ + "/out/Y1.mseed").samples, events_);

  ASSERT_EQ(Run({"-o", "all.mseed", "-e", "3", Y("Y1"), Y("Y2")}).exitCode, 0);
  std::vector<int32_t> both = events_;
  both.insert(both.end(), fullRange_.begin(), fullRange_.end());
  EXPECT_EQ(ReadMseed(work_ + "/all.mseed").samples, both);

  // Steim-2, asked for, cannot take Y2: no partial all2.mseed.
  const testfs::RunResult partial = Run({"-o", "all2.mseed", "-e", "11", Y("Y1"), Y("Y2")});
  EXPECT_EQ(partial.exitCode, kY2mseedExitBadInput);
  EXPECT_FALSE(fs::exists(work_ + "/all2.mseed"));
  EXPECT_FALSE(fs::exists(work_ + "/all2.mseed.part"));

  // A -d directory that does not exist: the output cannot be written.
  EXPECT_EQ(Run({"-d", "missing", Y("Y1")}).exitCode, kY2mseedExitWriteFailed);

  // Two Y files of the same name: the second would replace the first's output.
  fs::create_directories(work_ + "/a");
  fs::copy_file(Y("Y2"), work_ + "/a/Y1");
  const testfs::RunResult clash = Run({"-d", "out", Y("Y1"), "a/Y1"});
  EXPECT_EQ(clash.exitCode, kY2mseedExitWriteFailed);
  EXPECT_NE(clash.err.find("a/Y1: its output"), std::string::npos) << clash.err;
  EXPECT_EQ(ReadMseed(work_ + "/out/Y1.mseed").samples, events_);

  // -o naming one of the Y files is refused before anything is written.
  const std::string copy = CopyOf("Y1", "Ycopy");
  const auto before = testfs::ReadFile(copy);
  EXPECT_EQ(Run({"-o", "Ycopy", "Ycopy"}).exitCode, kY2mseedExitWriteFailed);
  EXPECT_EQ(testfs::ReadFile(copy), before);
}

TEST_F(Y2mseed, CommandLine) {
  struct Row {
    std::vector<std::string> args;
    int exitCode;
    const char* text;  // in standard output (exit 0) or standard error
  };
  const Row rows[] = {
      {{"-V"}, 0, "y2mseed (quorvale) " QUORVALE_VERSION "\n"},
      {{"--version"}, 0, "y2mseed (quorvale) " QUORVALE_VERSION "\n"},
      {{"--help"}, 0, "Usage: y2mseed"},
      {{"-h"}, 0, "-e ENCODING"},
      {{}, 1, "no Y file given"},
      {{"-e", "12", "Y1"}, 1, "-e: \"12\""},
      {{"-e1", "Y1"}, 1, "-e: \"1\""},
      {{"-r", "1000", "Y1"}, 1, "-r: \"1000\""},
      {{"-r", "256", "Y1"}, 1, "-r: \"256\""},
      {{"-r", "16384", "Y1"}, 1, "-r: \"16384\""},
      {{"-d", "a", "-o", "b", "Y1"}, 1, "not both"},
      // A directory that cannot take the files: named, with the system's reason.
      {{"-d", "nodir", "Y1"},
       3,
       "y2mseed: nodir: cannot write the .mseed files into this "
       "directory (-d): "},
      {{"-o"}, 1, "needs a value"},
      {{"--bogus", "Y1"}, 1, "unknown option --bogus"},
      {{"--start", "2024-13-01T00:00:00", "Y1"}, 1, "--start: \"2024-13-01T00:00:00\""},
      {{"--start=2024-01-02T00:00:00", "--end", "2024-01-01T00:00:00", "Y1"},
       1,
       "--end lies before --start"},
  };
  for (const Row& row : rows) {
    const testfs::RunResult run = Run(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << testing::PrintToString(row.args) << run.err;
    const std::string& text = row.exitCode == 0 ? run.out : run.err;
    EXPECT_NE(text.find(row.text), std::string::npos) << text;
  }
  // The reason stands between the directory's message and its end.
  const std::string nodir = Run({"-d", "nodir", "Y1"}).err;
  const size_t reason = nodir.find("(-d): ") + 6;
  EXPECT_LT(reason + 1, nodir.find("; nothing written\n")) << nodir;
}

// miniSEED records (Steim-1, 4096 bytes, big-endian, as libmseed packs them)
// -> xgen --from-records -> quorvale -> y2mseed -> the same samples, codes and
// start time.
TEST_F(Y2mseed, RoundTripFromRecords) {
  std::vector<int32_t> samples = XgenMakeSignal(XgenSignal::kEvents, 20000, 11);
  MSRecord* msr = msr_init(nullptr);
  std::strcpy(msr->network, "IU");
  std::strcpy(msr->station, "ANMO");
  std::strcpy(msr->location, "10");
  std::strcpy(msr->channel, "HHN");
  msr->dataquality = 'D';
  msr->starttime = 1700000000250000;  // 2023-11-14T22:13:20.25
  msr->samprate = 100.0;
  msr->reclen = 4096;
  msr->encoding = DE_STEIM1;
  msr->byteorder = 1;
  msr->datasamples = samples.data();
  msr->numsamples = static_cast<int64_t>(samples.size());
  msr->sampletype = 'i';
  std::vector<uint8_t> records;
  int64_t packed = 0;
  const int count = msr_pack(
      msr,
      [](char* record, int length, void* data) {
        auto* out = static_cast<std::vector<uint8_t>*>(data);
        out->insert(out->end(), record, record + length);
      },
      &records, &packed, 1, 0);
  msr->datasamples = nullptr;
  msr_free(&msr);
  ASSERT_GT(count, 1);
  ASSERT_EQ(packed, static_cast<int64_t>(samples.size()));

  fs::create_directories(work_ + "/xdata");
  fs::create_directories(work_ + "/ydata");
  testfs::WriteFile(work_ + "/in.mseed", records);
  const testfs::RunResult xgen =
      testfs::RunProgram(XGEN_BIN, {"--from-records", "in.mseed", "xdata/X1"}, work_);
  ASSERT_EQ(xgen.exitCode, 0) << xgen.err;
  const testfs::RunResult quorvale =
      testfs::RunProgram(QUORVALE_BIN, {"-i", "xdata/X*", "-o", "ydata"}, work_);
  ASSERT_EQ(quorvale.exitCode, 0) << quorvale.err;
  const testfs::RunResult y2mseed = testfs::RunProgram(Y2MSEED_BIN, {"ydata/Y1"}, work_);
  ASSERT_EQ(y2mseed.exitCode, 0) << y2mseed.err;

  const Mseed back = ReadMseed(work_ + "/Y1.mseed");
  EXPECT_EQ(back.samples, samples);
  ASSERT_FALSE(back.records.empty());
  EXPECT_EQ(back.records[0].network, "IU");
  EXPECT_EQ(back.records[0].station, "ANMO");
  EXPECT_EQ(back.records[0].location, "10");
  EXPECT_EQ(back.records[0].channel, "HHN");
  EXPECT_EQ(back.records[0].start, 1700000000250000);
  EXPECT_EQ(back.records[0].rate, 100.0);
  EXPECT_EQ(back.records[0].encoding, DE_STEIM2);
}

}  // namespace
