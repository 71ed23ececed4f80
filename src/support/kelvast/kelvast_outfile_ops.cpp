// SPDX-License-Identifier: Apache-2.0
// The table of file operations that end an output file: the system's
// (through the platform files) and the one in use.
#include "kelvast_outfile_ops.h"

#include "kelvast_internal.h"
#include "kelvast_newfile.h"
#include "kelvast_spool.h"

namespace {

int SystemWriteOut(OutFile* out) { return FileSpoolFlush(&out->spool); }

int SystemSync(OutFile* out) { return FileSpoolSyncWritten(&out->spool); }

// A spool written out closes without writing again.
int SystemClose(OutFile* out) {
  return out->writtenOut ? FileSpoolCloseWritten(&out->spool) : FileSpoolClose(&out->spool);
}

int SystemRename(OutFile* out, bool sync) {
  if (out->unnamed) return OutFilePlaceUnnamed(out, sync);
  return sync ? FileRenameReplacingSynced(out->temporary.c_str(), out->target.c_str())
              : FileRenameReplacing(out->temporary.c_str(), out->target.c_str());
}

void SystemSyncHeld(std::span<OutFile* const> files, std::span<int> errors) {
  OutFileSyncHeldFiles(files, errors);
}

int SystemSyncDirectory(const char* path) { return FileSyncDirectoryOf(path); }

const OutFileOps* g_ops = &kOutFileSystemOps;

}  // namespace

const OutFileOps kOutFileSystemOps = {
    .writeOut = SystemWriteOut,
    .sync = SystemSync,
    .close = SystemClose,
    .rename = SystemRename,
    .syncHeld = SystemSyncHeld,
    .syncDirectory = SystemSyncDirectory,
};

const OutFileOps& OutFileCurrentOps() { return *g_ops; }

const OutFileOps* OutFileSetOps(const OutFileOps* ops) {
  const OutFileOps* previous = g_ops;
  g_ops = ops != nullptr ? ops : &kOutFileSystemOps;
  return previous;
}
