// SPDX-License-Identifier: Apache-2.0
// Steim-1 decoding throughput (samples per second) of every kernel, of the
// dispatching SteimDecodeBlock and, when installed, of libmseed 2's decoder,
// on the same 4096-byte records in both byte orders.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kelvast.h"
#include "steim.h"
#include "steim_bench_signals.h"
#include "steim_kernels.h"

#ifdef QUORVALE_HAVE_LIBMSEED2
// Exported by libmseed 2 but not declared in its public header.
extern "C" int msr_decode_steim1(int32_t* input, int inputlength, int samplecount, int32_t* output,
                                 int outputlength, char* srcname, int swapflag);
#endif

namespace {

constexpr size_t kBlocks = 64;  // 256 KiB of records per data set: stays in L2

// The first kBlocks encoded records of one signal, together with exactly the samples they hold, so
// a decoder's output can be compared end to end.
struct Records {
  std::vector<uint8_t> blocks;  // kBlocks records
  std::vector<int32_t> signal;  // what they hold
  bool bigEndian = false;
  size_t samples = 0;
};

Records MakeRecords(const std::vector<int32_t>& signal, bool bigEndian) {
  Records r;
  r.bigEndian = bigEndian;
  std::vector<uint8_t> all = BenchEncode(signal, bigEndian);
  // A signal too short for kBlocks records stops the program before any benchmark is registered.
  if (all.size() < kBlocks * kXBlockSize) {
    std::fprintf(stderr, "signal too short for %zu blocks\n", kBlocks);
    std::exit(1);
  }
  r.blocks.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kBlocks * kXBlockSize));
  // Adds each record's header count, read in the records' byte order. BenchEncode packs from the
  // signal's start, so these records hold signal[0, samples).
  for (size_t b = 0; b < kBlocks; ++b) {
    const uint8_t* count = r.blocks.data() + b * kXBlockSize + kSteimCountOffset;
    r.samples += LoadOrdered16(count, bigEndian);
  }
  r.signal.assign(signal.begin(), signal.begin() + static_cast<std::ptrdiff_t>(r.samples));
  return r;
}

using DecodeFn = uint32_t (*)(int32_t* out, const uint8_t* block, int swap, const void* context);

// The context is a SteimKernel, so each kernel is timed by itself, whichever one the dispatcher
// would pick.
uint32_t DecodeWithKernel(int32_t* out, const uint8_t* block, int swap, const void* context) {
  return SteimDecodeBlockWith(*static_cast<const SteimKernel*>(context), out, block, swap);
}

uint32_t DecodeDispatched(int32_t* out, const uint8_t* block, int swap, const void*) {
  return SteimDecodeBlock(out, block, swap);
}

#ifdef QUORVALE_HAVE_LIBMSEED2
// The header's count is read in host order and swapped when the flag is set. The decoder gets the
// frames after the first 64 bytes and an output length in bytes. A negative result counts as 0
// samples, which Verify rejects through its total.
uint32_t DecodeLibmseed(int32_t* out, const uint8_t* block, int swap, const void*) {
  uint16_t count;
  std::memcpy(&count, block + kSteimCountOffset, sizeof count);
  if (swap != 0) SwapUShort(&count);
  char source[] = "bench";
  const int n =
      msr_decode_steim1(reinterpret_cast<int32_t*>(const_cast<uint8_t*>(block + 64)),
                        static_cast<int>(kXBlockSize - 64), count, out,
                        static_cast<int>(kSteimMaxSamples * sizeof(int32_t)), source, swap);
  return n < 0 ? 0 : static_cast<uint32_t>(n);
}
#endif

// Decodes every record once and compares with the signal, so that a
// benchmark never times a decoder that gets the samples wrong.
void Verify(const char* name, const Records& r, DecodeFn fn, const void* context) {
  std::vector<int32_t> out(4096);
  size_t at = 0;
  for (size_t b = 0; b < kBlocks; ++b) {
    const uint32_t n =
        fn(out.data(), r.blocks.data() + b * kXBlockSize, SteimSwapFlag(r.bigEndian), context);
    // n is checked against the remaining signal before memcmp, so a wrong count cannot compare
    // past the signal's end. n × 4 is the byte length of n int32 values.
    if (at + n > r.signal.size() || std::memcmp(out.data(), r.signal.data() + at, n * 4) != 0) {
      std::fprintf(stderr, "%s decodes block %zu wrongly\n", name, b);
      std::exit(1);
    }
    at += n;
  }
  if (at != r.samples) {
    std::fprintf(stderr, "%s decodes %zu of %zu samples\n", name, at, r.samples);
    std::exit(1);
  }
}

void Run(benchmark::State& state, const Records* r, DecodeFn fn, const void* context) {
  // One static, 64-byte-aligned output buffer is shared by every benchmark. ClobberMemory after
  // each block makes the compiler treat the decoded values as used.
  alignas(64) static int32_t out[4096];
  const int swap = SteimSwapFlag(r->bigEndian);
  for (auto _ : state) {
    for (size_t b = 0; b < kBlocks; ++b) {
      benchmark::DoNotOptimize(fn(out, r->blocks.data() + b * kXBlockSize, swap, context));
      benchmark::ClobberMemory();
    }
  }
  // Items per second then reads as samples per second, and bytes per second as record bytes per
  // second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(r->samples));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kBlocks * kXBlockSize));
  // For example, 241,920 samples in 64 records show as 3780.
  state.counters["samples_per_block"] = static_cast<double>(r->samples) / kBlocks;
}

}  // namespace

int main(int argc, char** argv) {
  // The records are well formed; a warning would mean a broken decoder.
  LibStartup(0, 0, 1);

  // 64 × 3780 + 4096 = 245,920 samples. As long as no record holds more than 3780 samples, this
  // encodes to more than kBlocks records.
  constexpr size_t kSignal = kBlocks * 3780 + 4096;
  struct Signal {
    const char* name;
    std::vector<int32_t> samples;
  };
  // signals and records are static because the registered benchmarks keep raw pointers to records
  // and run after this scope's setup. The reserve keeps earlier elements from moving while records
  // is filled.
  static std::vector<Signal> signals;
  signals.push_back({"noise", BenchNoise(kSignal, 300.0, 1)});
  signals.push_back({"events", BenchNoiseWithEvents(kSignal, 2)});
  signals.push_back({"fullrange", BenchFullRange(kSignal, 3)});

  static std::vector<Records> records;
  records.reserve(signals.size() * 2);
  for (const Signal& s : signals) {
    for (const bool bigEndian : {false, true}) records.push_back(MakeRecords(s.samples, bigEndian));
  }

  struct Decoder {
    std::string name;
    DecodeFn fn;
    const void* context;
  };
  std::vector<Decoder> decoders;
  for (const SteimKernel& k : SteimKernels()) {
    if (k.supported()) decoders.push_back({k.name, DecodeWithKernel, &k});
  }
  // The name shows which kernel the dispatcher picked.
  decoders.push_back({std::string("SteimDecodeBlock(") + SteimActiveKernel().name + ")",
                      DecodeDispatched, nullptr});
#ifdef QUORVALE_HAVE_LIBMSEED2
  decoders.push_back({"libmseed2", DecodeLibmseed, nullptr});
#endif

  // records was filled in this same order, each signal's little-endian records then its big-endian
  // ones, so index pairs each record set with its signal.
  size_t index = 0;
  for (const Signal& s : signals) {
    for (const bool bigEndian : {false, true}) {
      const Records* r = &records[index++];
      for (const Decoder& d : decoders) {
        const std::string name =
            std::string("decode/") + s.name + (bigEndian ? "/be/" : "/le/") + d.name;
        // Every decoder is verified before it is registered, so a wrong one ends the program
        // before anything is timed.
        Verify(name.c_str(), *r, d.fn, d.context);
        benchmark::RegisterBenchmark(name.c_str(), Run, r, d.fn, d.context);
      }
    }
  }

  // Initialize runs after registration so that its flags, such as a filter, apply to the names
  // built above.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
