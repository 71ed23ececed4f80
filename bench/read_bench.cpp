// SPDX-License-Identifier: Apache-2.0
// Reading X-files: copied into the program's memory with reads of a quarter
// MiB (as the conversion reads them) or of 1 MiB, against mapped whole
// (FileMapRead), on the same files, in turns. Every byte is summed in both, as the decoder
// would load it. Prints the median wall-clock time of each way over all
// files, and the processor time.
//
//   read_bench REPETITIONS PATTERN     (e.g. read_bench 9 '/dev/shm/qb/batch/x/X*')
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "kelvast.h"

namespace {

// 64 × 4096 = 262,144 bytes, the "reads of 256 KiB" way. Both chunk sizes are multiples of 8, so
// every chunk starts at a file offset that is a multiple of 8. Sum therefore adds the same 8-byte
// words per chunk as over the whole mapping, and the totals agree.
constexpr size_t kChunk = 64 * 4096;  // the conversion's reads
constexpr size_t kLargeChunk = 1024 * 1024;
constexpr int kWays = 3;

// Adds the bytes as 8-byte words loaded with memcpy, so no alignment is needed, then adds the
// leftover bytes singly. The total wraps modulo 2^64. Example: size 13 gives one word (bytes 0–7)
// plus bytes 8–12 one at a time.
uint64_t Sum(const uint8_t* bytes, size_t size) {
  uint64_t sum = 0;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    sum += word;
  }
  for (; at < size; ++at) sum += bytes[at];
  return sum;
}

// Reads the file through FileOpenRead, which is given the caller's image and buffer, in chunks of
// area.size(). A file that fails to open adds 0.
uint64_t ByReads(const std::string& path, std::vector<uint8_t>& area, std::vector<uint8_t>& image,
                 std::vector<char>& buffer) {
  FILE* file = FileOpenRead(path.c_str(), image, buffer);
  if (file == nullptr) return 0;
  uint64_t sum = 0;
  for (;;) {
    const size_t got = std::fread(area.data(), 1, area.size(), file);
    sum += Sum(area.data(), got);
    // A short read ends the file. A length that is an exact multiple of the chunk ends with one
    // extra read of 0 bytes, which adds nothing.
    if (got < area.size()) break;
  }
  std::fclose(file);
  return sum;
}

// Maps the whole file, sums it and unmaps it. A file that fails to map adds 0.
uint64_t ByMapping(const std::string& path) {
  FileMapping mapping;
  if (FileMapRead(path.c_str(), &mapping) != 0) return 0;
  const uint64_t sum = Sum(mapping.data, static_cast<size_t>(mapping.size));
  FileUnmap(&mapping);
  return sum;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double ProcessorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// Takes the values by copy, so sorting leaves the caller's vector as it was. For an even count it
// returns the upper middle value, e.g. index 2 of 4.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: read_bench REPETITIONS PATTERN\n");
    return 2;
  }
  // A non-numeric or non-positive count becomes 1. Every way then has at least one time, so Median
  // never indexes an empty vector.
  const int reps = std::max(1, std::atoi(argv[1]));
  std::vector<std::string> paths;
  char path[kPathBufferSize];
  // FileFindNext is called again with the same handle until it returns 0, and each match goes into
  // paths.
  int32_t handle = 0;
  uint64_t bytes = 0;
  while (FileFindNext(&handle, argv[2], path, 0) != 0) paths.emplace_back(path);
  // These buffers are allocated once and reused for every file and repetition, so no allocation
  // falls inside a timed run.
  std::vector<uint8_t> area(kChunk);
  std::vector<uint8_t> largeArea(kLargeChunk);
  std::vector<uint8_t> image(64 * 1024);
  std::vector<char> buffer(4096);
  std::vector<double> wall[kWays];
  std::vector<double> cpu[kWays];
  uint64_t sums[kWays] = {};
  // The three ways run in turn within each repetition, so changes in system load or file caching
  // fall on all of them alike.
  for (int rep = 0; rep < reps; ++rep) {
    for (int way = 0; way < kWays; ++way) {
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = ProcessorSeconds();
      uint64_t sum = 0;
      for (const std::string& p : paths) {
        sum += way == 0   ? ByReads(p, area, image, buffer)
               : way == 1 ? ByReads(p, largeArea, image, buffer)
                          : ByMapping(p);
      }
      wall[way].push_back(Seconds(start));
      cpu[way].push_back(ProcessorSeconds() - cpuStart);
      // Only the last repetition's total is kept; every repetition reads the same files.
      sums[way] = sum;
    }
  }
  // The total size is measured after all timing, so mapping for this count adds to no way's time.
  for (const std::string& p : paths) {
    FileMapping m;
    if (FileMapRead(p.c_str(), &m) == 0) bytes += m.size;
    FileUnmap(&m);
  }
  std::printf("%zu files, %.1f MB; medians of %d runs in turns\n", paths.size(),
              static_cast<double>(bytes) / 1e6, reps);
  const char* names[kWays] = {"reads of 256 KiB", "reads of 1 MiB", "mapped whole"};
  for (int way = 0; way < kWays; ++way) {
    std::printf("  %-17s %.4f s (processor %.4f s)\n", names[way], Median(wall[way]),
                Median(cpu[way]));
  }
  // Equal sums show that all three ways delivered the same bytes; otherwise the exit code is 1.
  const bool same = sums[0] == sums[1] && sums[1] == sums[2];
  // Each ratio is a way's median over the 256 KiB median, e.g. 0.8 s against 1.0 s prints 0.800.
  // Below 1 means faster.
  std::printf("  against reads of 256 KiB: 1 MiB %.3f, mapped %.3f%s\n",
              Median(wall[1]) / Median(wall[0]), Median(wall[2]) / Median(wall[0]),
              same ? "" : "   (SUMS DIFFER)");
  return same ? 0 : 1;
}
