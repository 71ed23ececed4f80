// SPDX-License-Identifier: Apache-2.0
// Flushing held temporaries together (Windows): no lock outlives its
// handle (OutFileHoldLock), so no temporary is held past its close; each is
// flushed before it is closed instead.
#include <cerrno>

#include "kelvast_internal.h"

void OutFileSyncHeldFiles(std::span<OutFile* const>, std::span<int> errors) {
  for (int& error : errors) error = EBADF;
}
