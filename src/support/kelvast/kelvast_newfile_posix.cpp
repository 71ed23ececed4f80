// SPDX-License-Identifier: Apache-2.0
// Exclusive creation, replacing renames, flushes to stable storage and the
// file-size signal (POSIX).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "kelvast_newfile.h"
#include "kelvast_path.h"

namespace {

// Creates `path` only when nothing of that name exists and opens it with
// `mode` ("wb" or "w+b"; `access` the matching O_WRONLY or O_RDWR). Null on
// failure, with errno kept and `*nameTaken` (may be null) nonzero when the
// name was taken; a file made but not opened as a stream is removed.
FILE* CreateExclusive(const char* path, int access, const char* mode, int* nameTaken) {
  if (nameTaken != nullptr) *nameTaken = 0;
  // O_EXCL also refuses a symbolic link of that name, dangling or not.
  const int descriptor = open(path, access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (nameTaken != nullptr && errno == EEXIST) *nameTaken = 1;
    return nullptr;
  }
  FILE* file = fdopen(descriptor, mode);
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(path);
    errno = error;
  }
  return file;
}

}  // namespace

FILE* FileCreateNew(const char* path, int* nameTaken) {
  return CreateExclusive(path, O_WRONLY, "wb", nameTaken);
}

FILE* FileCreateNewUpdate(const char* path, std::span<char> streamBuffer, int* nameTaken) {
  FILE* file = CreateExclusive(path, O_RDWR, "w+b", nameTaken);
  if (file != nullptr) std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

int FileRemove(const char* path) { return unlink(path) == 0 ? 0 : -1; }

int FileRenameReplacing(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

int FileSyncToStorage(FILE* file) {
  if (std::fflush(file) != 0) return -1;
  return fsync(fileno(file)) == 0 ? 0 : -1;
}

int FileSyncDirectoryOf(const char* path) {
  const int descriptor = open(PathDirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  const int result = fsync(descriptor);
  const int error = errno;
  close(descriptor);
  errno = error;
  return result == 0 ? 0 : -1;
}

int FileRenameReplacingSynced(const char* from, const char* to) {
  if (rename(from, to) != 0) return -1;
  return FileSyncDirectoryOf(to) == 0 ? 0 : kFileRenamedUnsynced;
}

void LibIgnoreFileSizeSignal(void) { std::signal(SIGXFSZ, SIG_IGN); }
