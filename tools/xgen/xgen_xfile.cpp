// SPDX-License-Identifier: Apache-2.0
// Writing X-files and reading inputs.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "kelvast_bytes.h"
#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_find.h"
#include "kelvast_outfile.h"
#include "kelvast_tag.h"
#include "xgen.h"

namespace {

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Zero-fills the field and then copies at most `width` bytes. A code as long as the field gets no
// terminating NUL, and a longer code is cut.
void PutCode(char* field, size_t width, const std::string& code) {
  std::memset(field, 0, width);
  std::memcpy(field, code.data(), code.size() < width ? code.size() : width);
}

}  // namespace

// Starts from a zeroed record. The fileType copy includes the NUL of "XFILE", and formatVersion is
// set to 1.
YHeaderRecord XgenMakeRecord(const XgenStation& station, uint32_t sampleCount) {
  YHeaderRecord record{};
  PutCode(record.network, sizeof record.network, station.network);
  PutCode(record.station, sizeof record.station, station.station);
  PutCode(record.location, sizeof record.location, station.location);
  PutCode(record.channel, sizeof record.channel, station.channel);
  record.startTimeNs = station.startTimeNs;
  record.sampleRate = station.sampleRate;
  record.sampleCount = sampleCount;
  std::memcpy(record.fileType, "XFILE", 6);
  record.formatVersion = 1;
  return record;
}

// Writes four tags in order: leading, header record, data format, and XBlocks. The XBlocks tag
// carries the blocks unchanged with the block count beside its length. The leading tag's 32-bit
// value is the number of bytes that follow it.
bool XgenWriteXFile(const char* path, const YHeaderRecord& record, char byteOrder,
                    std::span<const uint8_t> blocks, std::string* error) {
  if (blocks.size() % kXgenBlockSize != 0) {
    SetError(error, "block data are not a whole number of 4096-byte blocks");
    return false;
  }
  // The type-23 tag's length and the leading tag's aux are 32-bit.
  constexpr uint64_t kHead = 4 * kTagSize + kYHeaderRecordSize + kYDataFormatSize;
  const uint64_t blockCount = blocks.size() / kXgenBlockSize;
  // Both the XBlocks length and the leading tag's count must fit in 32 bits.
  if (blocks.size() > UINT32_MAX || kHead - kTagSize + blocks.size() > UINT32_MAX) {
    SetError(error, "too many XBlocks for one X-file (" + std::to_string(blockCount) + ")");
    return false;
  }
  // A device, a pipe or a socket of that name is not replaced: the rename
  // would take the node itself away (as the super user even /dev/null).
  if (PathIsRegularOrAbsent(path) == 0 && PathIsDirectory(path) == 0) {
    SetError(error, std::string("cannot write ") + path +
                        ": it is not a regular file (a device, a pipe or a socket), which xgen "
                        "does not replace");
    return false;
  }
  // Written under a temporary name beside `path` and renamed into place when
  // complete: a file already at `path` stays whole until then, and a failed
  // or interrupted write leaves nothing behind.
  OutFile out;
  // Buffer for the output stream. It must outlive every write, and the commit or discard below
  // happens before return.
  char streamBuffer[4096];
  if (OutFileCreate(path, {}, streamBuffer, &out) != 0) {
    SetError(error, std::string("cannot create ") + path + ": " + FileLastErrorText());
    return false;
  }
  FILE* const file = out.spool.stream;
  uint8_t recordBytes[kYHeaderRecordSize];
  YHeaderEncode(&record, recordBytes);
  YDataFormat format{};
  format.encoding = kEncodingSteim1;
  format.byteOrder = byteOrder;
  uint8_t formatBytes[kYDataFormatSize];
  YDataFormatEncode(&format, formatBytes);

  const auto afterLeading = static_cast<uint32_t>(kHead - kTagSize + blocks.size());
  // Clearing errno lets the message tell a system error from a plain failed write. The value is
  // saved before OutFileDiscard can change it.
  errno = 0;
  const bool ok =
      TagWriteRecord(file, kTagTypeLeading, 0, afterLeading, 0, nullptr) == kTagOk &&
      TagWriteRecord(file, kTagTypeHeaderRecord, kYHeaderRecordSize, 0, 0, recordBytes) == kTagOk &&
      TagWriteRecord(file, kTagTypeDataFormat, kYDataFormatSize, 0, 0, formatBytes) == kTagOk &&
      TagWriteRecord(file, kTagTypeXBlocks, static_cast<uint32_t>(blocks.size()),
                     static_cast<uint32_t>(blockCount), 0, blocks.data()) == kTagOk;
  if (!ok) {
    const int writeErrno = errno;
    OutFileDiscard(&out);
    SetError(error, std::string("cannot write ") + path + ": " +
                        (writeErrno != 0 ? std::strerror(writeErrno) : "write failed"));
    return false;
  }
  // The temporary name is copied before the commit so that a rename failure can still name it.
  const std::string temporary = out.temporary;
  const OutFileStep failed = OutFileCommit(&out, false);
  if (failed == OutFileStep::kRename) {
    SetError(error, "cannot give " + temporary + " the name " + path + ": " + FileLastErrorText());
    return false;
  }
  if (failed != OutFileStep::kNone) {
    SetError(error, std::string("cannot write ") + path + ": " + FileLastErrorText());
    return false;
  }
  return true;
}

// Any byte order other than 'I' encodes the blocks big-endian. `maxPerBlock` passes straight to
// XgenEncodeBlocks.
bool XgenWriteSamples(const char* path, std::span<const int32_t> samples,
                      const XgenStation& station, char byteOrder, std::string* error,
                      uint32_t maxPerBlock) {
  if (samples.size() > UINT32_MAX) {
    SetError(error, "more than 4294967295 samples");
    return false;
  }
  std::vector<uint8_t> blocks;
  if (!XgenEncodeBlocks(samples, station, byteOrder != 'I', &blocks, error, maxPerBlock)) {
    return false;
  }
  const YHeaderRecord record = XgenMakeRecord(station, static_cast<uint32_t>(samples.size()));
  return XgenWriteXFile(path, record, byteOrder, blocks, error);
}

// Reads 64 KiB chunks until fread returns 0, and ferror tells a failure from end of file. `bytes`
// is cleared first, so after a read error it may hold part of the file.
bool XgenReadFile(const char* path, std::vector<uint8_t>* bytes, std::string* error) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    SetError(error, std::string("cannot open ") + path + ": " + std::strerror(errno));
    return false;
  }
  bytes->clear();
  uint8_t chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    SetError(error, std::string("cannot read ") + path);
    return false;
  }
  return true;
}

// Each sample is a little-endian 32-bit word: bytes 01 00 00 00 give 1 and FF FF FF FF give -1. An
// input whose length is not a multiple of 4 is rejected, not truncated.
bool XgenSamplesFromRaw(std::span<const uint8_t> bytes, std::vector<int32_t>* samples,
                        std::string* error) {
  if (bytes.size() % 4 != 0) {
    SetError(error, "raw input is " + std::to_string(bytes.size()) +
                        " bytes, not a whole number of 4-byte samples");
    return false;
  }
  if (bytes.size() / 4 > UINT32_MAX) {
    SetError(error, "raw input holds more than 4294967295 samples");
    return false;
  }
  samples->resize(bytes.size() / 4);
  for (size_t i = 0; i < samples->size(); ++i) {
    (*samples)[i] = static_cast<int32_t>(LoadLE32(bytes.data() + 4 * i));
  }
  return true;
}
