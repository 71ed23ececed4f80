// SPDX-License-Identifier: Apache-2.0
// The system's reason for a failed file operation (POSIX: errno).
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kelvast_error.h"

namespace {

// strerror_r comes in two forms: the XSI one fills the buffer and returns 0,
// the GNU one returns the text (which may or may not be the buffer).
[[maybe_unused]] const char* PickText(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}
[[maybe_unused]] const char* PickText(const char* result, const char* /*buffer*/) { return result; }

}  // namespace

const char* FileLastErrorText(void) {
  const int error = errno;
  static thread_local char text[128];
  char buffer[sizeof text];
  buffer[0] = '\0';
  const char* found = PickText(strerror_r(error, buffer, sizeof buffer), buffer);
  if (found == nullptr || found[0] == '\0') {
    std::snprintf(text, sizeof text, "system error %d", error);
  } else {
    std::snprintf(text, sizeof text, "%s", found);
  }
  errno = error;
  return text;
}
