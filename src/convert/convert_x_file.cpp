// SPDX-License-Identifier: Apache-2.0
// ConvertXFile: one X-file into one Y file, with the statistics of its samples.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "convert.h"
#include "convert_anomaly.h"
#include "convert_block_io.h"
#include "convert_replace.h"
#include "convert_seam.h"
#include "convert_stats.h"
#include "convert_surplus.h"
#include "convert_timing.h"
#include "convert_totals.h"
#include "dorvine.h"
#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_log.h"
#include "kelvast_mem.h"
#include "kelvast_newfile.h"
#include "kelvast_outfile.h"
#include "kelvast_spool.h"
#include "kelvast_stream.h"
#include "kelvast_tag.h"
#include "steim.h"

namespace {

constexpr uint32_t kXBlockBytes = 4096;
constexpr uint32_t kSampleCapacity = 4096;  // samples the sample buffer holds
constexpr uint32_t kSampleBytes = kSampleCapacity * sizeof(int32_t);
static_assert(kXBlockBytes == kXBlockSize);
static_assert(kSampleCapacity >= kSteimMaxSamples, "the decoder must fit the sample buffer");

// The data of every conversion pass through two bulk areas: XBlocks read at
// one time (a quarter of a megabyte per system call), and samples staged for
// writes of half a megabyte that end on such boundaries of the Y file. A
// file of more than one read is read by a second thread, a ring of reads
// ahead of the decoding; the area then holds the ring. The decoding thread
// writes the rounds itself: a thread that wrote them measured slower (the
// samples it copied had to come from the other core's cache).
constexpr uint32_t kReadAheadBlocks = 64;
constexpr uint32_t kReadAheadChunks = 4;
constexpr uint64_t kWriteRoundBytes = uint64_t{1} << 19;
constexpr uint32_t kStagingSamples = kWriteRoundBytes / sizeof(int32_t) + kSteimMaxSamples;

// The streams' own buffers, one page each, as the C library would choose;
// given so that opening a file costs no extra call to learn its block
// size. An X-file of up to 64 KiB is read whole into the image and parsed
// from memory.
constexpr size_t kStreamBufferBytes = 4096;
constexpr size_t kXImageBytes = 64 * 1024;

// The Y file of an X-file read whole is gathered in memory and written with
// one call at each flush. The image holds the head (the tags and records up
// to and with the data tag) and all the samples the XBlocks of such an
// X-file hold, each at most kSteimMaxSamples, and one byte more, as a memory
// stream keeps a zero after what it holds. Damaged XBlocks may claim more
// samples than they hold: a Y file that outgrows the image goes on in the
// file.
constexpr size_t kYHeadBytes = 160;
constexpr size_t kYImageBytes =
    kYHeadBytes + kXImageBytes / kXBlockBytes * kSteimMaxSamples * sizeof(int32_t) + 1;

}  // namespace

// The bulk areas of one conversion at a time; none leaves data in them for
// the next, and the conversion closes both streams that use the buffers.
struct ConvertWorkspace::Areas {
  alignas(64) uint8_t readAhead[kReadAheadChunks * kReadAheadBlocks * kXBlockBytes];
  alignas(64) int32_t staging[kStagingSamples];
  alignas(64) char xStreamBuffer[kStreamBufferBytes];
  alignas(64) char yStreamBuffer[kStreamBufferBytes];
  alignas(64) uint8_t xImage[kXImageBytes];
  alignas(64) uint8_t yImage[kYImageBytes];
};

// Left uninitialised: pages nobody touches cost no memory.
ConvertWorkspace::ConvertWorkspace() : areas_(new Areas) {}
ConvertWorkspace::~ConvertWorkspace() = default;

namespace {

// The bulk areas of ConvertXFile belong to the run, not to one conversion:
// its conversions run one after another on the run's thread. Kept for the
// whole run, they cost a file no allocation and no fresh pages, and the
// run's resident memory stays the same however many files it converts
// (per-file heap blocks of this size fragment the heap and make it grow from
// file to file). The XBlock and sample buffers are still obtained for each
// conversion, whose end on a failed allocation callers rely on.
ConvertWorkspace::Areas g_runAreas;

// Thrown where a conversion held back by ConvertXFileApart would end the
// program, after both files are closed.
struct ExitRequest {};

// Whether finished Y files and their names go to stable storage (--sync).
bool g_sync = false;

// Texts without a placeholder still carry one argument, an empty text, as
// every message of the conversion does; the format check would flag it.
#define CONVERT_MESSAGE_PLAIN(messageClass, severity, status, text) \
  do {                                                              \
    _Pragma("GCC diagnostic push")                                  \
    _Pragma("GCC diagnostic ignored \"-Wformat-extra-args\"")       \
    LOG_MESSAGE(messageClass, severity, status, text, "");          \
    _Pragma("GCC diagnostic pop")                                   \
  } while (0)

// The state of one call. Everything is released or closed on every way out.
struct Conversion {
  const char* xpath = nullptr;
  const char* ypath = nullptr;
  ConvertWorkspace::Areas* areas = &g_runAreas;
  // Whether the conversion may start a thread of its own to read ahead (not
  // when the run converts several files at once).
  bool threads = true;
  // Whether a failed allocation throws ExitRequest instead of ending the
  // program.
  bool apart = false;
  int32_t status = 0;
  ConvertKnown known{};  // what the caller found about both paths
  FILE* xfile = nullptr;
  FILE* yfile = nullptr;  // yout.spool.stream while the Y file is open
  bool yWritten = false;  // anything was written to the Y file
  // The Y file: its temporary beside the Y path (yout.temporary), or, for a
  // Y path that names no regular file, that path itself.
  OutFile yout{};
  bool yInMemory = false;  // the Y file is gathered in yImage
  uint8_t* xblock = nullptr;
  int32_t* samples = nullptr;
  ConvertBlockReader reader{};  // on the bulk areas once the buffers are held
  ConvertSampleWriter writer{};
  YFileHeader header{};
  // The X-file's type-23 tag once the head is copied; its signature bytes go
  // with every tag the conversion writes.
  TagHeader tag{};
  uint32_t announcedBlocks = 0;  // XBlocks the type-23 tag announces
  int64_t xblocksStart = 0;      // where the first XBlock starts in the X-file
  ConvertStats stats = kConvertStatsStart;
  uint32_t blockNumber = 0;   // XBlocks read
  uint32_t failedBlocks = 0;  // XBlocks that failed the decoder's checks
  uint64_t written = 0;       // samples appended
  bool flushed = false;       // every sample and the stream's buffer written out
  // The first XBlock that reported more samples than the header record's
  // count still expected (0: none), how many it reported and how many more.
  uint32_t overshootBlock = 0;
  uint32_t overshootCount = 0;
  uint32_t overshootExcess = 0;
  // What the X-file holds beyond the XBlocks the count took, once all were
  // read: bytes after the last one (0 when the counts agree).
  uint64_t surplusBytes = 0;
  bool surplus = false;  // the counts disagree: the file is listed
  // The XBlocks' start times and rates, block by block.
  ConvertTimeTrack time = kConvertTimeTrackStart;
  // Their sources and rates, and where the header record disagrees with
  // XBlock 1 (kConvertHeader... bits); whether the samples' times pass the
  // 64-bit nanosecond range.
  ConvertSourceTrack source = kConvertSourceTrackStart;
  uint32_t headerFields = 0;
  bool timeRange = false;
  // Where what became of the conversion is told (null: nowhere), and the
  // last warning sent, which a note of an anomaly or a skip takes its text
  // from.
  ConvertOutcome* outcome = nullptr;
  LogWatcher watcher;
};

// Notes the anomaly whose warning was just sent, of `kind` in XBlock
// `xblock` (0: the file as a whole).
void NoteAnomaly(Conversion& c, const char* kind, uint32_t xblock) {
  if (c.outcome != nullptr) c.outcome->anomalies.push_back({kind, xblock, c.watcher.text});
}

void ReleaseBuffers(Conversion& c) {
  if (c.xblock != nullptr) MemFreeHugeMem(c.xblock);
  c.xblock = nullptr;
  if (c.samples != nullptr) MemFreeHugeMem(c.samples);
  c.samples = nullptr;
  c.reader = ConvertBlockReader{};
  c.writer = ConvertSampleWriter{};
}

void CloseFiles(Conversion& c) {
  if (c.xfile != nullptr) std::fclose(c.xfile);
  c.xfile = nullptr;
  if (c.yfile != nullptr) ConvCloseY(&c.yout);
  c.yfile = nullptr;
}

// What becomes of the unfinished Y file of a failed conversion: a finished
// Y file from before under the Y name is kept as it was, and the unfinished
// one removed; otherwise the unfinished one takes the Y name, marked
// unfinished by its head, so that what it holds can still be read.
void SettleUnfinished(Conversion& c) {
  if (c.yout.temporary.empty()) return;
  // Nothing of this X-file reached the Y file (its head was refused):
  // there is nothing to keep, and whatever the Y name holds stays.
  if (!c.yWritten) {
    OutFileDiscard(&c.yout);
    return;
  }
  if (ConvertIsFinishedYFile(c.ypath)) {
    OutFileDiscard(&c.yout);
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Y file %s from before kept as it was, the unfinished one removed",
                c.ypath);
  } else if (OutFilePlace(&c.yout, false) == -1) {
    OutFileDiscard(&c.yout);
  }
}

// Ends the conversion of this file after a failure, which has been reported.
// The samples of every block appended so far still go to the Y file, as a
// stream's buffered data would; then the buffers are released, the X-file,
// then the Y file, closed, and the unfinished Y file settled.
void Skip(Conversion& c) {
  LogClearContext();
  if (c.outcome != nullptr) {
    const LogWatcher& w = c.watcher;
    c.outcome->reason = w.context.empty() ? w.text : w.text + " (" + w.context + ")";
  }
  if (c.writer.area != nullptr) ConvertFlushSamples(&c.writer);
  ReleaseBuffers(c);
  CloseFiles(c);
  SettleUnfinished(c);
  ConvertCountSkipped();
}

// Sets up the reader and the writer on the bulk areas; `announced` is the
// number of XBlocks the X-file's type-23 tag announces. The samples start
// where the Y file stands now, right after the data tag.
void StartBlockIo(Conversion& c, uint32_t announced) {
  c.reader.file = c.xfile;
  c.reader.area = c.areas->readAhead;
  c.reader.capacity = kReadAheadBlocks;
  c.reader.announced = announced;
  if (c.threads && announced > kReadAheadBlocks) {
    // Null when no thread can be had: the conversion then reads for itself.
    c.reader.ahead = ConvertReadAhead::Start(c.xfile, c.areas->readAhead, kReadAheadBlocks,
                                             kReadAheadChunks, announced);
  }
  const int64_t start = FileTell64(c.yfile);
  const uint64_t position = start > 0 ? static_cast<uint64_t>(start) : 0;
  c.writer = ConvertSampleWriter{};
  c.writer.file = c.yfile;
  c.writer.area = c.areas->staging;
  c.writer.capacity = kStagingSamples;
  c.writer.position = position;
  c.writer.roundBytes = kWriteRoundBytes;
}

// Whether a Y file whose samples start at `dataStart` can hold `samples`
// samples without passing what its tags can describe.
bool YFileFits(uint64_t dataStart, uint64_t samples) {
  return dataStart + samples * sizeof(int32_t) <= ConvYFileLimit();
}

// Whether a Y file gathered in memory whose samples start at `dataStart`
// still fits its image with `samples` samples.
bool YImageHolds(uint64_t dataStart, uint64_t samples) {
  return dataStart + samples * sizeof(int32_t) < kYImageBytes;
}

// A Y file gathered in memory goes on in the file, before it would outgrow
// its image. False when what it holds cannot be written out.
bool SpillY(Conversion& c) {
  const bool spilled = FileSpoolSpill(&c.yout.spool) == 0;
  // The spool's stream, whichever it is now, even after a failure.
  c.yfile = c.yout.spool.stream;
  c.writer.file = c.yfile;
  c.yInMemory = FileSpoolInMemory(&c.yout.spool) != 0;
  return spilled;
}

// The cause of a failed header read, in words: from the header library's
// account of its latest call, or, should that concern another call, from the
// result alone.
const char* HeaderFailureText(uint16_t result, char* text, size_t size) {
  const XFileReadFailure failure = XFileLastReadFailure();
  if (failure.result != result) {
    std::snprintf(text, size, "%s", XFileReadResultText(result));
    return text;
  }
  return XFileReadFailureText(&failure, text, size);
}

// Why XBlock `number` (from 1) could not be read whole, once the reader has
// stopped: where the X-file ends, measured against the block's place, and how
// many XBlocks the type-23 tag announced. The X-file is named by the message.
const char* BlockReadFailureText(FILE* xfile, uint64_t dataStart, uint32_t number,
                                 uint32_t announced, char* text, size_t size) {
  const int64_t fileSize = FileSize64(xfile);
  const uint64_t blockStart = dataStart + uint64_t{number - 1} * kXBlockBytes;
  const auto end = static_cast<unsigned long long>(fileSize < 0 ? 0 : fileSize);
  const auto expected = static_cast<unsigned long>(announced);
  if (fileSize >= 0 && end >= blockStart + kXBlockBytes) {
    std::snprintf(text, size, "XBlock %lu: read error at byte %llu; %lu XBlocks expected",
                  static_cast<unsigned long>(number), static_cast<unsigned long long>(blockStart),
                  expected);
  } else if (fileSize >= 0 && end > blockStart) {
    std::snprintf(text, size,
                  "XBlock %lu: the file ends at byte %llu, inside this XBlock; %lu XBlocks "
                  "expected",
                  static_cast<unsigned long>(number), end, expected);
  } else if (number > 1) {
    std::snprintf(text, size,
                  "XBlock %lu: the file ends at byte %llu, after XBlock %lu; %lu XBlocks expected",
                  static_cast<unsigned long>(number), end, static_cast<unsigned long>(number - 1),
                  expected);
  } else {
    std::snprintf(text, size,
                  "XBlock 1: the file ends at byte %llu, before any XBlock; %lu XBlocks expected",
                  end, expected);
  }
  return text;
}

// Why the XBlock after `c.overshootBlock` was read at all: that block
// reported more samples than the header record's count had left, and the
// count, taken as unsigned, wrapped around instead of reaching 0.
const char* OvershootText(const Conversion& c, char* text, size_t size) {
  std::snprintf(text, size,
                "XBlock %lu reported %lu samples, %lu more than the header record's sample count "
                "left",
                static_cast<unsigned long>(c.overshootBlock),
                static_cast<unsigned long>(c.overshootCount),
                static_cast<unsigned long>(c.overshootExcess));
  return text;
}

// Once the header record's count is reached: whether the X-file holds
// anything beyond the XBlocks read (its size tells; where it is unknown, the
// type-23 tag's count). The Y file stays as the count defines it; the user
// is told, and the file is listed once it is finished.
void NoteSurplus(Conversion& c) {
  const ConvertSurplus surplus = ConvertFindSurplus(
      FileSize64(c.xfile), static_cast<uint64_t>(c.xblocksStart), c.blockNumber, c.announcedBlocks);
  if (surplus.bytes == 0) return;
  c.surplus = true;
  c.surplusBytes = surplus.bytes;
  const std::string text = ConvertSurplusText(c.header.record->sampleCount, c.blockNumber,
                                              c.announcedBlocks, surplus.bytes);
  LogSetContext(c.xpath, nullptr, 0);
  LOG_MESSAGE(kMsgWarning, 0, &c.status, "%s", text.c_str());
  NoteAnomaly(c, "count mismatch", 0);
}

// Checks that the XBlock just decoded starts where the one before ended,
// within half a sample period; a gap or an overlap is reported once, naming
// the block (the context does) and its size. The samples stay as they are.
void TrackTime(Conversion& c, const uint8_t* block, uint32_t count) {
  const ConvertTimeStep step =
      ConvertTrackBlock(&c.time, block, c.header.format->byteOrder != 'I', count);
  if (step.join != ConvertJoin::kGap && step.join != ConvertJoin::kOverlap) return;
  const std::string text =
      ConvertTimeBreakText(step.join == ConvertJoin::kOverlap, step.sizeNs, step.samples);
  LOG_MESSAGE(kMsgWarning, 0, &c.status, "%s", text.c_str());
  NoteAnomaly(c, step.join == ConvertJoin::kOverlap ? "overlap" : "gap", c.blockNumber);
}

// Compares the XBlock just decoded with the one before it, and XBlock 1
// with the header record: a change of rate or source, and each field in
// which the header record disagrees, is reported once, naming the block
// (the context does) and both values. The samples stay as they are.
void TrackSource(Conversion& c, const uint8_t* block) {
  const bool big = c.header.format->byteOrder != 'I';
  if (c.blockNumber == 1) {
    const ConvertHeaderCheck check = ConvertCheckHeader(*c.header.record, block, big);
    c.headerFields = check.fields;
    for (const std::string* text : {&check.start, &check.rate, &check.source}) {
      if (text->empty()) continue;
      LOG_MESSAGE(kMsgWarning, 0, &c.status, "%s", text->c_str());
      NoteAnomaly(c, "header", 1);
    }
  }
  if (ConvertSourceUnchanged(c.source, block)) return;
  const ConvertSourceStep step = ConvertTrackSource(&c.source, block, big);
  if (!step.source.empty()) {
    LOG_MESSAGE(kMsgWarning, 0, &c.status, "%s", step.source.c_str());
    NoteAnomaly(c, "source", c.blockNumber);
  }
  if (!step.rate.empty()) {
    LOG_MESSAGE(kMsgWarning, 0, &c.status, "%s", step.rate.c_str());
    NoteAnomaly(c, "rate", c.blockNumber);
  }
}

// Before the XBlocks: whether the time of the Y file's last sample, by its
// header record, lies past what 64-bit nanoseconds hold; said once.
void NoteTimeRange(Conversion& c) {
  std::string text;
  c.timeRange = ConvertTimePassesRange(*c.header.record, &text);
  if (!c.timeRange) return;
  LogSetContext(c.xpath, nullptr, 0);
  LOG_MESSAGE(kMsgWarning, 0, &c.status, "%s", text.c_str());
  NoteAnomaly(c, "time range", 0);
  LogClearContext();
}

// Once every XBlock is read: a file timed in part says once where its timing
// could not be checked. (A file none of whose XBlocks carries a usable time
// has nothing to check; the run counts it.)
void NoteTimingPartial(Conversion& c) {
  if (!ConvertTimingPartial(c.time)) return;
  const std::string text =
      ConvertTimingPartialText(c.time.untimed, c.time.blocks, c.time.firstUntimed);
  LogSetContext(c.xpath, nullptr, 0);
  LOG_MESSAGE(kMsgWarning, 0, &c.status, "%s", text.c_str());
}

// A buffer cannot be obtained: close both files, the X-file first, and end
// the program.
[[noreturn]] void ExitOnAllocation(Conversion& c) {
  ReleaseBuffers(c);
  CloseFiles(c);
  SettleUnfinished(c);
  if (c.apart) throw ExitRequest{};
  std::exit(1);
}

// Opens the X-file, then the Y file.
bool OpenFiles(Conversion& c) {
  c.xfile = c.known.xRegular ? FileOpenReadRegular(c.xpath, c.areas->xImage, c.areas->xStreamBuffer)
                             : FileOpenRead(c.xpath, c.areas->xImage, c.areas->xStreamBuffer);
  if (c.xfile == nullptr) {
    // The system's reason goes with the message as its context.
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgWarning, 0, &c.status, "FATAL ERROR: XFileOpen failed on %s", c.xpath);
    return false;
  }

  // A Y path that is the X-file itself (the same path, or a link to it) is
  // refused: the finished Y file's rename, or writing to it, would destroy
  // the input.
  // One look at the Y path answers both this and, below, whether it is a
  // regular file (or nothing yet); the caller's, when it found nothing there.
  int regularOrAbsent = 1;
  if (!c.known.yAbsent && PathCheckOutput(c.xpath, c.ypath, &regularOrAbsent) != 0) {
    LOG_MESSAGE(kMsgWarning, 0, &c.status, "WARNING: Y file %s is the X-file itself, file skipped",
                c.ypath);
    return false;
  }

  // The Y file is written under its temporary name and takes the Y name
  // only when finished. A Y path that names a directory, a device or a pipe
  // is opened as it is, as a rename would replace it: a directory is
  // refused, a device written to.
  // An X-file read whole bounds its Y file, which is then gathered in memory.
  if (regularOrAbsent != 0) {
    const std::span<uint8_t> image = FileReadsFromMemory(c.xfile) != 0
                                         ? std::span<uint8_t>(c.areas->yImage)
                                         : std::span<uint8_t>();
    (void)OutFileCreate(c.ypath, image, c.areas->yStreamBuffer, &c.yout);
    c.yInMemory = FileSpoolInMemory(&c.yout.spool) != 0;
  } else {
    c.yout = OutFile{};
    c.yout.spool.stream = FileCreateUpdate(c.ypath, c.areas->yStreamBuffer);
  }
  c.yfile = c.yout.spool.stream;
  if (c.yfile == nullptr) {
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgWarning, 0, &c.status, "FATAL ERROR: YFileOpen failed on %s", c.ypath);
    LogClearContext();
    return false;
  }
  return true;
}

// Copies the X-file's header and data-format records into the Y file and
// writes its data tag; leaves the X-file at its first XBlock.
bool CopyHead(Conversion& c) {
  LOG_MESSAGE(kMsgProgress, 0, &c.status, "Reading Y file header from X-file %s", c.xpath);
  const uint16_t headerResult = ConvReadHeader(c.xfile, c.xpath, &c.header);
  if (headerResult != 0) {
    char cause[192];
    LogSetContext(HeaderFailureText(headerResult, cause, sizeof cause), nullptr, 0);
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Reading Y file Header failed on %s, file skipped", c.xpath);
    return false;
  }

  LOG_MESSAGE(kMsgProgress, 0, &c.status, "Writting Y file header %s", c.ypath);
  c.yWritten = true;
  if (ConvWriteHeader(c.yfile, &c.header) != 0) {
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Writting Y file header failed on %s, file skipped", c.ypath);
    return false;
  }

  c.status = ConvSeek(c.xfile, 0, SEEK_SET);
  if (c.status != 0) {
    CONVERT_MESSAGE_PLAIN(kMsgWarning, 0, &c.status, "WARNING: Seeking Y file back failed ");
    return false;
  }
  c.status = ConvGetTag(c.xfile, kTagTypeXBlocks, &c.tag);
  if (c.status != 0) {
    LOG_MESSAGE(kMsgFatal, 1000, &c.status, "FATAL ERROR: TagGetTag failed from %s", c.xpath);
    return false;
  }

  c.announcedBlocks = c.tag.length / kXBlockBytes;
  c.xblocksStart = FileTell64(c.xfile);

  // The data tag keeps the signature bytes and aux of the type-23 tag.
  c.tag.type = kTagTypeSamples;
  c.tag.length = 4u * c.header.record->sampleCount;  // unsigned 32-bit product
  c.tag.reserved = 0;
  c.status = ConvWriteTag(c.yfile, &c.tag);
  if (c.status != 0) {
    CONVERT_MESSAGE_PLAIN(kMsgWarning, 0, &c.status, "WARNING: Writing tag failed ");
    return false;
  }
  return true;
}

// Decodes every XBlock the header record's sample count needs and appends its
// samples to the Y file, keeping the statistics in the header record; then
// writes out what is still staged or buffered.
bool DecodeBlocks(Conversion& c) {
  YHeaderRecord* const record = c.header.record;
  uint32_t remaining = record->sampleCount;
  c.xblock = static_cast<uint8_t*>(MemAllocHugeMem(kXBlockBytes, __LINE__, __FILE__));
  if (c.xblock == nullptr) {
    CONVERT_MESSAGE_PLAIN(kMsgFatal, 0, &c.status,
                          "FATAL ERROR: MemAllocHugeMem failed for XBlock");
    ExitOnAllocation(c);
  }
  c.samples = static_cast<int32_t*>(MemAllocHugeMem(kSampleBytes, __LINE__, __FILE__));
  if (c.samples == nullptr) {
    LOG_MESSAGE(kMsgFatal, 0, &c.status, "FATAL ERROR: MemAllocHugeMem failed for %lu longs",
                static_cast<unsigned long>(kSampleCapacity));
    ExitOnAllocation(c);
  }
  StartBlockIo(c, c.announcedBlocks);

  record->largest = c.stats.largest;
  record->smallest = c.stats.smallest;
  LOG_MESSAGE(kMsgProgress, 0, &c.status,
              "Decompressing XBlock data and writing decoded data to Y file %s", c.ypath);

  // Warnings from here on (the decoder's included) name the X-file and block.
  const uint64_t samplesStart = c.writer.position;
  // 'I' marks little-endian XBlocks, every other code big-endian ones.
  const int swapFlag = SteimSwapFlag(c.header.format->byteOrder != 'I');
  NoteTimeRange(c);
  if (remaining != 0) LogSetContext(c.xpath, "XBlock", 1);
  while (remaining != 0) {
    LogSetContextUnit(++c.blockNumber);
    const uint8_t* const block = ConvertReadBlock(&c.reader);
    if (block == nullptr) {
      c.reader.ahead.reset();  // the X-file is this thread's again
      char cause[192];
      LogSetContext(
          c.overshootBlock != 0
              ? OvershootText(c, cause, sizeof cause)
              : BlockReadFailureText(c.xfile, static_cast<uint64_t>(c.xblocksStart), c.blockNumber,
                                     c.announcedBlocks, cause, sizeof cause),
          nullptr, 0);
      LOG_MESSAGE(kMsgWarning, 0, &c.status,
                  "WARNING: Reading XBlock data failed on %s, file skipped", c.xpath);
      return false;
    }
    SteimBlockOutcome outcome{};
    const uint16_t count =
        SteimDecodeBlockQuiet(ConvertSampleSlot(&c.writer), block, swapFlag, &outcome);
    if (outcome.checksFailed) {
      SteimReportBlock(&outcome);
      NoteAnomaly(c, "failed checks", c.blockNumber);
      ++c.failedBlocks;
    }
    TrackSource(c, block);
    TrackTime(c, block, count);
    // The 32-bit data-tag length and leading-tag aux cannot describe a
    // larger file: the conversion stops before it, leaving it unfinished.
    // (A header record's count of 2^30 samples or more is taken as a claim,
    // as the data tag takes it: the file may well end long before.)
    if (!YFileFits(samplesStart, c.written + count)) {
      LOG_MESSAGE(kMsgWarning, 0, &c.status,
                  "WARNING: Y file %s would pass %llu bytes, more than its tags can describe, "
                  "file skipped",
                  c.ypath, static_cast<unsigned long long>(ConvYFileLimit()));
      return false;
    }
    if (c.yInMemory && !YImageHolds(samplesStart, c.written + count) && !SpillY(c)) {
      LOG_MESSAGE(kMsgWarning, 0, &c.status,
                  "WARNING: Writting Y file data failed on %s, file skipped", c.ypath);
      return false;
    }
    c.writer.unit = c.blockNumber;
    if (!ConvAppendBlock(&c.writer, outcome.decoded, count, &c.stats)) {
      LogSetContextUnit(c.writer.failedUnit);
      LOG_MESSAGE(kMsgWarning, 0, &c.status,
                  "WARNING: Writting Y file data failed on %s, file skipped", c.ypath);
      return false;
    }
    record->largest = c.stats.largest;
    record->smallest = c.stats.smallest;
    c.written += count;
    if (count > remaining && c.overshootBlock == 0) {
      c.overshootBlock = c.blockNumber;
      c.overshootCount = count;
      c.overshootExcess = count - remaining;
    }
    remaining -= count;  // wraps when a block reports more than is still expected
  }
  c.reader.ahead.reset();  // the X-file is this thread's again
  NoteTimingPartial(c);
  NoteSurplus(c);
  // The samples still staged, and what a file stream buffers, go out now,
  // so that a full disk is reported as the failed write of samples it is,
  // naming the Y file and the last XBlock. A file without samples has only
  // its head to write: its failure shows as a failed rewind (status -1). A
  // Y file gathered in memory is written once, when it is complete.
  c.flushed = ConvertFlushSamples(&c.writer) && (c.yInMemory || ConvFlushY(&c.yout) == 0);
  if (!c.flushed && c.blockNumber != 0) {
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Writting Y file data failed on %s, file skipped", c.ypath);
    return false;
  }
  LogClearContext();
  ReleaseBuffers(c);
  return true;
}

// The head of a Y file gathered in memory whose write failed is marked
// unfinished again (leading tag's aux 0), so that what reaches the file when
// it is settled never looks finished.
void MarkUnfinished(Conversion& c) {
  TagHeader leading = c.tag;  // the signature bytes the conversion writes
  leading.type = kTagTypeLeading;
  leading.length = 0;
  leading.aux = 0;
  leading.reserved = 0;
  if (std::fseek(c.yfile, 0, SEEK_SET) == 0) (void)TagWriteTag(c.yfile, &leading);
}

// Writes out the complete Y file. A failure is reported as the write it is:
// the samples (naming the last XBlock) of a Y file gathered in memory, else
// what closing the file would have written.
bool WriteOutY(Conversion& c) {
  if (ConvWriteOutY(&c.yout) == 0) return true;
  if (!c.yInMemory) {
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Closing Y file failed on %s, file may be incomplete", c.ypath);
  } else if (c.blockNumber == 0) {
    c.status = -1;
    CONVERT_MESSAGE_PLAIN(kMsgWarning, 0, &c.status, "WARNING: Seeking Y file back failed ");
  } else {
    LogSetContext(c.xpath, "XBlock", c.blockNumber);
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Writting Y file data failed on %s, file skipped", c.ypath);
  }
  if (c.yInMemory) MarkUnfinished(c);
  return false;
}

// Completes the Y file: the leading tag with its size, the header record with
// the statistics and the file-type text of a finished Y file; then closes
// both files.
bool FinishYFile(Conversion& c) {
  // The leading tag: type 0, length 0, the number of bytes after it.
  const int64_t size = c.flushed ? FileTell64(c.yfile) : 0;
  c.tag.type = kTagTypeLeading;
  c.tag.length = 0;
  c.tag.aux = static_cast<uint32_t>(static_cast<uint64_t>(size) - kTagSize);
  c.tag.reserved = 0;
  c.status = c.flushed ? ConvSeek(c.yfile, 0, SEEK_SET) : -1;
  if (c.status != 0) {
    CONVERT_MESSAGE_PLAIN(kMsgWarning, 0, &c.status, "WARNING: Seeking Y file back failed ");
    return false;
  }
  c.status = ConvWriteTag(c.yfile, &c.tag);
  if (c.status != 0) {
    CONVERT_MESSAGE_PLAIN(kMsgWarning, 0, &c.status, "WARNING: Writing tag failed ");
    return false;
  }

  YHeaderRecord* const record = c.header.record;
  std::memcpy(record->fileType, "YFILE", sizeof record->fileType);
  record->mean = ConvertMean(ConvertStatsSum(c.stats), record->sampleCount);

  // The header record is rewritten in place, over the type-5 tag and record
  // that YFileWriteHeader wrote.
  c.status = ConvSeek(c.yfile, 0, SEEK_SET);
  if (c.status != 0) {
    CONVERT_MESSAGE_PLAIN(kMsgWarning, 0, &c.status, "WARNING: Seeking Y file back failed ");
    return false;
  }
  c.status = ConvGetTag(c.yfile, kTagTypeHeaderRecord, &c.tag);
  if (c.status != 0) {
    LOG_MESSAGE(kMsgFatal, 1000, &c.status, "FATAL ERROR: TagGetTag failed from %s", c.ypath);
    return false;
  }
  c.status = ConvSeek(c.yfile, -static_cast<long>(kTagSize), SEEK_CUR);
  if (c.status != 0) {
    CONVERT_MESSAGE_PLAIN(kMsgWarning, 0, &c.status, "WARNING: Seeking Y file back failed ");
    return false;
  }
  uint8_t encoded[kYHeaderRecordSize];
  YHeaderEncode(record, encoded);
  c.status = ConvWriteRecord(c.yfile, encoded);
  if (c.status != 0) {
    LOG_MESSAGE(kMsgFatal, 1000, &c.status, "FATAL ERROR: TagWriteRecord failed from %s", c.ypath);
    return false;
  }

  // Every byte goes to the file once, now that the head is complete: a Y
  // file gathered in memory in one write (a full disk shows as the failed
  // write of its data, or for a file without samples as a failed rewind),
  // a file stream what it still buffers.
  if (!WriteOutY(c)) return false;

  // With syncing, the finished file's bytes reach stable storage before it
  // may take its name; a full disk then shows here.
  const bool temporary = !c.yout.temporary.empty();
  if (g_sync && temporary && ConvSyncY(&c.yout) != 0) {
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Flushing Y file to stable storage failed on %s, file skipped", c.ypath);
    return false;
  }

  std::fclose(c.xfile);
  c.xfile = nullptr;
  const int closed = ConvCloseY(&c.yout);
  c.yfile = nullptr;
  if (closed != 0) {
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Closing Y file failed on %s, file may be incomplete", c.ypath);
    return false;
  }
  // The finished Y file takes its name in one step, replacing what was there.
  if (!temporary) return true;
  const int renamed = ConvPlaceY(&c.yout, g_sync);
  if (renamed == kFileRenamedUnsynced) {
    // The new Y file has its name, but a crash may still undo that.
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Flushing the directory of Y file %s to stable storage failed, the Y file "
                "may not outlast a crash, file skipped",
                c.ypath);
    return false;
  }
  if (renamed != 0) {
    LogSetContext(FileLastErrorText(), nullptr, 0);
    OutFileDiscard(&c.yout);
    LOG_MESSAGE(kMsgWarning, 0, &c.status,
                "WARNING: Renaming Y file into place failed on %s, file skipped", c.ypath);
    return false;
  }
  return true;
}

// The phases run in turn; the first that fails has reported why, and the
// file is skipped.
void Convert(Conversion& c) {
  if (OpenFiles(c) && CopyHead(c) && DecodeBlocks(c) && FinishYFile(c)) {
    ConvertCountConverted(c.written, c.xpath, c.failedBlocks, c.blockNumber);
    if (c.outcome != nullptr) {
      c.outcome->converted = true;
      c.outcome->samples = c.written;
    }
    if (c.surplus) {
      ConvertList(ConvertListing::kSurplus,
                  ConvertSurplusLine(c.xpath, c.header.record->sampleCount, c.blockNumber,
                                     c.announcedBlocks, c.surplusBytes));
    }
    if (c.time.discontinuities != 0) {
      ConvertList(ConvertListing::kTimeBreaks,
                  ConvertTimeBreaksLine(c.xpath, c.time.discontinuities));
    }
    if (c.source.rateChanges != 0) {
      ConvertList(ConvertListing::kRates, ConvertChangesLine(c.xpath, false, c.source.rateChanges));
    }
    if (c.source.sourceChanges != 0) {
      ConvertList(ConvertListing::kSources,
                  ConvertChangesLine(c.xpath, true, c.source.sourceChanges));
    }
    if (c.headerFields != 0) {
      ConvertList(ConvertListing::kHeaders, ConvertHeaderLine(c.xpath, c.headerFields));
    }
    if (c.timeRange) ConvertList(ConvertListing::kTimeRange, ConvertTimeRangeLine(c.xpath));
    if (c.time.blocks != 0 && c.time.untimed == c.time.blocks) ConvertCountUntimed();
  } else {
    Skip(c);
  }
}

}  // namespace

void ConvertSetSync(bool sync) { g_sync = sync; }

void ConvertXFile(const char* xpath, const char* ypath, ConvertKnown known,
                  ConvertOutcome* outcome) {
  Conversion c;
  c.xpath = xpath;
  c.ypath = ypath;
  c.known = known;
  c.outcome = outcome;
  LogWatcher* const before = outcome != nullptr ? LogWatch(&c.watcher) : nullptr;
  Convert(c);
  if (outcome != nullptr) LogWatch(before);
}

void ConvertXFileApart(const char* xpath, const char* ypath, ConvertWorkspace* workspace,
                       ConvertTally* tally, ConvertKnown known) {
  Conversion c;
  c.xpath = xpath;
  c.ypath = ypath;
  c.known = known;
  c.areas = workspace->areas();
  c.threads = false;
  c.apart = true;
  c.outcome = &tally->outcome;
  ConvertCountInto(tally);
  LogWatcher* const before = LogWatch(&c.watcher);
  try {
    Convert(c);
  } catch (const ExitRequest&) {
    tally->exitCode = 1;
  }
  LogWatch(before);
  ConvertCountInto(nullptr);
  LogClearContext();
}
