// SPDX-License-Identifier: Apache-2.0
#include "convert_replace.h"

#include <cstdint>
#include <cstring>

#include "dorvine.h"
#include "kelvast_bytes.h"
#include "kelvast_file.h"
#include "kelvast_stream.h"
#include "kelvast_tag.h"

namespace {

// The first bytes of a Y file: the leading tag, the type-5 tag and the
// header record with its file-type text (bytes 80-85), the type-6 tag and
// record, and the data tag.
constexpr size_t kHeadBytes = 160;
constexpr size_t kFileTypeOffset = 80;
constexpr size_t kFileTypeEnd = 86;

// What lies at `path`: its size and as much of its head as it has. False
// when it cannot be read.
bool ReadHead(const char* path, uint8_t head[kHeadBytes], size_t* got, int64_t* size) {
  uint8_t image[128];
  char buffer[256];
  FILE* file = FileOpenRead(path, image, buffer);
  if (file == nullptr) return false;
  *got = std::fread(head, 1, kHeadBytes, file);
  *size = FileSize64(file);
  std::fclose(file);
  return *size >= 0;
}

bool IsLeadingTag(const uint8_t* head) {
  return head[0] == kTagSignature0 && head[1] == kTagSignature1 && LoadLE16(head + 2) == 0 &&
         LoadLE32(head + 4) == 0;
}

bool SaysYFile(const uint8_t* head) { return std::memcmp(head + kFileTypeOffset, "YFILE", 6) == 0; }

}  // namespace

bool ConvertIsFinishedYFile(const char* path) {
  uint8_t head[kHeadBytes] = {};
  size_t got = 0;
  int64_t size = 0;
  if (!ReadHead(path, head, &got, &size)) return false;
  return got >= kFileTypeEnd && IsLeadingTag(head) && size > static_cast<int64_t>(kTagSize) &&
         LoadLE32(head + 8) == static_cast<uint64_t>(size) - kTagSize && SaysYFile(head);
}
