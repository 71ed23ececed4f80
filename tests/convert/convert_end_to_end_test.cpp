// SPDX-License-Identifier: Apache-2.0
// The conversion end to end: X-files made with xgen, converted by the quorvale
// program, the Y files read back byte by byte.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "convert.h"
#include "convert_test_support.h"
#include "test_files.h"
#include "xgen.h"
#include "ydump_file.h"

namespace {

namespace fs = std::filesystem;
using convtest::Blocks;
using convtest::Concat;
using convtest::ReadYFile;
using convtest::WriteXFile;

// Runs the built program with the temporary directory as its working directory, so the pattern,
// the output directory and the paths in its messages (such as x/X1) are all relative to that
// directory.
testfs::RunResult Convert(const testfs::TempDir& dir, const std::string& pattern,
                          const std::string& output) {
  return testfs::RunProgram(QUORVALE_BIN, {"-i", pattern, "-o", output}, dir.path().string());
}

// Puts the damaged count last, with a default of 0, so most calls give only converted, skipped and
// samples; ConvertSummaryText takes them in another order.
std::string Totals(unsigned converted, unsigned skipped, unsigned long long samples,
                   unsigned damaged = 0) {
  return ConvertSummaryText(converted, damaged, skipped, samples);
}

// Sample i is first + (i % 97) * 3, so the values repeat every 97 samples and stay within
// first..first+288. For example, Ramp(5, 200) gives 5 at index 0, 293 at index 96 and 5 again at
// index 97.
std::vector<int32_t> Ramp(int32_t first, size_t count) {
  std::vector<int32_t> samples(count);
  for (size_t i = 0; i < count; ++i) samples[i] = first + static_cast<int32_t>(i % 97) * 3;
  return samples;
}

// Every sample of a batch of X-files in three byte-order codes, among them
// one that is neither I nor M, comes back unchanged; an old, longer Y file
// is replaced, not overwritten in part; the X-files are not touched.
TEST(ConvertEndToEnd, BatchRoundTripInEveryByteOrder) {
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  struct Source {
    std::string name;
    XgenSignal signal;
    uint32_t count;
    char order;
    std::vector<int32_t> samples;
    std::vector<uint8_t> xbytes;
  };
  std::vector<Source> sources = {
      {"X01", XgenSignal::kFullRange, 9000, 'I', {}, {}},
      {"X02", XgenSignal::kFullRange, 9000, 'M', {}, {}},
      {"X03", XgenSignal::kEvents, 20000, 'I', {}, {}},
      {"X04", XgenSignal::kEvents, 20000, 'M', {}, {}},
      {"X05", XgenSignal::kNoise, 5000, 'Q', {}, {}},  // any code but I means big-endian
      {"X06", XgenSignal::kSteps, 1, 'M', {}, {}},
  };
  unsigned long long total = 0;
  // Each X-file's bytes and samples are kept so they can be compared after the batch.
  for (Source& s : sources) {
    s.samples = XgenMakeSignal(s.signal, s.count, 7);
    std::string error;
    const std::string path = dir / ("x/" + s.name);
    ASSERT_TRUE(XgenWriteSamples(path.c_str(), s.samples, XgenStation{}, s.order, &error)) << error;
    s.xbytes = testfs::ReadFile(path);
    // The six counts add up to 63001 samples, which the summary line must report.
    total += s.count;
  }
  // A stale Y01 of 1 MiB is much longer than the Y file that X01 produces, so if the file were
  // only partly overwritten, its 0xAB tail would still be there.
  testfs::WriteFile(dir / "y/Y01", std::vector<uint8_t>(1 << 20, 0xAB));

  const testfs::RunResult run = Convert(dir, "x/X*", "y");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  // Searched for rather than compared, because standard output holds other lines as well.
  EXPECT_NE(run.out.find(Totals(6, 0, total)), std::string::npos) << run.out;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    // The Y name is the X name with its first letter swapped: "X03" becomes "Y03".
    convtest::ExpectFinished(ReadYFile(dir / ("y/Y" + s.name.substr(1))), s.xbytes, s.samples);
    EXPECT_EQ(testfs::ReadFile(dir / ("x/" + s.name)), s.xbytes);
  }
}

// One X-file's layout and what the Y file must then hold.
struct Layout {
  uint32_t count = 0;             // sample count of the header record
  std::vector<uint8_t> blocks;    // XBlocks
  size_t cutBytes = 0;            // bytes cut off the end of the X-file
  std::vector<int32_t> ysamples;  // the samples the Y file must hold
  uint32_t announced = 0;         // nonzero: XBlocks the type-23 tag claims instead
};

// make takes the byte order so that each case builds its blocks in the order the test instance
// checks.
struct EdgeCase {
  const char* name;
  std::function<Layout(bool bigEndian)> make;
  bool finished;        // complete Y file, or left after a failed read
  const char* warning;  // text that standard error must hold; null: no warning at all
};

// Concatenates the encoded blocks in the given order into one XBlocks payload.
std::vector<uint8_t> JoinBlocks(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// kA has 300 samples and kB has 200, so a header count of 500 covers exactly these two blocks.
const std::vector<int32_t> kA = Ramp(-1000, 300);
const std::vector<int32_t> kB = Ramp(5, 200);

const EdgeCase kEdgeCases[] = {
    {"count 0 reads no XBlock",
     [](bool be) {
       // A sample count of 0 reads none of the one block that follows, and the Y file is finished
       // with no samples.
       return Layout{0, Blocks(kA, be), 0, {}};
     },
     true,
     "the header record's sample count, 0, takes 0 XBlocks (the type-23 tag announces 1); 4096 "
     "bytes (1 XBlocks) follow them: not converted (x/X1)"},
    {"a block of 0 samples adds nothing and the next is read",
     [](bool be) {
       std::vector<uint8_t> blocks =
           JoinBlocks({Blocks(kA, be), Blocks({5, 9}, be), Blocks(kB, be)});
       // Block index 1 is the second block, the {5, 9} one. With its count at 0 it adds nothing,
       // and kB is still read after it.
       XgenSetBlockCount(blocks, 1, 0, be);
       return Layout{500, blocks, 0, Concat({kA, kB})};
     },
     true, "Steim block calculated final value 5 not correct 9"},
    {"XBlocks beyond the count are not read",
     [](bool be) {
       // The header count of 500 is used up by kA and kB, so the third block is never reached.
       std::vector<uint8_t> blocks = JoinBlocks({Blocks(kA, be), Blocks(kB, be), Blocks(kA, be)});
       XgenSetBlockCount(blocks, 2, 5000, be);  // would be reported if it were read
       return Layout{500, blocks, 0, Concat({kA, kB})};
     },
     true,
     "the header record's sample count, 500, takes 2 XBlocks (the type-23 tag announces 3); "
     "4096 bytes (1 XBlocks) follow them: not converted (x/X1)"},
    {"a last block cut short ends the file",
     [](bool be) {
       // Cutting 1000 bytes off the end lands inside the second 4096-byte block, so the Y file
       // keeps only kA and is left unfinished.
       return Layout{500, JoinBlocks({Blocks(kA, be), Blocks(kB, be)}), 1000, kA};
     },
     false, "WARNING: Reading XBlock data failed on x/X1, file skipped"},
    {"XBlocks that end before the count",
     [](bool be) {
       // A count of 700 asks for more than the 500 samples these blocks hold, so the read of a
       // third block fails.
       return Layout{700, JoinBlocks({Blocks(kA, be), Blocks(kB, be)}), 0, Concat({kA, kB})};
     },
     false, "WARNING: Reading XBlock data failed on x/X1, file skipped (XBlock 3: "},
    {"an overshooting block is written whole, then reading goes on until it fails",
     [](bool be) {
       // After kA, 100 of the 400 samples are left. kB reports 200, so it is written whole and the
       // 100 extra are named in the warning.
       return Layout{400, JoinBlocks({Blocks(kA, be), Blocks(kB, be)}), 0, Concat({kA, kB})};
     },
     false,
     "WARNING: Reading XBlock data failed on x/X1, file skipped (XBlock 2 reported 200 samples, "
     "100 more than the header record's sample count left)"},
    {"samples a block claims but does not hold are zeros, not an earlier block's",
     [](bool be) {
       const std::vector<int32_t> first = Ramp(1000000, 3000);
       // The first block holds all 3000 samples of first. The second block then claims 250 samples
       // but holds kB's 200, so the last 50 samples in the Y file must be zeros.
       std::vector<uint8_t> blocks = JoinBlocks({Blocks(first, be, 3000), Blocks(kB, be)});
       EXPECT_EQ(XgenBlockTotal(blocks), 2u);
       XgenSetBlockCount(blocks, 1, 250, be);
       return Layout{3250, blocks, 0, Concat({first, kB, std::vector<int32_t>(50, 0)})};
     },
     true, "Steim block contains 200 samples not correct 250"},
    {"a block that claims more samples than the sample buffer holds",
     [](bool be) {
       std::vector<uint8_t> blocks = JoinBlocks({Blocks(kA, be), Blocks(kB, be)});
       // A count of 65535 against 200 samples held leaves 65535 - 200 = 65335 zeros after kB. The
       // header count is 300 + 65535, so nothing is left over for another block.
       XgenSetBlockCount(blocks, 1, 65535, be);
       return Layout{300 + 65535, blocks, 0, Concat({kA, kB, std::vector<int32_t>(65335, 0)})};
     },
     true, "Steim block contains 200 samples not correct 65535 (x/X1, XBlock 2)"},
    // Files of many blocks pass the boundaries of the conversion's bulk reads
    // and writes, also with a block whose zeros span several of them.
    {"many blocks, one of them claiming 65535 samples",
     [](bool be) {
       const std::vector<int32_t> all = Ramp(-7000, 300000);
       // 300000 samples in blocks of 3000 make 100 blocks. Index 86 is XBlock 87, whose real 3000
       // samples end at 87 * 3000 = 261000, and its claim of 65535 adds 62535 zeros there.
       std::vector<uint8_t> blocks = Blocks(all, be, 3000);
       XgenSetBlockCount(blocks, 86, 65535, be);  // its zeros pass the Y file's first MiB
       const auto mid = all.begin() + 261000;
       const std::vector<int32_t> zeros(62535, 0);
       return Layout{300000 - 3000 + 65535, blocks, 0,
                     Concat({{all.begin(), mid}, zeros, {mid, all.end()}})};
     },
     true, "Steim block contains 3000 samples not correct 65535 (x/X1, XBlock 87)"},
    {"many blocks, cut short far into the file",
     [](bool be) {
       const std::vector<int32_t> all = Ramp(123, 300000);
       // Cutting 30 * 4096 + 1000 bytes removes the last 30 blocks and 1000 bytes of block 70.
       // That leaves 69 whole blocks, 207000 samples, and a failure at XBlock 70.
       return Layout{
           300000, Blocks(all, be, 3000), 30 * 4096 + 1000, {all.begin(), all.begin() + 69 * 3000}};
     },
     false, "WARNING: Reading XBlock data failed on x/X1, file skipped (XBlock 70: "},
    {"a type-23 tag that announces fewer XBlocks than follow",
     [](bool be) {
       const std::vector<int32_t> all = Ramp(40, 30000);
       // Ten blocks of 3000 follow, but the type-23 tag claims only one. The conversion reads all
       // ten without a warning, so the header's count, not the tag, decides how far reading goes.
       return Layout{30000, Blocks(all, be, 3000), 0, all, 1};
     },
     true, nullptr},
};

// Each parameter is an index into kEdgeCases and whether the XBlocks are big-endian.
class ConvertEdgeCase : public ::testing::TestWithParam<std::tuple<size_t, bool>> {};

TEST_P(ConvertEdgeCase, YFileAndMessages) {
  const EdgeCase& edge = kEdgeCases[std::get<0>(GetParam())];
  const bool bigEndian = std::get<1>(GetParam());
  SCOPED_TRACE(edge.name);
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  const Layout layout = edge.make(bigEndian);
  const std::string xpath = dir / "x/X1";
  WriteXFile(xpath, layout.count, bigEndian ? 'M' : 'I', layout.blocks);
  // Cut after writing, so the header and tags still describe the whole file.
  if (layout.cutBytes != 0) fs::resize_file(xpath, fs::file_size(xpath) - layout.cutBytes);
  // The data tag's length and block count are rewritten as little-endian values, whatever byte
  // order the samples use. The whole file is read back in and written out again.
  if (layout.announced != 0) {
    std::vector<uint8_t> bytes = testfs::ReadFile(xpath);
    StoreLE32(&bytes[convtest::kDataTagOffset + 4], layout.announced * 4096);
    StoreLE32(&bytes[convtest::kDataTagOffset + 8], layout.announced);
    testfs::WriteFile(xpath, bytes);
  }
  // Captured after every change, so the checks below compare against the file the program actually
  // received.
  const std::vector<uint8_t> xbytes = testfs::ReadFile(xpath);

  const testfs::RunResult run = Convert(dir, "x/X*", "y");
  EXPECT_EQ(run.exitCode, 0);
  if (edge.warning == nullptr) {
    EXPECT_EQ(run.err, "");
  } else {
    EXPECT_NE(run.err.find(testfs::Native(edge.warning)), std::string::npos) << run.err;
  }
  const convtest::YFile y = ReadYFile(dir / "y/Y1");
  if (edge.finished) {
    convtest::ExpectFinished(y, xbytes, layout.ysamples);
    // A file with XBlocks that failed the decoder's checks is counted apart.
    const bool damaged = edge.warning != nullptr && std::string(edge.warning).starts_with("Steim");
    EXPECT_NE(run.out.find(Totals(1, 0, layout.ysamples.size(), damaged ? 1 : 0)),
              std::string::npos)
        << run.out;
  } else {
    convtest::ExpectUnfinished(y, layout.ysamples);
    // A skipped file adds no samples to the summary.
    EXPECT_NE(run.out.find(Totals(0, 1, 0)), std::string::npos) << run.out;
  }
  EXPECT_EQ(testfs::ReadFile(xpath), xbytes);
}

// "3_a_last_block_cut_short_ends_the_file_big": the case's number and the
// first words of its name, short enough for one line of ctest's list.
std::string EdgeCaseName(const ::testing::TestParamInfo<std::tuple<size_t, bool>>& info) {
  const size_t index = std::get<0>(info.param);
  std::string words;
  // Each run of characters that are not letters or digits becomes a single '_', and a name never
  // starts with one. Test parameter names in gtest may hold only letters, digits and underscores.
  for (const char* p = kEdgeCases[index].name; *p != '\0'; ++p) {
    const bool keep = std::isalnum(static_cast<unsigned char>(*p)) != 0;
    if (keep)
      words += *p;
    else if (!words.empty() && words.back() != '_')
      words += '_';
  }
  constexpr size_t kMaxWords = 44;
  // Cuts at the last '_' at or before position 44. For case 5, "an overshooting block is written
  // whole, then reading goes on until it fails" becomes
  // "an_overshooting_block_is_written_whole_then".
  if (words.size() > kMaxWords) words.erase(words.rfind('_', kMaxWords));
  // A trailing '_' can only come from a name that ends in punctuation.
  if (!words.empty() && words.back() == '_') words.pop_back();
  return std::to_string(index) + "_" + words + (std::get<1>(info.param) ? "_big" : "_little");
}

// All 11 cases run in both byte orders, for 22 tests.
INSTANTIATE_TEST_SUITE_P(BothByteOrders, ConvertEdgeCase,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kEdgeCases)),
                                            ::testing::Bool()),
                         EdgeCaseName);

// The statistics in the header record: signed comparisons, the mean
// truncated toward zero.
TEST(ConvertEndToEnd, StatisticsOfTheHeaderRecord) {
  struct Row {
    std::vector<int32_t> samples;
    int32_t mean, largest, smallest;
  };
  // The mean of {-3, -4} is -7 / 2, which truncates to -3, and {INT32_MIN, INT32_MAX} sums to -1,
  // which gives 0. Three INT32_MAX values sum to more than 32 bits can hold, so their mean of
  // INT32_MAX passes only if the sum is kept wider.
  const Row rows[] = {
      {{-3, -4}, -3, -3, -4},
      {{3, 4}, 3, 4, 3},
      {{7}, 7, 7, 7},
      {{-1, 1}, 0, 1, -1},
      {{INT32_MIN, INT32_MAX}, 0, INT32_MAX, INT32_MIN},
      {{INT32_MAX, INT32_MAX, INT32_MAX}, INT32_MAX, INT32_MAX, INT32_MAX},
      {{INT32_MIN, INT32_MIN}, INT32_MIN, INT32_MIN, INT32_MIN},
  };
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  for (size_t i = 0; i < std::size(rows); ++i) {
    std::string error;
    const std::string path = dir / ("x/X" + std::to_string(i));
    ASSERT_TRUE(XgenWriteSamples(path.c_str(), rows[i].samples, XgenStation{}, 'I', &error));
  }
  const testfs::RunResult run = Convert(dir, "x/X*", "y");
  EXPECT_EQ(run.err, "");
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    const convtest::YFile y = ReadYFile(dir / ("y/Y" + std::to_string(i)));
    EXPECT_EQ(y.samples, rows[i].samples);
    EXPECT_EQ(y.record.mean, rows[i].mean);
    EXPECT_EQ(y.record.largest, rows[i].largest);
    EXPECT_EQ(y.record.smallest, rows[i].smallest);
  }
}

// A Y path that leads to the X-file itself is refused before anything is
// opened for writing; the X-file stays as it was and the batch goes on.
struct SelfRow {
  const char* name;
  const char* xname;  // the X-file, in directory d
  // Sets up directory o; false with `*whyNot` set where it cannot.
  std::function<bool(const fs::path&, std::string* whyNot)> prepare;
  const char* output;
};

// The pattern d/[XY]* also takes in Yabc, and with output d its Y name is Yabc itself, because the
// Y name is the X name with its first letter replaced by Y.
const SelfRow kSelfRows[] = {
    {"output directory is the input directory", "d/Yabc",
     [](const fs::path&, std::string*) { return true; }, "d"},
    {"Y path is a symbolic link to the X-file", "d/X1",
     [](const fs::path& root, std::string* whyNot) {
       return testfs::MakeSymlink(root / "d/X1", root / "o/Y1", whyNot);
     },
     "o"},
    {"Y path is a hard link to the X-file", "d/X1",
     [](const fs::path& root, std::string*) {
       fs::create_hard_link(root / "d/X1", root / "o/Y1");
       return true;
     },
     "o"},
};

class NeverOverwritesTheXFile : public ::testing::TestWithParam<SelfRow> {};

TEST_P(NeverOverwritesTheXFile, Refused) {
  const SelfRow& row = GetParam();
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "d");
  fs::create_directory(dir.path() / "o");
  std::string error;
  ASSERT_TRUE(XgenWriteSamples((dir / row.xname).c_str(), kA, XgenStation{}, 'I', &error));
  // X2 is always convertible, which shows that the batch goes on after the refused file.
  ASSERT_TRUE(XgenWriteSamples((dir / "d/X2").c_str(), kB, XgenStation{}, 'I', &error));
  std::string whyNot;
  TESTFS_REQUIRE_SET_UP(row.prepare(dir.path(), &whyNot), whyNot);
  const std::vector<uint8_t> before = testfs::ReadFile(dir / row.xname);

  const testfs::RunResult run = Convert(dir, "d/[XY]*", row.output);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.err.find("is the X-file itself, file skipped"), std::string::npos) << run.err;
  EXPECT_EQ(testfs::ReadFile(dir / row.xname), before);
  EXPECT_EQ(ReadYFile(dir / (std::string(row.output) + "/Y2")).samples, kB);
  // X2 is converted with kB's 200 samples, and the file that would be overwritten is counted as
  // skipped.
  EXPECT_NE(run.out.find(Totals(1, 1, kB.size())), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(ConvertEndToEnd, NeverOverwritesTheXFile, ::testing::ValuesIn(kSelfRows),
                         testfs::RowNamer());

// The README's command on the shipped example X-files: every Y file passes
// the checks of ydump --verify.
TEST(ConvertEndToEnd, ShippedExamplesWithTheReadmeCommand) {
  const fs::path examples = fs::path(QUORVALE_SOURCE_DIR) / "examples/xdata";
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "xdata");
  fs::create_directory(dir.path() / "ydata");
  size_t copied = 0;
  for (const auto& entry : fs::directory_iterator(examples)) {
    // Takes only regular files whose names begin with 'X'; rfind('X', 0) == 0 is a prefix test.
    if (!entry.is_regular_file() || entry.path().filename().string().rfind('X', 0) != 0) continue;
    fs::copy_file(entry.path(), dir.path() / "xdata" / entry.path().filename());
    ++copied;
  }
  if (copied == 0) GTEST_SKIP() << "no example X-files in " << examples;

  // No arguments are given, so the program uses its defaults and reads xdata into ydata under the
  // working directory.
  const testfs::RunResult run = testfs::RunProgram(QUORVALE_BIN, {}, dir.path().string());
  EXPECT_EQ(run.exitCode, 0);
  // Only the text before the last ", " is searched for, so whatever Totals writes for the samples
  // is not compared.
  const std::string done = Totals(static_cast<unsigned>(copied), 0, 0);
  // The samples' total is the examples' own: the totals up to it must match.
  EXPECT_NE(run.out.find(done.substr(0, done.rfind(", "))), std::string::npos) << run.out;
  for (const auto& entry : fs::directory_iterator(dir.path() / "xdata")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    // The copied X-files must stay byte-equal to the shipped ones.
    EXPECT_EQ(testfs::ReadFile(entry.path().string()),
              testfs::ReadFile((examples / name).string()));
    std::string yname = name;
    // Same naming rule as the program's: X1 becomes Y1.
    yname[0] = 'Y';
    YdumpFile yfile;
    std::string error;
    // YdumpInspect parses the Y file, and only then can YdumpVerify check it.
    ASSERT_TRUE(YdumpInspect((dir.path() / "ydata" / yname).string(), &yfile, &error)) << error;
    YdumpStats stats;
    std::vector<std::string> failures;
    EXPECT_TRUE(YdumpVerify(yfile, &stats, &failures)) << ::testing::PrintToString(failures);
  }
}

}  // namespace
