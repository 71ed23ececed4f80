// SPDX-License-Identifier: Apache-2.0
// Output files placed in groups: each written out and closed, then the data
// of them all flushed at once, then each renamed (or linked) into place, then
// each directory flushed once.
#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "kelvast_internal.h"
#include "kelvast_outfile.h"
#include "kelvast_outfile_ops.h"
#include "kelvast_path.h"

OutFileStep OutFileReadyForGroup(OutFile* out) {
  if (OutFileWriteOut(out) != 0) return OutFileStep::kWrite;
  if (!OutFileHeldPastClose(out) && OutFileSync(out) != 0) return OutFileStep::kSync;
  return OutFileClose(out) == 0 ? OutFileStep::kNone : OutFileStep::kClose;
}

void OutFilePlaceGroup(std::span<OutFile* const> files, std::span<OutFileGroupResult> results) {
  const OutFileOps& ops = OutFileCurrentOps();
  // The files whose data are flushed now: those their locks still hold.
  std::vector<OutFile*> held;
  std::vector<size_t> heldAt;
  for (size_t i = 0; i < files.size(); ++i) {
    results[i] = OutFileGroupResult{};
    if (!files[i]->synced) {
      held.push_back(files[i]);
      heldAt.push_back(i);
    }
  }
  std::vector<int> errors(held.size(), 0);
  if (!held.empty()) ops.syncHeld(held, errors);
  for (size_t k = 0; k < held.size(); ++k) {
    if (errors[k] != 0) results[heldAt[k]] = {OutFileStep::kSync, errors[k]};
  }
  // Every file whose data are on disk takes its name; the directories of the
  // held ones are flushed once each after all renames (a file flushed
  // before its close is renamed as OutFilePlace with syncing would).
  // Each directory to flush, with a target in it.
  std::vector<std::pair<std::string, const char*>> directories;
  for (size_t i = 0; i < files.size(); ++i) {
    if (results[i].failed != OutFileStep::kNone) continue;
    OutFile* out = files[i];
    const bool flushName = out->synced;
    const int renamed = ops.rename(out, flushName);
    if (renamed == -1) {
      results[i] = {OutFileStep::kRename, errno};
      continue;
    }
    OutFileForgetPlaced(out);
    if (renamed == kFileRenamedUnsynced) {
      results[i] = {OutFileStep::kSyncDirectory, errno};
    } else if (!flushName) {
      std::string directory = PathDirectoryOf(out->target.c_str());
      const bool known = std::any_of(directories.begin(), directories.end(),
                                     [&](const auto& entry) { return entry.first == directory; });
      if (!known) directories.emplace_back(std::move(directory), out->target.c_str());
    }
  }
  for (const auto& [directory, target] : directories) {
    if (ops.syncDirectory(target) == 0) continue;
    const int error = errno;
    for (size_t i = 0; i < files.size(); ++i) {
      if (results[i].failed == OutFileStep::kNone && !files[i]->synced &&
          PathDirectoryOf(files[i]->target.c_str()) == directory) {
        results[i] = {OutFileStep::kSyncDirectory, error};
      }
    }
  }
}
