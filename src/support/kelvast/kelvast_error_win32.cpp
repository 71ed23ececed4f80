// SPDX-License-Identifier: Apache-2.0
// The system's reason for a failed file operation (Windows: the C runtime's
// errno, which its file functions set from the system's error).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kelvast_error.h"

const char* FileLastErrorText(void) {
  const int error = errno;
  static thread_local char text[128];
  char buffer[sizeof text];
  buffer[0] = '\0';
  if (strerror_s(buffer, sizeof buffer, error) != 0 || buffer[0] == '\0') {
    std::snprintf(text, sizeof text, "system error %d", error);
  } else {
    std::snprintf(text, sizeof text, "%s", buffer);
  }
  errno = error;
  return text;
}
