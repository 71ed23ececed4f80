// SPDX-License-Identifier: Apache-2.0
// Whether a directory can take new files (Windows).
//
// Access rights are lists of the file system, which neither attributes nor
// the C runtime's _access show: the answer comes from creating a file there,
// exclusively, that the system deletes as soon as it is closed.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "kelvast_file.h"
#include "kelvast_path.h"

namespace {

// The C runtime's errno for a failed creation, so that FileLastErrorText
// gives the reason as it does for a failed fopen.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    default:
      return EACCES;
  }
}

// A path that ends with a separator is not found when what it names is a
// file; the reason is then that the file is not a directory.
bool IsFileBeforeSeparator(const char* native) {
  std::string trimmed = native;
  while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/') &&
         trimmed[trimmed.size() - 2] != ':') {
    trimmed.pop_back();
  }
  if (trimmed.size() == std::char_traits<char>::length(native)) return false;
  const DWORD attributes = GetFileAttributesA(trimmed.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

int PathCheckWritableDirectory(const char* path) {
  char native[kPathBufferSize];
  if (path == nullptr || PathCopy(native, path) != 0) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const DWORD attributes = GetFileAttributesA(native);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    errno = IsFileBeforeSeparator(native) ? ENOTDIR : ErrnoOf(error);
    return -1;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return -1;
  }
  std::string probe = native;
  if (PathEndsWithSeparator(native) == 0) probe += '\\';
  char name[64];
  std::snprintf(name, sizeof name, "~quorvale-probe-%lu", GetCurrentProcessId());
  probe += name;
  const HANDLE handle = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file of that name is there already: the directory takes files.
    if (error == ERROR_FILE_EXISTS) return 0;
    errno = ErrnoOf(error);
    return -1;
  }
  CloseHandle(handle);
  return 0;
}
