// SPDX-License-Identifier: Apache-2.0
// Bad input through the quorvale program: one batch per case, made of two good
// X-files (one in each byte order) and the bad entry. Every case must end with
// exit code 0 and the expected messages, convert the good X-files exactly,
// leave the bad one's Y file in the expected state and every X-file unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert.h"
#include "hardening_support.h"
#include "steim.h"
#include "test_files.h"
#include "xgen.h"

namespace {

namespace fs = std::filesystem;
using hardening::Good;
using hardening::YState;
using Bytes = std::vector<uint8_t>;
using Samples = std::vector<int32_t>;

// The base of most bad files: 2400 samples in three XBlocks of 800, with
// 8-, 16- and 32-bit differences.
constexpr uint32_t kPerBlock = 800;
// Built once at static initialisation. Every case made from Base shares these samples, so expected
// Ybad contents are computed straight from kBase with Part and Join.
const Samples kBase = XgenMakeSignal(XgenSignal::kEvents, 3 * kPerBlock, 2);
// Byte offset of the first XBlock. BlockAt(i) adds i whole XBlocks to it, so BlockAt(2) + 1 lies
// one byte into the third block, which messages call XBlock 3.
constexpr size_t kBlock0 = hardening::kBodyOffset;
constexpr size_t BlockAt(size_t index) { return kBlock0 + kXBlockSize * index; }

// 'I' gives a little-endian file and 'M' a big-endian one, as the case names show. Each call
// builds a fresh copy for a case to damage.
Bytes Base(char order) { return hardening::MakeXFile(kBase, order, kPerBlock); }

// A file long enough to be read ahead by a second thread, in several turns
// of its ring: 300 XBlocks of 40 samples.
constexpr uint32_t kLongPerBlock = 40;
constexpr uint32_t kLongBlocks = 300;
// 300 × 40 = 12000 samples, so XBlock n (1-based in messages) holds kLong[(n-1)*40, n*40).
const Samples kLong = XgenMakeSignal(XgenSignal::kNoise, kLongBlocks* kLongPerBlock, 4);
Bytes Long(char order) { return hardening::MakeXFile(kLong, order, kLongPerBlock); }

// Half-open range [from, to) with no bounds check. The caller must keep from <= to <= s.size().
Samples Part(const Samples& s, size_t from, size_t to) {
  return Samples(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to));
}
// Concatenates the parts in the order given. Used to build a Ybad that skips a block or has zeros
// padded between blocks.
Samples Join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const Samples& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// What Ybad holds when the third block fails: 1600 samples. kNone is an engaged but empty vector,
// meaning Ybad is known to hold nothing. A `{}` in a Case row instead leaves ysamples unset, so
// the samples go unchecked.
const Samples kFirstTwo = Part(kBase, 0, 2 * kPerBlock);
const Samples kNone;

// Takes the file by value and truncates it to `size` bytes. Every use shrinks the file.
Bytes Cut(Bytes x, size_t size) {
  x.resize(size);
  return x;
}
// XORs `bits` into one byte, with no bounds check on `offset`.
Bytes Flip(Bytes x, size_t offset, uint8_t bits) {
  x[offset] ^= bits;
  return x;
}
// The header record's sample count is written little-endian whatever the file's order. The flips
// at bytes 64 to 67 in both 'I' and 'M' files rely on this layout.
Bytes SetCount(Bytes x, uint32_t count) {
  StoreLE32(&x[hardening::kCountOffset], count);
  return x;
}
// Only the body from the first XBlock is handed over, with the big-endian flag taken from `order`.
Bytes SetBlockCount(Bytes x, size_t block, uint16_t count, char order) {
  XgenSetBlockCount(std::span(x).subspan(kBlock0), block, count, order == 'M');
  return x;
}
// The least significant bit of X0, the first sample of a block.
Bytes FlipX0(Bytes x, char order, size_t block = 0) {
  // In a big-endian file the least significant byte of X0 is the last of its four, hence the +3.
  return Flip(std::move(x), BlockAt(block) + kSteimX0Offset + (order == 'M' ? 3 : 0), 1);
}
// Byte 152 is where the type-23 tag aux cases flip bits. It holds the number of XBlocks announced,
// written little-endian here.
Bytes SetAnnounced(Bytes x, uint32_t blocks) {
  StoreLE32(&x[152], blocks);
  return x;
}
// kLong with the samples of XBlock `block` (0-based) moved as X0 ^ 1 moves them.
Samples LongX0Flipped(size_t block) {
  // Every sample of the block moves by the same delta, (x0 ^ 1) - x0. That is +1 for an even X0
  // (10 becomes 11) and -1 for an odd one (-3 becomes -4). Other blocks start from their own X0
  // and stay unchanged.
  Samples s = kLong;
  const int32_t x0 = kLong[block * kLongPerBlock];
  for (size_t i = 0; i < kLongPerBlock; ++i) s[block * kLongPerBlock + i] += (x0 ^ 1) - x0;
  return s;
}
// Seed 0 zeroes the whole block. Any other seed fills it with bytes from mt19937, so the random
// data, and with it the messages, are the same on every run.
Bytes FillBlock(Bytes x, size_t block, uint32_t seed) {
  std::mt19937 random(seed);
  for (size_t i = 0; i < kXBlockSize; ++i) {
    x[BlockAt(block) + i] = seed == 0 ? 0 : static_cast<uint8_t>(random());
  }
  return x;
}
// The fixed seed 5 keeps the garbage file identical across runs.
Bytes Random(size_t size) {
  std::mt19937 random(5);
  Bytes bytes(size);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// A well-formed XBlock of `value` repeated 3772 times whose control word also
// gives words 1 and 2 of frame 1 (X0 and Xn) code 1, so it yields 3780
// samples: X0's four bytes, then Xn's, as 8-bit differences, then the rest.
Bytes FullestBlock(uint16_t count) {
  // Frame 1 starts 64 bytes into the block. Its control word's bits 29-28 and 27-26 select words 1
  // and 2. OR-ing in 0x14000000 sets each of those two fields to 01, so X0 and Xn are also read as
  // four 8-bit differences each, giving 3772 + 8 samples.
  Bytes x = hardening::MakeXFile(Samples(kSteimMaxEncoded, 9), 'I');
  uint8_t* control = &x[BlockAt(0) + 64];
  StoreLE32(control, LoadLE32(control) | 0x14000000u);
  // The block and the header record both get `count`. With 3781 the block claims one sample more
  // than it holds.
  x = SetBlockCount(std::move(x), 0, count, 'I');
  return SetCount(std::move(x), count);
}
Samples FullestSamples() {
  // The expected decoding: four 18s, then 27 up to kSteimMaxSamples. The running value ends at 27
  // while Xn still says 9, which is the FinalWarning(27, 9, 1) these cases expect.
  Samples s(4, 18);
  s.resize(kSteimMaxSamples, 27);
  return s;
}

// Paired in every row with YState::kNothing: the file is skipped before any Y file is made.
const std::string kHeadRefused = "WARNING: Reading Y file Header failed on x/Xbad, file skipped";
// The context goes on to say where the file ends (checked to the byte in
// file_outcomes_test.cpp).
std::string ReadFailed(int block) {
  // Only the prefix up to the colon is returned, so find() accepts whatever detail follows. XBlock
  // numbers in messages are 1-based: a cut in the block at BlockAt(0) reports XBlock 1.
  return "WARNING: Reading XBlock data failed on x/Xbad, file skipped (XBlock " +
         std::to_string(block) + ": ";
}
// A block that reported more samples than the header record's count had
// left: the count wrapped, and reading went on until it failed.
std::string Overshoot(int block, unsigned reported, unsigned more) {
  // Example: flipping 0x20 in 2400 (0x960) gives 2368. After two blocks, 1600 samples are read and
  // 768 remain. Block 3 reports 800, 32 more than remain, hence Overshoot(3, 800, 32). A count of
  // 2000 leaves 400, giving Overshoot(3, 800, 400).
  return "WARNING: Reading XBlock data failed on x/Xbad, file skipped (XBlock " +
         std::to_string(block) + " reported " + std::to_string(reported) + " samples, " +
         std::to_string(more) + " more than the header record's sample count left)";
}
// The same where random data decide which block and how many.
const std::string kOvershootSomewhere =
    "WARNING: Reading XBlock data failed on x/Xbad, file skipped (XBlock ";
// `decoded` is what the block's frames yielded and `header` what its XBlock header claims.
std::string CountWarning(unsigned decoded, unsigned header, int block) {
  return "Steim block contains " + std::to_string(decoded) + " samples not correct " +
         std::to_string(header) + " (x/Xbad, XBlock " + std::to_string(block) + ")";
}
// `running` is the last value reached by adding differences; `xn` is the block's stored final
// value.
std::string FinalWarning(int32_t running, int32_t xn, int block) {
  return "Steim block calculated final value " + std::to_string(running) + " not correct " +
         std::to_string(xn) + " (x/Xbad, XBlock " + std::to_string(block) + ")";
}

// What a case puts into the X directory besides the two good files.
struct Batch {
  // The X directory. The program is given the pattern x/X*, so every entry a case adds here is
  // picked up.
  fs::path x;
  // Starts as the two files made by the test. A case may append more, and each must come out
  // finished with exactly these samples.
  std::vector<Good> good;
  Bytes bad;         // the bytes written to x/Xbad
  // A non-empty string makes the test skip the case after make() has run.
  std::string skip;  // why the case cannot be made on this platform, if it cannot
};

struct Case {
  const char* name;
  std::function<void(Batch&)> make;
  std::vector<std::string> messages;  // each on standard error; none: standard error empty
  // kAbsent means no Ybad is expected. It also means Xbad is left out of the failed count in the
  // summary.
  YState y;                           // of Ybad; kAbsent when there is no x/Xbad
  // Unset where random bytes make the outcome unknown; then only the Y state is checked.
  std::optional<Samples> ysamples;    // what Ybad holds, where it is known
};

// A case whose bad entry is the X-file `bytes`.
std::function<void(Batch&)> Bad(std::function<Bytes()> bytes) {
  // The generator is captured by value and runs only when the test calls make(). batch.bad keeps
  // the bytes so ExpectY can compare Ybad against the X-file it came from.
  return [bytes](Batch& batch) {
    batch.bad = bytes();
    testfs::WriteFile((batch.x / "Xbad").string(), batch.bad);
  };
}

// Each row gives a name, how the bad entry is made, the messages that must appear on standard
// error, the state of Ybad and, where known, its samples.
const Case kCases[] = {
    // Cut at every structural boundary.
    {"cut inside the leading tag", Bad([] { return Cut(Base('I'), 8); }), {kHeadRefused},
     YState::kNothing, {}},
    {"cut inside the type-5 tag", Bad([] { return Cut(Base('I'), 20); }), {kHeadRefused},
     YState::kNothing, {}},
    {"cut inside the header record", Bad([] { return Cut(Base('I'), 60); }), {kHeadRefused},
     YState::kNothing, {}},
    {"cut inside the type-6 tag", Bad([] { return Cut(Base('I'), 100); }), {kHeadRefused},
     YState::kNothing, {}},
    {"cut inside the data-format record", Bad([] { return Cut(Base('I'), 130); }),
     {kHeadRefused}, YState::kNothing, {}},
    {"cut inside the type-23 tag", Bad([] { return Cut(Base('I'), 150); }), {kHeadRefused},
     YState::kNothing, {}},
    {"cut after the type-23 tag", Bad([] { return Cut(Base('I'), 160); }), {ReadFailed(1)},
     YState::kUnfinished, kNone},
    {"cut inside the first XBlock", Bad([] { return Cut(Base('M'), BlockAt(0) + 2000); }),
     {ReadFailed(1)}, YState::kUnfinished, kNone},
    {"cut inside the last XBlock, little-endian", Bad([] { return Cut(Base('I'), BlockAt(2) + 1); }),
     {ReadFailed(3)}, YState::kUnfinished, kFirstTwo},
    {"cut inside the last XBlock, big-endian", Bad([] { return Cut(Base('M'), BlockAt(3) - 1); }),
     {ReadFailed(3)}, YState::kUnfinished, kFirstTwo},

    // Flipped bits in tags and the header record.
    {"leading tag signature", Bad([] { return Flip(Base('I'), 0, 0x01); }), {kHeadRefused},
     YState::kNothing, {}},
    {"leading tag type", Bad([] { return Flip(Base('I'), 2, 0x01); }), {kHeadRefused},
     YState::kNothing, {}},
    {"leading tag length", Bad([] { return Flip(Base('I'), 5, 0x01); }), {kHeadRefused},
     YState::kNothing, {}},
    {"type-5 tag type", Bad([] { return Flip(Base('I'), 18, 0x01); }), {kHeadRefused},
     YState::kNothing, {}},
    {"type-5 tag length", Bad([] { return Flip(Base('I'), 20, 0x01); }), {kHeadRefused},
     YState::kNothing, {}},
    {"type-6 tag signature", Bad([] { return Flip(Base('I'), 97, 0x20); }), {kHeadRefused},
     YState::kNothing, {}},
    {"type-6 tag length", Bad([] { return Flip(Base('I'), 103, 0x80); }),
     {kHeadRefused}, YState::kNothing, {}},
    {"type-23 tag type", Bad([] { return Flip(Base('I'), 146, 0x01); }), {kHeadRefused},
     YState::kNothing, {}},
    {"type-23 tag length is not read", Bad([] { return Flip(Base('I'), 149, 0x10); }), {},
     YState::kFinished, kBase},
    {"type-23 tag aux is carried to the data tag", Bad([] { return Flip(Base('M'), 152, 0x40); }),
     {}, YState::kFinished, kBase},
    {"type-23 tag aux 1, fewer than the XBlocks that follow",
     Bad([] { return Flip(Base('I'), 152, 0x02); }), {}, YState::kFinished, kBase},
    {"type-23 tag aux 0", Bad([] { return Flip(Base('M'), 152, 0x03); }), {}, YState::kFinished,
     kBase},
    {"station code in the header record", Bad([] { return Flip(Base('I'), 34, 0x01); }),
     {"header record's source XX.YGEN.00.HHZ differs from XBlock 1's XX.XGEN.00.HHZ (x/Xbad, "
      "XBlock 1)"},
     YState::kFinished, kBase},
    {"sample count one more", Bad([] { return Flip(Base('I'), 64, 0x01); }), {ReadFailed(4)},
     YState::kUnfinished, kBase},
    {"sample count 32 less: the last block overshoots",
     Bad([] { return Flip(Base('I'), 64, 0x20); }), {Overshoot(3, kPerBlock, 32)},
     YState::kUnfinished, kBase},
    {"sample count 2^31 more", Bad([] { return Flip(Base('M'), 67, 0x80); }), {ReadFailed(4)},
     YState::kUnfinished, kBase},
    {"encoding no longer Steim-1", Bad([] { return Flip(Base('I'), 112, 0x02); }),
     {kHeadRefused}, YState::kNothing, {}},
    {"byte-order code I becomes H: blocks read reversed",
     Bad([] { return Flip(Base('I'), 128, 0x01); }),
     {"(x/Xbad, XBlock 1)", kOvershootSomewhere}, YState::kUnfinished, {}},

    // Flipped bits in XBlock headers.
    {"block count one more, little-endian",
     Bad([] { return SetBlockCount(Base('I'), 1, kPerBlock + 1, 'I'); }),
     {CountWarning(kPerBlock, kPerBlock + 1, 2), Overshoot(3, kPerBlock, 1)}, YState::kUnfinished,
     Join({kFirstTwo, {0}, Part(kBase, 2 * kPerBlock, 3 * kPerBlock)})},
    {"block count one more, big-endian",
     Bad([] { return SetBlockCount(Base('M'), 1, kPerBlock + 1, 'M'); }),
     {CountWarning(kPerBlock, kPerBlock + 1, 2), Overshoot(3, kPerBlock, 1)}, YState::kUnfinished,
     Join({kFirstTwo, {0}, Part(kBase, 2 * kPerBlock, 3 * kPerBlock)})},
    {"block count 256 less: decoding stops early",
     Bad([] { return SetBlockCount(Base('M'), 1, kPerBlock ^ 0x100, 'M'); }),
     {FinalWarning(kBase[kPerBlock + (kPerBlock ^ 0x100) - 1], kBase[2 * kPerBlock - 1], 2),
      ReadFailed(4)},
     YState::kUnfinished,
     Join({Part(kBase, 0, kPerBlock + (kPerBlock ^ 0x100)),
           Part(kBase, 2 * kPerBlock, 3 * kPerBlock)})},
    {"first sample X0 off by one",
     Bad([] { return FlipX0(Base('I'), 'I'); }),
     {FinalWarning(kBase[kPerBlock - 1] + ((kBase[0] ^ 1) - kBase[0]), kBase[kPerBlock - 1], 1)},
     YState::kFinished,
     [] {
       // Only the first XBlock's running sum starts from the altered X0. Blocks 2 and 3 decode
       // from their own X0 and keep kBase's values.
       Samples s = kBase;
       for (size_t i = 0; i < kPerBlock; ++i) s[i] += (kBase[0] ^ 1) - kBase[0];
       return s;
     }()},
    {"first sample X0 off by one, big-endian",
     Bad([] { return FlipX0(Base('M'), 'M'); }),
     {FinalWarning(kBase[kPerBlock - 1] + ((kBase[0] ^ 1) - kBase[0]), kBase[kPerBlock - 1], 1)},
     YState::kFinished,
     [] {
       Samples s = kBase;
       for (size_t i = 0; i < kPerBlock; ++i) s[i] += (kBase[0] ^ 1) - kBase[0];
       return s;
     }()},
    {"SEED header bytes are not read", Bad([] { return Flip(Base('I'), BlockAt(0) + 2, 0x01); }),
     {}, YState::kFinished, kBase},
    {"bits 31-30 of a control word are ignored",
     Bad([] { return Flip(Base('M'), BlockAt(2) + 64, 0xC0); }), {}, YState::kFinished, kBase},

    // Zero-filled and random XBlocks.
    {"zero-filled XBlock", Bad([] { return FillBlock(Base('I'), 1, 0); }), {ReadFailed(4)},
     YState::kUnfinished, Join({Part(kBase, 0, kPerBlock), Part(kBase, 2 * kPerBlock, 3 * kPerBlock)})},
    {"zero-filled XBlock, big-endian", Bad([] { return FillBlock(Base('M'), 0, 0); }),
     {ReadFailed(4)}, YState::kUnfinished, Part(kBase, kPerBlock, 3 * kPerBlock)},
    {"random XBlock", Bad([] { return FillBlock(Base('I'), 1, 1); }),
     {"(x/Xbad, XBlock 2)", kOvershootSomewhere}, YState::kUnfinished, {}},
    {"random XBlock, big-endian", Bad([] { return FillBlock(Base('M'), 2, 2); }),
     {"(x/Xbad, XBlock 3)", kOvershootSomewhere}, YState::kUnfinished, {}},

    // Sample counts.
    {"sample count 0 although XBlocks follow", Bad([] { return SetCount(Base('I'), 0); }),
     {"the header record's sample count, 0, takes 0 XBlocks (the type-23 tag announces 3); 12288 "
      "bytes (3 XBlocks) follow them: not converted (x/Xbad)"},
     YState::kFinished, kNone},
    {"one sample", Bad([] { return hardening::MakeXFile({-7}, 'M'); }), {}, YState::kFinished,
     Samples{-7}},
    {"3772 samples: one full well-formed block",
     Bad([] { return hardening::MakeXFile(Samples(3772, -3), 'I'); }), {}, YState::kFinished,
     Samples(3772, -3)},
    {"3773 samples: two blocks",
     Bad([] { return hardening::MakeXFile(Samples(3773, 11), 'M'); }), {}, YState::kFinished,
     Samples(3773, 11)},
    {"3780 samples: X0 and Xn decoded as differences", Bad([] { return FullestBlock(3780); }),
     {FinalWarning(27, 9, 1)}, YState::kFinished, FullestSamples()},
    {"3781 samples claimed by a block that holds 3780", Bad([] { return FullestBlock(3781); }),
     {CountWarning(3780, 3781, 1), FinalWarning(27, 9, 1)}, YState::kFinished,
     Join({FullestSamples(), {0}})},
    {"65535 samples claimed by a block that holds 800",
     Bad([] {
       // Block 1 claims 65535 samples, so the header count is raised to 65535 + 1600 = 67135 for
       // the two later blocks to fit. Ybad holds the 800 real samples, then 64735 zeros, then the
       // other 1600.
       return SetCount(SetBlockCount(Base('M'), 0, 65535, 'M'), 65535 + 2 * kPerBlock);
     }),
     {CountWarning(kPerBlock, 65535, 1)}, YState::kFinished,
     Join({Part(kBase, 0, kPerBlock), Samples(65535 - kPerBlock, 0),
           Part(kBase, kPerBlock, 3 * kPerBlock)})},
    {"sample count 2^32-1", Bad([] { return SetCount(Base('I'), UINT32_MAX); }), {ReadFailed(4)},
     YState::kUnfinished, kBase},
    {"overshooting last block", Bad([] { return SetCount(Base('M'), 2000); }),
     {Overshoot(3, kPerBlock, 400)}, YState::kUnfinished, kBase},

    // Long files, read ahead: the same end, messages and samples.
    {"long file, cut inside XBlock 290",
     Bad([] { return Cut(Long('M'), BlockAt(289) + 100); }), {ReadFailed(290)},
     YState::kUnfinished, Part(kLong, 0, 289 * kLongPerBlock)},
    {"long file announcing far more XBlocks than follow",
     Bad([] { return SetCount(SetAnnounced(Long('I'), 100000), kLongBlocks * kLongPerBlock + 1); }),
     {ReadFailed(kLongBlocks + 1)}, YState::kUnfinished, kLong},
    {"long file announcing fewer XBlocks than follow",
     Bad([] { return SetAnnounced(Long('M'), 70); }), {}, YState::kFinished, kLong},
    {"long file, X0 off by one in XBlocks 70 and 251",
     Bad([] { return FlipX0(FlipX0(Long('I'), 'I', 250), 'I', 69); }),
     {FinalWarning(kLong[70 * kLongPerBlock - 1] + ((kLong[69 * kLongPerBlock] ^ 1) -
                                                    kLong[69 * kLongPerBlock]),
                   kLong[70 * kLongPerBlock - 1], 70),
      FinalWarning(kLong[251 * kLongPerBlock - 1] + ((kLong[250 * kLongPerBlock] ^ 1) -
                                                     kLong[250 * kLongPerBlock]),
                   kLong[251 * kLongPerBlock - 1], 251)},
     YState::kFinished,
     [] {
       // Blocks 250 and 69 (0-based; XBlocks 251 and 70 in messages) are each shifted by their own
       // delta. The second flip's block is copied over the first's result.
       Samples s = LongX0Flipped(250);
       const Samples first = LongX0Flipped(69);
       std::copy(first.begin() + 69 * kLongPerBlock, first.begin() + 70 * kLongPerBlock,
                 s.begin() + 69 * kLongPerBlock);
       return s;
     }()},

    // Not X-files at all.
    {"garbage", Bad([] { return Random(5000); }), {kHeadRefused}, YState::kNothing, {}},
    {"empty file", Bad([] { return Bytes{}; }), {kHeadRefused}, YState::kNothing, {}},

    // Entries that are not regular files are passed over without a word.
    {"a directory", [](Batch& b) { fs::create_directory(b.x / "Xdir"); }, {}, YState::kAbsent, {}},
    // (Links that loop or lead nowhere are reported: search_outcomes_test.)
    {"a named pipe",
     [](Batch& b) {
       // Where a pipe cannot be made, `skip` receives the reason and the case is skipped rather
       // than failed.
       testfs::MakeNamedPipe((b.x / "Xfifo").string(), &b.skip);
     },
     {}, YState::kAbsent, {}},
    {"a pattern matching more files than can be open at once",
     [](Batch& b) {
       // Each file has one distinct sample, i*7 - 5000, and the files alternate between byte
       // orders. All are recorded as good, so every one must convert while more of them exist than
       // can be open at once.
       for (int i = 0; i < testfs::ManyFilesCount(); ++i) {
         char name[16];
         std::snprintf(name, sizeof name, "X%04d", i);
         const Samples samples{i * 7 - 5000};
         testfs::WriteFile((b.x / name).string(),
                           hardening::MakeXFile(samples, i % 2 == 0 ? 'I' : 'M'));
         b.good.push_back({name, samples});
       }
     },
     {}, YState::kAbsent, {}},
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<Case> {};

TEST_P(BadInput, BatchGoesOn) {
  const Case& c = GetParam();
  testfs::TempDir dir;
  // `skip` starts empty, so only a make() that fails to set up stops the case.
  Batch batch{dir.path() / "x", {}, {}, {}};
  fs::create_directory(batch.x);
  fs::create_directory(dir.path() / "y");
  batch.good = {{"X00good", XgenMakeSignal(XgenSignal::kFullRange, 5000, 3)},
                {"Xzzgood", XgenMakeSignal(XgenSignal::kNoise, 4000, 4)}};
  testfs::WriteFile((batch.x / "X00good").string(),
                    hardening::MakeXFile(batch.good[0].samples, 'I'));
  testfs::WriteFile((batch.x / "Xzzgood").string(),
                    hardening::MakeXFile(batch.good[1].samples, 'M'));
  // Runs after the good files exist, so a case may add to them or set `skip`.
  c.make(batch);
  TESTFS_REQUIRE_SET_UP(batch.skip.empty(), batch.skip);
  // Taken after make(), so the bad entry is included. Any change the program makes to an X-file
  // shows up in the comparison at the end.
  const auto before = hardening::Snapshot(batch.x);

  // The working directory is the temp dir, so the relative pattern and output directory make
  // messages name x/Xbad.
  const testfs::RunResult run =
      testfs::RunProgram(QUORVALE_BIN, {"-i", "x/X*", "-o", "y"}, dir.path().string());

  EXPECT_EQ(run.exitCode, 0);
  // An empty list demands an empty standard error. Otherwise each message need only appear
  // somewhere, so other lines may also be printed.
  if (c.messages.empty()) {
    EXPECT_EQ(run.err, "");
  }
  for (const std::string& message : c.messages) {
    EXPECT_NE(run.err.find(testfs::Native(message)), std::string::npos) << message << "\nnot in:\n"
                                                                        << run.err;
  }
  unsigned long long samples = 0;
  for (const Good& g : batch.good) {
    // The bad entry must not disturb its neighbours: each good Y must be finished and hold exactly
    // the expected samples.
    hardening::ExpectY((dir.path() / "y" / hardening::YName(g.name)).string(), YState::kFinished,
                       before.at(g.name), g.samples);
    samples += g.samples.size();
  }
  hardening::ExpectY((dir.path() / "y/Ybad").string(), c.y, batch.bad, c.ysamples);
  EXPECT_EQ(hardening::Snapshot(batch.x), before);

  const bool badFinished = c.y == YState::kFinished;
  // Every kFinished row sets ysamples, so the dereference is defined for all rows that reach it.
  if (badFinished) samples += c.ysamples->size();
  // A finished bad file whose XBlocks failed the decoder's checks is counted
  // apart.
  bool damaged = false;
  // Only a finished file with a "Steim block" warning counts as damaged. "3781 samples" counts;
  // "block count one more" ends unfinished and so counts as failed instead.
  for (const std::string& message : c.messages) {
    damaged = damaged || (badFinished && message.starts_with("Steim block"));
  }
  // Example: a kHeadRefused case expects 2 converted, 0 damaged, 1 failed and 9000 samples (5000 +
  // 4000). kNothing still counts as failed; only kAbsent and kFinished do not.
  const std::string totals =
      ConvertSummaryText(static_cast<uint32_t>(batch.good.size() + (badFinished ? 1 : 0)),
                         damaged ? 1 : 0, c.y == YState::kAbsent || badFinished ? 0 : 1, samples);
  EXPECT_NE(run.out.find(totals), std::string::npos) << totals << "\nnot in:\n" << run.out;
  // Nothing but the Y files of the batch lands in the output directory.
  size_t outputs = 0;
  // Every entry is counted, whatever its kind, so a stray or temporary file left behind would fail
  // the count.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path() / "y")) ++outputs;
  // Neither state leaves a Ybad behind; kUnfinished and kFinished leave one each.
  const bool badLeavesNothing = c.y == YState::kAbsent || c.y == YState::kNothing;
  EXPECT_EQ(outputs, batch.good.size() + (badLeavesNothing ? 0 : 1));
}

// RowNamer turns each row into the test's name, so failures show which case broke.
INSTANTIATE_TEST_SUITE_P(Matrix, BadInput, testing::ValuesIn(kCases), testfs::RowNamer());

}  // namespace
