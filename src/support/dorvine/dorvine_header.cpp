// SPDX-License-Identifier: Apache-2.0
// Reading an X-file's head and writing a Y file's head.
//
// Offsets are 64-bit (FileSeek64) so that files past 2 GiB work on every
// host, also where off_t or long is 32 bits.

#include <cstdio>
#include <cstring>

#include "dorvine.h"
#include "kelvast_bytes.h"
#include "kelvast_file.h"
#include "kelvast_tag.h"

namespace {

// The records that XFileReadYHeader hands out. Static storage: one pair for
// each thread (a run may convert several files at once), overwritten by each
// successful read of that thread, never allocated.
// Aligned so that the 32-bit fields (offsets 32-44) are naturally aligned
// for callers that take their address.
alignas(8) thread_local YHeaderRecord g_record;
// After a successful read, header->format points here. A later successful read on the same thread
// replaces what an earlier caller's header shows; a failed read leaves it as it was.
alignas(8) thread_local YDataFormat g_format;
// What the latest call of this thread found wrong.
thread_local XFileReadFailure g_failure{};

// Reads `size` bytes; the result tells a clean end of file (nothing read)
// apart from a short read.
enum class ReadResult { kOk, kEnd, kShort };

// With an element size of 1, fread returns the number of bytes read. Example: asking for 16 and
// getting 10 is kShort. Getting 0 is reported as kEnd even after a read error, so callers check
// ferror themselves.
ReadResult ReadBytes(FILE* file, uint8_t* bytes, size_t size) {
  const size_t got = fread(bytes, 1, size, file);
  if (got == size) return ReadResult::kOk;
  return got == 0 ? ReadResult::kEnd : ReadResult::kShort;
}

bool HasSignature(const TagHeader& tag) {
  return tag.signature[0] == kTagSignature0 && tag.signature[1] == kTagSignature1;
}

// Keeps what is wrong and where, for XFileLastReadFailure, and returns the
// result.
uint16_t Fail(uint16_t result, int64_t offset, int64_t size, uint16_t tagType = 0,
              uint32_t value = 0) {
  // A size of zero or below is stored as 0, and the unsigned fields take the offset as it is.
  g_failure = XFileReadFailure{result, tagType, value, static_cast<uint64_t>(offset),
                               size > 0 ? static_cast<uint64_t>(size) : 0};
  return result;
}

// Called after a read came up short. The stream's error flag decides between a failed read and a
// file that ends early.
uint16_t ReadFailure(FILE* file, int64_t offset, int64_t size) {
  return Fail(ferror(file) ? kXHeaderReadFailed : kXHeaderTruncated, offset, size);
}

}  // namespace

// Walks the tags from byte 0. The first tag must be the leading tag with length 0. Later tags must
// carry one header record and one Steim-1 data-format record before the XBlocks tag. Other tags
// are skipped by seeking. Only on success does the thread's static storage change. Every exit
// records its failure through Fail.
uint16_t XFileReadYHeader(FILE* xfile, const char* /*path*/, YFileHeader* header,
                          int interfaceLevel, int reserved1, int reserved2) {
  if (xfile == nullptr || header == nullptr || interfaceLevel != kXHeaderInterfaceLevel ||
      reserved1 != 0 || reserved2 != 0) {
    return Fail(kXHeaderBadArgument, 0, 0);
  }
  const int64_t size = FileSize64(xfile);
  // The seek puts the stream at the front, wherever the caller left it.
  if (size < 0 || FileSeek64(xfile, 0, SEEK_SET) != 0) return Fail(kXHeaderReadFailed, 0, 0);

  uint8_t bytes[kTagSize];
  TagHeader tag;
  // Plain fread rather than ReadBytes, because the signature check below needs the exact count.
  const size_t got = fread(bytes, 1, kTagSize, xfile);
  if (got == 0 && !ferror(xfile)) return Fail(kXHeaderEmpty, 0, size);
  // Even a file shorter than a tag is told apart by its first two bytes: a
  // text file is not a tagged file that was cut short.
  if (got >= 2 && (bytes[0] != kTagSignature0 || bytes[1] != kTagSignature1)) {
    return Fail(kXHeaderNotTagged, 0, size);
  }
  // Reached with an error, or with fewer than a full tag of bytes that still begin with the
  // signature. A 1-byte file also lands here.
  if (got != kTagSize) return ReadFailure(xfile, 0, size);
  TagDecode(bytes, &tag);
  if (tag.type != kTagTypeLeading || tag.length != 0) {
    return Fail(kXHeaderNoLeadingTag, 0, size, tag.type, tag.length);
  }

  YHeaderRecord record{};
  YDataFormat format{};
  bool haveRecord = false;
  bool haveFormat = false;
  // Byte offset of the stream. The leading tag has no payload, so the next tag follows at once.
  int64_t position = static_cast<int64_t>(kTagSize);
  // Each step moves at least one tag forward and never past the file's end,
  // so the walk ends.
  for (;;) {
    const int64_t at = position;  // where this tag begins
    const ReadResult read = ReadBytes(xfile, bytes, kTagSize);
    if (read == ReadResult::kShort) return ReadFailure(xfile, at, size);
    // End of file at a tag boundary. The checks report the first thing missing: read error, then
    // header record, then format, and only then the absent XBlocks tag.
    if (read == ReadResult::kEnd) {
      if (ferror(xfile)) return Fail(kXHeaderReadFailed, at, size);
      if (!haveRecord) return Fail(kXHeaderRecordMissing, at, size);
      if (!haveFormat) return Fail(kXHeaderFormatMissing, at, size);
      return Fail(kXHeaderNoXBlocks, at, size);
    }
    // From here on, position is the offset of this tag's payload.
    position += static_cast<int64_t>(kTagSize);
    TagDecode(bytes, &tag);
    if (!HasSignature(tag)) return Fail(kXHeaderBadSignature, at, size);

    // The walk stops with position at the XBlocks payload. That tag's length is neither added nor
    // checked against the file size.
    if (tag.type == kTagTypeXBlocks) {
      if (!haveRecord) return Fail(kXHeaderRecordMissing, at, size, tag.type);
      if (!haveFormat) return Fail(kXHeaderFormatMissing, at, size, tag.type);
      break;
    }
    // Clamped so the unsigned comparisons below hold. Example: size 100 and position 116 give left
    // 0, and any nonzero length fails.
    const int64_t left = size > position ? size - position : 0;
    if (tag.type == kTagTypeHeaderRecord || tag.type == kTagTypeDataFormat) {
      const bool isRecord = tag.type == kTagTypeHeaderRecord;
      // A second record or format tag is refused, not merged.
      if (isRecord ? haveRecord : haveFormat) return Fail(kXHeaderDuplicateTag, at, size, tag.type);
      // The exact length is checked before the read into payload.
      if (tag.length != (isRecord ? kYHeaderRecordSize : kYDataFormatSize)) {
        return Fail(isRecord ? kXHeaderRecordLength : kXHeaderFormatLength, at, size, tag.type,
                    tag.length);
      }
      if (tag.length > static_cast<uint64_t>(left)) {
        return Fail(kXHeaderPayloadPastEnd, at, size, tag.type, tag.length);
      }
      uint8_t payload[kYHeaderRecordSize];
      // A failure here is recorded at the payload's offset, not at the tag's.
      if (ReadBytes(xfile, payload, tag.length) != ReadResult::kOk) {
        // The size said the payload is there: the file shrank or a read failed.
        return ReadFailure(xfile, position, size);
      }
      if (isRecord) {
        YHeaderDecode(payload, &record);
        haveRecord = true;
      } else {
        YDataFormatDecode(payload, &format);
        // The encoding is checked as soon as the format is decoded, and it is reported as the
        // failure's value.
        if (format.encoding != kEncodingSteim1) {
          return Fail(kXHeaderBadEncoding, at, size, tag.type, format.encoding);
        }
        haveFormat = true;
      }
    } else {
      // Any other tag is skipped, after its payload is checked to lie within the file.
      if (tag.length > static_cast<uint64_t>(left)) {
        return Fail(kXHeaderPayloadPastEnd, at, size, tag.type, tag.length);
      }
      // An empty payload (the leading tag's) needs no seek.
      if (tag.length != 0 &&
          FileSeek64(xfile, position + static_cast<int64_t>(tag.length), SEEK_SET) != 0) {
        return Fail(kXHeaderReadFailed, position, size);
      }
    }
    // For record and format tags, the read has already moved the stream here; for other tags, the
    // seek did.
    position += static_cast<int64_t>(tag.length);
  }

  // Success resets the thread's failure to a value-initialized record.
  g_failure = XFileReadFailure{};
  // Copied to static storage only now, so a failing read never overwrites records an earlier
  // caller still points to.
  g_record = record;
  g_format = format;
  // The library area is zeroed, then filled: "DRV1" in bytes 0-3, the XBlocks tag's aux
  // little-endian in bytes 4-7, and the XBlocks payload offset in bytes 8-15.
  std::memset(header->library, 0, sizeof header->library);
  std::memcpy(header->library, "DRV1", 4);
  StoreLE32(header->library + 4, tag.aux);
  StoreLE64(header->library + 8, static_cast<uint64_t>(position));
  header->record = &g_record;
  header->format = &g_format;
  return kXHeaderOk;
}

// Writes from byte 0 the leading tag, the caller's header record, and a format record fixed to
// int32 with byte order 'I'. header->format is not read. Writing stops at the first tag that
// fails. No XBlocks tag is written here.
uint16_t YFileWriteHeader(FILE* yfile, const YFileHeader* header, int version) {
  if (yfile == nullptr || header == nullptr || header->record == nullptr ||
      version != kYHeadLayoutVersion) {
    return kYHeadBadArgument;
  }
  if (FileSeek64(yfile, 0, SEEK_SET) != 0) return kYHeadWriteFailed;

  uint8_t record[kYHeaderRecordSize];
  YHeaderEncode(header->record, record);
  YDataFormat samplesFormat{};
  samplesFormat.encoding = kEncodingInt32;
  samplesFormat.byteOrder = 'I';
  uint8_t format[kYDataFormatSize];
  YDataFormatEncode(&samplesFormat, format);

  if (TagWriteRecord(yfile, kTagTypeLeading, 0, 0, 0, nullptr) != kTagOk ||
      TagWriteRecord(yfile, kTagTypeHeaderRecord, kYHeaderRecordSize, 0, 0, record) != kTagOk ||
      TagWriteRecord(yfile, kTagTypeDataFormat, kYDataFormatSize, 0, 0, format) != kTagOk) {
    return kYHeadWriteFailed;
  }
  return kYHeadOk;
}

// Each result has a fixed string, and any other value gives "unknown result".
const char* XFileReadResultText(uint16_t result) {
  switch (result) {
    case kXHeaderOk:
      return "ok";
    case kXHeaderBadArgument:
      return "bad arguments";
    case kXHeaderReadFailed:
      return "the file cannot be read";
    case kXHeaderNoLeadingTag:
      return "no leading tag: not an X-file";
    case kXHeaderBadSignature:
      return "a tag without its signature";
    case kXHeaderTruncated:
      return "the file ends inside a tag";
    case kXHeaderRecordMissing:
      return "no header record (type-5 tag) before the XBlocks";
    case kXHeaderRecordLength:
      return "header record (type-5 tag) is not 64 bytes long";
    case kXHeaderFormatMissing:
      return "no data-format record (type-6 tag) before the XBlocks";
    case kXHeaderFormatLength:
      return "data-format record (type-6 tag) is not 32 bytes long";
    case kXHeaderNoXBlocks:
      return "no XBlocks (type-23 tag)";
    case kXHeaderBadEncoding:
      return "data are not Steim-1 encoded";
    case kXHeaderDuplicateTag:
      return "a second header or data-format record";
    case kXHeaderEmpty:
      return "empty file";
    case kXHeaderNotTagged:
      return "not a tagged file";
    case kXHeaderPayloadPastEnd:
      return "a tag's payload runs past the end of the file";
    default:
      return "unknown result";
  }
}

// Returns a copy of the calling thread's last recorded failure.
XFileReadFailure XFileLastReadFailure(void) { return g_failure; }

// With no buffer or a size of 0, nothing is written and text is returned as it is. Otherwise
// `failure` must point to a record. snprintf cuts the message to size bytes with its terminator.
const char* XFileReadFailureText(const XFileReadFailure* failure, char* text, size_t size) {
  if (text == nullptr || size == 0) return text;
  const auto at = static_cast<unsigned long long>(failure->offset);
  const auto end = static_cast<unsigned long long>(failure->fileSize);
  const auto type = static_cast<unsigned>(failure->tagType);
  // The casts match the %llu, %u and %lu conversions below.
  const auto value = static_cast<unsigned long>(failure->value);
  switch (failure->result) {
    case kXHeaderReadFailed:
      std::snprintf(text, size, "the file cannot be read at byte %llu", at);
      break;
    case kXHeaderEmpty:
      std::snprintf(text, size, "empty file");
      break;
    case kXHeaderNotTagged:
      std::snprintf(text, size, "not a tagged file: no tag signature at byte 0");
      break;
    case kXHeaderNoLeadingTag:
      std::snprintf(text, size,
                    "not an X-file: the first tag has type %u and length %lu, not the leading "
                    "tag's type 0 and length 0",
                    type, value);
      break;
    case kXHeaderBadSignature:
      std::snprintf(text, size, "no tag signature at byte %llu", at);
      break;
    case kXHeaderTruncated:
      std::snprintf(text, size, "the file ends inside the tag at byte %llu", at);
      break;
    case kXHeaderPayloadPastEnd:
      std::snprintf(text, size,
                    "the type-%u tag at byte %llu announces %lu bytes, but the file ends at "
                    "byte %llu",
                    type, at, value, end);
      break;
    case kXHeaderRecordMissing:
    case kXHeaderFormatMissing:
    case kXHeaderNoXBlocks: {
      const char* what = failure->result == kXHeaderRecordMissing ? "no header record (type-5 tag)"
                         : failure->result == kXHeaderFormatMissing
                             ? "no data-format record (type-6 tag)"
                             : "no XBlocks";
      // Fail passes the tag type only from the XBlocks branch of the walk. Example: a missing
      // format found at a type-23 tag gives the first message; reaching end of file gives tagType
      // 0 and the second.
      if (type == kTagTypeXBlocks) {
        std::snprintf(text, size, "%s before the XBlocks (type-23 tag at byte %llu)", what, at);
      } else {
        std::snprintf(text, size, "%s: the file ends at byte %llu without a type-23 tag", what,
                      end);
      }
      break;
    }
    case kXHeaderRecordLength:
      std::snprintf(text, size,
                    "the header record (type-5 tag at byte %llu) is %lu bytes long, "
                    "not 64",
                    at, value);
      break;
    case kXHeaderFormatLength:
      std::snprintf(text, size,
                    "the data-format record (type-6 tag at byte %llu) is %lu bytes "
                    "long, not 32",
                    at, value);
      break;
    case kXHeaderBadEncoding:
      std::snprintf(text, size, "data encoding %lu is not Steim-1", value);
      break;
    case kXHeaderDuplicateTag:
      std::snprintf(text, size, "a second type-%u tag at byte %llu", type, at);
      break;
    // Covers results without details, such as bad arguments, and unknown values.
    default:
      std::snprintf(text, size, "%s", XFileReadResultText(failure->result));
      break;
  }
  return text;
}
