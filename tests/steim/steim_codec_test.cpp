// SPDX-License-Identifier: Apache-2.0
// The encoder's blocks: their layout, and round trips through the decoder in
// both byte orders.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kelvast.h"
#include "steim.h"
#include "steim_test_blocks.h"

namespace {

// Reads the block's 16-bit sample count from kSteimCountOffset in the byte order given, so the
// layout test checks the same field in both orders.
uint16_t LoadCount(const XBlockBytes& block, bool bigEndian) {
  return LoadOrdered16(block.data() + kSteimCountOffset, bigEndian);
}

// Each 64-byte frame starts with a 32-bit control word holding a 2-bit code per word, word 0 in
// the top two bits; word w sits 30 - 2w bits up, so word 3 is shifted by 24 and word 15 by 0
// before masking with 3.
uint32_t CodeOf(const XBlockBytes& block, int frame, int word, bool bigEndian) {
  return (LoadOrdered32(block.data() + 64 * frame, bigEndian) >> (30 - 2 * word)) & 3;
}

// Encodes the whole signal block after block, decodes every block with
// SteimDecodeBlock and expects the signal back without a message.
void ExpectRoundTrip(const std::vector<int32_t>& signal, bool bigEndian) {
  // The capture holds every message sent while it lives; a clean round trip must leave it empty.
  MessageCapture capture;
  std::vector<int32_t> decoded;
  size_t done = 0;
  // The first block has no earlier sample, so its link difference is taken from 0; each later
  // block gets the last sample of the one before.
  int32_t previous = 0;
  // A do-while so that an empty signal still encodes and decodes one block, which must report 0
  // samples.
  do {
    XBlockBytes block{};
    const auto left = static_cast<uint32_t>(signal.size() - done);
    const uint32_t packed =
        SteimEncodeBlock(block.data(), signal.data() + done, left, previous, bigEndian ? 1 : 0);
    ASSERT_LE(packed, kSteimMaxEncoded);
    // Each block must pack at least one sample unless the signal is empty, or the loop would never
    // end.
    ASSERT_TRUE(packed > 0 || signal.empty());
    std::vector<int32_t> out(kSteimMaxSamples);
    // The decoder's result must equal the count the encoder packed, so the header count and the
    // data agree for every block.
    ASSERT_EQ(SteimDecodeBlock(out.data(), block.data(), SteimSwapFlag(bigEndian)), packed);
    decoded.insert(decoded.end(), out.begin(), out.begin() + packed);
    done += packed;
    // Only when something was packed does `done - 1` name a sample; an empty signal leaves
    // `previous` at 0.
    if (packed > 0) previous = signal[done - 1];
  } while (done < signal.size());
  EXPECT_EQ(decoded, signal);
  // The streamed text is only evaluated when the expectation fails, that is when the list is not
  // empty, so front() has an element.
  EXPECT_TRUE(capture.Texts().empty()) << capture.Texts().front();
}

struct Signal {
  std::string name;
  std::vector<int32_t> samples;
};

std::vector<Signal> Signals() {
  // A fixed seed keeps every signal the same from run to run.
  std::mt19937_64 rng(21);
  std::vector<Signal> signals;
  auto add = [&](std::string name, size_t n, auto next) {
    std::vector<int32_t> s(n);
    for (size_t i = 0; i < n; ++i) s[i] = next(i);
    signals.push_back({std::move(name), std::move(s)});
  };
  // A spread of 300 keeps most differences within 8 or 16 bits.
  std::normal_distribution<double> noise(0.0, 300.0);
  add("SmallNoise", 10000, [&](size_t) { return static_cast<int32_t>(noise(rng)); });
  // Plateaus of 700 samples alternating between -40000 and 2000000, plus 0 to 2; each jump of
  // 2040000 needs a 32-bit difference while the plateau steps fit in 8 bits.
  add("Steps", 9000, [&](size_t i) {
    return static_cast<int32_t>((i / 700) % 2 == 0 ? -40000 : 2000000) +
           static_cast<int32_t>(i % 3);
  });
  // Any 32-bit values, so differences often fall outside int32 and must wrap.
  add("FullRange", 5000,
      [&](size_t) { return static_cast<int32_t>(static_cast<uint32_t>(rng())); });
  // The true differences lie outside int32; taken modulo 2^32 they are -1 and 1.
  add("Extremes", 3000, [&](size_t i) { return i % 2 == 0 ? 2147483647 : -2147483647 - 1; });
  // Every difference is 0 apart from the link from 0 to -123456, which needs 32 bits.
  add("Constant", 8000, [&](size_t) { return -123456; });
  add("RampThroughLimits", 7000, [&](size_t i) {
    // Counted in unsigned so it wraps: after 12 steps of 300 the ramp passes 2147483647 and the
    // samples turn negative.
    return static_cast<int32_t>(2147480000u + static_cast<uint32_t>(i) * 300u);
  });
  uint32_t v = 0;
  // A random walk whose steps change width: with `bits` = 8 the shifted value is 0 to 255, and
  // minus 128 the step is -128 to 127, exactly an 8-bit difference.
  add("MixedWidths", 6000, [&](size_t) {
    const int bits = static_cast<int>(rng() % 31) + 1;
    v += (static_cast<uint32_t>(rng()) >> (32 - bits)) - (1u << (bits - 1));
    return static_cast<int32_t>(v);
  });
  // Lengths around 3772, the capacity CapacityFollowsTheWidestDifference expects for 8-bit
  // differences: 3771 and 3772 fit one block, 3773 leaves one sample for a second.
  for (const size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{3771},
                         size_t{3772}, size_t{3773}}) {
    // Values -3 to 3 keep every difference, the link from 0 included, within 8 bits.
    add("Length" + std::to_string(n), n, [&](size_t i) { return static_cast<int32_t>(i % 7) - 3; });
  }
  return signals;
}

TEST(SteimCodecTest, RoundTripsInBothByteOrders) {
  for (const Signal& s : Signals()) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(s.name + (bigEndian ? " big-endian" : " little-endian"));
      ExpectRoundTrip(s.samples, bigEndian);
    }
  }
}

TEST(SteimCodecTest, BigEndianWithFlagEqualsLittleEndianTwinWithoutIt) {
  // Twins made by the encoder, and a deliberately inconsistent pair (count
  // above the data, wrong Xn) so that the messages are compared too.
  std::mt19937_64 rng(22);
  for (int i = 0; i < 20; ++i) {
    std::vector<int32_t> signal(4000);
    // Shifts of 0 to 19 bits give signals of different magnitudes, so different difference widths.
    for (auto& v : signal) v = static_cast<int32_t>(static_cast<uint32_t>(rng()) >> (i % 32));
    XBlockBytes little{}, big{};
    const uint32_t packed = SteimEncodeBlock(little.data(), signal.data(), 4000, 17, 0);
    ASSERT_EQ(SteimEncodeBlock(big.data(), signal.data(), 4000, 17, 1), packed);
    // The count's low byte lies first in little-endian and second in big-endian, and Xn's lowest
    // byte first or fourth, so both blocks get the same logical corruption.
    if (i % 2 == 1) {  // count past the data and a wrong Xn, in each byte order
      little[kSteimCountOffset] = 0xFF;
      big[kSteimCountOffset + 1] = 0xFF;
      little[kSteimXnOffset] ^= 1;
      big[kSteimXnOffset + 3] ^= 1;
    }
    // Both outputs start as 1 so that the comparison also covers elements neither decoder writes.
    std::vector<int32_t> a(4096, 1), b(4096, 1);
    MessageCapture capture;
    const uint16_t ra = SteimDecodeBlock(a.data(), little.data(), SteimSwapFlag(false));
    const auto ma = capture.Texts();
    // Clearing the shared list leaves only the big-endian block's messages for the next
    // comparison.
    MessageCapture::Messages().clear();
    const uint16_t rb = SteimDecodeBlock(b.data(), big.data(), SteimSwapFlag(true));
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ma, capture.Texts());
    // Only the corrupted blocks, the odd ones, may raise messages.
    EXPECT_EQ(ma.empty(), i % 2 == 0);
  }
}

TEST(SteimCodecTest, BlockLayout) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    // Differences from previous = 1000: 5 (8-bit x4: 5, 1, -1, 127), then
    // -128, 128 (16-bit), 40000 (no 16-bit pair: 32-bit), 1, 1 (left: 2 only).
    const std::vector<int32_t> samples = {1005, 1006, 1005, 1132, 1004, 1132, 41132, 41133, 41134};
    XBlockBytes block;
    // Filling with 0xAB shows which bytes the encoder writes: the first 64 bytes keep it apart
    // from the count, and every byte from 128 on must come out zero.
    block.fill(0xAB);
    ASSERT_EQ(SteimEncodeBlock(block.data(), samples.data(), 9, 1000, bigEndian ? 1 : 0), 9u);
    for (size_t i = 0; i < 64; ++i) {
      if (i != kSteimCountOffset && i != kSteimCountOffset + 1) {
        EXPECT_EQ(block[i], 0xAB) << "header byte " << i;
      }
    }
    EXPECT_EQ(LoadCount(block, bigEndian), 9);
    EXPECT_EQ(LoadOrdered32(block.data() + kSteimX0Offset, bigEndian), 1005u);
    EXPECT_EQ(LoadOrdered32(block.data() + kSteimXnOffset, bigEndian), 41134u);
    EXPECT_EQ(CodeOf(block, 1, 1, bigEndian), 0u);
    EXPECT_EQ(CodeOf(block, 1, 2, bigEndian), 0u);
    EXPECT_EQ(CodeOf(block, 1, 3, bigEndian), 1u);
    // The differences are one byte each in sample order, so this byte is the same in both byte
    // orders.
    EXPECT_EQ(block[64 + 12], 5);  // the link to `previous`
    EXPECT_EQ(static_cast<int8_t>(block[64 + 15]), 127);
    EXPECT_EQ(CodeOf(block, 1, 4, bigEndian), 2u);
    EXPECT_EQ(CodeOf(block, 1, 5, bigEndian), 3u);
    EXPECT_EQ(LoadOrdered32(block.data() + 64 + 20, bigEndian), 40000u);
    EXPECT_EQ(CodeOf(block, 1, 6, bigEndian), 2u);
    for (int w = 7; w <= 15; ++w) {
      EXPECT_EQ(CodeOf(block, 1, w, bigEndian), 0u);
      EXPECT_EQ(LoadOrdered32(block.data() + static_cast<size_t>(64 + 4 * w), bigEndian), 0u);
    }
    for (size_t i = 128; i < kXBlockSize; ++i) ASSERT_EQ(block[i], 0) << "byte " << i;
  }
}

TEST(SteimCodecTest, CapacityFollowsTheWidestDifference) {
  struct Width {
    int32_t step;
    uint32_t capacity;
  };
  for (const Width w : {Width{-128, 3772}, Width{32767, 1886}, Width{-32769, 943}}) {
    std::vector<int32_t> samples(4000);
    uint32_t v = 0;
    // Accumulated in unsigned so the 4000 steps cannot overflow a signed value; 4000 is more than
    // any of the capacities, so the encoder must stop at the block's limit.
    for (auto& s : samples) s = static_cast<int32_t>(v += static_cast<uint32_t>(w.step));
    XBlockBytes block{};
    // `previous` makes the link difference the same step.
    EXPECT_EQ(SteimEncodeBlock(block.data(), samples.data(), 4000, 0, 0), w.capacity) << w.step;
  }
}

TEST(SteimCodecTest, EmptyBlock) {
  XBlockBytes block;
  block.fill(0xCD);
  // No samples and no pointer: the encoder still writes the header, count 0 with X0 and Xn both
  // set to `previous`.
  EXPECT_EQ(SteimEncodeBlock(block.data(), nullptr, 0, -77, 0), 0u);
  EXPECT_EQ(LoadCount(block, false), 0);
  EXPECT_EQ(static_cast<int32_t>(LoadOrdered32(block.data() + kSteimX0Offset, false)), -77);
  EXPECT_EQ(static_cast<int32_t>(LoadOrdered32(block.data() + kSteimXnOffset, false)), -77);
  MessageCapture capture;
  std::vector<int32_t> out(16, 3);
  // A count of 0 with X0 equal to Xn decodes nothing, writes no element and raises no message.
  EXPECT_EQ(SteimDecodeBlock(out.data(), block.data(), SteimSwapFlag(false)), 0);
  EXPECT_EQ(out, std::vector<int32_t>(16, 3));
  EXPECT_TRUE(capture.Texts().empty());
}

}  // namespace
