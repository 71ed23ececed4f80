// SPDX-License-Identifier: Apache-2.0
// Every way a conversion can fail, in-process: the message (text, class,
// severity, status word, context), the Y file's state, and that buffers and
// files are released. Failures of seeks, tag and header-library calls,
// writes and the final close are injected through the conversion's table of
// boundary calls, installed for each test.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "convert.h"
#include "convert_seam.h"
#include "convert_test_support.h"
#include "kelvast.h"
#include "kelvast_outfile_ops.h"
#include "steim.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The seam: a table of the conversion's boundary calls that fails call number
// `nth` of kind `call` with result `code`, and otherwise makes the real call.
// ---------------------------------------------------------------------------

struct FaultPlan {
  ConvertSeamCall call = kSeamCallKinds;  // none
  int nth = 0;
  uint32_t code = 0;
};
FaultPlan g_plan;
int g_calls[kSeamCallKinds] = {};

// The code a failing tag operation returns: above 32767, so that a status
// word that took it as a signed 16-bit value would show a negative number.
constexpr uint32_t kTagFailure = 0xFFFE;

// Nonzero when this call of kind `call` is to fail: the failing call's
// result where it has one (the 16-bit code of a tag or header-library
// operation).
uint32_t Fail(ConvertSeamCall call) {
  const int number = ++g_calls[call];
  return call == g_plan.call && number == g_plan.nth ? g_plan.code : 0;
}

const ConvertFileOps& kReal = kConvertRealFileOps;

// The faulty table; its yFileLimit is lowered by a test.
ConvertFileOps g_faulty = {
    [](FILE* xfile, const char* xpath, YFileHeader* header) -> uint16_t {
      if (const uint32_t code = Fail(kSeamReadHeader)) return static_cast<uint16_t>(code);
      return kReal.readHeader(xfile, xpath, header);
    },
    [](FILE* yfile, const YFileHeader* header) -> uint16_t {
      if (const uint32_t code = Fail(kSeamWriteHeader)) return static_cast<uint16_t>(code);
      return kReal.writeHeader(yfile, header);
    },
    [](FILE* file, long offset, int origin) -> int {
      if (Fail(kSeamSeek) != 0) return -1;
      return kReal.seek(file, offset, origin);
    },
    [](FILE* file, uint16_t type, TagHeader* tag) -> uint16_t {
      if (const uint32_t code = Fail(kSeamGetTag)) return static_cast<uint16_t>(code);
      return kReal.getTag(file, type, tag);
    },
    [](FILE* file, const TagHeader* tag) -> uint16_t {
      if (const uint32_t code = Fail(kSeamWriteTag)) return static_cast<uint16_t>(code);
      return kReal.writeTag(file, tag);
    },
    // A short write: the block's samples are not appended.
    [](ConvertSampleWriter* writer, uint32_t decoded, uint32_t count, ConvertStats* stats) {
      if (Fail(kSeamWriteSamples) != 0) {
        writer->failedUnit = writer->unit;
        return false;
      }
      return kReal.appendBlock(writer, decoded, count, stats);
    },
    [](FILE* yfile, const uint8_t record[kYHeaderRecordSize]) -> uint16_t {
      if (const uint32_t code = Fail(kSeamWriteRecord)) return static_cast<uint16_t>(code);
      return kReal.writeRecord(yfile, record);
    },
    [](OutFile* yout) -> int {
      if (Fail(kSeamSyncY) != 0) {
        errno = EIO;
        return -1;
      }
      return kReal.syncY(yout);
    },
    // A failing close still closes the stream.
    [](OutFile* yout) -> int {
      const int result = kReal.closeY(yout);
      return Fail(kSeamCloseY) != 0 ? EOF : result;
    },
    // A failing flush of the directory comes after the rename.
    [](OutFile* yout, bool sync) -> int {
      if (sync && Fail(kSeamSyncDirectory) != 0) {
        if (kReal.placeY(yout, false) != 0) return -1;
        errno = EIO;
        return kFileRenamedUnsynced;
      }
      return kReal.placeY(yout, sync);
    },
    kYFileLimit,
};

struct Message {
  uint32_t messageClass;
  uint32_t severity;
  int32_t status;
  std::string text;
  std::string context;
};
std::vector<Message> g_messages;

void Capture(uint32_t messageClass, uint32_t severity, const char*, int, int32_t status,
             const char* text, const char* context) {
  g_messages.push_back({messageClass, severity, status, text, context});
}

std::string Expand(std::string text, const std::string& x, const std::string& y) {
  for (size_t at; (at = text.find("{x}")) != std::string::npos;) text.replace(at, 3, x);
  for (size_t at; (at = text.find("{y}")) != std::string::npos;) text.replace(at, 3, y);
  return text;
}

const std::vector<int32_t> kFirst = {10, -20, 30, 2147483647, -2147483647 - 1, 0};
const std::vector<int32_t> kSecond = {4, 5, 6, 7};

// kFirst and kSecond in one XBlock each, the second starting in time where
// the first ends.
std::vector<uint8_t> TwoBlocks() {
  std::vector<int32_t> both = kFirst;
  both.insert(both.end(), kSecond.begin(), kSecond.end());
  return convtest::Blocks(both, false, static_cast<uint32_t>(kFirst.size()));
}

class ConvertFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    LibStartup(0, 0, 0);
    LogSetSink(Capture);
    g_messages.clear();
    g_plan = FaultPlan{};
    for (int& calls : g_calls) calls = 0;
    const std::vector<uint8_t> blocks = TwoBlocks();
    convtest::WriteXFile(xpath_, static_cast<uint32_t>(kFirst.size() + kSecond.size()), 'I',
                         blocks);
    xbytes_ = testfs::ReadFile(xpath_);
    std::string whyNot;
    descriptors_ = testfs::OpenFileCount(&whyNot);
    static bool told = false;
    if (descriptors_ < 0 && !told) {
      told = true;
      std::printf("NOTE: files left open are not detected: %s\n", whyNot.c_str());
    }
    totals_ = ConvertGetTotals();
  }
  void TearDown() override {
    LogSetSink(nullptr);
    EXPECT_EQ(MemBytesInUse(), 0u) << "a buffer was not released";
    std::string whyNot;
    if (descriptors_ >= 0) {
      EXPECT_EQ(testfs::OpenFileCount(&whyNot), descriptors_) << "a file was not closed";
    }
    EXPECT_EQ(testfs::ReadFile(xpath_), xbytes_) << "the X-file changed";
  }

  // The messages other than progress.
  std::vector<Message> Failures() const {
    std::vector<Message> found;
    for (const Message& m : g_messages) {
      if (m.messageClass != kMsgProgress) found.push_back(m);
    }
    return found;
  }

  void ExpectCounted(uint32_t converted, uint32_t skipped) const {
    const ConvertTotals now = ConvertGetTotals();
    EXPECT_EQ(now.converted - totals_.converted, converted);
    EXPECT_EQ(now.skipped - totals_.skipped, skipped);
  }

  ConvertFileOpsScope seam_{&g_faulty};
  testfs::TempDir dir_;
  const std::string xpath_ = dir_ / "X1";
  const std::string ypath_ = dir_ / "Y1";
  std::vector<uint8_t> xbytes_;
  long descriptors_ = 0;  // -1 where they cannot be counted
  ConvertTotals totals_{};
};

TEST_F(ConvertFailure, NoFailureSendsTheThreeProgressMessages) {
  ConvertXFile(xpath_.c_str(), ypath_.c_str());
  ASSERT_EQ(g_messages.size(), 3u);
  const std::string texts[] = {
      "Reading Y file header from X-file " + xpath_,
      "Writting Y file header " + ypath_,
      "Decompressing XBlock data and writing decoded data to Y file " + ypath_,
  };
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_messages[i].text, texts[i]);
    EXPECT_EQ(g_messages[i].messageClass, kMsgProgress);
    EXPECT_EQ(g_messages[i].severity, 0u);
    EXPECT_EQ(g_messages[i].status, 0);
    EXPECT_EQ(g_messages[i].context, "");
  }
  convtest::ExpectFinished(convtest::ReadYFile(ypath_), xbytes_,
                           convtest::Concat({kFirst, kSecond}));
  ExpectCounted(1, 0);
  EXPECT_EQ(ConvertGetTotals().samplesWritten - totals_.samplesWritten, 10u);
}

// What a failure leaves in the Y file.
enum class YState {
  kAbsent,        // nothing under the Y name: nothing was written
  kEmpty,         // created or emptied, nothing written
  kHead,          // the head that YFileWriteHeader wrote
  kDataTag,       // head and data tag
  kFirstBlock,    // ... and the first block's samples
  kAllSamples,    // ... and every sample; leading tag and record still the head's
  kLeadingFinal,  // the leading tag completed, the record not yet rewritten
  kComplete,      // everything written
};

struct FailureRow {
  const char* name;
  ConvertSeamCall call;
  int nth;
  uint32_t code;
  uint32_t messageClass;
  uint32_t severity;
  const char* text;  // {x}: X-file path, {y}: Y file path
  int32_t status;
  const char* context;  // {x}: X-file path
  YState state;
};

const FailureRow kFailureRows[] = {
    // The cause comes from the header library's result (here injected, so
    // without the place, which only a real read knows).
    {"header read", kSeamReadHeader, 1, 9, kMsgWarning, 0,
     "WARNING: Reading Y file Header failed on {x}, file skipped", 0,
     "data-format record (type-6 tag) is not 32 bytes long", YState::kAbsent},
    {"header write", kSeamWriteHeader, 1, 9, kMsgWarning, 0,
     "WARNING: Writting Y file header failed on {y}, file skipped", 0, "", YState::kEmpty},
    {"X-file rewind", kSeamSeek, 1, 1, kMsgWarning, 0, "WARNING: Seeking Y file back failed ", -1,
     "", YState::kHead},
    {"type-23 search", kSeamGetTag, 1, kTagFailure, kMsgFatal, 1000,
     "FATAL ERROR: TagGetTag failed from {x}", 65534, "", YState::kHead},
    {"data tag write", kSeamWriteTag, 1, kTagFailure, kMsgWarning, 0,
     "WARNING: Writing tag failed ", 65534, "", YState::kHead},
    {"first block's samples", kSeamWriteSamples, 1, 1, kMsgWarning, 0,
     "WARNING: Writting Y file data failed on {y}, file skipped", 0, "{x}, XBlock 1",
     YState::kDataTag},
    {"second block's samples", kSeamWriteSamples, 2, 1, kMsgWarning, 0,
     "WARNING: Writting Y file data failed on {y}, file skipped", 0, "{x}, XBlock 2",
     YState::kFirstBlock},
    {"Y rewind for the leading tag", kSeamSeek, 2, 1, kMsgWarning, 0,
     "WARNING: Seeking Y file back failed ", -1, "", YState::kAllSamples},
    {"leading tag write", kSeamWriteTag, 2, kTagFailure, kMsgWarning, 0,
     "WARNING: Writing tag failed ", 65534, "", YState::kAllSamples},
    {"Y rewind for the record", kSeamSeek, 3, 1, kMsgWarning, 0,
     "WARNING: Seeking Y file back failed ", -1, "", YState::kLeadingFinal},
    {"type-5 search", kSeamGetTag, 2, kTagFailure, kMsgFatal, 1000,
     "FATAL ERROR: TagGetTag failed from {y}", 65534, "", YState::kLeadingFinal},
    {"seek back to the type-5 tag", kSeamSeek, 4, 1, kMsgWarning, 0,
     "WARNING: Seeking Y file back failed ", -1, "", YState::kLeadingFinal},
    {"record write", kSeamWriteRecord, 1, kTagFailure, kMsgFatal, 1000,
     "FATAL ERROR: TagWriteRecord failed from {y}", 65534, "", YState::kLeadingFinal},
    {"close of the Y file (a full disk)", kSeamCloseY, 1, 1, kMsgWarning, 0,
     "WARNING: Closing Y file failed on {y}, file may be incomplete", 0, "", YState::kComplete},
};

void ExpectState(YState state, const std::string& ypath, const std::vector<uint8_t>& xbytes) {
  if (state == YState::kAbsent) {
    EXPECT_FALSE(std::filesystem::exists(ypath));
    return;
  }
  const convtest::YFile y = convtest::ReadYFile(ypath);
  const std::vector<int32_t> all = convtest::Concat({kFirst, kSecond});
  switch (state) {
    case YState::kAbsent:
      break;
    case YState::kEmpty:
      EXPECT_TRUE(y.bytes.empty());
      break;
    case YState::kHead:
      EXPECT_EQ(y.bytes.size(), convtest::kDataTagOffset);
      EXPECT_EQ(y.leading.aux, 0u);
      EXPECT_STREQ(y.record.fileType, "XFILE");
      break;
    case YState::kDataTag:
      convtest::ExpectUnfinished(y, {});
      break;
    case YState::kFirstBlock:
      convtest::ExpectUnfinished(y, kFirst);
      break;
    case YState::kAllSamples:
      convtest::ExpectUnfinished(y, all);
      break;
    case YState::kLeadingFinal:
      EXPECT_EQ(y.leading.aux, y.bytes.size() - kTagSize);
      EXPECT_STREQ(y.record.fileType, "XFILE");
      EXPECT_EQ(y.record.mean, 0);
      EXPECT_EQ(y.samples, all);
      break;
    case YState::kComplete:
      convtest::ExpectFinished(y, xbytes, all);
      break;
  }
}

TEST_F(ConvertFailure, EachFailureSendsItsMessageAndLeavesItsState) {
  for (const FailureRow& row : kFailureRows) {
    SCOPED_TRACE(row.name);
    g_messages.clear();
    g_plan = FaultPlan{row.call, row.nth, row.code};
    for (int& calls : g_calls) calls = 0;
    const ConvertTotals before = ConvertGetTotals();

    ConvertXFile(xpath_.c_str(), ypath_.c_str());

    const std::vector<Message> failures = Failures();
    ASSERT_EQ(failures.size(), 1u);
    const Message& m = failures[0];
    EXPECT_EQ(m.text, Expand(row.text, xpath_, ypath_));
    EXPECT_EQ(m.messageClass, row.messageClass);
    EXPECT_EQ(m.severity, row.severity);
    EXPECT_EQ(m.status, row.status);
    EXPECT_EQ(m.context, Expand(row.context, xpath_, ypath_));
    EXPECT_EQ(g_messages.back().text, m.text) << "a message followed the failure";
    ExpectState(row.state, ypath_, xbytes_);
    EXPECT_EQ(ConvertGetTotals().skipped - before.skipped, 1u);
    EXPECT_EQ(ConvertGetTotals().converted, before.converted);
    EXPECT_EQ(MemBytesInUse(), 0u);
  }
}

// With syncing, the finished Y file is flushed before its rename and its
// directory after; the Y bytes are those of a run without. A failed flush
// of the file fails the conversion as a failed close does: a finished Y file
// from before is kept, otherwise the new one takes the name. A failed flush
// of the directory comes after the rename: the new file has its name, but
// the conversion is reported as failed, as it may not outlast a crash.
TEST_F(ConvertFailure, SyncFlushesAndItsFailuresFailTheConversion) {
  ConvertXFile(xpath_.c_str(), ypath_.c_str());
  const std::vector<uint8_t> plain = testfs::ReadFile(ypath_);
  EXPECT_EQ(g_calls[kSeamSyncY] + g_calls[kSeamSyncDirectory], 0) << "no flush without syncing";

  // An earlier finished Y file of other samples, to tell it from the new one.
  const std::string other = dir_ / "X2";
  convtest::WriteXFile(other, 4, 'I', convtest::Blocks(kSecond, false, 4));
  const std::string before = dir_ / "Y2";
  ConvertXFile(other.c_str(), before.c_str());
  const std::vector<uint8_t> earlier = testfs::ReadFile(before);

  ConvertSetSync(true);
  fs::remove(ypath_);
  for (int& calls : g_calls) calls = 0;
  ConvertXFile(xpath_.c_str(), ypath_.c_str());
  EXPECT_EQ(testfs::ReadFile(ypath_), plain);
  EXPECT_EQ(g_calls[kSeamSyncY], 1);
  EXPECT_EQ(g_calls[kSeamSyncDirectory], 1);
  EXPECT_FALSE(fs::exists(dir_.path() / ".Y1.part"));

  const std::string fileFailed =
      "WARNING: Flushing Y file to stable storage failed on {y}, file skipped";
  const std::string directoryFailed =
      "WARNING: Flushing the directory of Y file {y} to stable storage failed, the Y file may "
      "not outlast a crash, file skipped";
  const std::string kept =
      "WARNING: Y file {y} from before kept as it was, the unfinished one removed";
  struct Row {
    const char* name;
    ConvertSeamCall call;
    bool earlierFile;                // a finished Y file from before under the Y name
    std::vector<std::string> texts;  // the failure, then what became of the files
    bool newFile;                    // the Y name holds the new file (else the earlier one)
  };
  const Row rows[] = {
      {"file flush", kSeamSyncY, false, {fileFailed}, true},
      {"file flush over a Y file", kSeamSyncY, true, {fileFailed, kept}, false},
      {"directory flush", kSeamSyncDirectory, false, {directoryFailed}, true},
      {"directory flush over a Y file", kSeamSyncDirectory, true, {directoryFailed}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(ypath_);
    if (row.earlierFile) testfs::WriteFile(ypath_, earlier);
    g_messages.clear();
    g_plan = FaultPlan{row.call, 1, 1};
    for (int& calls : g_calls) calls = 0;
    const ConvertTotals totals = ConvertGetTotals();

    ConvertXFile(xpath_.c_str(), ypath_.c_str());

    const std::vector<Message> failures = Failures();
    ASSERT_EQ(failures.size(), row.texts.size());
    for (size_t i = 0; i < failures.size(); ++i) {
      EXPECT_EQ(failures[i].text, Expand(row.texts[i], xpath_, ypath_));
      EXPECT_EQ(failures[i].messageClass, kMsgWarning);
    }
    EXPECT_EQ(failures[0].context, std::strerror(EIO));
    EXPECT_EQ(testfs::ReadFile(ypath_), row.newFile ? plain : earlier);
    EXPECT_FALSE(fs::exists(dir_.path() / ".Y1.part"));
    EXPECT_EQ(ConvertGetTotals().skipped - totals.skipped, 1u);
    EXPECT_EQ(ConvertGetTotals().converted, totals.converted);
  }
  ConvertSetSync(false);
}

// The output-file steps of a group, failing for one target: its data's
// flush, its rename or its directory's flush.
enum class GroupFault { kFlush, kRename, kDirectory };
struct GroupFaultPlan {
  GroupFault fault = GroupFault::kFlush;
  std::string target;
};
GroupFaultPlan g_groupPlan;

// Where no lock outlives a file's close (Windows), a file is flushed
// before its close, and the name with the rename itself: those fail there.
const OutFileOps kGroupFaultOps = {
    kOutFileSystemOps.writeOut,
    [](OutFile* out) {
      if (g_groupPlan.fault == GroupFault::kFlush && out->target == g_groupPlan.target) {
        errno = EIO;
        return -1;
      }
      return kOutFileSystemOps.sync(out);
    },
    kOutFileSystemOps.close,
    [](OutFile* out, bool sync) {
      if (g_groupPlan.fault == GroupFault::kRename && out->target == g_groupPlan.target) {
        errno = EIO;
        return -1;
      }
      if (g_groupPlan.fault == GroupFault::kDirectory && sync) {
        if (kOutFileSystemOps.rename(out, false) != 0) return -1;
        errno = EIO;
        return kFileRenamedUnsynced;
      }
      return kOutFileSystemOps.rename(out, sync);
    },
    [](std::span<OutFile* const> files, std::span<int> errors) {
      kOutFileSystemOps.syncHeld(files, errors);
      for (size_t i = 0; i < files.size(); ++i) {
        if (g_groupPlan.fault == GroupFault::kFlush && files[i]->target == g_groupPlan.target) {
          errors[i] = EIO;
        }
      }
    },
    [](const char* path) {
      if (g_groupPlan.fault == GroupFault::kDirectory) {
        errno = EIO;
        return -1;
      }
      return kOutFileSystemOps.syncDirectory(path);
    },
};

// With syncing, conversions that hand their Y files over are placed
// together: the Y bytes are those of a conversion placed alone. A step of
// the group that fails for one file is told with that file's messages as
// it is for a file placed alone, and turns its tally into a skipped file,
// the other file of the group converted; a failed flush of the directory
// fails every file renamed into it.
TEST_F(ConvertFailure, AGroupPlacesItsFilesAndTellsEachFailureAsAFileAlone) {
  ConvertXFile(xpath_.c_str(), ypath_.c_str());
  const std::vector<uint8_t> plain = testfs::ReadFile(ypath_);
  const std::string other = dir_ / "X2";
  convtest::WriteXFile(other, 4, 'I', convtest::Blocks(kSecond, false, 4));
  const std::string otherY = dir_ / "Y2";
  ConvertXFile(other.c_str(), otherY.c_str());
  const std::vector<uint8_t> otherPlain = testfs::ReadFile(otherY);

  const std::string fileFailed =
      "WARNING: Flushing Y file to stable storage failed on {y}, file skipped";
  const std::string renameFailed =
      "WARNING: Renaming Y file into place failed on {y}, file skipped";
  const std::string directoryFailed =
      "WARNING: Flushing the directory of Y file {y} to stable storage failed, the Y file may "
      "not outlast a crash, file skipped";
  const std::string kept =
      "WARNING: Y file {y} from before kept as it was, the unfinished one removed";
  struct Row {
    const char* name;
    bool fails;
    GroupFault fault;
    bool earlierFile;                // the Y name holds a finished Y file from before
    std::vector<std::string> texts;  // the failure, then what became of the files
    const char* left;                // the Y name's end: "new", "earlier" or "none"
  };
  const Row rows[] = {
      {"no failure", false, GroupFault::kFlush, true, {}, "new"},
      {"file flush", true, GroupFault::kFlush, false, {fileFailed}, "new"},
      {"file flush over a Y file", true, GroupFault::kFlush, true, {fileFailed, kept}, "earlier"},
      {"rename", true, GroupFault::kRename, false, {renameFailed}, "none"},
      {"rename over a Y file", true, GroupFault::kRename, true, {renameFailed}, "earlier"},
      {"directory flush", true, GroupFault::kDirectory, true, {directoryFailed}, "new"},
  };
  ConvertSetSync(true);
  OutFileOpsScope faults(&kGroupFaultOps);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(ypath_);
    fs::remove(otherY);
    if (row.earlierFile) testfs::WriteFile(ypath_, otherPlain);
    g_groupPlan = GroupFaultPlan{row.fault, row.fails ? ypath_ : std::string("none")};
    ConvertWorkspace workspace;
    ConvertTally tallies[2];
    g_messages.clear();
    ConvertXFileApart(xpath_.c_str(), ypath_.c_str(), &workspace, &tallies[0], {}, true);
    ConvertXFileApart(other.c_str(), otherY.c_str(), &workspace, &tallies[1], {}, true);
    EXPECT_FALSE(fs::exists(otherY)) << "no name before the group is placed";
    // Held, and counted as converted until placed; a file flushed before
    // its close (Windows) may have failed already.
    std::vector<ConvertTally*> group;
    for (ConvertTally& tally : tallies) {
      if (tally.held == nullptr) continue;
      EXPECT_EQ(tally.totals.converted, 1u);
      group.push_back(&tally);
    }
    ASSERT_TRUE(tallies[1].held != nullptr);

    const size_t before = g_messages.size();
    ConvertPlaceHeld(group);
    EXPECT_EQ(g_messages.size(), before) << "placing says nothing";
    ConvertEndHeld(&tallies[0]);
    const std::vector<Message> failures = Failures();
    ASSERT_EQ(failures.size(), row.texts.size());
    for (size_t i = 0; i < failures.size(); ++i) {
      EXPECT_EQ(failures[i].text, Expand(row.texts[i], xpath_, ypath_));
      EXPECT_EQ(failures[i].messageClass, kMsgWarning);
    }
    if (!failures.empty()) {
      EXPECT_EQ(failures[0].context, std::strerror(EIO));
    }
    const std::string left = row.left;
    if (left == "none") {
      EXPECT_FALSE(fs::exists(ypath_));
    } else {
      EXPECT_EQ(testfs::ReadFile(ypath_), left == "new" ? plain : otherPlain);
    }
    EXPECT_EQ(tallies[0].held, nullptr);
    EXPECT_EQ(tallies[0].totals.converted, row.fails ? 0u : 1u);
    EXPECT_EQ(tallies[0].totals.skipped, row.fails ? 1u : 0u);
    EXPECT_EQ(tallies[0].totals.samplesWritten, row.fails ? 0u : 10u);
    EXPECT_EQ(tallies[0].outcome.converted, !row.fails);
    if (row.fails) {
      EXPECT_EQ(tallies[0].outcome.reason,
                Expand(row.texts[0], xpath_, ypath_) + " (" + std::strerror(EIO) + ")");
    }

    // The other file of the group: converted, unless its directory's flush failed.
    g_messages.clear();
    ConvertEndHeld(&tallies[1]);
    const bool directory = row.fault == GroupFault::kDirectory;
    EXPECT_EQ(Failures().size(), directory ? 1u : 0u);
    EXPECT_EQ(tallies[1].totals.converted, directory ? 0u : 1u);
    EXPECT_EQ(testfs::ReadFile(otherY), otherPlain);
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary was left";
    }
  }
  ConvertSetSync(false);
}

// A missing X-file: message 1 only, with the system's reason, and an
// existing Y file is not touched.
TEST_F(ConvertFailure, MissingXFileLeavesTheYFileAlone) {
  testfs::WriteText(ypath_, "an earlier Y file");
  const std::string missing = dir_ / "X404";
  ConvertXFile(missing.c_str(), ypath_.c_str());
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].text, "FATAL ERROR: XFileOpen failed on " + missing);
  EXPECT_EQ(g_messages[0].context, "No such file or directory");
  EXPECT_EQ(g_messages[0].messageClass, kMsgWarning);
  EXPECT_EQ(g_messages[0].severity, 0u);
  EXPECT_EQ(testfs::ReadText(ypath_), "an earlier Y file");
  ExpectCounted(0, 1);
}

// An X-file whose head cannot be read: nothing reaches the Y name (a file
// there keeps its bytes), and the cause is the context; X and Y paths that cannot be opened: the
// system's reason is the context, and nothing is created.
TEST_F(ConvertFailure, UnreadableHeadAndUnopenablePaths) {
  const std::string garbage = dir_ / "X2";
  testfs::WriteText(garbage, "not a tagged file at all");
  testfs::WriteText(ypath_, "an earlier Y file");
  ConvertXFile(garbage.c_str(), ypath_.c_str());
  ASSERT_EQ(Failures().size(), 1u);
  EXPECT_EQ(Failures()[0].text,
            "WARNING: Reading Y file Header failed on " + garbage + ", file skipped");
  EXPECT_EQ(Failures()[0].context, "not a tagged file: no tag signature at byte 0");
  EXPECT_EQ(testfs::ReadText(ypath_), "an earlier Y file");

  fs::create_directory(dir_.path() / "Xdir");
  fs::create_directory(dir_.path() / "Ydir");
  // A file in the way of a directory: POSIX says "Not a directory", Windows
  // that the path does not exist. The context is whatever the system says.
  const std::string belowFile = dir_ / "X2/Y1";
  errno = 0;
  EXPECT_EQ(std::fopen(belowFile.c_str(), "w+b"), nullptr);
  const std::string belowFileReason = std::strerror(errno);
  struct Row {
    std::string xpath;
    std::string ypath;
    std::string text;
    std::string context;
  };
  const Row rows[] = {
      {xpath_, dir_ / "missing/Y1", "FATAL ERROR: YFileOpen failed on {y}",
       "No such file or directory"},
      {xpath_, dir_ / "Ydir", "FATAL ERROR: YFileOpen failed on {y}", "Is a directory"},
      {xpath_, belowFile, "FATAL ERROR: YFileOpen failed on {y}", belowFileReason},
      // A directory opens for reading on POSIX systems; it is refused at once.
      {dir_ / "Xdir", ypath_, "FATAL ERROR: XFileOpen failed on {x}", "Is a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xpath + " " + row.ypath);
    g_messages.clear();
    ConvertXFile(row.xpath.c_str(), row.ypath.c_str());
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0].text, Expand(row.text, row.xpath, row.ypath));
    EXPECT_EQ(g_messages[0].context, row.context);
    EXPECT_EQ(g_messages[0].messageClass, kMsgWarning);
    EXPECT_EQ(g_messages[0].status, 0);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "missing"));
  EXPECT_TRUE(fs::is_empty(dir_.path() / "Ydir"));
  ExpectCounted(0, 5);
}

// A Y file is never written past what its 32-bit tag fields can describe
// (here a small limit stands in for 4 GiB): the conversion stops at the
// block that would pass it, also when the blocks report more samples than
// the header record (which keeps the conversion reading), and leaves the Y
// file unfinished.
TEST_F(ConvertFailure, YFileLimitStopsTheConversionUnfinished) {
  const std::string overshooting = dir_ / "X5";
  // The header record says 4 samples; the blocks hold 6 and 4.
  const std::vector<uint8_t> blocks = TwoBlocks();
  convtest::WriteXFile(overshooting, 4, 'I', blocks);
  const std::string text =
      "WARNING: Y file {y} would pass {n} bytes, more than its tags can "
      "describe, file skipped";
  struct Row {
    const char* name;
    std::string xpath;
    uint64_t limit;
    std::string context;           // empty: the file is converted
    std::vector<int32_t> samples;  // in the Y file
  };
  const uint64_t start = convtest::kSamplesOffset;
  const Row rows[] = {
      {"the samples fit exactly", xpath_, start + 4 * 10, "", convtest::Concat({kFirst, kSecond})},
      {"one byte too few", xpath_, start + 4 * 10 - 1, xpath_ + ", XBlock 2", kFirst},
      {"blocks past the header's count", overshooting, start + 4 * 8, overshooting + ", XBlock 2",
       kFirst},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_messages.clear();
    fs::remove(ypath_);  // no finished Y file from the row before to keep
    g_faulty.yFileLimit = row.limit;
    const ConvertTotals before = ConvertGetTotals();
    ConvertXFile(row.xpath.c_str(), ypath_.c_str());
    g_faulty.yFileLimit = kYFileLimit;
    const convtest::YFile y = convtest::ReadYFile(ypath_);
    if (row.context.empty()) {
      EXPECT_TRUE(Failures().empty());
      convtest::ExpectFinished(y, xbytes_, row.samples);
      EXPECT_EQ(ConvertGetTotals().converted - before.converted, 1u);
      continue;
    }
    const std::vector<Message> failures = Failures();
    ASSERT_EQ(failures.size(), 1u);
    std::string expected = Expand(text, row.xpath, ypath_);
    expected.replace(expected.find("{n}"), 3, std::to_string(row.limit));
    EXPECT_EQ(failures[0].text, expected);
    EXPECT_EQ(failures[0].messageClass, kMsgWarning);
    EXPECT_EQ(failures[0].context, row.context);
    EXPECT_LE(y.bytes.size(), row.limit);
    EXPECT_EQ(y.leading.aux, 0u);
    EXPECT_STREQ(y.record.fileType, "XFILE");
    EXPECT_EQ(y.samples, row.samples);
    EXPECT_EQ(ConvertGetTotals().skipped - before.skipped, 1u);
  }
}

// A full disk, for real: writes to /dev/full fail. A small file's samples
// are written once all are decoded, and the failure names its last XBlock; a
// file whose samples pass the first half MiB fails while they are written,
// at the block that completes that half MiB. A second thread writes the rounds of a file
// that long while the next blocks are decoded: the failure still comes
// first and alone, though a damaged block follows the one that failed.
TEST_F(ConvertFailure, FullDiskFailsTheWriteThatReachesIt) {
  if (!fs::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full (a device on which every write fails as on a full disk); "
                    "on Windows a full disk through a small virtual drive or a file-size "
                    "quota is not available under Wine";
  const std::string big = dir_ / "X3";
  const std::string damaged = dir_ / "X4";
  std::vector<int32_t> samples(300000);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i % 1000);
  std::vector<uint8_t> blocks = convtest::Blocks(samples, false, 3000);
  convtest::WriteXFile(big, static_cast<uint32_t>(samples.size()), 'I', blocks);
  // XBlock 45's final value no longer matches its frames.
  blocks[44 * kXBlockSize + kSteimXnOffset] ^= 1;
  convtest::WriteXFile(damaged, static_cast<uint32_t>(samples.size()), 'I', blocks);
  struct Row {
    std::string xpath;
    std::string text;
    int32_t status;
    std::string context;
  };
  const Row rows[] = {
      {xpath_, "WARNING: Writting Y file data failed on /dev/full, file skipped", 0,
       xpath_ + ", XBlock 2"},
      // (512 KiB - 160 bytes) / 4 bytes per sample fill 43.7 blocks of 3000.
      {big, "WARNING: Writting Y file data failed on /dev/full, file skipped", 0,
       big + ", XBlock 44"},
      {damaged, "WARNING: Writting Y file data failed on /dev/full, file skipped", 0,
       damaged + ", XBlock 44"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.xpath);
    g_messages.clear();
    ConvertXFile(row.xpath.c_str(), "/dev/full");
    const std::vector<Message> failures = Failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text, row.text);
    EXPECT_EQ(failures[0].status, row.status);
    EXPECT_EQ(failures[0].context, row.context);
  }
  ExpectCounted(0, 3);
}

// XBlocks past 4 GiB in the X-file, behind two tags of another type whose
// 3 GiB payloads are holes of a sparse file, convert as they do at its
// start, and a cut there is reported at its real offset: every seek,
// position and size is 64-bit, on 32-bit hosts too.
TEST_F(ConvertFailure, XBlocksPastFourGigabytes) {
  ConvertXFile(xpath_.c_str(), ypath_.c_str());
  const std::vector<uint8_t> plainY = testfs::ReadFile(ypath_);
  ASSERT_TRUE(Failures().empty());

  const std::string far = dir_ / "X9";
  const uint32_t hole = 0xC0000000u;
  const TagHeader skipped{{'T', 'G'}, 99, hole, 0, 0};
  FILE* file = std::fopen(far.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // The head (tags 0, 5 and 6), the two holes, then the type-23 tag and XBlocks.
  bool written = std::fwrite(xbytes_.data(), convtest::kDataTagOffset, 1, file) == 1;
  for (int i = 0; i < 2 && written; ++i) {
    written = TagWriteTag(file, &skipped) == kTagOk && FileSeek64(file, hole, SEEK_CUR) == 0;
  }
  const size_t tail = xbytes_.size() - convtest::kDataTagOffset;
  written = written && std::fwrite(&xbytes_[convtest::kDataTagOffset], tail, 1, file) == 1;
  written = std::fclose(file) == 0 && written;
  if (!written) {
    GTEST_SKIP() << "this file system cannot hold a sparse file of 6 GiB: " << std::strerror(errno);
  }
  const uint64_t size = convtest::kDataTagOffset + 2 * (kTagSize + uint64_t{hole}) + tail;
  ASSERT_EQ(fs::file_size(far), size);

  g_messages.clear();
  ConvertXFile(far.c_str(), ypath_.c_str());
  EXPECT_TRUE(Failures().empty());
  EXPECT_EQ(testfs::ReadFile(ypath_), plainY);

  // Cut 100 bytes into the second and last XBlock.
  const uint64_t cut = size - kXBlockSize + 100;
  fs::resize_file(far, cut);
  g_messages.clear();
  ConvertXFile(far.c_str(), (dir_ / "Y9").c_str());
  const std::vector<Message> failures = Failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].text, "WARNING: Reading XBlock data failed on " + far + ", file skipped");
  EXPECT_EQ(failures[0].context, "XBlock 2: the file ends at byte " + std::to_string(cut) +
                                     ", inside this XBlock; 2 XBlocks expected");
  ExpectCounted(2, 1);
}

// The same file by another path is refused before the Y file is opened.
TEST_F(ConvertFailure, SelfOverwriteIsRefused) {
  const std::string other = (dir_.path() / "." / "X1").string();
  ConvertXFile(xpath_.c_str(), other.c_str());
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].text, "WARNING: Y file " + other + " is the X-file itself, file skipped");
  EXPECT_EQ(g_messages[0].messageClass, kMsgWarning);
  ExpectCounted(0, 1);
}

}  // namespace
