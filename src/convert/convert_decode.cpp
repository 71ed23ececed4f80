// SPDX-License-Identifier: Apache-2.0
// The decoding phase of a conversion: every XBlock the header record's count
// needs read, decoded and its samples appended to the Y file, with what the
// XBlocks say about their times and sources checked on the way.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert.h"
#include "convert_anomaly.h"
#include "convert_block_io.h"
#include "convert_conversion.h"
#include "convert_failure_text.h"
#include "convert_read_ahead.h"
#include "convert_seam.h"
#include "convert_surplus.h"
#include "convert_timing.h"
#include "dorvine.h"
#include "kelvast_file.h"
#include "kelvast_log.h"
#include "kelvast_mem.h"
#include "kelvast_outfile.h"
#include "kelvast_spool.h"
#include "steim.h"

namespace {

// Notes the anomaly whose warning was just sent, of `kind` in XBlock
// `xblock` (0: the file as a whole).
void NoteAnomaly(Conversion& c, const char* kind, uint32_t xblock) {
  if (c.outcome != nullptr) c.outcome->anomalies.push_back({kind, xblock, c.watcher.text});
}

// A Y file written as it goes (not gathered in memory) has its space set
// aside at once, from its start: the samples the header record counts, no
// more than the X-file's XBlocks hold and the tags can describe. Writing
// into space set aside costs the file system less than allocating it with
// every write; what the file does not fill is given back when it is closed.
void ReserveY(Conversion& c, uint64_t dataStart) {
  if (c.yInMemory) return;
  const int64_t size = FileSize64(c.xfile);
  if (size <= c.xblocksStart) return;
  const uint64_t blocks = static_cast<uint64_t>(size - c.xblocksStart) / kXBlockBytes;
  const uint64_t samples =
      std::min<uint64_t>(c.header.record->sampleCount, blocks * kSteimMaxSamples);
  OutFileReserve(&c.yout, std::min(dataStart + samples * sizeof(int32_t), ConvYFileLimit()));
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
  ReserveY(c, position);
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
  ConvertReleaseBuffers(c);
  ConvertCloseFiles(c);
  ConvertSettleUnfinished(c);
  if (c.apart) throw ExitRequest{};
  std::exit(1);
}

// Obtains the XBlock and sample buffers (a failure ends the program) and sets
// up the reader and the writer on the bulk areas.
void HoldBuffers(Conversion& c) {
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
}

// Reports the XBlock that the reader could not deliver, with the cause as the
// message's context.
void ReportUnreadBlock(Conversion& c) {
  c.reader.ahead.reset();  // the X-file is this thread's again
  char cause[192];
  const char* const text =
      c.overshootBlock != 0
          ? ConvertOvershootText(c.overshootBlock, c.overshootCount, c.overshootExcess, cause,
                                 sizeof cause)
          : ConvertBlockReadFailureText(c.xfile, static_cast<uint64_t>(c.xblocksStart),
                                        c.blockNumber, c.announcedBlocks, cause, sizeof cause);
  LogSetContext(text, nullptr, 0);
  LOG_MESSAGE(kMsgWarning, 0, &c.status, "WARNING: Reading XBlock data failed on %s, file skipped",
              c.xpath);
}

// Once every XBlock the count needs is read: the notes on the file as a
// whole, then what is still staged or buffered written out.
bool EndBlocks(Conversion& c) {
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
  ConvertReleaseBuffers(c);
  return true;
}

}  // namespace

bool ConvertDecodeBlocks(Conversion& c) {
  YHeaderRecord* const record = c.header.record;
  uint32_t remaining = record->sampleCount;
  HoldBuffers(c);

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
      ReportUnreadBlock(c);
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
  return EndBlocks(c);
}
