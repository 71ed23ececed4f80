// SPDX-License-Identifier: Apache-2.0
// What output files take from the file system (POSIX, beyond it nothing):
// no file without a name, and a group's files flushed each with its own
// fsync, through the descriptor that holds its lock.
#include <unistd.h>

#include <cerrno>

#include "kelvast_internal.h"

intptr_t OutFileOpenUnnamed(const char*) {
  errno = EOPNOTSUPP;
  return -1;
}

int OutFileLinkUnnamed(intptr_t, const char*, bool) {
  errno = EOPNOTSUPP;
  return -1;
}

int OutFileReserveSpace(intptr_t, uint64_t) {
  errno = EOPNOTSUPP;
  return -1;
}

void OutFileTrimReserved(intptr_t) {}

void OutFileSyncHeldFiles(std::span<OutFile* const> files, std::span<int> errors) {
  for (size_t i = 0; i < files.size(); ++i) {
    errors[i] = fsync(static_cast<int>(files[i]->lock)) == 0 ? 0 : errno;
  }
}
