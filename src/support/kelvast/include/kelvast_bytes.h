// SPDX-License-Identifier: Apache-2.0
// Byte order: values reversed in place, and fields of records loaded and
// stored little-endian, big-endian or in the order the data names.
#ifndef KELVAST_BYTES_H
#define KELVAST_BYTES_H

#include <cstdint>

// Byte reversal: each reverses the bytes of one value in place.
inline void SwapUShort(uint16_t* value) {
  *value = static_cast<uint16_t>((*value >> 8) | (*value << 8));
}
inline void SwapShort(int16_t* value) {
  auto bits = static_cast<uint16_t>(*value);
  SwapUShort(&bits);
  *value = static_cast<int16_t>(bits);
}
inline void SwapULong(uint32_t* value) { *value = __builtin_bswap32(*value); }
inline void SwapLong(int32_t* value) {
  *value = static_cast<int32_t>(__builtin_bswap32(static_cast<uint32_t>(*value)));
}

// Little-endian field access for records stored in files.
inline uint16_t LoadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LoadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t LoadLE64(const uint8_t* p) {
  return static_cast<uint64_t>(LoadLE32(p)) | (static_cast<uint64_t>(LoadLE32(p + 4)) << 32);
}
inline void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void StoreLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Big-endian field access, for the SEED headers and Steim data of XBlocks.
inline uint16_t LoadBE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t LoadBE32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void StoreBE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void StoreBE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// Either byte order, chosen by the data (an XBlock's byte-order code).
inline uint16_t LoadOrdered16(const uint8_t* p, bool bigEndian) {
  return bigEndian ? LoadBE16(p) : LoadLE16(p);
}
inline uint32_t LoadOrdered32(const uint8_t* p, bool bigEndian) {
  return bigEndian ? LoadBE32(p) : LoadLE32(p);
}
inline void StoreOrdered16(uint8_t* p, uint16_t v, bool bigEndian) {
  if (bigEndian) {
    StoreBE16(p, v);
  } else {
    StoreLE16(p, v);
  }
}
inline void StoreOrdered32(uint8_t* p, uint32_t v, bool bigEndian) {
  if (bigEndian) {
    StoreBE32(p, v);
  } else {
    StoreLE32(p, v);
  }
}

#endif  // KELVAST_BYTES_H
