// SPDX-License-Identifier: Apache-2.0
// SteimEncodeBlock: packs samples into one well-formed Steim-1 XBlock.
#include <cstring>

#include "kelvast_bytes.h"
#include "steim.h"

namespace {

// The wrapped difference is read back as signed, so 0xFFFFFF80 is -128 and fits, while 0x00000080
// is 128 and does not.
bool FitsIn8(uint32_t d) {
  const auto s = static_cast<int32_t>(d);
  return s >= -128 && s <= 127;
}

bool FitsIn16(uint32_t d) {
  const auto s = static_cast<int32_t>(d);
  return s >= -32768 && s <= 32767;
}

}  // namespace

uint32_t SteimEncodeBlock(void* xblock, const int32_t* samples, uint32_t count, int32_t previous,
                          int bigEndianFlag) {
  auto* block = static_cast<uint8_t*>(xblock);
  const bool bigEndian = bigEndianFlag != 0;
  // Zeroing frames 1 to 63 leaves every unused word and frame zero and gives frame 1 words 1 and 2
  // code 0; header bytes 0-63 are not touched.
  std::memset(block + 64, 0, kXBlockSize - 64);

  // Difference i: samples[i] - samples[i-1] (samples[-1] = previous), mod 2^32.
  auto diff = [&](uint32_t i) {
    // Unsigned subtraction wraps, so INT32_MAX followed by INT32_MIN gives 0x80000000 - 0x7FFFFFFF
    // = 1.
    const uint32_t before =
        i == 0 ? static_cast<uint32_t>(previous) : static_cast<uint32_t>(samples[i - 1]);
    return static_cast<uint32_t>(samples[i]) - before;
  };

  uint32_t packed = 0;
  for (uint32_t f = 1; f <= 63 && packed < count; ++f) {
    uint8_t* frame = block + 64 * f;
    uint32_t control = 0;
    // Frame 1 starts at word 3 because words 1 and 2 hold X0 and Xn.
    for (uint32_t w = f == 1 ? 3 : 1; w <= 15 && packed < count; ++w) {
      uint8_t* word = frame + 4 * w;
      const uint32_t left = count - packed;
      uint32_t code;
      // Code 1 needs at least four samples left, so tails take wider codes: three small
      // differences become one code-2 word and then one code-3 word.
      if (left >= 4 && FitsIn8(diff(packed)) && FitsIn8(diff(packed + 1)) &&
          FitsIn8(diff(packed + 2)) && FitsIn8(diff(packed + 3))) {
        code = 1;
        for (uint32_t j = 0; j < 4; ++j) word[j] = static_cast<uint8_t>(diff(packed + j));
        packed += 4;
      } else if (left >= 2 && FitsIn16(diff(packed)) && FitsIn16(diff(packed + 1))) {
        code = 2;
        for (uint32_t j = 0; j < 2; ++j) {
          StoreOrdered16(word + 2 * j, static_cast<uint16_t>(diff(packed + j)), bigEndian);
        }
        packed += 2;
      } else {
        code = 3;
        StoreOrdered32(word, diff(packed), bigEndian);
        packed += 1;
      }
      // Word w's code goes to bits 31-2w and 30-2w, so word 3 shifts by 24 and word 15 by 0.
      control |= code << (30 - 2 * w);
    }
    // The control word is written once all of the frame's codes are known.
    StoreOrdered32(frame, control, bigEndian);
  }

  // With nothing packed (count 0), both X0 and Xn take `previous`.
  const uint32_t x0 = static_cast<uint32_t>(packed != 0 ? samples[0] : previous);
  const uint32_t xn = static_cast<uint32_t>(packed != 0 ? samples[packed - 1] : previous);
  // packed is at most 3772, so it fits the 16-bit count field.
  StoreOrdered16(block + kSteimCountOffset, static_cast<uint16_t>(packed), bigEndian);
  StoreOrdered32(block + kSteimX0Offset, x0, bigEndian);
  StoreOrdered32(block + kSteimXnOffset, xn, bigEndian);
  return packed;
}
