// SPDX-License-Identifier: Apache-2.0
// Read-only mappings of whole files (Windows): a file mapping object and a
// view of it.
// The programs read their inputs instead (mapping measured slower, see
// bench/README.md); bench/read_bench maps with these to measure it again.
// They stay in the support library with every other system call.
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "kelvast_internal.h"
#include "kelvast_map.h"

int FileMapRead(const char* path, FileMapping* mapping) {
  *mapping = FileMapping{};
  const HANDLE file =
      CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    SetErrnoFromLastError();
    return -1;
  }
  LARGE_INTEGER size{};
  HANDLE section = nullptr;
  const void* view = nullptr;
  if (GetFileSizeEx(file, &size) == 0) {
    SetErrnoFromLastError();
  } else if (size.QuadPart <= 0 || static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
    errno = EINVAL;  // nothing to map, or more than the address space holds, as on POSIX
  } else if ((section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) ==
                 nullptr ||
             (view = MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0)) == nullptr) {
    SetErrnoFromLastError();
  }
  // The view keeps the mapping object and the file open by itself.
  if (section != nullptr) CloseHandle(section);
  CloseHandle(file);
  if (view == nullptr) return -1;
  mapping->data = static_cast<const uint8_t*>(view);
  mapping->size = static_cast<uint64_t>(size.QuadPart);
  return 0;
}

void FileUnmap(FileMapping* mapping) {
  if (mapping->data != nullptr) UnmapViewOfFile(mapping->data);
  *mapping = FileMapping{};
}
