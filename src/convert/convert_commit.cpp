// SPDX-License-Identifier: Apache-2.0
// The end of a conversion: the finished Y file's head rewritten, the file
// written out, synced, closed and given its name through the output-file
// component; or, after a failure, the unfinished one settled.
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// With syncing, the finished Y file to stable storage; then both files
// closed, and the Y file given its name.
bool SyncCloseAndPlace(Conversion& c) {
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

}  // namespace

void ConvertSetSync(bool sync) { g_sync = sync; }

void ConvertSettleUnfinished(Conversion& c) {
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

bool ConvertFinishYFile(Conversion& c) {
  // Every byte goes to the file once, now that the head is complete: a Y
  // file gathered in memory in one write (a full disk shows as the failed
  // write of its data, or for a file without samples as a failed rewind),
  // a file stream what it still buffers.
  return RewriteHead(c) && WriteOutY(c) && SyncCloseAndPlace(c);
}
