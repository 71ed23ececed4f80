// SPDX-License-Identifier: Apache-2.0
// Samples written by the second thread reach the file with the same bytes,
// in the same writes and with the same statistics as samples the conversion
// writes itself; a write that falls short is learnt at the next round and
// names the block that completed the failed one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "convert_block_io.h"
#include "steim.h"
#include "test_files.h"

namespace {

constexpr uint64_t kRound = 4096;  // bytes: small rounds, so that many go by
constexpr size_t kCapacity = kRound / 4 + kSteimMaxSamples;

struct Block {
  uint32_t decoded;  // samples the decoder stored
  uint32_t count;    // samples the block claims
};

struct Appended {
  std::vector<uint8_t> bytes;
  ConvertStats stats;
  bool ok;
  uint32_t failedUnit;
};

// Appends `blocks` (samples numbered through all of them) to `path` from
// file offset `start`, with or without the thread, then flushes.
Appended Append(const std::string& path, uint64_t start, const std::vector<Block>& blocks,
                bool behind) {
  FILE* file = std::fopen(path.c_str(), "w+b");
  EXPECT_NE(file, nullptr);
  // Unbuffered: every write of samples reaches the file at once, and a
  // failed one fails at once.
  EXPECT_EQ(std::setvbuf(file, nullptr, _IONBF, 0), 0);
  if (start != 0) {
    const std::vector<uint8_t> head(static_cast<size_t>(start), 0xAB);
    EXPECT_EQ(std::fwrite(head.data(), 1, head.size(), file), head.size());
  }
  std::vector<int32_t> area(kCapacity);
  std::vector<int32_t> spare(kCapacity);
  Appended out{{}, kConvertStatsStart, true, 0};
  {
    ConvertSampleWriter writer;
    writer.file = file;
    writer.area = area.data();
    writer.capacity = kCapacity;
    writer.position = start;
    writer.roundBytes = kRound;
    if (behind) {
      writer.spare = spare.data();
      writer.behind = ConvertWriteBehind::Start(file);
      EXPECT_NE(writer.behind, nullptr);
    }
    int32_t next = -5000;
    uint32_t unit = 0;
    for (const Block& block : blocks) {
      writer.unit = ++unit;
      int32_t* slot = ConvertSampleSlot(&writer);
      for (uint32_t i = 0; i < block.decoded; ++i) slot[i] = next++ * 7919;
      if (!ConvertAppendBlock(&writer, block.decoded, block.count, &out.stats)) {
        out.ok = false;
        break;
      }
    }
    if (out.ok) out.ok = ConvertFlushSamples(&writer);
    out.failedUnit = writer.failedUnit;
  }
  std::fclose(file);
  if (out.ok && path != "/dev/full") out.bytes = testfs::ReadFile(path);
  return out;
}

TEST(ConvertWriteBehind, SameBytesAndStatisticsAsWritingInPlace) {
  struct Row {
    const char* what;
    uint64_t start;
    std::vector<Block> blocks;
  };
  const std::vector<Row> rows = {
      {"no block", 160, {}},
      {"less than a round", 160, {{100, 100}, {37, 37}}},
      {"many rounds of full blocks", 160, std::vector<Block>(40, Block{1000, 1000})},
      {"zeros that span rounds", 160, {{10, 10}, {3, 5000}, {900, 900}, {0, 65535}, {4, 4}}},
      {"rounds from an aligned start", 0, std::vector<Block>(9, Block{1024, 1024})},
      {"an odd start", 161, {{2000, 2000}, {1, 1}, {3000, 3000}}},
  };
  testfs::TempDir dir;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const Appended inPlace = Append(dir / "in-place", row.start, row.blocks, false);
    const Appended behind = Append(dir / "behind", row.start, row.blocks, true);
    ASSERT_TRUE(inPlace.ok);
    ASSERT_TRUE(behind.ok);
    EXPECT_EQ(behind.bytes, inPlace.bytes);
    EXPECT_EQ(behind.stats.largest, inPlace.stats.largest);
    EXPECT_EQ(behind.stats.smallest, inPlace.stats.smallest);
    EXPECT_EQ(ConvertStatsSum(behind.stats), ConvertStatsSum(inPlace.stats));
  }
}

// /dev/full fails every write. Writing in place fails at the block that
// completes the first round; with the thread the failure is learnt when the
// next round is handed over, or at the flush, and still names that block.
TEST(ConvertWriteBehind, AFailedRoundNamesTheBlockThatCompletedIt) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  struct Row {
    const char* what;
    std::vector<Block> blocks;
    uint32_t failedUnit;
  };
  // Rounds of 1024 samples from offset 0; blocks of 300 complete the first
  // at block 4.
  const std::vector<Row> rows = {
      {"learnt at the next round", std::vector<Block>(20, Block{300, 300}), 4},
      {"learnt at the flush", std::vector<Block>(5, Block{300, 300}), 4},
      {"only the flush writes", {{10, 10}, {20, 20}}, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const bool behind : {false, true}) {
      const Appended out = Append("/dev/full", 0, row.blocks, behind);
      EXPECT_FALSE(out.ok) << "behind " << behind;
      EXPECT_EQ(out.failedUnit, row.failedUnit) << "behind " << behind;
    }
  }
}

}  // namespace
