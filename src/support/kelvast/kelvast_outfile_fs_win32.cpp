// SPDX-License-Identifier: Apache-2.0
// What output files take from the file system (Windows): no file without a
// name; and no lock outlives its handle (OutFileHoldLock), so no temporary
// is held past its close for a group's flush: each is flushed before its
// close instead.
#include <cerrno>

#include "kelvast_internal.h"

intptr_t OutFileOpenUnnamed(const char*) {
  errno = ENOSYS;
  return -1;
}

int OutFileLinkUnnamed(intptr_t, const char*, bool) {
  errno = ENOSYS;
  return -1;
}

int OutFileReserveSpace(intptr_t, uint64_t) {
  errno = ENOSYS;
  return -1;
}

void OutFileTrimReserved(intptr_t) {}

void OutFileSyncHeldFiles(std::span<OutFile* const>, std::span<int> errors) {
  for (int& error : errors) error = EBADF;
}
