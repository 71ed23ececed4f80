// SPDX-License-Identifier: Apache-2.0
// Whether a directory can take new files (POSIX).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kelvast_file.h"
#include "kelvast_path.h"

int PathCheckWritableDirectory(const char* path) {
  char native[kPathBufferSize];
  if (path == nullptr || PathCopy(native, path) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  struct stat info {};
  if (stat(native, &info) != 0) return -1;
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  // Creating a file in a directory takes write and search permission on it,
  // for the process's effective ids; a read-only file system answers EROFS.
  return faccessat(AT_FDCWD, native, W_OK | X_OK, AT_EACCESS) == 0 ? 0 : -1;
}
