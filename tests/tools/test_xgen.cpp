// SPDX-License-Identifier: Apache-2.0
// xgen: X-files from synthetic signals, raw samples and SEED data records,
// read back through the header library, the tag walk and the decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "dorvine.h"
#include "kelvast.h"
#include "quorvale_version.h"
#include "steim.h"
#include "test_files.h"
#include "xgen.h"

// Sanitizers reserve shadow memory that no address-space limit leaves room
// for (GCC names them with macros, clang with __has_feature).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUORVALE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
// Defined under any of the sanitizers detected above; RunningOutOfMemoryEndsWithExitCode2 checks
// it and skips, because its `ulimit -v` limit leaves no room for a sanitizer's shadow memory.
#define QUORVALE_TEST_SANITIZED 1
#endif
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// What an X-file holds, read the way the conversion reads it.
struct XContents {
  // The header record as XFileReadYHeader returns it, copied out of the library's header so it
  // stays valid after the file is closed.
  YHeaderRecord record{};
  YDataFormat format{};
  // The first tag of the file, decoded by hand from its raw bytes rather than through the tag
  // walk, so its aux field can be checked against the file size.
  TagHeader leading{};
  // The type-23 tag that TagGetTag finds; its length is compared with the byte count of `blocks`
  // and its aux with the number of XBlocks.
  TagHeader xblocksTag{};
  Bytes blocks;                  // the bytes after the type-23 tag
  std::vector<int32_t> samples;  // decoded, block after block
};

::testing::AssertionResult ReadXFile(const std::string& path, XContents* out) {
  // Opens the file in binary mode; every later failure path closes it before returning the
  // assertion failure, so a failed check never leaves a handle open.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return ::testing::AssertionFailure() << "cannot open " << path;
  YFileHeader header{};
  // Parses the Y header first; any result other than kXHeaderOk stops here, with the library's own
  // text for the result in the failure message.
  const uint16_t read = XFileReadYHeader(file, path.c_str(), &header, 4, 0, 0);
  if (read != kXHeaderOk) {
    std::fclose(file);
    return ::testing::AssertionFailure() << "XFileReadYHeader: " << XFileReadResultText(read);
  }
  out->record = *header.record;
  out->format = *header.format;
  // The header read moved the file position, so the file is rewound before the raw leading tag is
  // read from offset 0.
  std::rewind(file);
  uint8_t leading[kTagSize];
  if (std::fread(leading, 1, kTagSize, file) != kTagSize) {
    std::fclose(file);
    return ::testing::AssertionFailure() << "no leading tag";
  }
  // The leading tag is read little-endian at fixed offsets: type at byte 2, length at byte 4 and
  // aux at byte 8.
  out->leading.type = LoadLE16(leading + 2);
  out->leading.length = LoadLE32(leading + 4);
  out->leading.aux = LoadLE32(leading + 8);
  // Rewound again so the tag walk starts from the beginning of the file. On success it leaves the
  // position just after the type-23 tag, where the XBlocks begin.
  std::rewind(file);
  if (TagGetTag(file, kTagTypeXBlocks, &out->xblocksTag) != kTagOk) {
    std::fclose(file);
    return ::testing::AssertionFailure() << "no type-23 tag";
  }
  uint8_t block[kXBlockSize];
  // Collects only whole XBlocks. A trailing piece shorter than kXBlockSize ends the loop and is
  // left out of `blocks`, so blocks.size() is always a multiple of kXBlockSize.
  while (std::fread(block, 1, sizeof block, file) == sizeof block) {
    out->blocks.insert(out->blocks.end(), block, block + sizeof block);
  }
  std::fclose(file);

  // Any byte order other than 'I' asks the decoder to swap. The 'M' files in these tests are
  // decoded big-endian.
  const int swap = SteimSwapFlag(out->format.byteOrder != 'I');
  // One scratch buffer of the largest count a Steim block can decode into, reused for every block.
  std::vector<int32_t> decoded(kSteimMaxSamples);
  for (size_t i = 0; i < out->blocks.size() / kXBlockSize; ++i) {
    const uint16_t n = SteimDecodeBlock(decoded.data(), out->blocks.data() + i * kXBlockSize, swap);
    // A block whose header reports more samples than the buffer holds is reported as a failure.
    // The samples already appended stay in `out`.
    if (n > decoded.size()) return ::testing::AssertionFailure() << "block " << i << " too full";
    // Appends exactly the count the decoder returned, which is the count in the block's header.
    // BlocksCanBeLimitedAndTheirCountsChanged depends on this.
    out->samples.insert(out->samples.end(), decoded.begin(), decoded.begin() + n);
  }
  return ::testing::AssertionSuccess();
}

// Header text fields are fixed-width and need not end in a NUL. strnlen stops at the first NUL or
// at `width`, so a full five-letter station such as "ABCDE" comes back whole and an empty location
// comes back as "".
std::string Text(const char* field, size_t width) {
  return std::string(field, strnlen(field, width));
}

// Builds the raw-input format the tool reads with --from-raw: 4 bytes per sample, little-endian
// two's complement. For example, -1 becomes FF FF FF FF and 1 becomes 01 00 00 00.
Bytes RawBytes(const std::vector<int32_t>& samples) {
  Bytes bytes(samples.size() * 4);
  for (size_t i = 0; i < samples.size(); ++i) {
    StoreLE32(bytes.data() + 4 * i, static_cast<uint32_t>(samples[i]));
  }
  return bytes;
}

class XgenTest : public ::testing::Test {
 protected:
  // Runs the built xgen with the temporary directory as its working directory, so relative input
  // and output names in `args` resolve inside it.
  testfs::RunResult Run(const std::vector<std::string>& args) {
    return testfs::RunProgram(XGEN_PATH, args, dir_.path().string());
  }
  // A fresh directory for each test; several tests rely on it starting empty, as the Listing
  // checks show.
  testfs::TempDir dir_;
};

// Every signal kind in both byte orders: samples -> X-file -> same samples,
// with the head and tags the conversion relies on.
TEST_F(XgenTest, SignalsRoundTripInBothByteOrders) {
  // Fields not set here keep XgenStation's defaults. The five-letter station fills its field
  // exactly, and the location is empty.
  XgenStation station;
  station.network = "GE";
  station.station = "ABCDE";
  station.location = "";
  station.channel = "BHN";
  station.startTimeNs = 1600000000123456789;
  station.sampleRate = 20.0;
  // 5 signals times 2 byte orders gives 10 round trips. Each writes the same path X0001, which the
  // next iteration overwrites.
  for (XgenSignal signal : {XgenSignal::kNoise, XgenSignal::kEvents, XgenSignal::kFullRange,
                            XgenSignal::kConstant, XgenSignal::kSteps}) {
    for (char order : {'I', 'M'}) {
      SCOPED_TRACE(std::string(XgenSignalName(signal)) + " " + order);
      // Seed 7 for every signal. 9000 samples span several XBlocks, so the decoded samples are
      // joined across block boundaries.
      const std::vector<int32_t> samples = XgenMakeSignal(signal, 9000, 7);
      ASSERT_EQ(samples.size(), 9000u);
      const std::string path = dir_ / "X0001";
      std::string error;
      ASSERT_TRUE(XgenWriteSamples(path.c_str(), samples, station, order, &error)) << error;

      XContents x;
      ASSERT_TRUE(ReadXFile(path, &x));
      EXPECT_EQ(x.samples, samples);
      EXPECT_EQ(x.record.sampleCount, 9000u);
      EXPECT_EQ(Text(x.record.network, 2), "GE");
      EXPECT_EQ(Text(x.record.station, 5), "ABCDE");
      EXPECT_EQ(Text(x.record.location, 2), "");
      EXPECT_EQ(Text(x.record.channel, 3), "BHN");
      // The nanosecond start time ends in ...789, so equality shows that full nanosecond precision
      // survives the header.
      EXPECT_EQ(int64_t{x.record.startTimeNs}, station.startTimeNs);
      EXPECT_EQ(double{x.record.sampleRate}, 20.0);
      EXPECT_STREQ(x.record.fileType, "XFILE");
      EXPECT_EQ(x.record.formatVersion, 1);
      EXPECT_EQ(x.format.byteOrder, order);
      const auto size = std::filesystem::file_size(path);
      // The leading tag's aux holds the file size less 16 bytes.
      EXPECT_EQ(x.leading.aux, size - 16);
      // The type-23 tag's aux counts XBlocks and its length counts bytes, so aux times kXBlockSize
      // must equal length, and both must match the bytes actually read.
      EXPECT_EQ(x.xblocksTag.aux * kXBlockSize, x.blocks.size());
      EXPECT_EQ(x.xblocksTag.length, x.blocks.size());
      // The per-block counts are read big-endian exactly when the order is 'M'. Their sum must
      // equal the header's sampleCount of 9000.
      EXPECT_EQ(XgenSumBlockCounts(x.blocks, order == 'M'), 9000u);
    }
  }
}

TEST(XgenSignalTest, SignalsAreDeterministicAndShapedAsNamed) {
  // The same signal, length and seed give identical samples, while a different seed (3 versus 4)
  // gives different noise. Later tests rely on this to regenerate expected samples without storing
  // them.
  EXPECT_EQ(XgenMakeSignal(XgenSignal::kNoise, 1000, 3),
            XgenMakeSignal(XgenSignal::kNoise, 1000, 3));
  EXPECT_NE(XgenMakeSignal(XgenSignal::kNoise, 1000, 3),
            XgenMakeSignal(XgenSignal::kNoise, 1000, 4));
  // The full-range signal starts with the two int32 extremes, so both ends of the range go through
  // encoding.
  const std::vector<int32_t> full = XgenMakeSignal(XgenSignal::kFullRange, 10, 1);
  EXPECT_EQ(full[0], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(full[1], std::numeric_limits<int32_t>::max());
  // For the constant signal the seed is the sample bit pattern: 0xFFFFFFFF read as int32 is -1.
  EXPECT_EQ(XgenMakeSignal(XgenSignal::kConstant, 3, 0xFFFFFFFF), std::vector<int32_t>(3, -1));
  // Events reach past 16-bit differences; noise stays small.
  int64_t largestStep = 0;
  // The largest absolute difference is computed in int64, because a difference of int32 values can
  // overflow int32.
  const std::vector<int32_t> events = XgenMakeSignal(XgenSignal::kEvents, 20000, 1);
  for (size_t i = 1; i < events.size(); ++i) {
    largestStep = std::max<int64_t>(largestStep, std::abs(int64_t{events[i]} - events[i - 1]));
  }
  // A step larger than 32767 cannot be held in 16 bits, so the events signal exercises Steim-1's
  // 32-bit differences.
  EXPECT_GT(largestStep, 32767);
}

// A block may be told to report another count than it holds; the header's
// count is what the decoder returns.
TEST_F(XgenTest, BlocksCanBeLimitedAndTheirCountsChanged) {
  // 250 samples at 100 per block (the last argument) give 3 blocks holding 100, 100 and 50; the
  // block total and block 2's count of 50 confirm this.
  const std::vector<int32_t> samples = XgenMakeSignal(XgenSignal::kSteps, 250, 1);
  Bytes blocks;
  std::string error;
  ASSERT_TRUE(XgenEncodeBlocks(samples, XgenStation{}, true, &blocks, &error, 100)) << error;
  ASSERT_EQ(XgenBlockTotal(blocks), 3u);
  EXPECT_EQ(XgenBlockCount(blocks, 2, true), 50);
  // Block 1 is told to report 150 although it holds 100. Counts are read and written big-endian
  // (the `true` argument), matching the big-endian encoding above.
  XgenSetBlockCount(blocks, 1, 150, true);
  EXPECT_EQ(XgenBlockCount(blocks, 1, true), 150);
  const std::string path = dir_ / "X0002";
  // The header's sampleCount is set to 300 so that it agrees with the changed block counts: 100 +
  // 150 + 50.
  ASSERT_TRUE(XgenWriteXFile(path.c_str(), XgenMakeRecord(XgenStation{}, 300), 'M', blocks, &error))
      << error;
  XContents x;
  ASSERT_TRUE(ReadXFile(path, &x));
  EXPECT_EQ(x.record.sampleCount, 300u);
  EXPECT_EQ(x.samples.size(), 300u);  // 100 + 150 (reported) + 50
  // Only the first block's 100 samples are compared, since block 1's reported count no longer
  // matches what it holds.
  EXPECT_TRUE(std::equal(samples.begin(), samples.begin() + 100, x.samples.begin()));
}

TEST_F(XgenTest, RawSamplesRoundTripThroughTheTool) {
  // Full-range samples include INT32_MIN and INT32_MAX, so the raw path is checked at both
  // extremes in both byte orders.
  const std::vector<int32_t> samples = XgenMakeSignal(XgenSignal::kFullRange, 5000, 9);
  testfs::WriteFile(dir_ / "raw.bin", RawBytes(samples));
  for (const char* order : {"I", "M"}) {
    SCOPED_TRACE(order);
    const testfs::RunResult run =
        Run({"--from-raw", "raw.bin", "--order", order, "--station", "RAW",
             "--start=2020-02-29T23:59:59.5Z", "--rate", "0.5", "X0003"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    XContents x;
    ASSERT_TRUE(ReadXFile(dir_ / "X0003", &x));
    EXPECT_EQ(x.samples, samples);
    EXPECT_EQ(x.format.byteOrder, order[0]);
    EXPECT_EQ(Text(x.record.station, 5), "RAW");
    EXPECT_EQ(double{x.record.sampleRate}, 0.5);
    int64_t start = 0;
    // Parsed without the Z; the stored start must equal it, which shows that the trailing Z
    // changes nothing.
    ASSERT_TRUE(XgenParseTime("2020-02-29T23:59:59.5", &start));
    EXPECT_EQ(int64_t{x.record.startTimeNs}, start);
  }
}

TEST_F(XgenTest, SyntheticSignalThroughTheTool) {
  const testfs::RunResult run =
      Run({"--signal", "events", "--samples", "12345", "--seed", "5", "X0004"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The tool's standard output reports the sample count it wrote.
  EXPECT_NE(run.out.find("12345 samples"), std::string::npos);
  XContents x;
  ASSERT_TRUE(ReadXFile(dir_ / "X0004", &x));
  // The expected samples are regenerated in the test with the same signal, length and seed the
  // command line named.
  EXPECT_EQ(x.samples, XgenMakeSignal(XgenSignal::kEvents, 12345, 5));
  // No --order was given, so 'I' is the default byte order.
  EXPECT_EQ(x.format.byteOrder, 'I');
}

// The constant signal's seed is the sample value: any int32, refused beyond.
TEST_F(XgenTest, ConstantTakesEveryInt32AndRefusesTheRest) {
  // Covers a negative value, both int32 extremes and zero. Each run overwrites X0004.
  for (const int32_t value : {-123456, INT32_MIN, INT32_MAX, 0}) {
    SCOPED_TRACE(value);
    const testfs::RunResult run =
        Run({"--signal", "constant", "--samples", "300", "--seed", std::to_string(value), "X0004"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    XContents x;
    ASSERT_TRUE(ReadXFile(dir_ / "X0004", &x));
    EXPECT_EQ(x.samples, std::vector<int32_t>(300, value));
  }
  // Values just beyond either int32 end, the unsigned 32-bit maximum, a bare sign and exponent
  // notation are each refused with exit code 1, and no X0008 is created.
  for (const char* seed : {"2147483648", "-2147483649", "4294967295", "-", "1e3"}) {
    SCOPED_TRACE(seed);
    const testfs::RunResult run = Run({"--signal", "constant", "--seed", seed, "X0008"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("is not a sample value from -2147483648 to 2147483647"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "X0008"));
  }
  // Other signals take an unsigned 64-bit seed, and no sign.
  EXPECT_EQ(Run({"--signal", "noise", "--seed", "18446744073709551615", "X0008"}).exitCode, 0);
  EXPECT_EQ(Run({"--signal", "noise", "--seed", "-1", "X0008"}).exitCode, 1);
}

// The names of the files in `dir`, sorted.
std::vector<std::string> Listing(const std::filesystem::path& dir) {
  // The directory's iteration order is unspecified, so the names are sorted before being compared.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An output that is the input (by any name that reaches the same file) is
// refused before anything is written, with --split for every name it would
// write; the input stays as it was and no other file appears.
TEST_F(XgenTest, AnOutputThatIsTheInputIsRefused) {
  XgenStation station;
  Bytes records;
  std::string error;
  // Two runs of 500 noise samples, at 250 samples per record, give four little-endian records in
  // one buffer.
  ASSERT_TRUE(XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, 500, 3), station, false, &records,
                               &error, 250));
  // A different channel, starting 5 s later, breaks continuity, so --split would write the second
  // run to the name after X0009, which is X0010.
  station.channel = "HHN";  // a second run, which --split writes to the next name
  station.startTimeNs += 5000000000;
  ASSERT_TRUE(XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, 500, 4), station, false, &records,
                               &error, 250));
  const Bytes raw = RawBytes(XgenMakeSignal(XgenSignal::kSteps, 2000, 1));
  const struct {
    const char* name;
    const char* input;  // the input file
    Bytes bytes;        // its contents
    const char* link;   // a hard link to it, or null
    std::vector<std::string> args;
  } cases[] = {
      {"records into themselves", "X0001", records, nullptr, {"--from-records", "X0001", "X0001"}},
      {"raw into itself by another spelling", "raw", raw, nullptr, {"--from-raw", "raw", "./raw"}},
      {"raw into a hard link of itself", "raw", raw, "X0002", {"--from-raw", "raw", "X0002"}},
      {"the second run of --split onto the input",
       "X0010",
       records,
       nullptr,
       {"--from-records", "X0010", "--split", "X0009"}},
  };
  // The directory is emptied and recreated for each case, so the hard link and input of one case
  // do not leak into the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.path());
    std::filesystem::create_directory(dir_.path());
    testfs::WriteFile(dir_ / c.input, c.bytes);
    if (c.link != nullptr) {
      std::filesystem::create_hard_link(dir_.path() / c.input, dir_.path() / c.link);
    }
    // Taken after the input and any link are created; an unchanged listing shows the refused run
    // left no temporary or partial file.
    const std::vector<std::string> before = Listing(dir_.path());
    const testfs::RunResult run = Run(c.args);
    // Exit code 3 is the output-side failure code. The message names the input and says nothing
    // was written.
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_NE(run.err.find("is the input " + std::string(c.input) + "; nothing written"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(testfs::ReadFile(dir_ / c.input), c.bytes);
    EXPECT_EQ(Listing(dir_.path()), before);
  }
  // The symbolic-link case runs on its own after the table, because creating a symlink can fail on
  // some systems. TESTFS_REQUIRE_SET_UP reports that case as not tried instead of failing the
  // earlier ones.
  std::string whyNot;
  std::filesystem::remove_all(dir_.path());
  std::filesystem::create_directory(dir_.path());
  testfs::WriteFile(dir_ / "raw", raw);
  TESTFS_REQUIRE_SET_UP(testfs::MakeSymlink("raw", dir_.path() / "X0003", &whyNot),
                        "the other cases passed; the symbolic link was not tried: " + whyNot);
  // X0003 is a symlink to raw, so writing to it would reach the input. The run is refused with
  // exit code 3 and raw is unchanged.
  EXPECT_EQ(Run({"--from-raw", "raw", "X0003"}).exitCode, 3);
  EXPECT_EQ(testfs::ReadFile(dir_ / "raw"), raw);
}

// The X-file is written beside its name and renamed into place: a write that
// fails (a file-size limit) or a rename that fails (a directory of that
// name) leaves the file of that name as it was and nothing else behind.
TEST_F(XgenTest, AFailedWriteLeavesTheOldFileAndNothingElse) {
  // Any fixed bytes serve as the old contents; the test only checks that they survive byte for
  // byte.
  const Bytes old = RawBytes(XgenMakeSignal(XgenSignal::kNoise, 100, 1));
  testfs::WriteFile(dir_ / "X0001", old);
  // A non-empty directory named X0002 makes the final rename onto that name fail, while the write
  // of the temporary file beside it succeeds.
  std::filesystem::create_directory(dir_.path() / "X0002");
  testfs::WriteText(dir_ / "X0002/kept", "kept");
  const testfs::RunResult rename = Run({"--samples", "1000", "X0002"});
  EXPECT_EQ(rename.exitCode, 3);
  EXPECT_NE(rename.err.find("the name X0002"), std::string::npos) << rename.err;
  // After the failed rename only X0001 and the directory remain, and the directory's file is
  // untouched.
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"X0001", "X0002"}));
  EXPECT_EQ(testfs::ReadText(dir_ / "X0002/kept"), "kept");

  std::string whyNot;
  // The file-size part needs a shell that can set `ulimit -f`; without one the test is skipped,
  // after the rename part has already run.
  if (!testfs::CanLimitFileSize(&whyNot)) GTEST_SKIP() << whyNot;
  // 8 blocks of 512 bytes: the head fits, the XBlocks do not. No trap: xgen
  // itself must turn the signal of the limit into a failed write.
  const testfs::RunResult full = testfs::RunProgram(XGEN_PATH, {"--samples", "100000", "X0001"},
                                                    dir_.path().string(), "ulimit -f 8;");
  EXPECT_EQ(full.exitCode, 3);
  // The message carries the system's text for the error; X0001 keeps the old bytes and no
  // temporary file remains.
  EXPECT_NE(full.err.find("cannot write X0001: File too large"), std::string::npos) << full.err;
  EXPECT_EQ(testfs::ReadFile(dir_ / "X0001"), old);
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"X0001", "X0002"}));
}

// A run ended by SIGTERM while it writes leaves no temporary file behind and
// the file of that name as it was. The X-file has one sample per XBlock (80
// MB at most), so that the write is still going on when the shell sees the
// temporary file and sends the signal; a run that finished before that is
// tried again with more.
TEST_F(XgenTest, AnInterruptedRunLeavesNothingBehind) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no SIGTERM to send a console program, and an open file cannot "
                  "be removed there";
#else
  // Rewritten before each attempt, so each run starts from the same old X0001.
  const Bytes old = RawBytes(XgenMakeSignal(XgenSignal::kNoise, 100, 1));
  // Runs the command in the background, waits (5 s at most) for its
  // temporary file (in the directory, or, for one without a name, among the
  // program's open files: Linux shows it as deleted), then ends it with
  // SIGTERM and passes on its status.
  const std::string interrupt =
      "interrupted() { \"$@\" & pid=$!; n=0; "
      "until ls .X0001.*.tmp >/dev/null 2>&1 || ls -l /proc/$pid/fd 2>/dev/null | grep -q deleted "
      "|| "
      "[ $n -ge 500 ]; do sleep 0.01; n=$((n+1)); "
      "done; kill -TERM $pid 2>/dev/null; wait $pid; }; interrupted";
  bool caught = false;
  const char* caughtSamples = "";
  // Each attempt doubles the sample count, giving the shell more time to see the temporary file
  // before the run ends. An attempt that finished with exit code 0 is retried larger.
  for (const char* samples : {"5000", "10000", "20000"}) {
    testfs::WriteFile(dir_ / "X0001", old);
    const testfs::RunResult run = testfs::RunProgram(
        XGEN_PATH, {"--signal", "constant", "--per-block", "1", "--samples", samples, "X0001"},
        dir_.path().string(), interrupt);
    // Any nonzero status ends the loop; only exit code 0 triggers a retry.
    if (run.exitCode == 0) continue;  // finished before the signal
    // 128 + 15 is the shell's status for a process ended by SIGTERM, signal 15, so xgen must end
    // by the signal's default action after cleaning up.
    EXPECT_EQ(run.exitCode, 128 + 15) << run.err;
    caught = true;
    caughtSamples = samples;
    break;
  }
  // If all three sizes finished first, nothing was interrupted, and the test fails rather than
  // passing vacuously.
  EXPECT_TRUE(caught) << "every run finished before the shell saw its temporary file";
  EXPECT_EQ(Listing(dir_.path()), std::vector<std::string>{"X0001"});
  // The signal may come just after the finished file was renamed into
  // place: then X0001 is the whole new file, never a part of it.
  const Bytes now = testfs::ReadFile(dir_ / "X0001");
  // When X0001 changed, a clean run to X0002 with the same arguments must produce the same bytes,
  // proving the replaced file is complete.
  if (caught && now != old) {
    const testfs::RunResult whole =
        Run({"--signal", "constant", "--per-block", "1", "--samples", caughtSamples, "X0002"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(now, testfs::ReadFile(dir_ / "X0002"));
  }
#endif
}

// SEED records are wrapped byte for byte; the header record comes from the
// first record.
TEST_F(XgenTest, SeedRecordsAreWrappedAsTheyAre) {
  XgenStation station;
  station.network = "IU";
  station.station = "ANMO";
  station.location = "10";
  station.channel = "LHZ";
  // A start time with four fractional digits (100 µs resolution).
  ASSERT_TRUE(XgenParseTime("2023-05-06T07:08:09.1234", &station.startTimeNs));
  const std::vector<int32_t> samples = XgenMakeSignal(XgenSignal::kEvents, 8000, 2);
  // 20.5 and 0.1 are rates with a fraction and below one sample per second. EXPECT_DOUBLE_EQ below
  // allows for rounding in how the record stores the rate.
  for (const double rate : {1.0, 20.5, 0.1}) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(std::to_string(rate) + (big ? " big" : " little"));
      station.sampleRate = rate;
      Bytes records;
      std::string error;
      // No per-record limit is passed, so the encoder's default record fill is used. The encoding
      // is big-endian when `big` is set.
      ASSERT_TRUE(XgenEncodeBlocks(samples, station, big, &records, &error)) << error;
      testfs::WriteFile(dir_ / "records.mseed", records);
      const testfs::RunResult run = Run({"--from-records", "records.mseed", "X0005"});
      ASSERT_EQ(run.exitCode, 0) << run.err;

      XContents x;
      ASSERT_TRUE(ReadXFile(dir_ / "X0005", &x));
      // The XBlocks must be the input records byte for byte, and the header's byte order follows
      // the records' byte order.
      EXPECT_EQ(x.blocks, records);
      EXPECT_EQ(x.samples, samples);
      EXPECT_EQ(x.record.sampleCount, 8000u);
      EXPECT_EQ(x.format.byteOrder, big ? 'M' : 'I');
      EXPECT_EQ(Text(x.record.network, 2), "IU");
      EXPECT_EQ(Text(x.record.station, 5), "ANMO");
      EXPECT_EQ(Text(x.record.location, 2), "10");
      EXPECT_EQ(Text(x.record.channel, 3), "LHZ");
      EXPECT_EQ(int64_t{x.record.startTimeNs}, station.startTimeNs);
      EXPECT_DOUBLE_EQ(double{x.record.sampleRate}, rate);
    }
  }
}

// The first record's time correction counts unless its activity flags say it
// is applied; blockette 1001 adds microseconds.
TEST(XgenRecordsTest, StartTimeTakesCorrectionAndMicroseconds) {
  XgenStation station;
  // Records are encoded big-endian here, so the multi-byte fields patched below are written most
  // significant byte first.
  station.startTimeNs = 1000000000000000000;  // 2001-09-09T01:46:40
  Bytes records;
  std::string error;
  ASSERT_TRUE(XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, 100, 1), station, true, &records,
                               &error));
  const struct {
    const char* name;
    uint8_t flags;
    int32_t correction;  // 1/10000 s
    int8_t microseconds;
    int64_t offsetNs;
  } cases[] = {{"correction not applied", 0x00, -25000, 0, -2500000000},
               {"correction applied", 0x02, -25000, 0, 0},
               {"blockette 1001", 0x00, 0, -7, -7000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes changed = records;
    // Only the first record is patched; the start time comes from the first record alone.
    changed[36] = c.flags;
    const auto correction = static_cast<uint32_t>(c.correction);
    // Stores the 32-bit correction big-endian at bytes 40 to 43. For -25000 the shifts 24, 16, 8
    // and 0 take bytes from most to least significant.
    for (size_t i = 0; i < 4; ++i)
      changed[40 + i] = static_cast<uint8_t>(correction >> (24 - 8 * i));
    if (c.microseconds != 0) {
      // Raises the blockette count to 2 and points blockette 1000's next-blockette field at offset
      // 56, where the blockette-1001 bytes are copied. Its type 1001 is in the first two bytes,
      // big-endian.
      changed[39] = 2;
      changed[51] = 56;  // blockette 1000's next: 1001 at 56
      const uint8_t b1001[8] = {0x03, 0xE9, 0, 0, 0, static_cast<uint8_t>(c.microseconds), 0, 0};
      std::memcpy(&changed[56], b1001, 8);
    }
    XgenRecordInfo info;
    ASSERT_TRUE(XgenInspectRecords(changed, &info, &error)) << error;
    // Checked through XgenInspectRecords directly, without running the tool or writing a file.
    EXPECT_EQ(info.station.startTimeNs, station.startTimeNs + c.offsetNs);
  }
}

TEST_F(XgenTest, InputItCannotUseEndsWithExitCode2) {
  XgenStation station;
  Bytes good;
  std::string error;
  // 5000 little-endian noise samples at the default fill give the valid records each case patches
  // one byte of.
  ASSERT_TRUE(
      XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, 5000, 1), station, false, &good, &error));
  // Each call copies `good` and changes one byte, so every case differs from valid input in
  // exactly one place.
  auto changed = [&](size_t offset, uint8_t value) {
    Bytes bytes = good;
    bytes[offset] = value;
    return bytes;
  };
  Bytes random(8192);
  // A deterministic fill (i * 37 + 11, wrapping at 256) of two whole records' size, so the length
  // check passes and refusal must come from the content.
  for (size_t i = 0; i < random.size(); ++i) random[i] = static_cast<uint8_t>(i * 37 + 11);
  const struct {
    const char* name;
    const char* option;
    Bytes input;
    // A fragment that the error text must contain. Only the fragment is checked, not the whole
    // message.
    const char* says;
  } cases[] = {
      {"records of 512 bytes", "--from-records", Bytes(good.begin(), good.begin() + 4096 + 512),
       "4096-byte records"},
      {"Steim-2 records", "--from-records", changed(52, 11), "is not Steim-1"},
      {"record length 512 in blockette 1000", "--from-records", changed(54, 9), "not 4096"},
      {"no blockette 1000", "--from-records", changed(46, 0), "no blockette 1000"},
      {"data at offset 48", "--from-records", changed(44, 48), "not 64"},
      {"not a data record", "--from-records", changed(6, 'V'), "not a data record"},
      {"second record in the other byte order", "--from-records", changed(4096 + 20, 0x07),
       "record 2"},
      {"random bytes", "--from-records", random, "no plausible start time"},
      {"empty records file", "--from-records", {}, "not a whole number"},
      {"raw of 7 bytes", "--from-raw", Bytes(7, 1), "not a whole number of 4-byte samples"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testfs::WriteFile(dir_ / "input", c.input);
    const testfs::RunResult run = Run({c.option, "input", "X0006"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // No input case may leave an X0006 behind; the refusal comes before any output file is
    // created.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "X0006"));
  }
  // A missing input also ends with exit code 2, and the message names the file.
  for (const char* option : {"--from-records", "--from-raw"}) {
    const testfs::RunResult run = Run({option, "missing-file", "X0006"});
    EXPECT_EQ(run.exitCode, 2) << option;
    EXPECT_NE(run.err.find("missing-file"), std::string::npos) << run.err;
  }
  // A name that holds a newline stays inside its message's one line.
  const testfs::RunResult run = Run({"--from-raw", "missing\nxgen: forged", "X0006"});
  EXPECT_EQ(run.exitCode, 2);
  // The newline in the file name is printed as the two characters backslash and n, so stderr holds
  // one line and the name cannot start a second "xgen:" line.
  EXPECT_NE(run.err.find("xgen: missing\\nxgen: forged: "), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// More than memory holds (under a 512 MiB address-space limit): an input
// without end, or 4294967295 synthetic samples, end with a message and exit
// code 2, and nothing is written.
TEST_F(XgenTest, RunningOutOfMemoryEndsWithExitCode2) {
#if defined(_WIN32)
  GTEST_SKIP() << "no shell to limit the address space with ulimit -v on Windows";
#elif defined(QUORVALE_TEST_SANITIZED)
  GTEST_SKIP() << "a sanitizer's shadow memory does not fit under ulimit -v";
#else
  // QUORVALE_TEST_EMULATOR is non-empty when tests run under an emulator, whose own reservations
  // do not fit under the limit.
  if (std::string_view(QUORVALE_TEST_EMULATOR).size() != 0) {
    GTEST_SKIP() << "an emulator reserves the target's address space, which ulimit -v forbids";
  }
  // /dev/zero never ends, and 4294967295 samples of 4 bytes each far exceed the limit, so both
  // runs need more memory than 512 MiB allows.
  const std::vector<std::string> rows[] = {{"--from-raw", "/dev/zero", "X0001"},
                                           {"--samples", "4294967295", "X0001"}};
  for (const auto& args : rows) {
    SCOPED_TRACE(args[1]);
    // `ulimit -v 524288` sets the address-space limit in KiB, which is 512 MiB.
    const testfs::RunResult run =
        testfs::RunProgram(XGEN_PATH, args, dir_.path().string(), "ulimit -v 524288;");
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("xgen: not enough memory"), std::string::npos) << run.err;
    // The directory was empty before, so an empty listing shows that neither the output nor a
    // temporary file was left.
    EXPECT_TRUE(Listing(dir_.path()).empty());
  }
#endif
}

TEST_F(XgenTest, CommandLineErrorsEndWithExitCode1) {
  // Each case is one invalid command line: no output, an unknown option, bad values, invalid
  // combinations, two outputs, or an option missing its value. Every one must give exit code 1 and
  // a message starting with "xgen: ".
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "X"},
      {"--order", "Q", "X"},
      {"--station", "TOOLONG", "X"},
      {"--rate", "0", "X"},
      {"--rate", "fast", "X"},
      {"--start", "2023-02-29T00:00:00", "X"},
      {"--samples", "-5", "X"},
      {"--signal", "sine", "X"},
      {"--signal", "noise", "--from-raw", "r", "X"},
      {"--from-records", "r", "--order", "M", "X"},
      {"--split", "X"},
      {"X", "Y"},
      {"--samples"},
  };
  for (const std::vector<std::string>& args : cases) {
    const testfs::RunResult run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << ::testing::PrintToString(args);
    EXPECT_NE(run.err.find("xgen: "), std::string::npos);
  }
  // Help goes to standard output with exit code 0.
  const testfs::RunResult help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("Usage: xgen [OPTIONS] OUTPUT"), std::string::npos);
  for (const char* option : {"-V", "--version"}) {
    const testfs::RunResult version = Run({option});
    EXPECT_EQ(version.exitCode, 0);
    // Both spellings print exactly the program name, the project in parentheses and the version,
    // followed by one newline.
    EXPECT_EQ(version.out, "xgen (quorvale) " QUORVALE_VERSION "\n");
  }
}

// Records that are not one continuous run of one channel: refused, naming
// the record and what breaks the run; with --split, one X-file per run,
// whose samples come out of quorvale unchanged.
TEST_F(XgenTest, RecordsOfSeveralRunsAreRefusedOrSplit) {
  XgenStation station;  // 100 samples/s from 2024-01-01T00:00:00
  const std::vector<int32_t> first = XgenMakeSignal(XgenSignal::kNoise, 500, 3);
  const std::vector<int32_t> second = XgenMakeSignal(XgenSignal::kEvents, 300, 4);
  // 500 samples at 100 samples per second last 5 s, so firstEnd is where a continuous second part
  // would start.
  const int64_t firstEnd = station.startTimeNs + 5000000000;  // 500 samples later
  struct Part {
    const char* channel;
    int64_t startNs;
    const std::vector<int32_t>* samples;
  };
  const struct {
    const char* name;
    // 500 and 300 samples at 250 per record give 2 records each. Record 3 is the second part's
    // first record, at byte offset 2 × 4096 = 8192.
    std::vector<Part> parts;  // each encoded as 250-sample records
    const char* refusal;      // empty: one run
  } cases[] = {
      {"two channels",
       {{"HHZ", station.startTimeNs, &first}, {"HHN", firstEnd, &second}},
       "record 3 (byte offset 8192) is channel XX.XGEN.00.HHN, record 2 is XX.XGEN.00.HHZ"},
      {"a gap",
       {{"HHZ", station.startTimeNs, &first}, {"HHZ", firstEnd + 2000000000, &second}},
       "record 3 (byte offset 8192) starts at 2024-01-01T00:00:07.000000Z, record 2 ends at "
       "2024-01-01T00:00:05.000000Z: a gap of 2 s (200 samples)"},
      {"an overlap",
       {{"HHZ", station.startTimeNs, &first}, {"HHZ", firstEnd - 1500000000, &second}},
       "record 3 (byte offset 8192) starts at 2024-01-01T00:00:03.500000Z, record 2 ends at "
       "2024-01-01T00:00:05.000000Z: an overlap of 1.5 s (150 samples)"},
      {"4.9 ms late, within half a sample period",
       {{"HHZ", station.startTimeNs, &first}, {"HHZ", firstEnd + 4900000, &second}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes records;
    for (const Part& part : c.parts) {
      XgenStation partStation = station;
      partStation.channel = part.channel;
      partStation.startTimeNs = part.startNs;
      std::string error;
      ASSERT_TRUE(XgenEncodeBlocks(*part.samples, partStation, false, &records, &error, 250))
          << error;
    }
    testfs::WriteFile(dir_ / "records.mseed", records);
    // The output subdirectory is recreated for each case so a split file from an earlier case
    // cannot be taken for this one's.
    std::filesystem::remove_all(dir_.path() / "x");
    std::filesystem::create_directory(dir_.path() / "x");

    const testfs::RunResult whole = Run({"--from-records", "records.mseed", "x/X0009"});
    const std::string refusal = c.refusal;
    if (!refusal.empty()) {
      EXPECT_EQ(whole.exitCode, 2);
      // The whole of stderr is compared, so the record number, byte offset, times and run count
      // must match exactly.
      EXPECT_EQ(whole.err, "xgen: records.mseed: " + refusal +
                               "; the records hold 2 continuous runs, and --split writes one "
                               "X-file for each\n");
      EXPECT_FALSE(std::filesystem::exists(dir_ / "x/X0009"));
    } else {
      EXPECT_EQ(whole.exitCode, 0) << whole.err;
    }

    const testfs::RunResult split = Run({"--from-records", "records.mseed", "--split", "x/X0009"});
    ASSERT_EQ(split.exitCode, 0) << split.err;
    const size_t files = refusal.empty() ? 1 : 2;
    // One run gives 800 samples in 4 XBlocks; two runs give 500 in 2 for X0009 and 300 in 2 for
    // X0010. Without --order the byte order is I.
    std::string lines = "xgen: wrote x/X0009: XX.XGEN.00.HHZ from 2024-01-01T00:00:00.000000Z, " +
                        std::to_string(files == 1 ? 800 : 500) + " samples in " +
                        std::to_string(files == 1 ? 4 : 2) + " XBlocks, byte order I\n";
    if (files == 2) {
      lines += "xgen: wrote x/X0010: XX.XGEN.00." + std::string(c.parts[1].channel) + " from " +
               XgenFormatTime(c.parts[1].startNs) + ", 300 samples in 2 XBlocks, byte order I\n";
    }
    EXPECT_EQ(split.out, lines);
    XContents x;
    ASSERT_TRUE(ReadXFile(dir_ / "x/X0009", &x));
    EXPECT_EQ(int64_t{x.record.startTimeNs}, station.startTimeNs);
    if (files == 2) {
      EXPECT_EQ(x.samples, first);
      XContents next;
      ASSERT_TRUE(ReadXFile(dir_ / "x/X0010", &next));
      EXPECT_EQ(next.samples, second);
      EXPECT_EQ(int64_t{next.record.startTimeNs}, c.parts[1].startNs);
      EXPECT_EQ(Text(next.record.channel, 3), c.parts[1].channel);
      // The second split file holds exactly the input records from byte 8192 on, which shows
      // records are split at whole-record boundaries.
      EXPECT_EQ(next.blocks, Bytes(records.begin() + 2 * 4096, records.end()));
    }

    // The samples of every split file, through quorvale.
    std::filesystem::create_directory(dir_.path() / "y");
    const testfs::RunResult converted =
        testfs::RunProgram(QUORVALE_PATH, {"-i", "x/X*", "-o", "y"}, dir_.path().string());
    EXPECT_EQ(converted.exitCode, 0) << converted.err;
    const Bytes y9 = testfs::ReadFile(dir_ / "y/Y0009");
    ASSERT_GE(y9.size(), 160u);
    std::vector<int32_t> expected = first;
    if (files == 1) expected.insert(expected.end(), second.begin(), second.end());
    // Skips the first 160 bytes of the Y file. The rest must be the samples as little-endian
    // int32, the first run alone when split and both runs joined when they form one run.
    EXPECT_EQ(Bytes(y9.begin() + 160, y9.end()), RawBytes(expected));
    if (files == 2) {
      const Bytes y10 = testfs::ReadFile(dir_ / "y/Y0010");
      ASSERT_GE(y10.size(), 160u);
      EXPECT_EQ(Bytes(y10.begin() + 160, y10.end()), RawBytes(second));
    }
  }
}

TEST(XgenRecordsTest, SplitNamesCountOnFromTrailingDigits) {
  const struct {
    const char* output;
    size_t index;
    const char* name;
  } cases[] = {{"X0001", 0, "X0001"},  {"X0001", 2, "X0003"}, {"X0009", 1, "X0010"},
               {"X9999", 1, "X10000"}, {"day9", 1, "day10"},  {"out", 0, "out"},
               {"out", 1, "out.1"},    {"x/X", 2, "x/X.2"},   {"7", 3, "10"}};
  for (const auto& c : cases) {
    EXPECT_EQ(XgenSplitName(c.output, c.index), c.name) << c.output << " " << c.index;
  }
}

TEST_F(XgenTest, UnwritableOutputEndsWithExitCode3) {
  // The parent directory does not exist, so the output cannot be created; this is exit code 3 with
  // the path in the message.
  const testfs::RunResult run = Run({"no-such-dir/X0007"});
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_NE(run.err.find("no-such-dir/X0007"), std::string::npos);

  // A pipe, or a link to a device, of the output's name stays as it is.
  std::string whyNot;
  const bool piped = testfs::MakeNamedPipe(dir_ / "pipe", &whyNot);
  TESTFS_REQUIRE_SET_UP(piped, whyNot);
  const bool linked = testfs::MakeSymlink("/dev/null", dir_.path() / "null", &whyNot);
  TESTFS_REQUIRE_SET_UP(linked, whyNot);
  for (const char* name : {"pipe", "null"}) {
    // Both names exist but are not regular files, so each is refused with exit code 3 and left in
    // place. No temporary file stays beside them, as the listing below checks.
    const testfs::RunResult refused = Run({"--samples", "10", name});
    EXPECT_EQ(refused.exitCode, 3) << name;
    EXPECT_NE(refused.err.find(std::string(name) + ": it is not a regular file"), std::string::npos)
        << refused.err;
  }
  EXPECT_TRUE(std::filesystem::is_fifo(dir_.path() / "pipe"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() / "null"));
  EXPECT_EQ(Listing(dir_.path()), (std::vector<std::string>{"null", "pipe"}));
}

TEST(XgenTimeTest, ParsesUtcTimes) {
  const struct {
    const char* text;
    bool ok;
    int64_t ns;
  } cases[] = {
      {"1970-01-01T00:00:00Z", true, 0},
      {"1969-12-31T23:59:59.999999999", true, -1},
      {"2024-02-29 12:34:56.789", true, 1709210096789000000},
      {"2000-03-01T00:00:00", true, 951868800000000000},
      {"2023-02-29T00:00:00", false, 0},
      {"2023-01-01T24:00:00", false, 0},
      {"2023-01-01", false, 0},
      {"2023-01-01T00:00:00.", false, 0},
      {"2023-01-01T00:00:00.1234567890", false, 0},
      {"2023-01-01T00:00:00+01", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // 42 is left in place so that a successful parse must overwrite it; it is not checked for
    // failing inputs.
    int64_t ns = 42;
    EXPECT_EQ(XgenParseTime(c.text, &ns), c.ok);
    if (c.ok) {
      EXPECT_EQ(ns, c.ns);
    }
  }
  // Formatting always prints six fractional digits and a Z. -1 ns rounds toward the earlier
  // microsecond, giving 23:59:59.999999.
  EXPECT_EQ(XgenFormatTime(0), "1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(XgenFormatTime(-1), "1969-12-31T23:59:59.999999Z");
  EXPECT_EQ(XgenFormatTime(1709210096789000000), "2024-02-29T12:34:56.789000Z");
  EXPECT_EQ(XgenFormatTime(951868800000000000), "2000-03-01T00:00:00.000000Z");
}

}  // namespace
