// SPDX-License-Identifier: Apache-2.0
// Exclusive creation, replacing renames and the file-size signal (POSIX).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "kelvast.h"

FILE* FileCreateNew(const char* path, int* nameTaken) {
  if (nameTaken != nullptr) *nameTaken = 0;
  // O_EXCL also refuses a symbolic link of that name, dangling or not.
  const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (nameTaken != nullptr && errno == EEXIST) *nameTaken = 1;
    return nullptr;
  }
  FILE* file = fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(path);
    errno = error;
  }
  return file;
}

int FileRenameReplacing(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

void LibIgnoreFileSizeSignal(void) { std::signal(SIGXFSZ, SIG_IGN); }
