// SPDX-License-Identifier: Apache-2.0
// The first phases of a conversion: the X-file and the Y file opened, and
// the head copied from the one to the other and checked.
#include <cstdio>
#include <span>

#include "convert_conversion.h"
#include "convert_failure_text.h"
#include "convert_seam.h"
#include "dorvine.h"
#include "kelvast_error.h"
#include "kelvast_file.h"
#include "kelvast_log.h"
#include "kelvast_spool.h"
#include "kelvast_stream.h"
#include "kelvast_tag.h"

bool ConvertOpenFiles(Conversion& c) {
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

bool ConvertCopyHead(Conversion& c) {
  LOG_MESSAGE(kMsgProgress, 0, &c.status, "Reading Y file header from X-file %s", c.xpath);
  const uint16_t headerResult = ConvReadHeader(c.xfile, c.xpath, &c.header);
  if (headerResult != 0) {
    char cause[192];
    LogSetContext(ConvertHeaderFailureText(headerResult, cause, sizeof cause), nullptr, 0);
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
