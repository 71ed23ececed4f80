// SPDX-License-Identifier: Apache-2.0
// NEON (Advanced SIMD) Steim-1 kernel for 64-bit ARM.
//
// Pass 1 turns the data words into 32-bit differences. Frames whose 15 data
// words share one code are sign-extended whole: four loads of 16 bytes cover
// bytes 4-63 (the last one starts at byte 48 and repeats what the third one
// ended with), widened to 60 bytes, 30 halves or 15 words. Other frames go
// two words (8 bytes) at a time: the 4 code bits of the pair select a table
// lookup (TBL) that moves each difference's bytes to the top of its own
// 32-bit lane, in order, and a per-lane arithmetic right shift sign-extends
// it. The byte-reversed variant of the lookup handles the swap flag. NEON has
// no masked store, so the differences go to a buffer on the stack with
// whole-vector stores.
// Pass 2 writes the running sums (4-lane prefix sums) to the sample buffer,
// whole vectors while 4 samples are due and one at a time for the rest.
#include "steim_kernels.h"

#ifdef STEIM_HAVE_NEON_KERNEL

#include <arm_neon.h>

#include <cstring>

#include "steim_shuffle_tables.h"

namespace {

constexpr auto kTables = SteimMakeShuffleTables<2, int32_t>();

// The tables' right shifts as NEON's SSHL takes them: negative left shifts.
struct RightShifts {
  alignas(16) int32_t lanes[decltype(kTables)::kKeys][decltype(kTables)::kLanes];
};

constexpr RightShifts MakeRightShifts() {
  RightShifts r{};
  for (int key = 0; key < decltype(kTables)::kKeys; ++key) {
    for (int lane = 0; lane < decltype(kTables)::kLanes; ++lane) {
      r.lanes[key][lane] = -kTables.shift[key][lane];
    }
  }
  return r;
}

constexpr RightShifts kRightShifts = MakeRightShifts();

// Room for every difference of a block plus the slack of a pair's store
// (8 lanes for as few as none).
constexpr uint32_t kScratch = 3780 + 8;

// Offset, in differences, of the four 16-byte loads that cover a frame's
// bytes 4-63, for differences of `bytesEach` bytes.
constexpr uint32_t LoadAt(uint32_t k, uint32_t bytesEach) {
  return (k < 3 ? 16 * k : 44) / bytesEach;
}

// A frame of 60 8-bit differences into out[0..60).
inline void WholeFrameOf8(const uint8_t* frame, int32_t* out) {
  for (uint32_t k = 0; k < 4; ++k) {
    int32_t* at = out + LoadAt(k, 1);
    const int8x16_t bytes = vld1q_s8(reinterpret_cast<const int8_t*>(frame + 4) + LoadAt(k, 1));
    const int16x8_t low = vmovl_s8(vget_low_s8(bytes));
    const int16x8_t high = vmovl_high_s8(bytes);
    vst1q_s32(at, vmovl_s16(vget_low_s16(low)));
    vst1q_s32(at + 4, vmovl_high_s16(low));
    vst1q_s32(at + 8, vmovl_s16(vget_low_s16(high)));
    vst1q_s32(at + 12, vmovl_high_s16(high));
  }
}

// A frame of 30 16-bit differences into out[0..30).
template <bool kSwap>
inline void WholeFrameOf16(const uint8_t* frame, int32_t* out) {
  for (uint32_t k = 0; k < 4; ++k) {
    int32_t* at = out + LoadAt(k, 2);
    uint8x16_t raw = vld1q_u8(frame + 4 + 2 * LoadAt(k, 2));
    if constexpr (kSwap) raw = vrev16q_u8(raw);
    const int16x8_t halves = vreinterpretq_s16_u8(raw);
    vst1q_s32(at, vmovl_s16(vget_low_s16(halves)));
    vst1q_s32(at + 4, vmovl_high_s16(halves));
  }
}

// A frame of 15 32-bit differences into out[0..15).
template <bool kSwap>
inline void WholeFrameOf32(const uint8_t* frame, int32_t* out) {
  for (uint32_t k = 0; k < 4; ++k) {
    uint8x16_t raw = vld1q_u8(frame + 4 + 4 * LoadAt(k, 4));
    if constexpr (kSwap) raw = vrev32q_u8(raw);
    vst1q_s32(out + LoadAt(k, 4), vreinterpretq_s32_u8(raw));
  }
}

// The differences of the two words at `pair` (code bits `key`) into
// out[0..8); kTables.count[key] of them are meaningful.
inline void PairDifferences(const uint8_t* pair, uint32_t key, const uint8_t (*shuffle)[32],
                            int32_t* out) {
  // 8 bytes only: the pair may end the block.
  const uint8x16_t src = vcombine_u8(vld1_u8(pair), vdup_n_u8(0));
  const int32x4_t low = vreinterpretq_s32_u8(vqtbl1q_u8(src, vld1q_u8(shuffle[key])));
  const int32x4_t high = vreinterpretq_s32_u8(vqtbl1q_u8(src, vld1q_u8(shuffle[key] + 16)));
  vst1q_s32(out, vshlq_s32(low, vld1q_s32(kRightShifts.lanes[key])));
  vst1q_s32(out + 4, vshlq_s32(high, vld1q_s32(kRightShifts.lanes[key] + 4)));
}

template <bool kSwap>
uint32_t DecodeFrames(int32_t* samples, const uint8_t* block, uint32_t count, int32_t x0,
                      int32_t* finalValue) {
  alignas(16) int32_t diffs[kScratch];
  const uint8_t(*shuffle)[32] = kTables.shuffle[kSwap ? 1 : 0];
  uint32_t n = 0;

  // Pass 1: every difference of the frames entered, into diffs[0..n).
  for (uint32_t f = 1; f <= 63 && n < count; ++f) {
    const uint8_t* frame = block + 64 * f;
    uint32_t control;
    std::memcpy(&control, frame, sizeof control);
    if constexpr (kSwap) control = __builtin_bswap32(control);
    const uint32_t pattern = control & 0x3FFFFFFF;  // bits 31-30 name no data word
    // Whole frames of one code (all their differences, also past the count:
    // the buffer holds them and pass 2 stops at the count).
    if (f > 1 && pattern == kSteimAllCode1) {
      WholeFrameOf8(frame, diffs + n);
      n += 60;
      continue;
    }
    if (f > 1 && pattern == kSteimAllCode2) {
      WholeFrameOf16<kSwap>(frame, diffs + n);
      n += 30;
      continue;
    }
    if (f > 1 && pattern == kSteimAllCode3) {
      WholeFrameOf32<kSwap>(frame, diffs + n);
      n += 15;
      continue;
    }

    const uint32_t start = n;
    for (uint32_t p = 0; p < 8; ++p) {
      // Word 0 is the control word: bits 31-30 never name data.
      const uint32_t key = (control >> (28 - 4 * p)) & (p == 0 ? 0x3u : 0xFu);
      PairDifferences(frame + 8 * p, key, shuffle, diffs + n);
      n += kTables.count[key];
    }
    if (f == 1 && ((control >> 24) & 3) != 0) {
      // The first difference of word 3, after those of words 1 and 2, is the
      // link to the previous block: never added.
      diffs[start + kSteimCodeCount[(control >> 28) & 3] + kSteimCodeCount[(control >> 26) & 3]] =
          0;
    }
  }
  if (n > count) n = count;

  // Pass 2: running sums into samples[0..n), in unsigned lanes: the sums
  // wrap modulo 2^32 (GCC's vaddq_s32 is a signed vector add, whose overflow
  // is undefined).
  const uint32x4_t zero = vdupq_n_u32(0);
  uint32x4_t running = vdupq_n_u32(static_cast<uint32_t>(x0));
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32x4_t v = vreinterpretq_u32_s32(vld1q_s32(diffs + i));
    v = vaddq_u32(v, vextq_u32(zero, v, 3));  // + {0, d0, d1, d2}
    v = vaddq_u32(v, vextq_u32(zero, v, 2));  // + {0, 0, s0, s1}
    vst1q_s32(samples + i, vreinterpretq_s32_u32(vaddq_u32(v, running)));
    running = vaddq_u32(running, vdupq_laneq_u32(v, 3));
  }
  uint32_t value = vgetq_lane_u32(running, 0);
  for (; i < n; ++i) {
    value += static_cast<uint32_t>(diffs[i]);
    samples[i] = static_cast<int32_t>(value);
  }
  *finalValue = static_cast<int32_t>(value);
  return n;
}

}  // namespace

uint32_t SteimDecodeNeon(int32_t* samples, const uint8_t* block, uint32_t count, int32_t x0,
                         int swap, int32_t* finalValue) {
  return swap != 0 ? DecodeFrames<true>(samples, block, count, x0, finalValue)
                   : DecodeFrames<false>(samples, block, count, x0, finalValue);
}

bool SteimNeonSupported() {
  // Advanced SIMD belongs to the 64-bit ARM baseline this build targets (the
  // compiler may use it anywhere), so every processor that runs it has NEON.
  return true;
}

#endif  // STEIM_HAVE_NEON_KERNEL
