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

#include <cstdio>
#include <cstdlib>

#include "kelvast.h"
#include "kelvast_internal.h"

const char kPathNativeSeparator = '\\';

bool FileIdentityOf(const char* path, FileIdentity* identity, bool* isRegular) {
  // No access asked for, every sharing mode allowed: this opens files that
  // others hold open too. Backup semantics opens directories as well; links
  // are followed.
  const HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(handle, &info) != 0;
  const DWORD type = GetFileType(handle);
  CloseHandle(handle);
  if (!known) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  *isRegular = type == FILE_TYPE_DISK && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  return true;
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
