// SPDX-License-Identifier: Apache-2.0
// SteimDecodeBlock: reads the block header, lets the chosen kernel walk the
// frames, then makes the two checks and reports their warnings.
#include <array>
#include <cstring>

#include "kelvast_bytes.h"
#include "kelvast_log.h"
#include "steim.h"
#include "steim_kernels.h"

namespace {

// The scalar kernel's test always passes, which makes it the fallback when no faster kernel is
// supported.
bool AlwaysSupported() { return true; }

// Order matters: ChooseKernel scans from the end, so a later supported row wins over every earlier
// one.
constexpr std::array kKernels = {
    SteimKernel{"scalar", AlwaysSupported, SteimDecodeScalar},
#ifdef STEIM_HAVE_X86_KERNELS
    SteimKernel{"avx2", SteimAvx2Supported, SteimDecodeAvx2},
    SteimKernel{"avx512", SteimAvx512Supported, SteimDecodeAvx512},
#endif
#ifdef STEIM_HAVE_NEON_KERNEL
    SteimKernel{"neon", SteimNeonSupported, SteimDecodeNeon},
#endif
};

// Returns the last row whose test passes; the final return is reached only if even the scalar test
// fails, which AlwaysSupported never does.
const SteimKernel& ChooseKernel() {
  for (size_t i = kKernels.size(); i-- > 0;) {
    if (kKernels[i].supported()) return kKernels[i];
  }
  return kKernels[0];
}

}  // namespace

// Lists every compiled kernel, including those this processor may not support.
std::span<const SteimKernel> SteimKernels() { return kKernels; }

const SteimKernel& SteimActiveKernel() {
  // The function-local static runs ChooseKernel once, on the first call, and binds to an element
  // of the static table, so the reference stays valid for the whole run.
  static const SteimKernel& active = ChooseKernel();
  return active;
}

namespace {

uint16_t DecodeQuietly(const SteimKernel& kernel, int32_t* samples, const void* xblock,
                       int swapFlag, SteimBlockOutcome* outcome) {
  const auto* block = static_cast<const uint8_t*>(xblock);
  uint16_t blockCount;
  int32_t x0;
  int32_t xn;
  // The header fields are copied out with memcpy because the block pointer has no alignment
  // guarantee.
  std::memcpy(&blockCount, block + kSteimCountOffset, sizeof blockCount);
  std::memcpy(&x0, block + kSteimX0Offset, sizeof x0);
  std::memcpy(&xn, block + kSteimXnOffset, sizeof xn);
  if (swapFlag != 0) {
    SwapUShort(&blockCount);
    SwapLong(&x0);
    SwapLong(&xn);
  }

  // Starting at X0 means the final value stays X0 when the kernel decodes nothing.
  int32_t finalValue = x0;
  const auto decoded =
      static_cast<uint16_t>(kernel.decode(samples, block, blockCount, x0, swapFlag, &finalValue));
  outcome->decoded = decoded;
  // Either mismatch fails the checks; for example, a header count of 100 with 96 decoded gives
  // true even when the final value matches.
  outcome->checksFailed = decoded != blockCount || finalValue != xn;
  outcome->count = blockCount;
  outcome->finalValue = finalValue;
  outcome->expectedFinal = xn;
  // The header's count is returned, not the decoded count, so it can exceed what was written to
  // samples.
  return blockCount;
}

uint16_t DecodeBlock(const SteimKernel& kernel, int32_t* samples, const void* xblock, int swapFlag,
                     SteimBlockOutcome* outcome) {
  const uint16_t count = DecodeQuietly(kernel, samples, xblock, swapFlag, outcome);
  // Reporting happens only after a failed check; SteimReportBlock then tests each of the two
  // checks on its own.
  if (outcome->checksFailed) SteimReportBlock(outcome);
  return count;
}

}  // namespace

// Decodes with a kernel the caller names instead of the active one, discarding the outcome while
// still reporting failed checks.
uint16_t SteimDecodeBlockWith(const SteimKernel& kernel, int32_t* samples, const void* xblock,
                              int swapFlag) {
  SteimBlockOutcome outcome{};
  return DecodeBlock(kernel, samples, xblock, swapFlag, &outcome);
}

uint16_t SteimDecodeBlock(int32_t* samples, const void* xblock, int swapFlag) {
  SteimBlockOutcome outcome{};
  return DecodeBlock(SteimActiveKernel(), samples, xblock, swapFlag, &outcome);
}

uint16_t SteimDecodeBlockCounted(int32_t* samples, const void* xblock, int swapFlag,
                                 uint32_t* decoded) {
  SteimBlockOutcome outcome{};
  const uint16_t count = DecodeBlock(SteimActiveKernel(), samples, xblock, swapFlag, &outcome);
  *decoded = outcome.decoded;
  return count;
}

uint16_t SteimDecodeBlockChecked(int32_t* samples, const void* xblock, int swapFlag,
                                 SteimBlockOutcome* outcome) {
  return DecodeBlock(SteimActiveKernel(), samples, xblock, swapFlag, outcome);
}

uint16_t SteimDecodeBlockQuiet(int32_t* samples, const void* xblock, int swapFlag,
                               SteimBlockOutcome* outcome) {
  return DecodeQuietly(SteimActiveKernel(), samples, xblock, swapFlag, outcome);
}

void SteimReportBlock(const SteimBlockOutcome* outcome) {
  int32_t status = 0;
  // The decoded count is at most 3780, so narrowing it to 16 bits for %hu loses nothing.
  const auto decoded = static_cast<uint16_t>(outcome->decoded);
  // The two warnings are independent: one block can send both, the count warning first.
  if (decoded != outcome->count && (MessageMask & kMsgWarning) != 0) {
    LogMessage(0, 0, 0, kMsgWarning, 0, __FILE__, __LINE__, &status,
               "Steim block contains %hu samples not correct %hu", decoded, outcome->count);
  }
  if (outcome->finalValue != outcome->expectedFinal && (MessageMask & kMsgWarning) != 0) {
    // Both values are cast to long to match %ld.
    LogMessage(0, 0, 0, kMsgWarning, 0, __FILE__, __LINE__, &status,
               "Steim block calculated final value %ld not correct %ld",
               static_cast<long>(outcome->finalValue), static_cast<long>(outcome->expectedFinal));
  }
}
