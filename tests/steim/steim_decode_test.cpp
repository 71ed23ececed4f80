// SPDX-License-Identifier: Apache-2.0
// The decoder's edge cases, run through SteimDecodeBlock and through every
// kernel this processor supports, each block in both byte orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "steim.h"
#include "steim_kernels.h"
#include "steim_test_blocks.h"

namespace {

// Written over the whole output beforehand, so any element the decoder writes past its samples
// shows up.
constexpr int32_t kCanary = 0x5EEDC0DE;

// A decoder under test: a kernel, or SteimDecodeBlock itself (kernel null).
struct Decoder {
  std::string name;
  // Null selects SteimDecodeBlock itself; otherwise the kernel is run through
  // SteimDecodeBlockWith.
  const SteimKernel* kernel;
  uint16_t Decode(int32_t* samples, const void* block, int swapFlag) const {
    return kernel != nullptr ? SteimDecodeBlockWith(*kernel, samples, block, swapFlag)
                             : SteimDecodeBlock(samples, block, swapFlag);
  }
};

// Failure messages name the decoder, not its bytes.
void PrintTo(const Decoder& decoder, std::ostream* os) { *os << decoder.name; }

// SteimDecodeBlock comes first, then only the kernels whose supported() holds on this processor,
// so an unsupported kernel is never run.
std::vector<Decoder> Decoders() {
  std::vector<Decoder> decoders{{"SteimDecodeBlock", nullptr}};
  for (const SteimKernel& k : SteimKernels()) {
    if (k.supported()) decoders.push_back({k.name, &k});
  }
  return decoders;
}

// Reduces a 64-bit value modulo 2^32 and reads it as int32: Wrap(2147483700) is 2147483700 -
// 4294967296 = -2147483596.
int32_t Wrap(int64_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Builds the decoder's count warning text, which must match it character for character.
std::string CountText(unsigned decoded, unsigned count) {
  return "Steim block contains " + std::to_string(decoded) + " samples not correct " +
         std::to_string(count);
}
std::string FinalText(long value, long xn) {
  return "Steim block calculated final value " + std::to_string(value) + " not correct " +
         std::to_string(xn);
}

// Every data word of every frame code 1 with differences of 1, the words of
// X0 and Xn included (X0 = 0x01010101 is then also four differences of 1):
// 3780 samples counting up from X0 + 1, the link difference excepted.
void FullOfOnes(BlockBuilder& b) {
  for (int f = 1; f <= 63; ++f) {
    for (int w = 1; w <= 15; ++w) b.Word8(f, w, 1, 1, 1, 1);
  }
}
std::vector<int32_t> FullOfOnesSamples() {
  std::vector<int32_t> s;
  int32_t v = 0x01010101;
  for (int i = 0; i < 3780; ++i) {
    if (i != 8) ++v;  // sample 8 comes from the skipped first difference of word 3
    s.push_back(v);
  }
  return s;
}

// A well-formed block of 3772 differences of -1 (code 1 from frame 1 word 3).
void WellFormedFull(BlockBuilder& b) {
  // 943 data words of four differences give 3772 samples; the first difference is skipped, so they
  // run from 7 down to 7 - 3771, which Xn matches.
  b.X0(7).Xn(7 - 3771);
  for (int f = 1; f <= 63; ++f) {
    for (int w = f == 1 ? 3 : 1; w <= 15; ++w) b.Word8(f, w, -1, -1, -1, -1);
  }
}

struct Case {
  const char* name;
  std::function<void(BlockBuilder&)> build;
  std::vector<int32_t> samples;
  // The decoder's return, which is the header count even when the data holds fewer samples, as the
  // Count65535 case shows.
  uint16_t result;
  std::vector<std::string> messages;
};

std::vector<Case> Cases() {
  std::vector<int32_t> countingDown;
  for (int i = 0; i < 3772; ++i) countingDown.push_back(7 - i);
  std::vector<int32_t> ones = FullOfOnesSamples();
  return {
      {"CountZero",
       [](BlockBuilder& b) { b.Count(0).X0(5).Xn(5).Word8(1, 3, 1, 2, 3, 4); },
       {},
       0,
       {}},
      {"CountZeroFinalMismatch",
       [](BlockBuilder& b) { b.Count(0).X0(5).Xn(9).Word8(1, 3, 1, 2, 3, 4); },
       {},
       0,
       {FinalText(5, 9)}},
      {"WellFormedEveryCode",
       [](BlockBuilder& b) {
         // Trace: 100 (the 7 is skipped), 101, 99, 102, then +1000 is 1102, -30000 is -28898, and
         // +100000 is 71102, equal to Xn.
         b.Count(7)
             .X0(100)
             .Xn(71102)
             .Word8(1, 3, 7, 1, -2, 3)
             .Word16(1, 4, 1000, -30000)
             .Word32(1, 5, 100000);
       },
       {100, 101, 99, 102, 1102, -28898, 71102},
       7,
       {}},
      {"AllControlWordsZeroCountFive",
       [](BlockBuilder& b) { b.Count(5).X0(3).Xn(3).Word8(1, 3, 1, 1, 1, 1).Code(1, 3, 0); },
       {},
       5,
       {CountText(0, 5)}},
      {"CountReachedInsideCode1Word",
       [](BlockBuilder& b) {
         // The sixth sample comes from the second difference of word 4 (15 = 10 + 5); 6 and 7 and
         // all of word 5 are left unread.
         b.Count(6)
             .X0(0)
             .Xn(15)
             .Word8(1, 3, 50, 1, 2, 3)
             .Word8(1, 4, 4, 5, 6, 7)
             .Word8(1, 5, 9, 9, 9, 9);
       },
       {0, 1, 3, 6, 10, 15},
       6,
       {}},
      {"CountReachedInsideCode2Word",
       [](BlockBuilder& b) {
         // 0 (99 skipped), +500, then -1000 gives -500; the 7 is never used.
         b.Count(3).X0(0).Xn(-500).Word16(1, 3, 99, 500).Word16(1, 4, -1000, 7);
       },
       {0, 500, -500},
       3,
       {}},
      {"CountReachedInNextFrame",
       [](BlockBuilder& b) {
         // Words 4 to 14 carry code 0 and add nothing; word 1 of frame 2 is data, -2 bringing 0 to
         // -2, and with the count reached 100 and frame 3 are not read.
         b.Count(3)
             .X0(1)
             .Xn(-2)
             .Word32(1, 3, 1)
             .Word32(1, 15, -1)
             .Word16(2, 1, -2, 100)
             .Word8(3, 1, 1, 1, 1, 1);
       },
       {1, 0, -2},
       3,
       {}},
      {"Word3Code0NothingSkipped",
       [](BlockBuilder& b) { b.Count(2).X0(10).Xn(60).Word16(1, 4, 100, -50); },
       {110, 60},
       2,
       {}},
      {"X0AndXnWordsCoded",
       [](BlockBuilder& b) {
         // X0 = 10 and Xn = 17 are also read as differences: 10 + 10 = 20, + 17 = 37, then word
         // 3's first difference 9 is skipped (37 again), then 38, 40, 43, which does not match Xn.
         b.Count(6).Word32(1, 1, 10).Word32(1, 2, 17).Word8(1, 3, 9, 1, 2, 3);
       },
       {20, 37, 37, 38, 40, 43},
       6,
       {FinalText(43, 17)}},
      {"ControlBits31And30Ignored",
       [](BlockBuilder& b) {
         // Frame 1's top bits are set and word 1 of frame 2 carries the 32-bit difference, and the
         // samples must equal those of WellFormedEveryCode.
         b.Count(7)
             .X0(100)
             .Xn(71102)
             .Word8(1, 3, 7, 1, -2, 3)
             .Word16(1, 4, 1000, -30000)
             .TopBits(1, 3);
         b.Word32(2, 1, 100000).TopBits(2, 1);
       },
       {100, 101, 99, 102, 1102, -28898, 71102},
       7,
       {}},
      {"WrapsPastInt32Max",
       [](BlockBuilder& b) {
         // 2147483600 (5 skipped), + 100 wraps to -2147483596, - 1 gives -2147483597, which Xn
         // matches.
         b.Count(3)
             .X0(2147483600)
             .Xn(Wrap(2147483600LL + 100 - 1))
             .Word32(1, 3, 5)
             .Word16(1, 4, 100, -1);
       },
       {2147483600, Wrap(2147483700LL), Wrap(2147483699LL)},
       3,
       {}},
      {"WrapsPastInt32Min",
       [](BlockBuilder& b) {
         // -2147483600 - 2000000000 wraps to 147483696, and + 127 gives 147483823.
         b.Count(3)
             .X0(-2147483600)
             .Xn(Wrap(-2147483600LL - 2000000000LL + 127))
             .Word32(1, 3, 5)
             .Word32(1, 4, -2000000000)
             .Word8(1, 5, 127, 0, 0, 0);
       },
       {-2147483600, Wrap(-2147483600LL - 2000000000LL), Wrap(-2147483600LL - 2000000000LL + 127)},
       3,
       {}},
      {"Count3780FullBlock",
       [](BlockBuilder& b) {
         // Count and data agree at 3780, so only the final value warning is raised.
         b.Count(3780);
         FullOfOnes(b);
       },
       ones,
       3780,
       {FinalText(0x01010101 + 3779, 0x01010101)}},
      {"Count65535FullBlock",
       [](BlockBuilder& b) {
         // The count warning comes before the final value warning; only 3780 samples are written
         // and the result stays 65535.
         b.Count(65535);
         FullOfOnes(b);
       },
       ones,
       65535,
       {CountText(3780, 65535), FinalText(0x01010101 + 3779, 0x01010101)}},
      {"Count3780WellFormedHolds3772",
       [](BlockBuilder& b) {
         // The count warning only: the last of the 3772 samples equals Xn.
         b.Count(3780);
         WellFormedFull(b);
       },
       countingDown,
       3780,
       {CountText(3772, 3780)}},
      {"CountAboveDataBothMessages",
       [](BlockBuilder& b) { b.Count(10).X0(-5).Xn(0).Word8(1, 3, 0, 1, 1, 1); },
       {-5, -4, -3, -2},
       10,
       {CountText(4, 10), FinalText(-2, 0)}},
  };
}

class SteimDecodeTest : public ::testing::TestWithParam<Decoder> {};

TEST_P(SteimDecodeTest, EdgeCasesInBothByteOrders) {
  const Decoder& decoder = GetParam();
  for (const Case& c : Cases()) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(c.name) +
                   (bigEndian ? " big-endian, flag set" : " little-endian, flag clear"));
      BlockBuilder builder(bigEndian);
      c.build(builder);
      const XBlockBytes block = builder.Build();
      // Kept to prove that the decoder leaves its input untouched.
      const XBlockBytes copy = block;
      std::vector<int32_t> out(4096, kCanary);

      MessageCapture capture;
      const uint16_t result = decoder.Decode(out.data(), block.data(), SteimSwapFlag(bigEndian));

      EXPECT_EQ(result, c.result);
      EXPECT_EQ(std::vector<int32_t>(out.begin(),
                                     out.begin() + static_cast<std::ptrdiff_t>(c.samples.size())),
                c.samples);
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(c.samples.size()),
                              out.end(), [](int32_t v) { return v == kCanary; }))
          << "an element past the decoded samples was written";
      EXPECT_EQ(capture.Texts(), c.messages);
      // Every message, not just its text, must be a warning with severity 0, status 0 and the
      // decoder's source file.
      for (const CapturedMessage& m : MessageCapture::Messages()) {
        EXPECT_EQ(m.messageClass, kMsgWarning);
        EXPECT_EQ(m.severity, 0u);
        EXPECT_EQ(m.status, 0);
        EXPECT_EQ(m.sourceFile, "steim_decode.cpp");
      }
      EXPECT_EQ(block, copy) << "the block was written";
    }
  }
}

TEST_P(SteimDecodeTest, WarningsFollowMessageMask) {
  BlockBuilder builder(false);
  builder.Count(65535);
  FullOfOnes(builder);
  const XBlockBytes block = builder.Build();
  std::vector<int32_t> out(4096);
  // MessageMask is global and read by every test, so it is restored straight after the decode.
  const uint32_t savedMask = MessageMask;
  MessageMask = kMsgProgress | kMsgFatal;
  MessageCapture capture;
  const uint16_t result = GetParam().Decode(out.data(), block.data(), SteimSwapFlag(false));
  MessageMask = savedMask;
  EXPECT_EQ(result, 65535);
  EXPECT_TRUE(capture.Texts().empty());
  // Masking only hides the warnings: the samples and the result are unchanged.
  EXPECT_EQ(std::vector<int32_t>(out.begin(), out.begin() + 3780), FullOfOnesSamples());
}

// The counted and checked forms give the same samples, result and messages,
// and tell the decoded count and whether a check failed, also when the
// warnings are masked.
TEST(SteimDecodeCountedTest, ReportsTheDecodedCountBesideTheSameResult) {
  size_t failing = 0;
  size_t passing = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    BlockBuilder builder(true);
    c.build(builder);
    const XBlockBytes block = builder.Build();
    std::vector<int32_t> plain(4096, kCanary), counted(4096, kCanary);
    MessageCapture capture;
    const uint16_t result = SteimDecodeBlock(plain.data(), block.data(), SteimSwapFlag(true));
    const auto messages = capture.Texts();
    MessageCapture::Messages().clear();
    // 12345 shows whether the counted form writes the count at all.
    uint32_t decoded = 12345;
    EXPECT_EQ(SteimDecodeBlockCounted(counted.data(), block.data(), SteimSwapFlag(true), &decoded),
              result);
    EXPECT_EQ(decoded, c.samples.size());
    EXPECT_EQ(counted, plain);
    EXPECT_EQ(capture.Texts(), messages);

    std::vector<int32_t> checked(4096, kCanary);
    // The preset decoded count and check flag are both the opposite of what is expected, so the
    // checked form must write both.
    SteimBlockOutcome outcome{12345, messages.empty(), 0, 0, 0};  // both wrong
    const uint32_t savedMask = MessageMask;
    // Warnings are masked here, so checksFailed must come from the checks themselves and not from
    // what was shown.
    MessageMask = kMsgProgress | kMsgFatal;
    EXPECT_EQ(SteimDecodeBlockChecked(checked.data(), block.data(), SteimSwapFlag(true), &outcome),
              result);
    MessageMask = savedMask;
    EXPECT_EQ(outcome.decoded, c.samples.size());
    EXPECT_EQ(outcome.checksFailed, !messages.empty());
    EXPECT_EQ(checked, plain);

    // Decoded quietly, then reported: the same samples and outcome, and the
    // same messages, only later.
    std::vector<int32_t> quiet(4096, kCanary);
    SteimBlockOutcome held{};
    MessageCapture::Messages().clear();
    EXPECT_EQ(SteimDecodeBlockQuiet(quiet.data(), block.data(), SteimSwapFlag(true), &held),
              result);
    EXPECT_TRUE(capture.Texts().empty());
    EXPECT_EQ(quiet, plain);
    EXPECT_EQ(held.decoded, outcome.decoded);
    EXPECT_EQ(held.checksFailed, outcome.checksFailed);
    // Reporting the held outcome must raise the very messages the plain form raised.
    SteimReportBlock(&held);
    EXPECT_EQ(capture.Texts(), messages);
    // Picks one of the two counters as an lvalue and increments it.
    ++(outcome.checksFailed ? failing : passing);
  }
  // The cases must include both failing and passing blocks, or one of the checks above would never
  // be tested.
  EXPECT_GT(failing, 0u);
  EXPECT_GT(passing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Decoders, SteimDecodeTest, ::testing::ValuesIn(Decoders()),
                         [](const ::testing::TestParamInfo<Decoder>& param) {
                           std::string name = param.param.name;
                           // Test parameter names may hold only letters, digits and underscores,
                           // so every other character of a decoder's name becomes an underscore.
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char ch) {
                                 // The cast to unsigned char keeps std::isalnum defined for
                                 // characters whose char value is negative.
                                 return !std::isalnum(static_cast<unsigned char>(ch));
                               },
                               '_');
                           return name;
                         });

}  // namespace
