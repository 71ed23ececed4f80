// SPDX-License-Identifier: Apache-2.0
// The calls that the conversion makes across the standard-library and
// support-library boundary, gathered in one place.
//
// Every wrapper calls through a table of function pointers (one indirect
// call per operation) whose default entries are the real calls. A test
// installs a table of its own for a while (ConvertFileOpsScope), whose
// entries may report a failure without touching the file, so that each
// failure path can be reached on an ordinary file system by the one
// compilation of the conversion that the product uses.
#ifndef CONVERT_SEAM_H
#define CONVERT_SEAM_H

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "convert_block_io.h"
#include "convert_stats.h"
#include "dorvine.h"
#include "kelvast_outfile.h"
#include "kelvast_spool.h"
#include "kelvast_tag.h"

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

// One entry per kind above; each returns what the real call returns.
struct ConvertFileOps {
  uint16_t (*readHeader)(FILE* xfile, const char* xpath, YFileHeader* header);
  uint16_t (*writeHeader)(FILE* yfile, const YFileHeader* header);
  int (*seek)(FILE* file, long offset, int origin);
  uint16_t (*getTag)(FILE* file, uint16_t type, TagHeader* tag);
  uint16_t (*writeTag)(FILE* file, const TagHeader* tag);
  // ConvertAppendBlock: false, with the writer's failedUnit set, when a
  // write falls short.
  bool (*appendBlock)(ConvertSampleWriter* writer, uint32_t decoded, uint32_t count,
                      ConvertStats* stats);
  uint16_t (*writeRecord)(FILE* yfile, const uint8_t record[kYHeaderRecordSize]);
  int (*syncY)(OutFile* yout);              // OutFileSync
  int (*closeY)(OutFile* yout);             // OutFileClose
  int (*placeY)(OutFile* yout, bool sync);  // OutFilePlace (the directory's flush with `sync`)
  // The largest Y file the tags can describe; a test puts a small limit in
  // its place, so that it needs no 4 GiB file.
  uint64_t yFileLimit;
};

// The largest Y file the tags can describe: the leading tag's aux (the bytes
// after it) and the data tag's length are 32-bit.
inline constexpr uint64_t kYFileLimit = uint64_t{UINT32_MAX} + kTagSize;

// The real calls.
extern const ConvertFileOps kConvertRealFileOps;

// The table in use: kConvertRealFileOps unless a test installed another.
extern const ConvertFileOps* g_convertFileOps;

// Installs `ops` (null: the real calls) and returns the table it replaces.
// Only while no conversion runs, as tests do between cases.
const ConvertFileOps* ConvertSetFileOps(const ConvertFileOps* ops);

// Installs a table for the lifetime of the guard, then the one before.
class ConvertFileOpsScope {
 public:
  explicit ConvertFileOpsScope(const ConvertFileOps* ops) : previous_(ConvertSetFileOps(ops)) {}
  ~ConvertFileOpsScope() { ConvertSetFileOps(previous_); }
  ConvertFileOpsScope(const ConvertFileOpsScope&) = delete;
  ConvertFileOpsScope& operator=(const ConvertFileOpsScope&) = delete;

 private:
  const ConvertFileOps* previous_;
};

inline uint16_t ConvReadHeader(FILE* xfile, const char* xpath, YFileHeader* header) {
  return g_convertFileOps->readHeader(xfile, xpath, header);
}

inline uint16_t ConvWriteHeader(FILE* yfile, const YFileHeader* header) {
  return g_convertFileOps->writeHeader(yfile, header);
}

inline int ConvSeek(FILE* file, long offset, int origin) {
  return g_convertFileOps->seek(file, offset, origin);
}

inline uint16_t ConvGetTag(FILE* file, uint16_t type, TagHeader* tag) {
  return g_convertFileOps->getTag(file, type, tag);
}

inline uint16_t ConvWriteTag(FILE* file, const TagHeader* tag) {
  return g_convertFileOps->writeTag(file, tag);
}

// Stages one block's `decoded` samples (ConvertAppendBlock); false when a
// write falls short.
inline bool ConvAppendBlock(ConvertSampleWriter* writer, uint32_t decoded, uint32_t count,
                            ConvertStats* stats) {
  return g_convertFileOps->appendBlock(writer, decoded, count, stats);
}

// Writes out what the Y file's file stream still buffers; nonzero on failure.
inline int ConvFlushY(OutFile* yout) { return FileSpoolFlush(&yout->spool); }

// Writes out the complete Y file, each byte once; nonzero on failure.
inline int ConvWriteOutY(OutFile* yout) { return OutFileWriteOut(yout); }

// The largest Y file the conversion may write.
inline uint64_t ConvYFileLimit() { return g_convertFileOps->yFileLimit; }

// Writes `count` samples; returns how many were written.
inline size_t ConvWriteSamples(const int32_t* samples, size_t count, FILE* yfile) {
  return std::fwrite(samples, sizeof(int32_t), count, yfile);
}

inline uint16_t ConvWriteRecord(FILE* yfile, const uint8_t record[kYHeaderRecordSize]) {
  return g_convertFileOps->writeRecord(yfile, record);
}

// Closes the Y file; nonzero when the close (and the flush in it) failed.
// A failing call still closes the stream.
inline int ConvCloseY(OutFile* yout) { return g_convertFileOps->closeY(yout); }

// Writes the Y file to stable storage; nonzero on failure (errno says why).
inline int ConvSyncY(OutFile* yout) { return g_convertFileOps->syncY(yout); }

// Renames the finished Y file into place, and with `sync` flushes its
// directory: OutFilePlace's result.
inline int ConvPlaceY(OutFile* yout, bool sync) { return g_convertFileOps->placeY(yout, sync); }

#endif  // CONVERT_SEAM_H
