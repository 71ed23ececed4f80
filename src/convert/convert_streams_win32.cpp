// The conversion's streams on Windows: ordinary C runtime streams (the C
// runtime has no streams with functions of the program's own), each with
// the buffer it is given. Paths are UTF-8 (the programs' code page).
#include <cstdio>

#include "convert_streams.h"

namespace {

FILE* Buffered(FILE* file, std::span<char> streamBuffer) {
  if (file != nullptr) std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

}  // namespace

FILE* ConvertOpenX(const char* path, std::span<uint8_t> /*image*/, std::span<char> streamBuffer) {
  return Buffered(std::fopen(path, "rb"), streamBuffer);
}

FILE* ConvertOpenY(const char* path, std::span<char> streamBuffer) {
  return Buffered(std::fopen(path, "w+b"), streamBuffer);
}
