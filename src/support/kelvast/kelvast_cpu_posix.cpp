// SPDX-License-Identifier: Apache-2.0
// The processors the process may run on (POSIX; on Linux its affinity mask,
// elsewhere the processors online).
#ifdef __linux__
#include <sched.h>
#endif
#include <unistd.h>

#include "kelvast_lib.h"

uint32_t LibProcessorCount(void) {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<uint32_t>(count);
  }
#endif
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 1;
}
