// SPDX-License-Identifier: Apache-2.0
// Output files, the system's side (Windows): temporaries made exclusively
// and held under a byte-range lock (LockFileEx) while written, and the
// removal of leftovers that no writer holds. Windows has no SIGXFSZ, and an
// open file cannot be removed when Ctrl-C ends the program.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "kelvast_internal.h"

namespace {

// The lock covers one byte far past any end a file reaches, so that it
// never stands in the way of the file's own reads and writes.
bool LockFar(HANDLE handle) {
  OVERLAPPED where{};
  where.Offset = 0xFFFFFFFEu;
  where.OffsetHigh = 0x7FFFFFFFu;
  return LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) !=
         0;
}

}  // namespace

intptr_t OutFileOpenLocked(const char* path, int* nameTaken) {
  *nameTaken = 0;
  int descriptor = -1;
  // The C runtime sets errno from the system's error.
  if (_sopen_s(&descriptor, path, _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) {
    if (errno == EEXIST) *nameTaken = 1;
    return -1;
  }
  if (!LockFar(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)))) {
    _close(descriptor);
    *nameTaken = 1;
    errno = EEXIST;
    return -1;
  }
  return descriptor;
}

void OutFileCloseHandle(intptr_t handle) { _close(static_cast<int>(handle)); }

// A second handle opened without FILE_SHARE_DELETE would make the rename
// fail; the temporary is unlocked from its close to its rename.
intptr_t OutFileHoldLock(intptr_t) { return -1; }

bool OutFileRemoveIfUnheld(const char* path) {
  const HANDLE handle =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool unheld = GetFileType(handle) == FILE_TYPE_DISK && LockFar(handle);
  CloseHandle(handle);
  // A writer that holds it open also keeps it from being removed.
  return unheld && DeleteFileA(path) != 0;
}

void OutFileProtectProcess() {}

int OutFileRegister(const char*) { return -1; }

bool OutFileRegistered(int, const char*, bool) { return true; }

void OutFileUnregister(int) {}
