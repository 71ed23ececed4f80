// SPDX-License-Identifier: Apache-2.0
// The end of a conversion: the finished Y file's head rewritten, the file
// written out, synced, closed and given its name through the output-file
// component; or, after a failure, the unfinished one settled.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "convert_conversion.h"
#include "convert_replace.h"
#include "convert_seam.h"
#include "convert_stats.h"
#include "dorvine.h"
#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_log.h"
#include "kelvast_newfile.h"
#include "kelvast_outfile.h"
#include "kelvast_tag.h"

namespace {

// Whether finished Y files and their names go to stable storage (--sync).
bool g_sync = false;

// The leading tag with the Y file's size, and the header record with the
// statistics and the file-type text of a finished Y file, rewritten in place.
bool RewriteHead(Conversion& c) {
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

// Tells that the finished Y file's data could not be flushed to stable
// storage (errno says why).
void TellFlushFailed(const char* ypath, const int32_t* status) {
  LogSetContext(FileLastErrorText(), nullptr, 0);
  LOG_MESSAGE(kMsgWarning, 0, status,
              "WARNING: Flushing Y file to stable storage failed on %s, file skipped", ypath);
}

// Tells what a rename of the finished Y file into place (OutFilePlace's
// result `renamed`) came to: true when it took its name for good.
bool PlaceAndTell(OutFile& yout, int renamed, const char* ypath) {
  const int32_t status = 0;
  if (renamed == kFileRenamedUnsynced) {
    // The new Y file has its name, but a crash may still undo that.
    LogSetContext(FileLastErrorText(), nullptr, 0);
    LOG_MESSAGE(kMsgWarning, 0, &status,
                "WARNING: Flushing the directory of Y file %s to stable storage failed, the Y file "
                "may not outlast a crash, file skipped",
                ypath);
    return false;
  }
  if (renamed != 0) {
    LogSetContext(FileLastErrorText(), nullptr, 0);
    OutFileDiscard(&yout);
    LOG_MESSAGE(kMsgWarning, 0, &status,
                "WARNING: Renaming Y file into place failed on %s, file skipped", ypath);
    return false;
  }
  return true;
}

// With syncing, the finished Y file to stable storage; then both files
// closed, and the Y file given its name; or, when it is to be placed with
// its group, handed over closed, its flush left to the group where its lock
// outlives the close.
bool SyncCloseAndPlace(Conversion& c) {
  const bool temporary = !c.yout.temporary.empty();
  const bool later = g_sync && temporary && c.holdInto != nullptr;
  // With syncing, the finished file's bytes reach stable storage before it
  // may take its name; a full disk then shows here.
  if (g_sync && temporary && !(later && OutFileHeldPastClose(&c.yout)) && ConvSyncY(&c.yout) != 0) {
    TellFlushFailed(c.ypath, &c.status);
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
  if (!temporary) return true;
  if (later) {
    *c.holdInto = std::make_unique<ConvertHeldY>(ConvertHeldY{std::move(c.yout), c.ypath, {}});
    c.yout = OutFile{};
    return true;
  }
  // The finished Y file takes its name in one step, replacing what was there.
  return PlaceAndTell(c.yout, ConvPlaceY(&c.yout, g_sync), c.ypath);
}

}  // namespace

void ConvertSetSync(bool sync) { g_sync = sync; }

namespace {

// The closed temporary `yout` of a failed conversion that wrote into it: a
// finished Y file from before under the Y name is kept, and the temporary
// removed; otherwise the temporary takes the name.
void SettleWritten(OutFile& yout, const char* ypath, const int32_t* status) {
  if (ConvertIsFinishedYFile(ypath)) {
    OutFileDiscard(&yout);
    LOG_MESSAGE(kMsgWarning, 0, status,
                "WARNING: Y file %s from before kept as it was, the unfinished one removed", ypath);
  } else if (OutFilePlace(&yout, false) == -1) {
    OutFileDiscard(&yout);
  }
}

}  // namespace

void ConvertSettleUnfinished(Conversion& c) {
  if (c.yout.temporary.empty()) return;
  // Nothing of this X-file reached the Y file (its head was refused):
  // there is nothing to keep, and whatever the Y name holds stays.
  if (!c.yWritten) {
    OutFileDiscard(&c.yout);
    return;
  }
  SettleWritten(c.yout, c.ypath, &c.status);
}

void ConvertPlaceHeld(std::span<ConvertTally* const> tallies) {
  std::vector<OutFile*> files;
  files.reserve(tallies.size());
  for (ConvertTally* tally : tallies) files.push_back(&tally->held->yout);
  std::vector<OutFileGroupResult> results(files.size());
  OutFilePlaceGroup(files, results);
  for (size_t i = 0; i < tallies.size(); ++i) tallies[i]->held->result = results[i];
}

void ConvertEndHeld(ConvertTally* tally) {
  const std::unique_ptr<ConvertHeldY> held = std::move(tally->held);
  if (held == nullptr || held->result.failed == OutFileStep::kNone) return;
  LogWatcher watcher;
  LogWatcher* const before = LogWatch(&watcher);
  const char* ypath = held->ypath.c_str();
  const int32_t status = 0;
  errno = held->result.error;
  if (held->result.failed == OutFileStep::kSync) {
    TellFlushFailed(ypath, &status);
  } else {
    (void)PlaceAndTell(
        held->yout, held->result.failed == OutFileStep::kRename ? -1 : kFileRenamedUnsynced, ypath);
  }
  LogClearContext();
  // Counted as a conversion that failed at its end: skipped, its anomalies
  // kept, its listings and samples not counted.
  tally->outcome.reason = watcher.Shown();
  tally->outcome.converted = false;
  tally->outcome.samples = 0;
  tally->totals = ConvertTotals{0, 1, 0, 0};
  tally->listed.clear();
  tally->untimed = 0;
  if (!held->yout.temporary.empty()) SettleWritten(held->yout, ypath, &status);
  LogWatch(before);
}

bool ConvertFinishYFile(Conversion& c) {
  // Every byte goes to the file once, now that the head is complete: a Y
  // file gathered in memory in one write (a full disk shows as the failed
  // write of its data, or for a file without samples as a failed rewind),
  // a file stream what it still buffers.
  return RewriteHead(c) && WriteOutY(c) && SyncCloseAndPlace(c);
}
