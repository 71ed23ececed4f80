// SPDX-License-Identifier: Apache-2.0
#include "convert_replace.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "dorvine.h"
#include "kelvast.h"

namespace {

// The first bytes of a Y file: the leading tag, the type-5 tag and the
// header record with its file-type text (bytes 80-85), the type-6 tag and
// record, and the data tag (bytes 144-159).
constexpr size_t kHeadBytes = 160;
constexpr size_t kFileTypeOffset = 80;
constexpr size_t kFileTypeEnd = 86;
constexpr size_t kDataTagOffset = 144;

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

// Whether the tag at byte 144 is a data tag (type 7), as in a Y file; an
// X-file has its type-23 tag there.
bool HasDataTag(const uint8_t* head) {
  return head[kDataTagOffset] == kTagSignature0 && head[kDataTagOffset + 1] == kTagSignature1 &&
         LoadLE16(head + kDataTagOffset + 2) == kTagTypeSamples;
}

// Whether the file at `path` is what a killed conversion leaves under a
// temporary name: nothing yet, or a Y file's head: its leading tag's aux 0
// until the end; then the aux complete while the header record is still
// the X-file's, behind which the data tag stands; then the header record
// says "YFILE". An X-file has neither an aux of 0, nor a data tag, nor
// "YFILE", and other files lack the leading tag.
bool IsLeftover(const char* path) {
  uint8_t head[kHeadBytes] = {};
  size_t got = 0;
  int64_t size = 0;
  if (!ReadHead(path, head, &got, &size)) return false;
  if (size == 0) return true;
  if (got < kTagSize || !IsLeadingTag(head)) return false;
  if (LoadLE32(head + 8) == 0) return true;
  return (got >= kFileTypeEnd && SaysYFile(head)) || (got == kHeadBytes && HasDataTag(head));
}

}  // namespace

std::string ConvertTemporaryPath(const char* ypath) {
  const char* name = PathFileNamePart(ypath);
  return std::string(ypath, name) + "." + name + ".part";
}

int ConvertCreateTemporary(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer,
                           FileSpool* spool) {
  int taken = 0;
  if (FileSpoolCreateNew(path, image, streamBuffer, &taken, spool) == 0 || taken == 0) {
    return spool->stream != nullptr ? 0 : -1;
  }
  if (!IsLeftover(path)) {
    errno = EEXIST;
    return -1;
  }
  if (FileRemove(path) != 0) return -1;
  return FileSpoolCreateNew(path, image, streamBuffer, &taken, spool);
}

bool ConvertIsFinishedYFile(const char* path) {
  uint8_t head[kHeadBytes] = {};
  size_t got = 0;
  int64_t size = 0;
  if (!ReadHead(path, head, &got, &size)) return false;
  return got >= kFileTypeEnd && IsLeadingTag(head) && size > static_cast<int64_t>(kTagSize) &&
         LoadLE32(head + 8) == static_cast<uint64_t>(size) - kTagSize && SaysYFile(head);
}
