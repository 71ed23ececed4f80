// SPDX-License-Identifier: Apache-2.0
// Header library: record encoding, reading an X-file's head, writing a Y head.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorvine.h"
#include "kelvast.h"
#include "test_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a tag of kTagSize bytes: the two signature characters, the type as LE16 at byte 2, the
// length as LE32 at 4 and aux as LE32 at 8, with the remaining bytes zero. Passing another
// signature yields a tag the reader must reject.
Bytes Tag(uint16_t type, uint32_t length, uint32_t aux = 0, const char* signature = "TG") {
  Bytes bytes(kTagSize);
  bytes[0] = static_cast<uint8_t>(signature[0]);
  bytes[1] = static_cast<uint8_t>(signature[1]);
  StoreLE16(bytes.data() + 2, type);
  StoreLE32(bytes.data() + 4, length);
  StoreLE32(bytes.data() + 8, aux);
  return bytes;
}

void Append(Bytes& to, const Bytes& part) { to.insert(to.end(), part.begin(), part.end()); }

// Each numeric field has distinct byte values, and the reserved fields are filled too. A field
// encoded at the wrong offset or in the wrong byte order shows up, and a decode that drops the
// reserved bytes fails the struct comparison.
YHeaderRecord SampleRecord() {
  YHeaderRecord record{};
  std::memcpy(record.network, "NT", 2);
  std::memcpy(record.station, "STA01", 5);
  std::memcpy(record.location, "10", 2);
  std::memcpy(record.channel, "BHZ", 3);
  record.startTimeNs = 0x0102030405060708;
  record.sampleRate = 40.0;
  record.reserved28 = 0x11223344;
  record.sampleCount = 0xA1B2C3D4;
  record.mean = -2;
  record.largest = 0x7F000001;
  record.smallest = -0x7F000001;
  std::memcpy(record.fileType, "XFILE", 6);
  record.formatVersion = 1;
  for (int i = 0; i < 8; ++i) record.reserved56[i] = static_cast<uint8_t>(0xF0 + i);
  return record;
}

Bytes RecordBytes(const YHeaderRecord& record) {
  Bytes bytes(kYHeaderRecordSize);
  YHeaderEncode(&record, bytes.data());
  return bytes;
}

// Only the encoding and the byte-order character are set; every other byte of the record stays
// zero.
Bytes FormatBytes(uint32_t encoding, char byteOrder) {
  YDataFormat format{};
  format.encoding = encoding;
  format.byteOrder = byteOrder;
  Bytes bytes(kYDataFormatSize);
  YDataFormatEncode(&format, bytes.data());
  return bytes;
}

// The parts of an X-file head, in file order; each fixture changes one.
struct XParts {
  // The defaults make a valid head. With 16-byte tags, the leading tag is at 0, the type-5 tag at
  // 16 with its payload at 32..96, and the type-6 tag at 96 with its payload at 112..144. The
  // type-23 tag is at 144, so the single XBlock starts at 160.
  Bytes leading = Tag(0, 0, 0);
  Bytes beforeRecord;  // tags put before the header record
  Bytes record = Join(Tag(5, 64), RecordBytes(SampleRecord()));
  Bytes format = Join(Tag(6, 32), FormatBytes(1, 'M'));
  Bytes xblocks = Join(Tag(23, 4096, 1), Bytes(4096, 0));
  Bytes after;  // bytes after the XBlocks

  static Bytes Join(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    Append(all, b);
    return all;
  }
  // Concatenates the parts in a fixed order. Clearing a part removes it, and every later tag moves
  // back by that part's size, which the expected failure texts rely on.
  Bytes File() const {
    Bytes all = leading;
    for (const Bytes* part : {&beforeRecord, &record, &format, &xblocks, &after}) {
      Append(all, *part);
    }
    return all;
  }
};

class DorvineTest : public ::testing::Test {
 protected:
  std::string Write(const Bytes& bytes, const std::string& name = "X0001") {
    const std::string path = dir_ / name;
    testfs::WriteFile(path, bytes);
    return path;
  }
  // Returns 0xFFFF when the written file cannot be reopened. a, b and c go to the reader
  // unchanged, and the defaults 4, 0, 0 are the set it accepts.
  uint16_t Read(const Bytes& bytes, YFileHeader* header, int a = 4, int b = 0, int c = 0) {
    const std::string path = Write(bytes);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 0xFFFF;
    const uint16_t result = XFileReadYHeader(file, path.c_str(), header, a, b, c);
    std::fclose(file);
    return result;
  }
  testfs::TempDir dir_;
};

// Every field at its offset, least significant byte first.
TEST(DorvineRecordTest, EncodeLaysOutFieldsLittleEndianAndDecodeInverts) {
  const YHeaderRecord record = SampleRecord();
  const Bytes bytes = RecordBytes(record);
  // Network (2), station (5), location (2) and channel (3) sit back to back with no padding,
  // filling bytes 0..11.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 12), "NTSTA0110BHZ");
  EXPECT_EQ(LoadLE64(&bytes[12]), 0x0102030405060708u);
  // The lowest byte of the start time comes first, which confirms the little-endian order.
  EXPECT_EQ(bytes[12], 0x08);
  EXPECT_EQ(LoadLE64(&bytes[20]), std::bit_cast<uint64_t>(40.0));
  EXPECT_EQ(LoadLE32(&bytes[28]), 0x11223344u);
  EXPECT_EQ(bytes[32], 0xD4);
  EXPECT_EQ(LoadLE32(&bytes[32]), 0xA1B2C3D4u);
  // The mean of -2 is stored as its 32-bit two's complement.
  EXPECT_EQ(LoadLE32(&bytes[36]), 0xFFFFFFFEu);
  EXPECT_EQ(LoadLE32(&bytes[40]), 0x7F000001u);
  EXPECT_EQ(LoadLE32(&bytes[44]), static_cast<uint32_t>(-0x7F000001));
  EXPECT_EQ(std::memcmp(&bytes[48], "XFILE", 6), 0);
  EXPECT_EQ(bytes[54], 1);
  EXPECT_EQ(bytes[55], 0);
  // reserved56[7] was set to 0xF7, so the reserved bytes end at byte 63, the last byte of the
  // 64-byte record.
  EXPECT_EQ(bytes[63], 0xF7);

  YHeaderRecord decoded{};
  YHeaderDecode(bytes.data(), &decoded);
  // Both structs were zero-initialised, so a byte-wise comparison over the whole struct, padding
  // included, checks that decoding exactly inverts encoding.
  EXPECT_EQ(std::memcmp(&decoded, &record, sizeof record), 0);

  // Four distinct bytes show the encoding is stored lowest byte first; the byte-order character
  // sits at byte 16.
  const Bytes format = FormatBytes(0x01020304, 'M');
  EXPECT_EQ(format[0], 0x04);
  EXPECT_EQ(format[3], 0x01);
  EXPECT_EQ(format[16], 'M');
  YDataFormat back{};
  YDataFormatDecode(format.data(), &back);
  EXPECT_EQ(back.encoding, 0x01020304u);
  EXPECT_EQ(back.byteOrder, 'M');
}

TEST_F(DorvineTest, ReadsRecordsOfAValidXFile) {
  XParts parts;
  YFileHeader header{};
  ASSERT_EQ(Read(parts.File(), &header), kXHeaderOk);
  ASSERT_NE(header.record, nullptr);
  ASSERT_NE(header.format, nullptr);
  const YHeaderRecord expected = SampleRecord();
  EXPECT_EQ(std::memcmp(header.record, &expected, sizeof expected), 0);
  EXPECT_EQ(header.format->encoding, kEncodingSteim1);
  EXPECT_EQ(header.format->byteOrder, 'M');
  // Library bookkeeping: marker, XBlock count, offset of the first XBlock.
  EXPECT_EQ(std::memcmp(header.library, "DRV1", 4), 0);
  EXPECT_EQ(LoadLE32(header.library + 4), 1u);
  // 160 = 16 (leading tag) + 80 (type-5 tag and record) + 48 (type-6 tag and format) + 16 (type-23
  // tag).
  EXPECT_EQ(LoadLE64(header.library + 8), 160u);

  // The records are the library's: the next read reuses them.
  YHeaderRecord* firstRecord = header.record;
  // Writing through the pointer shows it addresses writable storage that belongs to the library.
  firstRecord->largest = 123;  // writable
  parts.format = XParts::Join(Tag(6, 32), FormatBytes(1, 'I'));
  YFileHeader second{};
  ASSERT_EQ(Read(parts.File(), &second), kXHeaderOk);
  // The second read hands back the same storage.
  EXPECT_EQ(second.record, firstRecord);
  // The second read refilled the record from the file, so the earlier change to largest is
  // overwritten.
  EXPECT_EQ(second.record->largest, expected.largest);
  EXPECT_EQ(second.format->byteOrder, 'I');
}

// A type-9 tag with a 3-byte payload must be skipped, and the record and format may come in either
// order, as long as both precede the type-23 tag.
TEST_F(DorvineTest, AcceptsOtherTagsAndEitherOrderBeforeTheXBlocks) {
  XParts parts;
  parts.beforeRecord = Tag(9, 3);
  parts.beforeRecord.insert(parts.beforeRecord.end(), {1, 2, 3});
  std::swap(parts.record, parts.format);
  YFileHeader header{};
  EXPECT_EQ(Read(parts.File(), &header), kXHeaderOk);
  EXPECT_EQ(header.record->sampleCount, SampleRecord().sampleCount);
}

// Each fault has its own result, and the text for it says where it lies.
// Offsets: leading tag 0, type-5 tag 16, type-6 tag 96, type-23 tag 144.
TEST_F(DorvineTest, RefusesAnythingButTheXFileLayout) {
  struct Case {
    const char* name;
    void (*change)(XParts&);
    uint16_t result;
    const char* text;
  };
  // Each case changes one part of a valid head. Offsets in the texts follow from the removed or
  // resized parts: for example, with the record gone the format tag moves to 16 and the type-23
  // tag to 64.
  const Case cases[] = {
      {"leading tag of type 5", [](XParts& p) { p.leading = Tag(5, 0); }, kXHeaderNoLeadingTag,
       "not an X-file: the first tag has type 5 and length 0, not the leading tag's type 0 and "
       "length 0"},
      {"leading tag with a payload", [](XParts& p) { p.leading = Tag(0, 4); }, kXHeaderNoLeadingTag,
       "not an X-file: the first tag has type 0 and length 4, not the leading tag's type 0 and "
       "length 0"},
      {"leading tag without signature", [](XParts& p) { p.leading = Tag(0, 0, 0, "GT"); },
       kXHeaderNotTagged, "not a tagged file: no tag signature at byte 0"},
      {"leading tag missing", [](XParts& p) { p.leading.clear(); }, kXHeaderNoLeadingTag,
       "not an X-file: the first tag has type 5 and length 64, not the leading tag's type 0 and "
       "length 0"},
      {"type-5 tag missing", [](XParts& p) { p.record.clear(); }, kXHeaderRecordMissing,
       "no header record (type-5 tag) before the XBlocks (type-23 tag at byte 64)"},
      {"type-5 tag 60 bytes long",
       [](XParts& p) { p.record = XParts::Join(Tag(5, 60), Bytes(60, 0)); }, kXHeaderRecordLength,
       "the header record (type-5 tag at byte 16) is 60 bytes long, not 64"},
      {"type-6 tag missing", [](XParts& p) { p.format.clear(); }, kXHeaderFormatMissing,
       "no data-format record (type-6 tag) before the XBlocks (type-23 tag at byte 96)"},
      {"type-6 tag 16 bytes long",
       [](XParts& p) { p.format = XParts::Join(Tag(6, 16), Bytes(16, 0)); }, kXHeaderFormatLength,
       "the data-format record (type-6 tag at byte 96) is 16 bytes long, not 32"},
      {"type-5 tag after the type-23 tag",
       [](XParts& p) {
         // A record placed after the XBlocks counts as absent, so the text matches the case where
         // the record is missing.
         p.after = p.record;
         p.record.clear();
       },
       kXHeaderRecordMissing,
       "no header record (type-5 tag) before the XBlocks (type-23 tag at byte 64)"},
      {"type-6 tag after the type-23 tag",
       [](XParts& p) {
         p.after = p.format;
         p.format.clear();
       },
       kXHeaderFormatMissing,
       "no data-format record (type-6 tag) before the XBlocks (type-23 tag at byte 96)"},
      {"type-23 tag missing", [](XParts& p) { p.xblocks.clear(); }, kXHeaderNoXBlocks,
       "no XBlocks: the file ends at byte 144 without a type-23 tag"},
      {"no tag but the leading one",
       [](XParts& p) {
         // Only the 16-byte leading tag remains, so the reader runs out of file at byte 16 while
         // still looking for the record.
         p.record.clear();
         p.format.clear();
         p.xblocks.clear();
       },
       kXHeaderRecordMissing,
       "no header record (type-5 tag): the file ends at byte 16 without a type-23 tag"},
      {"second type-5 tag", [](XParts& p) { p.beforeRecord = p.record; }, kXHeaderDuplicateTag,
       "a second type-5 tag at byte 96"},
      {"tag without signature", [](XParts& p) { p.format[0] = 'X'; }, kXHeaderBadSignature,
       "no tag signature at byte 96"},
      {"data not Steim-1",
       [](XParts& p) { p.format = XParts::Join(Tag(6, 32), FormatBytes(11, 'I')); },
       kXHeaderBadEncoding, "data encoding 11 is not Steim-1"},
      {"file ends inside the header record",
       [](XParts& p) {
         // The record part shrinks to its 16-byte tag plus 24 payload bytes, so the file ends at
         // 16 + 40 = 56, short of the 64 bytes the tag announces.
         p.record.resize(40);
         p.format.clear();
         p.xblocks.clear();
       },
       kXHeaderPayloadPastEnd,
       "the type-5 tag at byte 16 announces 64 bytes, but the file ends at byte 56"},
      {"file ends inside a tag",
       [](XParts& p) {
         // The format tag starts at 96 and only 7 of its bytes remain, so the file ends inside the
         // tag itself.
         p.format.resize(7);
         p.xblocks.clear();
       },
       kXHeaderTruncated, "the file ends inside the tag at byte 96"},
      {"skipped payload runs past the end", [](XParts& p) { p.beforeRecord = Tag(9, 1u << 30); },
       kXHeaderPayloadPastEnd,
       "the type-9 tag at byte 16 announces 1073741824 bytes, but the file ends at byte 4272"},
  };
  // Each case starts from a fresh valid XParts, so only one fault is present at a time.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    XParts parts;
    c.change(parts);
    YFileHeader header{};
    EXPECT_EQ(Read(parts.File(), &header), c.result);
    // A failed read must leave the caller's header untouched, so record stays null.
    EXPECT_EQ(header.record, nullptr);  // untouched on failure
    // The failure details survive the call and are read back separately; the text is formatted
    // into a 200-byte buffer.
    const XFileReadFailure failure = XFileLastReadFailure();
    EXPECT_EQ(failure.result, c.result);
    char text[200];
    EXPECT_STREQ(XFileReadFailureText(&failure, text, sizeof text), c.text);
  }
  // A success leaves no failure behind.
  YFileHeader header{};
  // A later successful read must reset the stored failure to kXHeaderOk.
  ASSERT_EQ(Read(XParts().File(), &header), kXHeaderOk);
  EXPECT_EQ(XFileLastReadFailure().result, kXHeaderOk);
}

TEST_F(DorvineTest, RefusesEmptyShortAndRandomFiles) {
  Bytes random(5000);
  // A fixed-seed linear congruential generator gives the same 5000 bytes on every run; only its
  // top 8 bits are used for each byte.
  uint32_t state = 12345;
  for (uint8_t& byte : random) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  const struct {
    const char* name;
    Bytes file;
    uint16_t result;
    const char* text;
  } cases[] = {
      {"empty", {}, kXHeaderEmpty, "empty file"},
      {"a line of text",
       {'h', 'e', 'l', 'l', 'o', '\n'},
       kXHeaderNotTagged,
       "not a tagged file: no tag signature at byte 0"},
      {"ten bytes of a tag",
       [] {
         // Ten bytes keep the signature but cut the tag short, so the result is a truncation
         // rather than a missing signature.
         Bytes cut = Tag(0, 0, 0);
         cut.resize(10);
         return cut;
       }(),
       kXHeaderTruncated, "the file ends inside the tag at byte 0"},
      {"random bytes", random, kXHeaderNotTagged, "not a tagged file: no tag signature at byte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    YFileHeader header{};
    EXPECT_EQ(Read(c.file, &header), c.result);
    const XFileReadFailure failure = XFileLastReadFailure();
    char text[200];
    EXPECT_STREQ(XFileReadFailureText(&failure, text, sizeof text), c.text);
  }
}

TEST_F(DorvineTest, RefusesUnknownConstantsAndNullArguments) {
  const Bytes file = XParts().File();
  YFileHeader header{};
  // Each call changes exactly one of the three constants away from the accepted 4, 0, 0.
  EXPECT_EQ(Read(file, &header, 3, 0, 0), kXHeaderBadArgument);
  EXPECT_EQ(Read(file, &header, 4, 1, 0), kXHeaderBadArgument);
  EXPECT_EQ(Read(file, &header, 4, 0, 1), kXHeaderBadArgument);
  EXPECT_EQ(XFileReadYHeader(nullptr, "x", &header, 4, 0, 0), kXHeaderBadArgument);
  // An unknown result code still gets a text, and it differs from a known result's text.
  EXPECT_STRNE(XFileReadResultText(kXHeaderRecordLength), XFileReadResultText(99));
}

// The Y head byte for byte, the position it leaves, and the type-5 search the
// conversion makes on it later.
TEST_F(DorvineTest, WritesTheYHeadExactly) {
  YFileHeader header{};
  ASSERT_EQ(Read(XParts().File(), &header), kXHeaderOk);
  const std::string path = dir_ / "Y0001";
  FILE* yfile = std::fopen(path.c_str(), "w+b");
  ASSERT_NE(yfile, nullptr);
  ASSERT_EQ(YFileWriteHeader(yfile, &header, 1), kYHeadOk);
  // The write leaves the stream just past the head: 16 + 80 + 48 = 144 bytes.
  EXPECT_EQ(std::ftell(yfile), 144);

  Bytes expected = Tag(0, 0, 0);
  Append(expected, Tag(5, 64));
  Append(expected, RecordBytes(SampleRecord()));
  Append(expected, Tag(6, 32));
  Bytes format(32, 0);
  // The Y head's format record is not a copy of the X-file's Steim-1, 'M' record: it holds
  // encoding 2 for int32 samples and byte order 'I'.
  format[0] = 2;  // int32 samples
  format[16] = 'I';
  Append(expected, format);

  std::rewind(yfile);
  TagHeader tag{};
  // Searching from the start finds the type-5 tag at 16 and leaves the position at 32, where its
  // payload begins.
  EXPECT_EQ(TagGetTag(yfile, 5, &tag), kTagOk);
  EXPECT_EQ(std::ftell(yfile), 32);
  std::fclose(yfile);
  EXPECT_EQ(testfs::ReadFile(path), expected);
}

TEST_F(DorvineTest, WriteHeadRefusesBadArgumentsAndReportsWriteFailures) {
  YFileHeader header{};
  ASSERT_EQ(Read(XParts().File(), &header), kXHeaderOk);
  // The Y file is created empty and then opened read-only, so any attempt to write to it fails.
  const std::string path = Write({}, "Y0001");
  FILE* readOnly = std::fopen(path.c_str(), "rb");
  ASSERT_NE(readOnly, nullptr);
  // With valid arguments, the failure surfaces as a write failure rather than a bad argument.
  EXPECT_EQ(YFileWriteHeader(readOnly, &header, 1), kYHeadWriteFailed);
  EXPECT_EQ(YFileWriteHeader(readOnly, &header, 2), kYHeadBadArgument);
  YFileHeader empty{};
  // A header whose record pointers were never filled is refused as a bad argument.
  EXPECT_EQ(YFileWriteHeader(readOnly, &empty, 1), kYHeadBadArgument);
  std::fclose(readOnly);
}

}  // namespace
