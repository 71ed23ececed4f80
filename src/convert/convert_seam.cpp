// SPDX-License-Identifier: Apache-2.0
// The table of the conversion's boundary calls: the real ones, and the one
// in use.
#include "convert_seam.h"

namespace {

// Fits the reader to the table's three-argument entry by fixing its remaining arguments.
uint16_t RealReadHeader(FILE* xfile, const char* xpath, YFileHeader* header) {
  return XFileReadYHeader(xfile, xpath, header, 4, 0, 0);
}

uint16_t RealWriteHeader(FILE* yfile, const YFileHeader* header) {
  return YFileWriteHeader(yfile, header, 1);
}

int RealSeek(FILE* file, long offset, int origin) { return std::fseek(file, offset, origin); }

uint16_t RealWriteRecord(FILE* yfile, const uint8_t record[kYHeaderRecordSize]) {
  return TagWriteRecord(yfile, kTagTypeHeaderRecord, kYHeaderRecordSize, 0, 0, record);
}

}  // namespace

// Entries whose real calls already have the table's signature point straight at them; only the
// four wrappers above adapt one.
const ConvertFileOps kConvertRealFileOps = {
    .readHeader = RealReadHeader,
    .writeHeader = RealWriteHeader,
    .seek = RealSeek,
    .getTag = TagGetTag,
    .writeTag = TagWriteTag,
    .appendBlock = ConvertAppendBlock,
    .writeRecord = RealWriteRecord,
    .syncY = OutFileSync,
    .closeY = OutFileClose,
    .placeY = OutFilePlace,
    .yFileLimit = kYFileLimit,
};

const ConvertFileOps* g_convertFileOps = &kConvertRealFileOps;

// Null puts back the real table rather than a null one that every wrapper would dereference. The
// table replaced is returned so ConvertFileOpsScope can restore it.
const ConvertFileOps* ConvertSetFileOps(const ConvertFileOps* ops) {
  const ConvertFileOps* previous = g_convertFileOps;
  g_convertFileOps = ops != nullptr ? ops : &kConvertRealFileOps;
  return previous;
}
