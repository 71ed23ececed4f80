// SPDX-License-Identifier: Apache-2.0
// Path texts in fixed 260-byte buffers. Both '/' and '\' separate, so that
// texts written for either convention work; copies use the native one.
#include <cstring>

#include "kelvast_path.h"

namespace {
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

// Copies `text` into `buffer` with each '/' or '\' made the native separator. A text longer than
// kPathMaxLength leaves `buffer` empty and returns 1; otherwise 0, so `buffer` needs
// kPathMaxLength + 1 bytes.
int PathCopy(char* buffer, const char* text) {
  const size_t length = std::strlen(text);
  if (length > kPathMaxLength) {
    buffer[0] = '\0';
    return 1;
  }
  for (size_t i = 0; i < length; ++i)
    buffer[i] = IsSeparator(text[i]) ? kPathNativeSeparator : text[i];
  buffer[length] = '\0';
  return 0;
}

int PathEndsWithSeparator(const char* text) {
  const size_t length = std::strlen(text);
  return length > 0 && IsSeparator(text[length - 1]) ? 1 : 0;
}

// Fails with 1, leaving `buffer` as it was, when the separator would take the text past
// kPathMaxLength.
int PathAppendSeparator(char* buffer) {
  const size_t length = strnlen(buffer, kPathBufferSize);
  if (length + 1 > kPathMaxLength) return 1;
  buffer[length] = kPathNativeSeparator;
  buffer[length + 1] = '\0';
  return 0;
}

// Points just past the last separator of either kind: "a/b\c.txt" gives "c.txt", and "dir/" gives
// an empty name.
const char* PathFileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (IsSeparator(*p)) name = p + 1;
  }
  return name;
}

// "c.txt" gives "."; "a/b" gives "a/", keeping the trailing separator.
std::string PathDirectoryOf(const char* path) {
  const char* name = PathFileNamePart(path);
  return name == path ? std::string(".") : std::string(path, name);
}

void PathGetFileName(char* destination, const char* path) {
  const char* name = PathFileNamePart(path);
  // memmove, since `destination` may be `path` itself.
  std::memmove(destination, name, std::strlen(name) + 1);
}
