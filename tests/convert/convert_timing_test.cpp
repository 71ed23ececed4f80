// SPDX-License-Identifier: Apache-2.0
// The timing of XBlocks read from their SEED headers, the judgement of gaps
// and overlaps, and what an X-file holds beyond the XBlocks its count takes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "convert_anomaly.h"
#include "convert_surplus.h"
#include "convert_timing.h"
#include "kelvast.h"
#include "xgen.h"

namespace {

using Bytes = std::vector<uint8_t>;
// Times in these tests are int64 nanoseconds, so one second is 10^9 of them.
constexpr int64_t kSecond = 1000000000;

// A text the parser rejects records a failed expectation and yields 0, so the test goes on and
// reports it rather than aborting.
int64_t Time(const char* text) {
  int64_t ns = 0;
  EXPECT_TRUE(XgenParseTime(text, &ns)) << text;
  return ns;
}

// XBlocks of `samples` samples at `rate` from `start`, `perBlock` to a block.
Bytes Blocks(uint32_t samples, double rate, const char* start, bool bigEndian,
             uint32_t perBlock = 500) {
  // Only the rate and the start differ from a default station; 10 samples at the default 500 per
  // block make a single block.
  XgenStation station;
  station.sampleRate = rate;
  station.startTimeNs = Time(start);
  Bytes blocks;
  std::string error;
  // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions that return
  // void.
  EXPECT_TRUE(XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, samples, 3), station, bigEndian,
                               &blocks, &error, perBlock))
      << error;
  return blocks;
}

TEST(ConvertTiming, ReadsTheStartAndRateXgenWrites) {
  struct Row {
    const char* start;
    double rate;
  };
  const Row rows[] = {{"2024-03-15T06:30:00.25", 40.0},
                      {"2024-12-31T23:59:59.9999", 100.0},  // day 366
                      {"1999-01-01T00:00:00", 0.1},         // factor and multiplier < 0
                      {"2023-06-01T12:00:00.5", 2.5},       // a fraction of two
                      {"2100-12-31T00:00:00", 5000.0}};
  for (const Row& row : rows) {
    // Each row is written in both byte orders, and the reader must be told the order the block was
    // written in.
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(row.start) + (big ? " big-endian" : " little-endian"));
      const Bytes block = Blocks(10, row.rate, row.start, big);
      const ConvertBlockTime time = ConvertReadBlockTime(block.data(), big);
      EXPECT_TRUE(time.usable);
      // Exact equality holds because every start here has at most four decimal places, the
      // resolution the other tests describe for SEED start times.
      EXPECT_EQ(time.startNs, Time(row.start));
      // EXPECT_DOUBLE_EQ allows a few units in the last place, since the rate is read back from a
      // factor and a multiplier.
      EXPECT_DOUBLE_EQ(time.rate, row.rate);
    }
  }
}

TEST(ConvertTiming, TimeCorrectionAndMicroseconds) {
  Bytes block = Blocks(10, 100.0, "2024-01-01T00:00:00", true);
  uint8_t* b = block.data();
  // The correction at offset 40 counts 1/10000 s, so -12345 gives -1.2345 s, which is -1234500000
  // ns off the start.
  StoreOrdered32(b + 40, static_cast<uint32_t>(-12345), true);  // -1.2345 s, not yet applied
  EXPECT_EQ(ConvertReadBlockTime(b, true).startNs, Time("2024-01-01T00:00:00") - 1234500000);
  // With bit 0x02 of byte 36 set, the correction is no longer added and the start reads unchanged.
  b[36] |= 0x02;  // applied: the start time holds it already
  EXPECT_EQ(ConvertReadBlockTime(b, true).startNs, Time("2024-01-01T00:00:00"));

  // A blockette 1001 at 56, chained from the blockette 1000 at 48: -37 us.
  StoreOrdered16(b + 50, 56, true);
  // Byte 61 of this blockette holds signed microseconds: -37 moves the start by -37000 ns, and the
  // correction stays marked as applied.
  StoreOrdered16(b + 56, 1001, true);
  b[61] = static_cast<uint8_t>(-37);
  EXPECT_EQ(ConvertReadBlockTime(b, true).startNs, Time("2024-01-01T00:00:00") - 37000);
  // A chain that runs into the data is not followed.
  StoreOrdered16(b + 50, 60, true);
  // The microseconds are dropped once the chain points to offset 60, and the start is the
  // whole-second time again.
  EXPECT_EQ(ConvertReadBlockTime(b, true).startNs, Time("2024-01-01T00:00:00"));
}

// Each row spoils one field of an otherwise valid little-endian header, and each must make the
// time unusable.
TEST(ConvertTiming, HeadersWithoutAUsableTime) {
  struct Row {
    const char* name;
    std::function<void(uint8_t*)> spoil;
  };
  const Row rows[] = {
      {"no SEED header at all", [](uint8_t* b) { std::memset(b, 0, 48); }},
      {"quality indicator not D, R, Q or M", [](uint8_t* b) { b[6] = ' '; }},
      {"year 1899", [](uint8_t* b) { StoreOrdered16(b + 20, 1899, false); }},
      {"year 2101", [](uint8_t* b) { StoreOrdered16(b + 20, 2101, false); }},
      {"day 0", [](uint8_t* b) { StoreOrdered16(b + 22, 0, false); }},
      {"day 366 of 2023", [](uint8_t* b) { StoreOrdered16(b + 22, 366, false); }},
      {"hour 24", [](uint8_t* b) { b[24] = 24; }},
      {"minute 60", [](uint8_t* b) { b[25] = 60; }},
      {"second 61", [](uint8_t* b) { b[26] = 61; }},
      {"fraction 10000", [](uint8_t* b) { StoreOrdered16(b + 28, 10000, false); }},
      {"rate factor 0", [](uint8_t* b) { StoreOrdered16(b + 32, 0, false); }},
      {"rate multiplier 0", [](uint8_t* b) { StoreOrdered16(b + 34, 0, false); }},
      {"the other byte order", [](uint8_t*) {}},
  };
  // A fresh block for every row, so the spoils never add up.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes block = Blocks(10, 100.0, "2023-07-01T00:00:00", false);
    row.spoil(block.data());
    // The last row spoils nothing and instead reads the little-endian block as big-endian, so its
    // multi-byte fields come out byte-swapped.
    const bool big = std::string(row.name) == "the other byte order";
    EXPECT_FALSE(ConvertReadBlockTime(block.data(), big).usable);
  }
  // A leap second is a time.
  Bytes block = Blocks(10, 100.0, "2016-12-31T23:59:59", false);
  // Second 60 of the last minute of 2016 reads as the first instant of 2017.
  block[26] = 60;
  EXPECT_EQ(ConvertReadBlockTime(block.data(), false).startNs, Time("2017-01-01T00:00:00"));
}

TEST(ConvertTiming, JoinWithinHalfASamplePeriod) {
  const int64_t start = Time("2024-01-01T00:00:00");
  // At 100 Hz the period is 10 ms, so half a period is 5000000 ns, the tolerance the rows probe.
  const ConvertBlockTime previous = {true, start, 100.0};  // 500 samples: ends at +5 s
  const int64_t end = start + 5 * kSecond;
  struct Row {
    int64_t nextStart;
    ConvertJoin join;
    int64_t sizeNs;
    double samples;
  };
  // Beyond the tolerance the size is reported in ns and in samples: 5000001 ns times 100 per
  // second is 0.5000001 samples, and 73 s is 7300.
  const Row rows[] = {
      {end, ConvertJoin::kContinuous, 0, 0},
      {end + 5000000, ConvertJoin::kContinuous, 0, 0},  // exactly half a period late
      {end - 5000000, ConvertJoin::kContinuous, 0, 0},  // and early
      {end + 5000001, ConvertJoin::kGap, 5000001, 0.5000001},
      {end - 5000001, ConvertJoin::kOverlap, 5000001, 0.5000001},
      {end + 73 * kSecond, ConvertJoin::kGap, 73 * kSecond, 7300},
      {start, ConvertJoin::kOverlap, 5 * kSecond, 500},  // the same block again
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.nextStart - end);
    // The 500 is the previous block's sample count, which fixes where that block ends.
    const ConvertTimeStep step = ConvertJoinBlocks(previous, 500, {true, row.nextStart, 100.0});
    EXPECT_EQ(step.join, row.join);
    EXPECT_EQ(step.sizeNs, row.sizeNs);
    EXPECT_DOUBLE_EQ(step.samples, row.samples);
  }
  // If either block's time is unusable, the join is not judged at all.
  EXPECT_EQ(ConvertJoinBlocks(previous, 500, {false, end + kSecond, 100.0}).join,
            ConvertJoin::kUnchecked);
  EXPECT_EQ(ConvertJoinBlocks({false, 0, 0.0}, 500, {true, end + kSecond, 100.0}).join,
            ConvertJoin::kUnchecked);
}

// Every block of `blocks` through a track; the blocks where it found a gap
// or an overlap (from 1).
std::vector<uint32_t> Track(std::span<const uint8_t> blocks, bool big, ConvertTimeTrack* track) {
  std::vector<uint32_t> found;
  for (size_t i = 0; i < XgenBlockTotal(blocks); ++i) {
    const uint8_t* block = blocks.data() + i * kXgenBlockSize;
    // Each block is passed with the sample count xgen reports for it, so the track can work out
    // where the block ends.
    const ConvertTimeStep step =
        ConvertTrackBlock(track, block, big, XgenBlockCount(blocks, i, big));
    if (step.join == ConvertJoin::kGap || step.join == ConvertJoin::kOverlap) {
      // Numbered from 1, the same way firstUntimed names block 3 for index 2 below.
      found.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  return found;
}

TEST(ConvertTiming, ContinuousRecordsRaiseNoAlarm) {
  // Start times are stored to 1/10000 s: at these rates the rounding stays
  // within half a period over many blocks.
  struct Row {
    double rate;
    const char* start;
  };
  const Row rows[] = {{100.0, "2024-01-01T00:00:00"}, {40.0, "2024-03-15T06:30:00.25"},
                      {200.0, "2024-06-01T12:00:00"}, {1.0, "2023-12-31T23:00:00"},
                      {3.0, "2024-02-28T23:59:59.9"}, {1000.0, "2024-12-31T23:59:58"}};
  for (const Row& row : rows) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(row.rate);
      // 30000 samples at 333 per block give 91 blocks, whose 1/10000 s rounding must never add up
      // to a reported gap.
      const Bytes blocks = Blocks(30000, row.rate, row.start, big, 333);
      ConvertTimeTrack track = kConvertTimeTrackStart;
      EXPECT_TRUE(Track(blocks, big, &track).empty());
      // Every block is counted, timed or not.
      EXPECT_EQ(track.blocks, XgenBlockTotal(blocks));
      EXPECT_EQ(track.untimed, 0u);
      EXPECT_FALSE(ConvertTimingPartial(track));
    }
  }
}

TEST(ConvertTiming, MissingAndRepeatedBlocksFoundOncePerPlace) {
  // Each of the 6 blocks spans 500 samples at 100 Hz, which is 5 s.
  const Bytes blocks = Blocks(3000, 100.0, "2024-01-01T00:00:00", false);  // 6 of 500
  auto Block = [&](size_t i) {
    return std::span(blocks).subspan(i * kXgenBlockSize, kXgenBlockSize);
  };
  Bytes edited;
  // Block index 2 is dropped and index 4 appears twice, so there are two discontinuities.
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}, size_t{4}, size_t{4}, size_t{5}})
    edited.insert(edited.end(), Block(i).begin(), Block(i).end());

  ConvertTimeTrack track = kConvertTimeTrackStart;
  std::vector<ConvertTimeStep> steps;
  for (size_t i = 0; i < 6; ++i) {
    steps.push_back(ConvertTrackBlock(&track, edited.data() + i * kXgenBlockSize, false, 500));
  }
  // steps[2] follows block index 1 with index 3, leaving a 5 s gap; steps[4] repeats index 4 and
  // starts 5 s early.
  EXPECT_EQ(steps[2].join, ConvertJoin::kGap);
  EXPECT_EQ(steps[2].sizeNs, 5 * kSecond);
  EXPECT_EQ(steps[4].join, ConvertJoin::kOverlap);
  EXPECT_EQ(steps[4].sizeNs, 5 * kSecond);
  for (size_t i : {size_t{0}, size_t{1}, size_t{3}, size_t{5}})
    EXPECT_EQ(steps[i].join, ConvertJoin::kContinuous) << i;
  // Each place counts once: the block after the repeat is continuous with the repeat and is not
  // counted again.
  EXPECT_EQ(track.discontinuities, 2u);
}

TEST(ConvertTiming, FilesWithoutTimeAndFilesTimedInPart) {
  Bytes blocks = Blocks(3000, 100.0, "2024-01-01T00:00:00", false);
  Bytes untimed = blocks;
  // Zeroing the first 48 bytes of each block removes every SEED header.
  for (size_t i = 0; i < 6; ++i) std::memset(untimed.data() + i * kXgenBlockSize, 0, 48);
  ConvertTimeTrack track = kConvertTimeTrackStart;
  EXPECT_TRUE(Track(untimed, false, &track).empty());
  EXPECT_EQ(track.untimed, 6u);
  EXPECT_FALSE(ConvertTimingPartial(track));  // no timing to check at all

  // Byte 6 is the quality indicator, and 0 is none of D, R, Q or M.
  blocks[2 * kXgenBlockSize + 6] = 0;  // block 3 is no data record
  blocks[4 * kXgenBlockSize + 6] = 0;
  track = kConvertTimeTrackStart;
  // No gap or overlap is reported next to the two untimed blocks.
  EXPECT_TRUE(Track(blocks, false, &track).empty());
  EXPECT_EQ(track.untimed, 2u);
  EXPECT_EQ(track.firstUntimed, 3u);
  // Some blocks timed and some not make the timing partial, whereas the all-untimed file above
  // does not.
  EXPECT_TRUE(ConvertTimingPartial(track));
}

TEST(ConvertTiming, SecondsText) {
  struct Row {
    int64_t ns;
    const char* text;
  };
  // Trailing zeros are trimmed, and whole seconds get no point: 12500000 ns is 0.0125 s.
  const Row rows[] = {{0, "0"},
                      {73 * kSecond, "73"},
                      {12500000, "0.0125"},
                      {1, "0.000000001"},
                      {5000000001, "5.000000001"}};
  for (const Row& row : rows) {
    char text[32];
    EXPECT_STREQ(ConvertSecondsText(row.ns, text, sizeof text), row.text);
  }
}

TEST(ConvertAnomaly, UtcTextOverTheWholeRange) {
  struct Row {
    int64_t ns;
    const char* text;
  };
  // The extremes of int64 nanoseconds, and -1, which falls in the previous second.
  const Row rows[] = {{0, "1970-01-01T00:00:00Z"},
                      {-1, "1969-12-31T23:59:59.999999999Z"},
                      {Time("2024-03-15T06:30:00.25"), "2024-03-15T06:30:00.25Z"},
                      {Time("2000-02-29T12:00:00"), "2000-02-29T12:00:00Z"},
                      {INT64_MAX, "2262-04-11T23:47:16.854775807Z"},
                      {INT64_MIN, "1677-09-21T00:12:43.145224192Z"}};
  for (const Row& row : rows) EXPECT_EQ(ConvertUtcText(row.ns), row.text);
}

TEST(ConvertAnomaly, TimesPastTheNanosecondRange) {
  struct Row {
    int64_t start;
    uint32_t count;
    double rate;
    bool passes;
  };
  // The last sample lies at start + (count - 1) / rate. For row 2 that is INT64_MAX + 1 ns. For
  // the last row, 3999999999 / 100 s is about 4e16 ns from 2024, well inside the range.
  const Row rows[] = {
      {INT64_MAX - kSecond, 2, 1.0, false},     // the last sample at INT64_MAX itself
      {INT64_MAX - kSecond + 1, 2, 1.0, true},  // one ns beyond
      {INT64_MAX, 1, 1.0, false},               // one sample: its time is the start
      {0, 2, 1e-300, true},                     // a rate so slow the span passes int64
      {0, 2, 0.0, false},                       // no rate: no times to check
      {Time("2024-01-01T00:00:00"), 4000000000u, 100.0, false},
  };
  for (const Row& row : rows) {
    YHeaderRecord record{};
    record.startTimeNs = row.start;
    record.sampleCount = row.count;
    record.sampleRate = row.rate;
    EXPECT_EQ(ConvertTimePassesRange(record, nullptr), row.passes) << row.start << " " << row.rate;
  }
}

TEST(ConvertAnomaly, SourceChangesPassOverBlocksWithoutSeedHeader) {
  XgenStation hhn;
  hhn.channel = "HHN";
  hhn.startTimeNs = Time("2024-01-01T00:00:05");
  // 1000 samples at 500 per block make 2 HHZ blocks, and the HHN samples are appended behind them
  // as a third.
  Bytes blocks = Blocks(1000, 100.0, "2024-01-01T00:00:00", false);  // 2 of 500, HHZ
  std::string error;
  ASSERT_TRUE(XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, 500, 4), hhn, false, &blocks,
                               &error, 500));
  // With block 2 blanked, the change is found between blocks 1 and 3, passing over the block
  // without a header.
  std::memset(blocks.data() + kXgenBlockSize, 0, 48);  // block 2: no SEED header at all
  ConvertSourceTrack track = kConvertSourceTrackStart;
  std::vector<std::string> changes;
  for (size_t i = 0; i < XgenBlockTotal(blocks); ++i) {
    const ConvertSourceStep step =
        ConvertTrackSource(&track, blocks.data() + i * kXgenBlockSize, false);
    if (!step.source.empty()) changes.push_back(step.source);
    // No step reports a change of rate.
    EXPECT_TRUE(step.rate.empty());
  }
  EXPECT_EQ(changes,
            std::vector<std::string>{"source changes from XX.XGEN.00.HHZ to XX.XGEN.00.HHN"});
  EXPECT_EQ(track.sourceChanges, 1u);
}

TEST(ConvertAnomaly, HeaderRecordsXgenWritesAgreeWithTheirXBlocks) {
  // Rates no factor and multiplier give exactly, start times finer than the
  // 1/10000 s of a SEED header.
  for (const double rate : {100.0, 1234.5678, 1.0 / 3.0, 0.001, 19999.0}) {
    SCOPED_TRACE(rate);
    XgenStation station;
    station.sampleRate = rate;
    station.startTimeNs = Time("2024-05-05T05:05:05.123456789");
    Bytes blocks;
    std::string error;
    ASSERT_TRUE(XgenEncodeBlocks(XgenMakeSignal(XgenSignal::kNoise, 30000, 5), station, true,
                                 &blocks, &error));
    const YHeaderRecord record = XgenMakeRecord(station, 30000);
    // A field count of 0 means the record and the blocks disagree in no field.
    EXPECT_EQ(ConvertCheckHeader(record, blocks.data(), true).fields, 0u);
  }
}

TEST(ConvertSurplus, WhatLiesAfterTheBlocksRead) {
  struct Row {
    const char* name;
    int64_t fileSize;
    uint32_t read;
    uint32_t announced;
    uint64_t bytes;
    uint32_t blocks;
  };
  // Blocks of 4096 bytes begin at 160. The surplus is whatever follows the blocks read, for
  // example 160 + 7 * 4096 - 160 - 2 * 4096 = 5 * 4096 bytes for "2 of 7".
  constexpr int64_t kStart = 160;
  const Row rows[] = {
      {"all read", kStart + 7 * 4096, 7, 7, 0, 0},
      {"2 of 7", kStart + 7 * 4096, 2, 7, 5 * 4096, 5},
      {"none of 7", kStart + 7 * 4096, 0, 7, 7 * 4096, 7},
      {"blocks the tag does not count", kStart + 9 * 4096, 7, 7, 2 * 4096, 2},
      {"a stray tail", kStart + 7 * 4096 + 100, 7, 7, 100, 0},
      {"the tag counts blocks the file lacks", kStart + 2 * 4096, 2, 7, 0, 0},
      {"size unknown: the tag counts", -1, 2, 7, 5 * 4096, 5},
      {"size unknown, all read", -1, 7, 7, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ConvertSurplus surplus =
        ConvertFindSurplus(row.fileSize, kStart, row.read, row.announced);
    // A file shorter than the tag claims gives no surplus; with the size unknown (-1), the tag's
    // count minus the blocks read decides.
    EXPECT_EQ(surplus.bytes, row.bytes);
    // Only whole 4096-byte blocks count as blocks, so a 100-byte tail is bytes but no block.
    EXPECT_EQ(surplus.blocks, row.blocks);
  }
}

}  // namespace
