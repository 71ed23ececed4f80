// SPDX-License-Identifier: Apache-2.0
// The file operations that end an output file, as a table that tests can
// swap at run time: the default table calls the system, a test's table may
// record the steps, fail one of them, or act between two of them (a second
// writer, a crash point). The product installs no other table.
#ifndef KELVAST_OUTFILE_OPS_H
#define KELVAST_OUTFILE_OPS_H

#include <span>

#include "kelvast_outfile.h"

// One entry per step that reaches the file system. Each returns 0 or -1
// (errno and FileLastErrorText say why), as its OutFile function does.
struct OutFileOps {
  // Writes out what the stream holds (an image in one write, a file stream's
  // buffer with fflush).
  int (*writeOut)(OutFile* out);
  // Has the system write the file's data to stable storage.
  int (*sync)(OutFile* out);
  // Closes the temporary (writing out first what is not written out yet).
  int (*close)(OutFile* out);
  // Renames the temporary onto the target; with `sync` the directory is
  // flushed after (one step on Windows). May also return
  // kFileRenamedUnsynced: renamed, the directory not flushed.
  int (*rename)(OutFile* out, bool sync);
  // Flushes the data of closed temporaries that their lock descriptors
  // hold, together; errors[i] is 0 or the errno of files[i]'s failure.
  void (*syncHeld)(std::span<OutFile* const> files, std::span<int> errors);
  // Flushes the directory of the file `path` (one of a group's targets).
  int (*syncDirectory)(const char* path);
};

// The table that calls the system.
extern const OutFileOps kOutFileSystemOps;

// The table in use (kOutFileSystemOps unless a test installed another).
const OutFileOps& OutFileCurrentOps();

// Installs `ops` (null: the system's) and returns the table it replaces.
// Only while no output file is being ended, as tests do between cases.
const OutFileOps* OutFileSetOps(const OutFileOps* ops);

// Whether OutFileCreate may make temporaries without a name where the file
// system has them (on unless a test turned it off, to test named ones).
void OutFileAllowUnnamed(bool allowed);

// Installs a table for the lifetime of the guard, then the one before.
class OutFileOpsScope {
 public:
  explicit OutFileOpsScope(const OutFileOps* ops) : previous_(OutFileSetOps(ops)) {}
  ~OutFileOpsScope() { OutFileSetOps(previous_); }
  OutFileOpsScope(const OutFileOpsScope&) = delete;
  OutFileOpsScope& operator=(const OutFileOpsScope&) = delete;

 private:
  const OutFileOps* previous_;
};

#endif  // KELVAST_OUTFILE_OPS_H
