// SPDX-License-Identifier: Apache-2.0
// The calls that the conversion makes across the standard-library and
// support-library boundary, gathered in one place.
//
// In the product every wrapper is an inline pass-through. A test build
// compiles the conversion a second time with CONVERT_FAULT_SEAM defined;
// then every wrapper first asks ConvertSeamFail whether this call is to fail
// and, if so, reports the failure without touching the file, so that each
// failure path can be reached on an ordinary file system.
#ifndef CONVERT_SEAM_H
#define CONVERT_SEAM_H

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "dorvine.h"
#include "kelvast.h"
#include "kelvast_outfile.h"

// The kinds of boundary call, in the order a conversion first makes them.
enum ConvertSeamCall : int {
  kSeamReadHeader,     // XFileReadYHeader
  kSeamWriteHeader,    // YFileWriteHeader
  kSeamSeek,           // fseek, on either file
  kSeamGetTag,         // TagGetTag, on either file
  kSeamWriteTag,       // TagWriteTag
  kSeamWriteSamples,   // appending one block's samples
  kSeamWriteRecord,    // TagWriteRecord
  kSeamSyncY,          // FileSyncToStorage of the Y file (when syncing)
  kSeamCloseY,         // fclose of the Y file
  kSeamSyncDirectory,  // the flush of the directory after the rename (when syncing)
  kSeamCallKinds
};

#ifdef CONVERT_FAULT_SEAM
// Defined by the test build: nonzero when this call of kind `call` is to
// fail. The value is then the failing call's result where it has one (the
// 16-bit code of a tag or header-library operation).
uint32_t ConvertSeamFail(ConvertSeamCall call);
#define CONVERT_SEAM_FAIL(call) ConvertSeamFail(call)
#else
#define CONVERT_SEAM_FAIL(call) 0u
#endif

inline uint16_t ConvReadHeader(FILE* xfile, const char* xpath, YFileHeader* header) {
  if (const uint32_t code = CONVERT_SEAM_FAIL(kSeamReadHeader)) return static_cast<uint16_t>(code);
  return XFileReadYHeader(xfile, xpath, header, 4, 0, 0);
}

inline uint16_t ConvWriteHeader(FILE* yfile, const YFileHeader* header) {
  if (const uint32_t code = CONVERT_SEAM_FAIL(kSeamWriteHeader)) return static_cast<uint16_t>(code);
  return YFileWriteHeader(yfile, header, 1);
}

inline int ConvSeek(FILE* file, long offset, int origin) {
  if (CONVERT_SEAM_FAIL(kSeamSeek) != 0) return -1;
  return std::fseek(file, offset, origin);
}

inline uint16_t ConvGetTag(FILE* file, uint16_t type, TagHeader* tag) {
  if (const uint32_t code = CONVERT_SEAM_FAIL(kSeamGetTag)) return static_cast<uint16_t>(code);
  return TagGetTag(file, type, tag);
}

inline uint16_t ConvWriteTag(FILE* file, const TagHeader* tag) {
  if (const uint32_t code = CONVERT_SEAM_FAIL(kSeamWriteTag)) return static_cast<uint16_t>(code);
  return TagWriteTag(file, tag);
}

// Whether appending the samples of one block is to fail as a short write
// would; the block's samples are then not appended. Never in the product,
// where only a write itself fails.
inline bool ConvAppendFails() { return CONVERT_SEAM_FAIL(kSeamWriteSamples) != 0; }

// Writes out what the Y file's file stream still buffers; nonzero on failure.
inline int ConvFlushY(OutFile* yout) { return FileSpoolFlush(&yout->spool); }

// Writes out the complete Y file, each byte once; nonzero on failure.
inline int ConvWriteOutY(OutFile* yout) { return OutFileWriteOut(yout); }

// The largest Y file the tags can describe: the leading tag's aux (the bytes
// after it) and the data tag's length are 32-bit. The test build takes a
// small limit from the test instead, so that it needs no 4 GiB file.
inline constexpr uint64_t kYFileLimit = uint64_t{UINT32_MAX} + kTagSize;
#ifdef CONVERT_FAULT_SEAM
uint64_t ConvertSeamYFileLimit(void);
inline uint64_t ConvYFileLimit() { return ConvertSeamYFileLimit(); }
#else
inline uint64_t ConvYFileLimit() { return kYFileLimit; }
#endif

// Writes `count` samples; returns how many were written.
inline size_t ConvWriteSamples(const int32_t* samples, size_t count, FILE* yfile) {
  return std::fwrite(samples, sizeof(int32_t), count, yfile);
}

inline uint16_t ConvWriteRecord(FILE* yfile, const uint8_t record[kYHeaderRecordSize]) {
  if (const uint32_t code = CONVERT_SEAM_FAIL(kSeamWriteRecord)) return static_cast<uint16_t>(code);
  return TagWriteRecord(yfile, kTagTypeHeaderRecord, kYHeaderRecordSize, 0, 0, record);
}

// Closes the Y file; nonzero when the close (and the flush in it) failed.
// A failing call still closes the stream.
inline int ConvCloseY(OutFile* yout) {
  const int result = OutFileClose(yout);
  if (CONVERT_SEAM_FAIL(kSeamCloseY) != 0) return EOF;
  return result;
}

// Writes the Y file to stable storage; nonzero on failure (errno says why).
inline int ConvSyncY(OutFile* yout) {
  if (CONVERT_SEAM_FAIL(kSeamSyncY) != 0) {
    errno = EIO;
    return -1;
  }
  return OutFileSync(yout);
}

// Renames the finished Y file into place, and with `sync` flushes its
// directory: OutFilePlace's result. An injected failure of the flush
// renames the file as the real call would.
inline int ConvPlaceY(OutFile* yout, bool sync) {
  if (sync && CONVERT_SEAM_FAIL(kSeamSyncDirectory) != 0) {
    if (OutFilePlace(yout, false) != 0) return -1;
    errno = EIO;
    return kFileRenamedUnsynced;
  }
  return OutFilePlace(yout, sync);
}

#endif  // CONVERT_SEAM_H
