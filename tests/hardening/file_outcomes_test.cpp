// SPDX-License-Identifier: Apache-2.0
// What quorvale tells a user about each kind of bad file, through the
// program: the exact lines on standard error (without the source location
// at their end), the end summary with the files whose XBlocks failed their
// checks, and the exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "convert.h"
#include "hardening_support.h"
#include "steim.h"
#include "test_files.h"
#include "xgen.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int32_t>;
using Lines = std::vector<std::string>;

// 2400 samples in three XBlocks of 800.
constexpr uint32_t kPerBlock = 800;
const Samples kBase = XgenMakeSignal(XgenSignal::kEvents, 3 * kPerBlock, 7);
constexpr size_t BlockAt(size_t index) { return hardening::kBodyOffset + kXBlockSize * index; }
Bytes Base() { return hardening::MakeXFile(kBase, 'I', kPerBlock); }

Bytes Cut(Bytes x, size_t size) {
  x.resize(size);
  return x;
}
// Xn, the value a block's last sample must have, off by one.
Bytes FlipXn(Bytes x, size_t block) {
  x[BlockAt(block) + kSteimXnOffset] ^= 1;
  return x;
}
// The final-value warning for a block whose Xn FlipXn changed.
std::string FinalValueWarning(int32_t last, const std::string& xpath, size_t block) {
  return "quorvale: Steim block calculated final value " + std::to_string(last) + " not correct " +
         std::to_string(last ^ 1) + " (" + xpath + ", XBlock " + std::to_string(block + 1) + ")";
}

std::string Summary(uint32_t converted, uint32_t damaged, uint32_t skipped, uint64_t samples) {
  return ConvertSummaryText(converted, damaged, skipped, samples);
}
std::string Damaged(const std::string& xpath, uint32_t failed, uint32_t blocks) {
  return ConvertDamagedText(xpath.c_str(), failed, blocks);
}

std::string Surplus(const std::string& xpath, uint32_t count, uint32_t taken, uint32_t announced,
                    uint64_t bytesAfter) {
  return ConvertSurplusLine(xpath.c_str(), count, taken, announced, bytesAfter);
}
std::string SurplusNote(const std::string& xpath, uint32_t count, uint32_t taken,
                        uint32_t announced, uint64_t bytesAfter) {
  return "quorvale: " + ConvertSurplusText(count, taken, announced, bytesAfter) + " (" + xpath +
         ")";
}
Bytes SetCount(Bytes x, uint32_t count) {
  StoreLE32(&x[hardening::kCountOffset], count);
  return x;
}

// Base()'s XBlocks in the order `blocks` gives (0-based, repeats allowed),
// with the header record's count and the type-23 tag made to agree.
Bytes Reblock(const std::vector<size_t>& blocks) {
  const Bytes base = Base();
  Bytes x(base.begin(), base.begin() + static_cast<long>(hardening::kBodyOffset));
  for (const size_t block : blocks) {
    x.insert(x.end(), base.begin() + static_cast<long>(BlockAt(block)),
             base.begin() + static_cast<long>(BlockAt(block + 1)));
  }
  const auto count = static_cast<uint32_t>(blocks.size());
  StoreLE32(&x[8], static_cast<uint32_t>(x.size() - kTagSize));
  StoreLE32(&x[hardening::kCountOffset], count * kPerBlock);
  StoreLE32(&x[hardening::kFourthTagOffset + 4], count * static_cast<uint32_t>(kXBlockSize));
  StoreLE32(&x[hardening::kFourthTagOffset + 8], count);
  return x;
}
// An XBlock whose SEED header carries no usable time: its quality
// indicator is none of D, R, Q, M.
Bytes Untime(Bytes x, size_t block) {
  x[BlockAt(block) + 6] = 'Z';
  return x;
}
std::string TimeBreak(bool overlap, int seconds, const std::string& xpath, int block) {
  return "quorvale: " +
         ConvertTimeBreakText(overlap, int64_t{seconds} * 1000000000, seconds * 100.0) + " (" +
         xpath + ", XBlock " + std::to_string(block) + ")";
}

std::string HeadRefused(const std::string& cause) {
  return "quorvale: WARNING: Reading Y file Header failed on x/Xbad, file skipped (" + cause + ")";
}
std::string BlockUnread(const std::string& cause) {
  return "quorvale: WARNING: Reading XBlock data failed on x/Xbad, file skipped (" + cause + ")";
}

void Write(const fs::path& root, const std::string& name, const Bytes& bytes) {
  testfs::WriteFile((root / name).string(), bytes);
}

// Standard output from the summary line on.
Lines SummaryLines(const std::string& out) {
  Lines lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!lines.empty() || line.starts_with("Done: ")) lines.push_back(line);
  }
  return lines;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& root)> make;  // X-files go into root/x, root/y exists
  std::string output = "y";
  std::string prefix;  // shell text before the command
  Lines err;           // every line of standard error, in order
  Lines summary;       // standard output from the summary line on
};

// Damaged XBlocks of 22 one-block files, more than the summary lists.
void MakeManyDamaged(const fs::path& root) {
  for (int i = 0; i < 22; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "x/X%02d", i);
    Write(root, name, FlipXn(hardening::MakeXFile({i, 2 * i, -i}, 'I'), 0));
  }
}
Lines ManyDamagedErr() {
  Lines lines;
  for (int i = 0; i < 22; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "x/X%02d", i);
    lines.push_back(FinalValueWarning(-i, name, 0));
  }
  return lines;
}
Lines ManyDamagedSummary() {
  Lines lines = {Summary(22, 22, 0, 66)};
  for (int i = 0; i < 20; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "x/X%02d", i);
    lines.push_back(Damaged(name, 1, 1));
  }
  lines.push_back(ConvertMoreDamagedText(2));
  return lines;
}

// A Y file of 1.2 MB whose samples pass the first half MiB at XBlock 132:
// (512 KiB - 160 bytes) / 4 bytes = 131032 samples, 1000 to a block.
const Samples kLarge = XgenMakeSignal(XgenSignal::kNoise, 300000, 8);

std::vector<Case> Cases() {
  return {
      {"damaged XBlocks are counted apart and named",
       [](const fs::path& root) {
         Write(root, "x/Xa", Base());
         // Block 1 claims one sample more than it holds, the record agrees.
         Bytes counted = Base();
         XgenSetBlockCount(std::span(counted).subspan(hardening::kBodyOffset), 0, kPerBlock + 1,
                           false);
         StoreLE32(&counted[hardening::kCountOffset], 3 * kPerBlock + 1);
         Write(root, "x/Xc", counted);
         Write(root, "x/Xd", FlipXn(Base(), 1));
       },
       "y",
       "",
       // Block 1 claims a sample more than it holds: its Y file gets a zero
       // there, and block 2's samples come one period later than their time.
       {"quorvale: Steim block contains 800 samples not correct 801 (x/Xc, XBlock 1)",
        "quorvale: " + ConvertTimeBreakText(true, 10000000, 1) + " (x/Xc, XBlock 2)",
        FinalValueWarning(kBase[2 * kPerBlock - 1], "x/Xd", 1)},
       {Summary(3, 2, 0, 3 * 2400 + 1), Damaged("x/Xc", 1, 3), Damaged("x/Xd", 1, 3),
        ConvertTimeBreaksLine("x/Xc", 1)}},
      {"more damaged files than the summary lists", MakeManyDamaged, "y", "", ManyDamagedErr(),
       ManyDamagedSummary()},

      // Header record's sample counts that disagree with the XBlocks. The Y
      // file holds what the count takes; the file is listed after the
      // damaged ones.
      {"a sample count that leaves XBlocks out, listed after damaged XBlocks",
       [](const fs::path& root) {
         Write(root, "x/Xa", SetCount(Base(), 2 * kPerBlock));
         Write(root, "x/Xb", FlipXn(Base(), 0));
       },
       "y",
       "",
       {SurplusNote("x/Xa", 2 * kPerBlock, 2, 3, kXBlockSize),
        FinalValueWarning(kBase[kPerBlock - 1], "x/Xb", 0)},
       {Summary(2, 1, 0, 2 * kPerBlock + 3 * kPerBlock), Damaged("x/Xb", 1, 3),
        Surplus("x/Xa", 2 * kPerBlock, 2, 3, kXBlockSize)}},
      {"bytes after the last XBlock",
       [](const fs::path& root) {
         Bytes x = Base();
         x.resize(x.size() + 100, 0x55);
         Write(root, "x/Xa", x);
       },
       "y",
       "",
       {SurplusNote("x/Xa", 3 * kPerBlock, 3, 3, 100)},
       {Summary(1, 0, 0, 3 * kPerBlock), Surplus("x/Xa", 3 * kPerBlock, 3, 3, 100)}},
      {"an XBlock reports more samples than the count has left",
       [](const fs::path& root) { Write(root, "x/Xbad", SetCount(Base(), kPerBlock + 200)); },
       "y",
       "",
       {BlockUnread("XBlock 2 reported 800 samples, 600 more than the header record's sample "
                    "count left")},
       {Summary(0, 0, 1, 0)}},

      // Time gaps and overlaps between XBlocks (800 samples at 100 Hz each).
      {"a repeated XBlock, then a missing one: each place reported once",
       [](const fs::path& root) {
         Write(root, "x/Xa", Reblock({0, 0, 2}));
       },
       "y",
       "",
       {TimeBreak(true, 8, "x/Xa", 2), TimeBreak(false, 8, "x/Xa", 3)},
       {Summary(1, 0, 0, 3 * kPerBlock), ConvertTimeBreaksLine("x/Xa", 2)}},
      {"XBlocks timed in part, and files without any time",
       [](const fs::path& root) {
         Write(root, "x/Xa", Untime(Base(), 1));
         Write(root, "x/Xb", Untime(Untime(Untime(Base(), 0), 1), 2));
         Write(root, "x/Xc", Untime(Untime(Untime(Base(), 0), 1), 2));
       },
       "y",
       "",
       {"quorvale: " + ConvertTimingPartialText(1, 3, 2) + " (x/Xa)"},
       {Summary(3, 0, 0, 9 * kPerBlock), ConvertUntimedText(2)}},

      // Heads that are not what an X-file begins with.
      {"empty file",
       [](const fs::path& root) { Write(root, "x/Xbad", {}); },
       "y",
       "",
       {HeadRefused("empty file")},
       {Summary(0, 0, 1, 0)}},
      {"a text file",
       [](const fs::path& root) { testfs::WriteText((root / "x/Xbad").string(), "hello\n"); },
       "y",
       "",
       {HeadRefused("not a tagged file: no tag signature at byte 0")},
       {Summary(0, 0, 1, 0)}},
      {"leading tag of another type",
       [](const fs::path& root) {
         Bytes x = Base();
         x[2] = 5;
         Write(root, "x/Xbad", x);
       },
       "y",
       "",
       {HeadRefused("not an X-file: the first tag has type 5 and length 0, not the leading "
                    "tag's type 0 and length 0")},
       {Summary(0, 0, 1, 0)}},
      {"broken signature of the type-6 tag",
       [](const fs::path& root) {
         Bytes x = Base();
         x[97] ^= 0x20;
         Write(root, "x/Xbad", x);
       },
       "y",
       "",
       {HeadRefused("no tag signature at byte 96")},
       {Summary(0, 0, 1, 0)}},
      {"cut inside the type-6 tag",
       [](const fs::path& root) { Write(root, "x/Xbad", Cut(Base(), 100)); },
       "y",
       "",
       {HeadRefused("the file ends inside the tag at byte 96")},
       {Summary(0, 0, 1, 0)}},
      {"cut inside the header record",
       [](const fs::path& root) { Write(root, "x/Xbad", Cut(Base(), 60)); },
       "y",
       "",
       {HeadRefused("the type-5 tag at byte 16 announces 64 bytes, but the file ends at byte 60")},
       {Summary(0, 0, 1, 0)}},
      {"data encoding other than Steim-1",
       [](const fs::path& root) {
         Bytes x = Base();
         StoreLE32(&x[112], 11);
         Write(root, "x/Xbad", x);
       },
       "y",
       "",
       {HeadRefused("data encoding 11 is not Steim-1")},
       {Summary(0, 0, 1, 0)}},
      {"no type-23 tag",
       [](const fs::path& root) { Write(root, "x/Xbad", Cut(Base(), 144)); },
       "y",
       "",
       {HeadRefused("no XBlocks: the file ends at byte 144 without a type-23 tag")},
       {Summary(0, 0, 1, 0)}},

      // X-files that end before their samples do.
      {"cut inside an XBlock",
       [](const fs::path& root) { Write(root, "x/Xbad", Cut(Base(), BlockAt(2) + 1)); },
       "y",
       "",
       {BlockUnread("XBlock 3: the file ends at byte 8353, inside this XBlock; 3 XBlocks "
                    "expected")},
       {Summary(0, 0, 1, 0)}},
      {"cut after an XBlock",
       [](const fs::path& root) { Write(root, "x/Xbad", Cut(Base(), BlockAt(2))); },
       "y",
       "",
       {BlockUnread("XBlock 3: the file ends at byte 8352, after XBlock 2; 3 XBlocks expected")},
       {Summary(0, 0, 1, 0)}},

      // Y files that cannot be created (an output directory that cannot
      // take any ends the run before the search: run_outcomes_test.cpp).
      {"Y path is a directory",
       [](const fs::path& root) {
         Write(root, "x/Xa", Base());
         fs::create_directory(root / "y/Ya");
       },
       "y",
       "",
       {"quorvale: FATAL ERROR: YFileOpen failed on y/Ya (Is a directory)"},
       {Summary(0, 0, 1, 0)}},

      // A full disk (a file-size limit): the failed write of samples names
      // the Y file and the XBlock reached, in a small file as in a large one.
      {"disk full in a small file",
       [](const fs::path& root) { Write(root, "x/Xa", Base()); },
       "y",
       hardening::FileSizeLimit(1),
       {"quorvale: WARNING: Writting Y file data failed on y/Ya, file skipped (x/Xa, XBlock 3)"},
       {Summary(0, 0, 1, 0)}},
      {"disk full in a large file",
       [](const fs::path& root) { Write(root, "x/Xb", hardening::MakeXFile(kLarge, 'M', 1000)); },
       "y",
       hardening::FileSizeLimit(1000),
       {"quorvale: WARNING: Writting Y file data failed on y/Yb, file skipped (x/Xb, XBlock "
        "132)"},
       {Summary(0, 0, 1, 0)}},
  };
}

class EachBadFile : public testing::TestWithParam<Case> {};

TEST_P(EachBadFile, IsExplained) {
  const Case& c = GetParam();
  // A full disk is a file-size limit given through the shell.
  std::string whyNot;
  if (!c.prefix.empty() && !testfs::CanLimitFileSize(&whyNot)) GTEST_SKIP() << whyNot;
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  c.make(dir.path());

  const testfs::RunResult run = testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", c.output},
                                                   dir.path().string(), c.prefix);

  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The paths the program makes use the platform's separator.
  EXPECT_EQ(hardening::WithoutLocations(run.err), testfs::Native(c.err)) << run.err;
  EXPECT_EQ(SummaryLines(run.out), testfs::Native(c.summary)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(FileOutcomes, EachBadFile, testing::ValuesIn(Cases()), testfs::RowNamer());

// Files the system refuses to open: the reason is the system's. The super
// user may open anything, so there is nothing to refuse.
TEST(FileOutcomes, PermissionsRefusedWithTheSystemsReason) {
  std::string whyNot;
  if (!testfs::PermissionsEnforced(&whyNot)) GTEST_SKIP() << whyNot;
  testfs::TempDir dir;
  fs::create_directory(dir.path() / "x");
  fs::create_directory(dir.path() / "y");
  Write(dir.path(), "x/Xa", Base());
  Write(dir.path(), "x/Xb", Base());
  fs::permissions(dir.path() / "x/Xb", fs::perms::none);

  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", "y"}, dir.path().string());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(hardening::WithoutLocations(run.err),
            Lines{"quorvale: FATAL ERROR: XFileOpen failed on x/Xb (Permission denied)"});
  EXPECT_EQ(SummaryLines(run.out), Lines{Summary(1, 0, 1, 2400)});
}

}  // namespace
