// SPDX-License-Identifier: Apache-2.0
// Exclusive creation, replacing renames and flushes to stable storage
// (Windows). Paths are UTF-8, as
// the programs run with the UTF-8 code page.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>

#include "kelvast_newfile.h"

namespace {

// errno for the system's error of a failed MoveFileEx, so that
// FileLastErrorText can name it.
int ErrnoFromSystem(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

// Creates `path` only when nothing of that name exists and opens it with
// `mode` ("wb" or "w+b"; `access` the matching _O_WRONLY or _O_RDWR). Null
// on failure, with errno kept and `*nameTaken` (may be null) nonzero when
// the name was taken; a file made but not opened as a stream is removed.
FILE* CreateExclusive(const char* path, int access, const char* mode, int* nameTaken) {
  if (nameTaken != nullptr) *nameTaken = 0;
  int descriptor = -1;
  // The C runtime sets errno from the system's error.
  if (_sopen_s(&descriptor, path, access | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    if (nameTaken != nullptr && errno == EEXIST) *nameTaken = 1;
    return nullptr;
  }
  FILE* file = _fdopen(descriptor, mode);
  if (file == nullptr) {
    const int error = errno;
    _close(descriptor);
    (void)DeleteFileA(path);
    errno = error;
  }
  return file;
}

}  // namespace

FILE* FileCreateNew(const char* path, int* nameTaken) {
  return CreateExclusive(path, _O_WRONLY, "wb", nameTaken);
}

FILE* FileCreateNewUpdate(const char* path, std::span<char> streamBuffer, int* nameTaken) {
  FILE* file = CreateExclusive(path, _O_RDWR, "w+b", nameTaken);
  if (file != nullptr) std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

int FileRemove(const char* path) {
  if (DeleteFileA(path) != 0) return 0;
  errno = ErrnoFromSystem(GetLastError());
  return -1;
}

int FileRenameReplacing(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0) return 0;
  errno = ErrnoFromSystem(GetLastError());
  return -1;
}

int FileSyncToStorage(FILE* file) {
  if (std::fflush(file) != 0) return -1;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  if (FlushFileBuffers(handle) != 0) return 0;
  errno = ErrnoFromSystem(GetLastError());
  return -1;
}

// The write-through move returns only once the change of names is on disk:
// there is no directory to flush afterwards.
int FileRenameReplacingSynced(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) return 0;
  errno = ErrnoFromSystem(GetLastError());
  return -1;
}

void LibIgnoreFileSizeSignal(void) {}

// Names reach the disk with the write-through move that gives them.
int FileSyncDirectoryOf(const char*) { return 0; }
