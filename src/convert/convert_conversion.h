// SPDX-License-Identifier: Apache-2.0
// The state of one conversion, which its phases share: the files are opened
// and the head copied (convert_open.cpp), the XBlocks decoded
// (convert_decode.cpp) and the Y file finished or settled
// (convert_commit.cpp), in the order convert_x_file.cpp runs them; and the
// bulk areas the conversion works in. Not public.
#ifndef CONVERT_CONVERSION_H
#define CONVERT_CONVERSION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "convert.h"
#include "convert_anomaly.h"
#include "convert_block_io.h"
#include "convert_stats.h"
#include "convert_timing.h"
#include "dorvine.h"
#include "kelvast_log.h"
#include "kelvast_outfile.h"
#include "kelvast_tag.h"
#include "steim.h"

inline constexpr uint32_t kXBlockBytes = 4096;
inline constexpr uint32_t kSampleCapacity = 4096;  // samples the sample buffer holds
inline constexpr uint32_t kSampleBytes = kSampleCapacity * sizeof(int32_t);
static_assert(kXBlockBytes == kXBlockSize);
static_assert(kSampleCapacity >= kSteimMaxSamples, "the decoder must fit the sample buffer");

// The data of every conversion pass through two bulk areas: XBlocks read at
// one time (a quarter of a megabyte per system call), and samples staged for
// writes of half a megabyte that end on such boundaries of the Y file. A
// file of more than one read is read by a second thread, a ring of reads
// ahead of the decoding; the area then holds the ring. The decoding thread
// writes the rounds itself: a thread that wrote them measured slower (the
// samples it copied had to come from the other core's cache).
inline constexpr uint32_t kReadAheadBlocks = 64;
inline constexpr uint32_t kReadAheadChunks = 4;
inline constexpr uint64_t kWriteRoundBytes = uint64_t{1} << 19;
inline constexpr uint32_t kStagingSamples = kWriteRoundBytes / sizeof(int32_t) + kSteimMaxSamples;

// The streams' own buffers, one page each, as the C library would choose;
// given so that opening a file costs no extra call to learn its block
// size. An X-file of up to 64 KiB is read whole into the image and parsed
// from memory.
inline constexpr size_t kStreamBufferBytes = 4096;
inline constexpr size_t kXImageBytes = 64 * 1024;

// The Y file of an X-file read whole is gathered in memory and written with
// one call at each flush. The image holds the head (the tags and records up
// to and with the data tag) and all the samples the XBlocks of such an
// X-file hold, each at most kSteimMaxSamples, and one byte more, as a memory
// stream keeps a zero after what it holds. Damaged XBlocks may claim more
// samples than they hold: a Y file that outgrows the image goes on in the
// file.
inline constexpr size_t kYHeadBytes = 160;
inline constexpr size_t kYImageBytes =
    kYHeadBytes + kXImageBytes / kXBlockBytes * kSteimMaxSamples * sizeof(int32_t) + 1;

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

// Thrown where a conversion held back by ConvertXFileApart would end the
// program, after both files are closed.
struct ExitRequest {};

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
  ConvertWorkspace::Areas* areas = nullptr;  // the run's areas, or a workspace's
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
  // Where a finished Y file waits for its group's flush and rename when
  // syncing (null: they are done at once).
  std::unique_ptr<ConvertHeldY>* holdInto = nullptr;
};

// The phases, in turn; each reports why it failed before it returns false.

// Opens the X-file, then the Y file.
bool ConvertOpenFiles(Conversion& c);

// Copies the X-file's header and data-format records into the Y file and
// writes its data tag; leaves the X-file at its first XBlock.
bool ConvertCopyHead(Conversion& c);

// Decodes every XBlock the header record's sample count needs and appends its
// samples to the Y file, keeping the statistics in the header record; then
// writes out what is still staged or buffered.
bool ConvertDecodeBlocks(Conversion& c);

// Completes the Y file: the leading tag with its size, the header record with
// the statistics and the file-type text of a finished Y file; then closes
// both files.
bool ConvertFinishYFile(Conversion& c);

// The ways out of a failed conversion.

// What becomes of the unfinished Y file of a failed conversion: a finished
// Y file from before under the Y name is kept as it was, and the unfinished
// one removed; otherwise the unfinished one takes the Y name, marked
// unfinished by its head, so that what it holds can still be read.
void ConvertSettleUnfinished(Conversion& c);

// Releases the XBlock and sample buffers and lets go of the reader and the
// writer on the bulk areas.
void ConvertReleaseBuffers(Conversion& c);

// Closes the X-file, then the Y file, whichever is open.
void ConvertCloseFiles(Conversion& c);

#endif  // CONVERT_CONVERSION_H
