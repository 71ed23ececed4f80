// SPDX-License-Identifier: Apache-2.0
// The output-file component under a crash and a second writer, through its
// table of file operations: a recording table notes the steps that end a
// file, a small model says what a file system that drops every write not
// yet flushed could leave under the target's name after a crash at each
// step, and a second writer of the same target acts between two steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "kelvast.h"
#include "kelvast_outfile.h"
#include "kelvast_outfile_ops.h"
#include "test_files.h"

namespace {

enum class Step { kWriteOut, kSync, kClose, kRename, kSyncDirectory };

// What the target's name may hold after a crash: the file from before, the
// new one whole, or the new one with some of its data lost.
enum class Held { kOld, kNew, kTorn };

// What the target's name may hold after a crash once `done` has been made, in
// order, by the writer: a write not yet flushed (file data, or the name a
// rename gave) may or may not have reached the disk.
std::set<Held> AfterCrash(const std::vector<Step>& done) {
  bool written = false;
  bool dataDurable = false;
  bool renamed = false;
  bool nameDurable = false;
  for (const Step step : done) {
    if (step == Step::kWriteOut) written = true, dataDurable = false;
    if (step == Step::kSync) dataDurable = written;
    if (step == Step::kRename) renamed = true;
    if (step == Step::kSyncDirectory) nameDurable = renamed;
  }
  if (!renamed) return {Held::kOld};
  std::set<Held> held{Held::kNew};
  if (!nameDurable) held.insert(Held::kOld);
  if (!dataDurable) held.insert(Held::kTorn);
  return held;
}

// The recording table: the steps of the writer under test (its temporary
// names it), what the target held around each of them, and an action run
// once before one chosen step.
struct Recording {
  std::string temporary;
  std::string target;
  std::vector<Step> steps;
  std::vector<std::string> seen;  // the target's text before and after each step
  Step actBefore = Step::kWriteOut;
  std::function<void()> action;
};
Recording* g_recording = nullptr;

bool Recorded(const OutFile* out) {
  return g_recording != nullptr && out->temporary == g_recording->temporary;
}

void Look() { g_recording->seen.push_back(testfs::ReadText(g_recording->target)); }

// Runs `real` for `out`, noting it as `step` when `out` is the writer's.
template <typename Real>
int Run(const OutFile* out, Step step, Real real) {
  if (!Recorded(out)) return real();
  if (step == g_recording->actBefore && g_recording->action) {
    const std::function<void()> action = std::move(g_recording->action);
    g_recording->action = nullptr;
    action();
  }
  Look();
  const int result = real();
  Look();
  if (result != -1) g_recording->steps.push_back(step);
  return result;
}

const OutFileOps kRecordingOps = {
    [](OutFile* out) {
      return Run(out, Step::kWriteOut, [&] { return kOutFileSystemOps.writeOut(out); });
    },
    [](OutFile* out) { return Run(out, Step::kSync, [&] { return kOutFileSystemOps.sync(out); }); },
    [](OutFile* out) {
      return Run(out, Step::kClose, [&] { return kOutFileSystemOps.close(out); });
    },
    [](OutFile* out, bool sync) {
      const bool recorded = Recorded(out);
      const int result =
          Run(out, Step::kRename, [&] { return kOutFileSystemOps.rename(out, sync); });
      // The directory's flush is part of the rename (one step on Windows).
      if (recorded && sync && result == 0) g_recording->steps.push_back(Step::kSyncDirectory);
      return result;
    },
    [](std::span<OutFile* const> files, std::span<int> errors) {
      const auto writer = std::find_if(files.begin(), files.end(), Recorded);
      if (writer == files.end()) return kOutFileSystemOps.syncHeld(files, errors);
      // The group's flush, as a step of the writer's.
      (void)Run(*writer, Step::kSync, [&] {
        kOutFileSystemOps.syncHeld(files, errors);
        return errors[static_cast<size_t>(writer - files.begin())] == 0 ? 0 : -1;
      });
    },
    [](const char* path) {
      if (g_recording == nullptr || path != g_recording->target) {
        return kOutFileSystemOps.syncDirectory(path);
      }
      Look();
      const int result = kOutFileSystemOps.syncDirectory(path);
      if (result == 0) g_recording->steps.push_back(Step::kSyncDirectory);
      return result;
    },
};

std::set<std::string> Names(const testfs::TempDir& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Whether this platform keeps a temporary locked past its close.
bool HeldPastClose() {
  testfs::TempDir probe;
  char buffer[64];
  OutFile out;
  if (OutFileCreate((probe / "Y").c_str(), {}, buffer, &out) != 0) return false;
  const bool held = OutFileHeldPastClose(&out);
  OutFileDiscard(&out);
  return held;
}

// The names a test's directory ends with: the target, and a group's other files.
std::set<std::string> ExpectedNames(bool group) {
  if (group) return {"Y0001", "Z1", "Z2"};
  return {"Y0001"};
}

const std::string kOld = "the Y file from before";
const std::string kNew = "the new Y file, longer than the one before";

// Writes `text` to a new output file of `target` and ends it, through the
// table in use, recording it when `recording` is given.
OutFileStep WriteWhole(const std::string& target, const std::string& text, bool sync,
                       Recording* recording) {
  char buffer[512];
  uint8_t image[512];
  OutFile out;
  if (OutFileCreate(target.c_str(), image, buffer, &out) != 0) return OutFileStep::kWrite;
  if (recording != nullptr) {
    recording->temporary = out.temporary;
    recording->target = target;
  }
  std::fputs(text.c_str(), out.spool.stream);
  return OutFileCommit(&out, sync);
}

// As WriteWhole with syncing, but placed in a group with two other new
// files of the same directory (Z1 and Z2), the writer's first.
OutFileStep WriteInGroup(const std::string& target, const std::string& text, Recording* recording) {
  const std::string directory =
      target.substr(0, target.size() - std::strlen(PathFileNamePart(target.c_str())));
  const std::string targets[] = {target, directory + "Z1", directory + "Z2"};
  char buffers[3][512];
  uint8_t images[3][512];
  OutFile outs[3];
  std::vector<OutFile*> files;
  for (size_t i = 0; i < 3; ++i) {
    if (OutFileCreate(targets[i].c_str(), images[i], buffers[i], &outs[i]) != 0) {
      return OutFileStep::kWrite;
    }
    std::fputs(i == 0 ? text.c_str() : "another file", outs[i].spool.stream);
    files.push_back(&outs[i]);
  }
  if (recording != nullptr) {
    recording->temporary = outs[0].temporary;
    recording->target = target;
  }
  for (OutFile* out : files) {
    const OutFileStep failed = OutFileReadyForGroup(out);
    if (failed != OutFileStep::kNone) return failed;
  }
  OutFileGroupResult results[3];
  OutFilePlaceGroup(files, results);
  for (OutFile* out : files) OutFileDiscard(out);  // those that were not placed
  for (const OutFileGroupResult& result : results) {
    if (result.failed != OutFileStep::kNone) return result.failed;
  }
  return OutFileStep::kNone;
}

// Each crash point of a file ended with and without syncing: with it, the
// target holds the old file whole up to the rename, the old or the new one
// whole between the rename and the directory's flush, and the new one after;
// without it, the new file's data may still be lost after the rename. In
// normal operation the target reads whole, old or new, around every step.
void EachCrashPointLeavesTheOldOrTheNewFile() {
  const std::set<Held> old{Held::kOld};
  const std::set<Held> either{Held::kOld, Held::kNew};
  struct Row {
    const char* name;
    bool sync;
    std::vector<Step> steps;
    std::vector<std::set<Held>> afterEach;  // before the first step, then after each
    bool group = false;
  };
  // In a group the data are flushed after the close where the lock
  // outlives it, else before.
  const bool held = HeldPastClose();
  const std::vector<Step> groupSteps =
      held ? std::vector<Step>{Step::kWriteOut, Step::kClose, Step::kSync, Step::kRename,
                               Step::kSyncDirectory}
           : std::vector<Step>{Step::kWriteOut, Step::kSync, Step::kClose, Step::kRename,
                               Step::kSyncDirectory};
  const Row rows[] = {
      {"in a group", true, groupSteps, {old, old, old, old, either, {Held::kNew}}, true},
      {"with syncing",
       true,
       {Step::kWriteOut, Step::kSync, Step::kClose, Step::kRename, Step::kSyncDirectory},
       {old, old, old, old, either, {Held::kNew}}},
      {"without syncing",
       false,
       {Step::kWriteOut, Step::kClose, Step::kRename},
       {old, old, old, {Held::kOld, Held::kNew, Held::kTorn}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testfs::TempDir dir;
    const std::string target = dir / "Y0001";
    testfs::WriteText(target, kOld);
    Recording recording;
    g_recording = &recording;
    {
      OutFileOpsScope scope(&kRecordingOps);
      EXPECT_EQ(row.group ? WriteInGroup(target, kNew, &recording)
                          : WriteWhole(target, kNew, row.sync, &recording),
                OutFileStep::kNone);
    }
    g_recording = nullptr;
    EXPECT_EQ(&OutFileCurrentOps(), &kOutFileSystemOps) << "the guard restores the table";
    ASSERT_EQ(recording.steps, row.steps);
    for (size_t done = 0; done <= row.steps.size(); ++done) {
      SCOPED_TRACE("crash after step " + std::to_string(done));
      const std::vector<Step> prefix(row.steps.begin(),
                                     row.steps.begin() + static_cast<std::ptrdiff_t>(done));
      EXPECT_EQ(AfterCrash(prefix), row.afterEach[done]);
    }
    for (const std::string& seen : recording.seen) {
      EXPECT_TRUE(seen == kOld || seen == kNew) << seen;
    }
    EXPECT_EQ(testfs::ReadText(target), kNew);
    EXPECT_EQ(Names(dir), ExpectedNames(row.group));
  }
}

// A second writer of the same target, alone or as a run that first removes
// the temporaries no writer holds, ends its file between two steps of the
// first writer: the target always ends whole, holding the file renamed
// last, and no temporary is left. Where a lock cannot outlive its handle
// (Windows), the first writer's temporary is held by no one between its
// close and its rename, so a run starting then removes it as a leftover:
// that writer's rename fails, and the target keeps the second writer's file.
void ASecondWriterBetweenTwoStepsLeavesTheTargetWhole() {
  const bool heldPastClose = HeldPastClose();
  struct Row {
    const char* name;
    Step before;
    bool cleanup;  // the second writer first removes leftovers, as a run does
    OutFileStep first;
    const char* text;    // what the target ends with
    bool group = false;  // the first writer's file is placed in a group
  };
  const std::string a = "from the first writer";
  const std::string b = "from the second";
  const Row rows[] = {
      {"writer before the write-out", Step::kWriteOut, false, OutFileStep::kNone, "a"},
      {"writer before the flush", Step::kSync, false, OutFileStep::kNone, "a"},
      {"writer before the close", Step::kClose, false, OutFileStep::kNone, "a"},
      {"writer before the rename", Step::kRename, false, OutFileStep::kNone, "a"},
      {"run before the write-out", Step::kWriteOut, true, OutFileStep::kNone, "a"},
      {"run before the flush", Step::kSync, true, OutFileStep::kNone, "a"},
      {"run before the close", Step::kClose, true, OutFileStep::kNone, "a"},
      {"run before the rename", Step::kRename, true,
       heldPastClose ? OutFileStep::kNone : OutFileStep::kRename, heldPastClose ? "a" : "b"},
      {"run before the group's flush", Step::kSync, true, OutFileStep::kNone, "a", true},
      {"run before the group's renames", Step::kRename, true,
       heldPastClose ? OutFileStep::kNone : OutFileStep::kRename, heldPastClose ? "a" : "b", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    testfs::TempDir dir;
    const std::string target = dir / "Y0001";
    testfs::WriteText(target, kOld);
    Recording recording;
    recording.actBefore = row.before;
    recording.action = [&] {
      if (row.cleanup) (void)OutFileRemoveLeftovers((dir / "").c_str(), "Y");
      EXPECT_EQ(WriteWhole(target, b, true, nullptr), OutFileStep::kNone);
    };
    g_recording = &recording;
    {
      OutFileOpsScope scope(&kRecordingOps);
      EXPECT_EQ(
          row.group ? WriteInGroup(target, a, &recording) : WriteWhole(target, a, true, &recording),
          row.first);
    }
    g_recording = nullptr;
    EXPECT_FALSE(recording.action) << "the second writer did not run";
    for (const std::string& seen : recording.seen) {
      EXPECT_TRUE(seen == kOld || seen == a || seen == b) << seen;
    }
    EXPECT_EQ(testfs::ReadText(target), std::string(row.text) == "a" ? a : b);
    EXPECT_EQ(Names(dir), ExpectedNames(row.group));
  }
}

// Runs `body` with temporaries without a name (where the file system has
// them) and with named ones.
void WithEachKindOfTemporary(void (*body)()) {
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "temporaries without a name where there are" : "named temporaries");
    OutFileAllowUnnamed(unnamed);
    body();
  }
  OutFileAllowUnnamed(true);
}

TEST(OutFilePowerLoss, EachCrashPointLeavesTheOldOrTheNewFile) {
  WithEachKindOfTemporary(EachCrashPointLeavesTheOldOrTheNewFile);
}

TEST(OutFilePowerLoss, ASecondWriterBetweenTwoStepsLeavesTheTargetWhole) {
  WithEachKindOfTemporary(ASecondWriterBetweenTwoStepsLeavesTheTargetWhole);
}

}  // namespace
