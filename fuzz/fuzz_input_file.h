// SPDX-License-Identifier: Apache-2.0
// The fuzz input as a file: an open stream of its own, or a file of the
// process's own for entry points that open a file by name; and the check
// that stops the fuzzer on a broken promise.
#ifndef QUORVALE_FUZZ_INPUT_FILE_H
#define QUORVALE_FUZZ_INPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "kelvast.h"

namespace fuzz {

// Ends the process with abort() (what the fuzzer reports as a crash) unless
// `condition` holds.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

// Writes `size` bytes from `data` into this process's input file and returns
// its path. The file is created on the first call, exclusively, beside the
// name `name` in the temporary directory (so that fuzzers running side by
// side never share one), and removed at exit; later calls overwrite it.
inline const char* WriteInputFile(const char* name, const uint8_t* data, size_t size) {
  static char path[kPathBufferSize] = "";
  if (path[0] == '\0') {
    const std::string base = (std::filesystem::temp_directory_path() / name).string();
    FILE* file = FileCreateTemporaryBeside(base.c_str(), path, sizeof path);
    Require(file != nullptr);
    std::fclose(file);
    std::atexit([] { std::remove(path); });
  }
  FILE* file = std::fopen(path, "wb");
  Require(file != nullptr);
  Require(size == 0 || std::fwrite(data, 1, size, file) == size);
  Require(std::fclose(file) == 0);
  return path;
}

// A temporary stream (std::tmpfile, gone when closed) holding the `size`
// bytes from `data`, positioned at its start; null when none can be made.
inline FILE* InputStream(const uint8_t* data, size_t size) {
  FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  Require(size == 0 || std::fwrite(data, 1, size, file) == size);
  std::rewind(file);
  return file;
}

}  // namespace fuzz

#endif  // QUORVALE_FUZZ_INPUT_FILE_H
