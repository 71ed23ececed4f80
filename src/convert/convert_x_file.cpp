// SPDX-License-Identifier: Apache-2.0
// ConvertXFile: one X-file into one Y file, with the statistics of its samples.
//
// The conversion runs in phases over one Conversion (convert_conversion.h):
// open the files and copy the head (convert_open.cpp), decode the XBlocks
// (convert_decode.cpp), finish the Y file (convert_commit.cpp). The first
// phase that fails has reported why; the file is then skipped here.
#include <string>

#include "convert.h"
#include "convert_block_io.h"
#include "convert_conversion.h"
#include "convert_totals.h"
#include "kelvast_log.h"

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

// Ends the conversion of this file after a failure, which has been reported.
// The samples of every block appended so far still go to the Y file, as a
// stream's buffered data would; then the buffers are released, the X-file,
// then the Y file, closed, and the unfinished Y file settled.
void Skip(Conversion& c) {
  LogClearContext();
  if (c.outcome != nullptr) c.outcome->reason = c.watcher.Shown();
  if (c.writer.area != nullptr) ConvertFlushSamples(&c.writer);
  ConvertReleaseBuffers(c);
  ConvertCloseFiles(c);
  ConvertSettleUnfinished(c);
  ConvertCountSkipped();
}

// The phases run in turn; the first that fails has reported why, and the
// file is skipped.
void Convert(Conversion& c) {
  if (ConvertOpenFiles(c) && ConvertCopyHead(c) && ConvertDecodeBlocks(c) &&
      ConvertFinishYFile(c)) {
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

void ConvertXFile(const char* xpath, const char* ypath, ConvertKnown known,
                  ConvertOutcome* outcome) {
  Conversion c;
  c.xpath = xpath;
  c.ypath = ypath;
  c.known = known;
  c.areas = &g_runAreas;
  c.outcome = outcome;
  LogWatcher* const before = outcome != nullptr ? LogWatch(&c.watcher) : nullptr;
  Convert(c);
  if (outcome != nullptr) LogWatch(before);
}

void ConvertXFileApart(const char* xpath, const char* ypath, ConvertWorkspace* workspace,
                       ConvertTally* tally, ConvertKnown known, bool placeLater) {
  Conversion c;
  c.xpath = xpath;
  c.ypath = ypath;
  c.known = known;
  c.areas = workspace->areas();
  c.threads = false;
  c.apart = true;
  c.outcome = &tally->outcome;
  if (placeLater) c.holdInto = &tally->held;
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
