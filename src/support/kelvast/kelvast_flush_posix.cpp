// SPDX-License-Identifier: Apache-2.0
// Flushing held temporaries together (POSIX without a flush of a whole file
// system): each file's own fsync, through the descriptor that holds its lock.
#include <unistd.h>

#include <cerrno>

#include "kelvast_internal.h"

void OutFileSyncHeldFiles(std::span<OutFile* const> files, std::span<int> errors) {
  for (size_t i = 0; i < files.size(); ++i) {
    errors[i] = fsync(static_cast<int>(files[i]->lock)) == 0 ? 0 : errno;
  }
}
