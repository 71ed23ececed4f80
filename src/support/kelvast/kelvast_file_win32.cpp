// SPDX-License-Identifier: Apache-2.0
// File identity, 64-bit positions and the console (Windows).
//
// Paths are UTF-8: the programs run with the UTF-8 code page (their
// manifest), so the narrow calls take them as they are.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kelvast_file.h"
#include "kelvast_internal.h"
#include "kelvast_lib.h"
#include "kelvast_path.h"

const char kPathNativeSeparator = '\\';

std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) return wide;
  wide.resize(static_cast<size_t>(length));
  MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), length);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // Short paths go to the system as they are. A longer one gets the "\\?\"
  // form of its full path, which has no length limit (and which the system
  // takes literally: the search has refused names that would change).
  if (wide.size() < MAX_PATH - 12 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return wide;
  full.resize(written);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

void SetErrnoFromLastError() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_DIRECTORY:
      errno = ENOTDIR;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      errno = ENAMETOOLONG;
      break;
    case ERROR_CANT_RESOLVE_FILENAME:
      errno = ELOOP;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      errno = ENOMEM;
      break;
    default:
      errno = EIO;
      break;
  }
}

bool FileIdentityOf(const char* path, FileIdentity* identity, FileKind* kind) {
  // No access asked for, every sharing mode allowed: this opens files that
  // others hold open too. Backup semantics opens directories as well; links
  // are followed.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  if (!known) SetErrnoFromLastError();
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (!known) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  *kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kDirectory
          : type == FILE_TYPE_DISK                                ? FileKind::kRegular
                                                                  : FileKind::kOther;
  return true;
}

PathLook PathLookPlain(const char* path, FileIdentity* identity) {
  // The attributes say nothing of the file index: two looks here.
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return GetLastError() == ERROR_FILE_NOT_FOUND ? PathLook::kAbsent : PathLook::kOther;
  }
  const DWORD notPlain =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  if ((attributes & notPlain) != 0) return PathLook::kOther;
  return FileGetIdentity(path, identity) == 0 ? PathLook::kPlain : PathLook::kOther;
}

int64_t FileSize64(FILE* file) {
  const int descriptor = _fileno(file);
  if (descriptor >= 0) {
    struct _stat64 info {};
    if (_fstat64(descriptor, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
  }
  const bool atEnd = feof(file) != 0;
  const int64_t here = _ftelli64(file);
  if (here < 0 || _fseeki64(file, 0, SEEK_END) != 0) return -1;
  const int64_t end = _ftelli64(file);
  if (_fseeki64(file, here, SEEK_SET) != 0) return -1;
  if (atEnd && here == end) (void)fgetc(file);
  return end < 0 ? -1 : end;
}

int64_t FileTell64(FILE* file) {
  const int64_t position = _ftelli64(file);
  return position < 0 ? -1 : position;
}

int FileSeek64(FILE* file, int64_t offset, int whence) {
  return _fseeki64(file, offset, whence) == 0 ? 0 : -1;
}

namespace {

// The console's code page before the program changed it (0: unchanged).
UINT g_consoleCodePage = 0;

// The code page belongs to the console window, not the process: give it
// back at exit.
void RestoreConsoleCodePage() {
  if (g_consoleCodePage != 0) SetConsoleOutputCP(g_consoleCodePage);
}

}  // namespace

int LibIsTerminal(FILE* stream) { return _isatty(_fileno(stream)) != 0 ? 1 : 0; }

void LibPrepareConsole(void) {
  // Text mode would turn every "\n" into "\r\n" and stop reading at a
  // Ctrl-Z byte: lines and bytes stay as on Linux.
  (void)_setmode(_fileno(stdin), _O_BINARY);
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  // A console shows the UTF-8 text as such while the program runs.
  const UINT codePage = GetConsoleOutputCP();
  if (codePage != 0 && codePage != CP_UTF8 && g_consoleCodePage == 0 &&
      SetConsoleOutputCP(CP_UTF8)) {
    g_consoleCodePage = codePage;
    std::atexit(RestoreConsoleCodePage);
  }
}
