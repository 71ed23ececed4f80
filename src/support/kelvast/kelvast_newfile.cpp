// SPDX-License-Identifier: Apache-2.0
// Temporary files beside the file they will replace.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "kelvast_newfile.h"
#include "kelvast_path.h"

namespace {

// A fresh 32-bit value for each call: a random seed taken once per process,
// stirred with the clock and a counter, so that two processes or two calls
// of one process do not keep trying the same names.
uint32_t NextSuffix() {
  static uint64_t state = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  static uint64_t counter = 0;
  state += 0x9e3779b97f4a7c15ULL +
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t z = state ^ (++counter << 17);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

}  // namespace

FILE* FileCreateTemporaryBeside(const char* path, char* temporary, size_t size) {
  const char* name = PathFileNamePart(path);
  const auto directoryLength = static_cast<size_t>(name - path);
  // Names are tried until one is free; taken names are the only failure that
  // another try can cure.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08lx.tmp", static_cast<unsigned long>(NextSuffix()));
    const size_t length = directoryLength + 1 + std::strlen(name) + std::strlen(suffix);
    if (length + 1 > size) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    std::memcpy(temporary, path, directoryLength);
    std::snprintf(temporary + directoryLength, size - directoryLength, ".%s%s", name, suffix);
    int nameTaken = 0;
    FILE* file = FileCreateNew(temporary, &nameTaken);
    if (file != nullptr || nameTaken == 0) return file;
  }
  return nullptr;
}
