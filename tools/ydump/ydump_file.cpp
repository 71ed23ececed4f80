// SPDX-License-Identifier: Apache-2.0
#include "ydump_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "kelvast_log.h"

namespace {

// A listing of more tags than this is not a file of this kind; stop there
// instead of filling memory with a hostile file's zero-length tags.
constexpr size_t kMaxTags = 10000;

// Formats into a 256-byte buffer, so longer text is cut off at 255 characters instead of
// overrunning it. The format attribute lets the compiler check the arguments against the format
// string.
__attribute__((format(KELVAST_PRINTF_FORMAT, 1, 2))) std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Widens to unsigned long long so the value always matches %llu, even where uint64_t is declared
// as unsigned long.
unsigned long long Ull(uint64_t value) { return static_cast<unsigned long long>(value); }

bool ReadAt(std::ifstream& in, uint64_t offset, uint8_t* bytes, size_t count) {
  // Clears the eof and fail flags left by an earlier short read; while they are set, the seek and
  // read below would do nothing.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  in.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(count));
  // Succeeds only when every requested byte arrived. A read that reaches the end of the file early
  // gives a smaller gcount and returns false.
  return static_cast<size_t>(in.gcount()) == count;
}

// The mean as the conversion forms it: the double sum over the count,
// truncated toward zero, clamped to the int32 range, 0 for no samples.
int32_t MeanOf(double sum, uint64_t count) {
  if (count == 0) return 0;
  const double mean = sum / static_cast<double>(count);
  // NaN also lands here, because the negated comparison is true for it. Values between -2147483649
  // and -2147483648 truncate toward zero into range. Example: a sum of -7 over 2 samples gives
  // -3.5, which becomes -3.
  if (!(mean > -2147483649.0)) return INT32_MIN;
  if (mean >= 2147483648.0) return INT32_MAX;
  return static_cast<int32_t>(mean);
}

}  // namespace

std::string YdumpText(const char* field, size_t width) {
  std::string text;
  // Stops at width bytes or at the first NUL, whichever comes first, so a field filled to its full
  // width without a NUL is never read past width.
  for (size_t i = 0; i < width && field[i] != '\0'; ++i) {
    const auto byte = static_cast<unsigned char>(field[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      // For example, a tab byte 0x09 becomes the four characters \x09.
      text += Format("\\x%02X", static_cast<unsigned>(byte));
    }
  }
  return text;
}

// Reads one tag header at a time, decodes it, and moves past the header plus its length. Every
// structural stop returns true with a problem noted; false comes only from stat, open or read
// errors.
bool YdumpInspect(const std::string& path, YdumpFile* file, std::string* error) {
  *file = YdumpFile{};
  file->path = path;
  std::error_code code;
  // UTF-8 text as such: std::filesystem would read a plain string byte by
  // byte on Windows.
  const std::filesystem::path where(std::u8string(path.begin(), path.end()));
  // When is_regular_file fails, its error message is used. If the path does not exist at all, the
  // exists check then replaces that message with "no such file".
  if (!std::filesystem::is_regular_file(where, code)) {
    *error = code ? code.message() : "not a regular file";
    if (!std::filesystem::exists(where, code)) *error = "no such file";
    return false;
  }
  // This size bounds every length check in the walk below.
  file->size = std::filesystem::file_size(where, code);
  if (code) {
    *error = code.message();
    return false;
  }
  // Binary mode keeps the stream's byte offsets equal to the file offsets used by ReadAt.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open the file";
    return false;
  }

  uint64_t offset = 0;
  while (offset < file->size) {
    // Checked before each further tag, so at most kMaxTags tags are kept and the call still
    // returns true.
    if (file->tags.size() == kMaxTags) {
      file->problems.push_back(Format("more than %zu tags before any data tag", kMaxTags));
      return true;
    }
    // The loop condition keeps offset below size, so this subtraction cannot wrap around.
    if (file->size - offset < kTagSize) {
      file->problems.push_back(Format("%llu stray bytes at offset %llu, too few for a tag",
                                      Ull(file->size - offset), Ull(offset)));
      return true;
    }
    uint8_t bytes[kTagSize];
    if (!ReadAt(in, offset, bytes, kTagSize)) {
      *error = Format("reading the tag at offset %llu failed", Ull(offset));
      return false;
    }
    YdumpTag tag{};
    tag.offset = offset;
    // The tag is decoded before the signature check, but it is stored only once both signature
    // bytes match.
    TagDecode(bytes, &tag);
    if (bytes[0] != kTagSignature0 || bytes[1] != kTagSignature1) {
      file->problems.push_back(
          Format("no tag at offset %llu: the bytes there are %02X %02X, not \"TG\"", Ull(offset),
                 static_cast<unsigned>(bytes[0]), static_cast<unsigned>(bytes[1])));
      return true;
    }
    // Stored before the length check, so a tag that announces too many bytes still shows up in the
    // listing.
    file->tags.push_back(tag);
    const uint64_t payload = offset + kTagSize;
    if (tag.type == kTagTypeSamples || tag.type == kTagTypeXBlocks) {
      // The data run to the end of the file; their tag's length is checked
      // against them by YdumpVerify (for a Y file it is only the low 32 bits
      // of the byte count).
      file->kind = tag.type == kTagTypeSamples ? YdumpKind::kYFile : YdumpKind::kXFile;
      file->dataOffset = payload;
      // Counts everything from the payload to the end of the file, whatever the tag's length says.
      file->dataBytes = file->size - payload;
      return true;
    }
    // Compares the length with the bytes that remain, rather than adding offset and length, so a
    // huge length cannot overflow. Example: size 100, payload at 40, length 80 > 60 is a problem.
    if (tag.length > file->size - payload) {
      file->problems.push_back(
          Format("the type-%u tag at offset %llu announces %lu bytes, but only %llu follow it",
                 static_cast<unsigned>(tag.type), Ull(offset),
                 static_cast<unsigned long>(tag.length), Ull(file->size - payload)));
      return true;
    }
    // Only the first record of exactly the record size is decoded. A later one, or one of another
    // size, is skipped by its length like any other tag.
    if (tag.type == kTagTypeHeaderRecord && tag.length == kYHeaderRecordSize && !file->hasRecord) {
      uint8_t record[kYHeaderRecordSize];
      if (!ReadAt(in, payload, record, sizeof record)) {
        *error = Format("reading the header record at offset %llu failed", Ull(payload));
        return false;
      }
      YHeaderDecode(record, &file->record);
      file->hasRecord = true;
    } else if (tag.type == kTagTypeDataFormat && tag.length == kYDataFormatSize &&
               !file->hasFormat) {
      uint8_t format[kYDataFormatSize];
      if (!ReadAt(in, payload, format, sizeof format)) {
        *error = Format("reading the data-format record at offset %llu failed", Ull(payload));
        return false;
      }
      YDataFormatDecode(format, &file->format);
      file->hasFormat = true;
    }
    // Cannot pass the file size, because of the check above.
    offset = payload + tag.length;
  }
  // Reached when the tags end exactly at the file's size.
  file->problems.push_back("the file ends without a data tag (type 7 or 23)");
  return true;
}

bool YdumpIsFinished(const YdumpFile& file) {
  // The memcmp covers six bytes, "YFILE" and its NUL, so a field holding "YFILEX" does not count
  // as finished.
  return !file.tags.empty() && file.tags[0].type == kTagTypeLeading && file.tags[0].aux != 0 &&
         file.hasRecord && std::memcmp(file.record.fileType, "YFILE", 6) == 0;
}

bool YdumpCheckLayout(const YdumpFile& file, bool allowUnfinished,
                      std::vector<std::string>* failures) {
  // Counts only the failures this call adds, so entries already in the vector do not affect the
  // result.
  const size_t before = failures->size();
  if (file.kind == YdumpKind::kXFile) {
    failures->push_back("an X-file, not a Y file: its samples are compressed; convert it first");
    // An X-file returns at once, without its tag problems.
    return false;
  }
  for (const std::string& problem : file.problems) failures->push_back(problem);
  // An unfinished file taken as it is: its sizes were never completed.
  const bool asWritten = allowUnfinished && !YdumpIsFinished(file);

  if (file.tags.empty() || file.tags[0].offset != 0 || file.tags[0].type != kTagTypeLeading ||
      file.tags[0].length != 0) {
    failures->push_back("the file does not begin with a leading tag (type 0, length 0)");
  } else if (file.tags[0].aux == 0) {
    if (!allowUnfinished) {
      failures->push_back(
          "unfinished: the leading tag was never completed (it says 0 bytes follow)");
    }
  } else if (!asWritten && file.tags[0].aux != static_cast<uint32_t>(file.size - kTagSize)) {
    // Compares only the low 32 bits of the file's size after the leading tag, because aux is 32
    // bits wide.
    failures->push_back(Format("the leading tag says %lu bytes follow it, the file has %llu",
                               static_cast<unsigned long>(file.tags[0].aux),
                               Ull(file.size - kTagSize)));
  }

  if (!file.hasRecord) {
    failures->push_back("no header record (a type-5 tag of 64 bytes)");
  } else if (!allowUnfinished && std::memcmp(file.record.fileType, "YFILE", 6) != 0) {
    failures->push_back("unfinished: the header record's file type is \"" +
                        YdumpText(file.record.fileType, 6) + "\", not \"YFILE\"");
  }
  if (!file.hasFormat) {
    failures->push_back("no data-format record (a type-6 tag of 32 bytes)");
  } else if (file.format.encoding != kEncodingInt32 || file.format.byteOrder != 'I') {
    failures->push_back(Format(
        "the data-format record says encoding %lu, byte order 0x%02X; a Y file has 2 and 'I'",
        static_cast<unsigned long>(file.format.encoding),
        static_cast<unsigned>(static_cast<unsigned char>(file.format.byteOrder))));
  }
  if (file.kind != YdumpKind::kYFile) {
    // Added only when no problem already explains why the walk found no data tag.
    if (file.problems.empty()) failures->push_back("no data tag (type 7)");
    return false;
  }
  // An unfinished file accepted as it is stops here, so its sizes are never compared.
  if (asWritten) return failures->size() == before;

  // The walk stops at the data tag, so for a Y file the last stored tag is always the data tag.
  const YdumpTag& dataTag = file.tags.back();
  // Trailing partial bytes are not counted: a 10-byte data part gives 2 samples, and the check
  // below reports the rest.
  const uint64_t inFile = file.dataBytes / 4;
  if (file.dataBytes % 4 != 0) {
    failures->push_back(Format("the data part of %llu bytes is not a whole number of samples",
                               Ull(file.dataBytes)));
  }
  if (file.hasRecord) {
    const uint32_t count = file.record.sampleCount;
    // Compared in 32 bits: a count of 0x40000001 takes 0x100000004 bytes, truncated to 4, so a
    // data tag announcing 4 bytes passes.
    if (dataTag.length != static_cast<uint32_t>(uint64_t{count} * 4)) {
      failures->push_back(
          Format("the data tag announces %lu bytes, the header record's %lu samples take %llu",
                 static_cast<unsigned long>(dataTag.length), static_cast<unsigned long>(count),
                 Ull(uint64_t{count} * 4)));
    }
    // The samples counted here come from the bytes actually in the file, not from any tag.
    if (inFile != count) {
      failures->push_back(Format("the file holds %llu samples, the header record says %lu",
                                 Ull(inFile), static_cast<unsigned long>(count)));
    }
    // Every XBlock of real data holds a sample at least: a count below the
    // XBlocks the samples came from (the data tag's aux) left some out.
    if (count < dataTag.aux) {
      failures->push_back(
          Format("the header record's %lu samples are fewer than the %lu XBlocks they came from: "
                 "the X-file's sample count left XBlocks out",
                 static_cast<unsigned long>(count), static_cast<unsigned long>(dataTag.aux)));
    }
  }
  return failures->size() == before;
}

// With no samples, largest stays INT32_MIN and smallest stays INT32_MAX.
void YdumpStatsSum::Add(const int32_t* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (samples[i] > found_.largest) found_.largest = samples[i];
    if (samples[i] < found_.smallest) found_.smallest = samples[i];
    // The double sum of int32 values stays exact as long as its magnitude stays below 2^53.
    sum_ += static_cast<double>(samples[i]);
  }
  found_.count += count;
}

YdumpStats YdumpStatsSum::Result(const YdumpFile& file) const {
  YdumpStats stats = found_;
  // The conversion divides by the header record's count.
  stats.mean = MeanOf(sum_, file.hasRecord ? file.record.sampleCount : found_.count);
  return stats;
}

bool YdumpCheckStats(const YdumpFile& file, const YdumpStats& stats,
                     std::vector<std::string>* failures) {
  // With no record, or an unfinished one, the call returns true without comparing anything.
  if (!file.hasRecord || std::memcmp(file.record.fileType, "YFILE", 6) != 0) return true;
  const size_t before = failures->size();
  const auto compare = [&](const char* name, int32_t stored, int32_t computed) {
    if (stored != computed) {
      failures->push_back(Format("the header record's %s is %ld, the samples give %ld", name,
                                 static_cast<long>(stored), static_cast<long>(computed)));
    }
  };
  compare("mean", file.record.mean, stats.mean);
  compare("largest sample", file.record.largest, stats.largest);
  compare("smallest sample", file.record.smallest, stats.smallest);
  return failures->size() == before;
}

bool YdumpVerify(const YdumpFile& file, YdumpStats* stats, std::vector<std::string>* failures) {
  const size_t before = failures->size();
  // Layout failures are recorded, but a Y file's samples are still read, so *stats is filled even
  // when the layout fails.
  YdumpCheckLayout(file, false, failures);
  // For a file that is not a Y file, *stats is left untouched.
  if (file.kind != YdumpKind::kYFile) return false;

  YdumpStatsSum sum;
  std::string error;
  const bool read = YdumpForEachSamples(
      file, [&](const int32_t* samples, size_t count) { sum.Add(samples, count); }, &error);
  // After a read failure, the statistics still cover the samples consumed before it.
  if (!read) failures->push_back(error);
  *stats = sum.Result(file);
  YdumpCheckStats(file, *stats, failures);
  return failures->size() == before;
}
