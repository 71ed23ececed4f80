// SPDX-License-Identifier: Apache-2.0
// The processors the process may run on (Windows: its affinity mask).
#include <windows.h>

#include <bit>

#include "kelvast_lib.h"

uint32_t LibProcessorCount(void) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<uint32_t>(std::popcount(static_cast<unsigned long long>(process)));
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? info.dwNumberOfProcessors : 1;
}
