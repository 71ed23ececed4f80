// SPDX-License-Identifier: Apache-2.0
// The conversion's streams (Windows): ordinary C runtime streams, each with
// the buffer it is given. Paths are UTF-8 (the programs' code page).
#include <cerrno>
#include <cstdio>

#include "kelvast_find.h"
#include "kelvast_stream.h"

namespace {

// The C runtime refuses to open a directory as a file with EACCES, which
// reads as a permission problem: say what is in the way instead. Out of
// streams (msvcrt has 512), fopen fails without setting errno, which would
// read "Success": that is too many open files.
FILE* Opened(FILE* file, const char* path) {
  if (file != nullptr) return file;
  const int error = errno;
  errno = PathIsDirectory(path) != 0 ? EISDIR : error != 0 ? error : EMFILE;
  return nullptr;
}

FILE* OpenStream(const char* path, const char* mode) {
  errno = 0;
  return Opened(std::fopen(path, mode), path);
}

FILE* Buffered(FILE* file, std::span<char> streamBuffer) {
  if (file != nullptr) std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

}  // namespace

FILE* FileOpenRead(const char* path, std::span<uint8_t> /*image*/, std::span<char> streamBuffer) {
  return Buffered(OpenStream(path, "rb"), streamBuffer);
}

FILE* FileOpenReadRegular(const char* path, std::span<uint8_t> image,
                          std::span<char> streamBuffer) {
  return FileOpenRead(path, image, streamBuffer);
}

FILE* FileCreateUpdate(const char* path, std::span<char> streamBuffer) {
  return Buffered(OpenStream(path, "w+b"), streamBuffer);
}

int FileReadsFromMemory(FILE* /*file*/) { return 0; }
