// SPDX-License-Identifier: Apache-2.0
// Tagged files: reading, skipping and writing 16-byte tags.
#ifndef KELVAST_TAG_H
#define KELVAST_TAG_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// A tag in memory. In a file a tag is 16 bytes, little-endian:
//   0  2  signature "TG"
//   2  2  type
//   4  4  payload length in bytes
//   8  4  aux (leading tag: bytes after it; type 23: number of XBlocks)
//  12  4  reserved, 0
struct TagHeader {
  uint8_t signature[2];
  uint16_t type;
  uint32_t length;
  uint32_t aux;
  uint32_t reserved;
};
static_assert(sizeof(TagHeader) == 16);
static_assert(offsetof(TagHeader, type) == 2);
static_assert(offsetof(TagHeader, length) == 4);
static_assert(offsetof(TagHeader, aux) == 8);
static_assert(offsetof(TagHeader, reserved) == 12);

inline constexpr size_t kTagSize = 16;
inline constexpr uint8_t kTagSignature0 = 'T';
inline constexpr uint8_t kTagSignature1 = 'G';

// Results of the tag operations (16-bit, 0 = success).
inline constexpr uint16_t kTagOk = 0;
inline constexpr uint16_t kTagEndOfFile = 1;       // end of file or read error before a match
inline constexpr uint16_t kTagBadSignature = 2;    // a tag without "TG"
inline constexpr uint16_t kTagPayloadPastEnd = 3;  // a payload that runs past the end of the file
inline constexpr uint16_t kTagWriteFailed = 4;     // a write or seek failed

// The 16 bytes of a tag in a file, field by field, and back.
void TagEncode(const TagHeader* tag, uint8_t bytes[kTagSize]);
void TagDecode(const uint8_t bytes[kTagSize], TagHeader* tag);

// Walks tags from the file's current position: reads a tag, checks its
// signature, and returns kTagOk when its type is `type` (`tag` filled, the
// file just past the tag); otherwise skips the payload and reads on. Every
// step moves forward, so the walk always ends.
uint16_t TagGetTag(FILE* file, uint16_t type, TagHeader* tag);
// Writes `tag` as its 16 bytes, fields as given (signature included), at the
// current position; the file is left just after them.
uint16_t TagWriteTag(FILE* file, const TagHeader* tag);
// Writes at the current position a tag of `type` announcing `length` bytes,
// with `aux` and `reserved`, followed by `length` bytes of `record` as given
// (callers pass records already encoded in their file layout).
uint16_t TagWriteRecord(FILE* file, uint16_t type, uint32_t length, uint32_t aux, uint32_t reserved,
                        const void* record);

#endif  // KELVAST_TAG_H
