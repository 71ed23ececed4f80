// SPDX-License-Identifier: Apache-2.0
// Directory listing for the wildcard search (Windows): FindFirstFileExW on
// the UTF-16 form of the path, names handed on as UTF-8.
#include <windows.h>

#include <string>

#include "kelvast_internal.h"

// Letters match in either case, as the file system treats them; drive and
// share roots; names that the path calls would read as another file are
// refused.
const FindRules kFindRules = {true, true, true};

namespace {

std::string Utf8Name(const wchar_t* name) {
  std::string text;
  const int length = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return text;
  text.resize(static_cast<size_t>(length));
  WideCharToMultiByte(CP_UTF8, 0, name, -1, text.data(), length, nullptr, nullptr);
  text.pop_back();  // the NUL
  return text;
}

}  // namespace

bool FindListDirectory(const std::string& path, FindVisitFn visit, void* context) {
  std::string all = path;
  const bool driveOnly = all.size() == 2 && all[1] == ':';
  if (!all.empty() && all.back() != '\\' && all.back() != '/' && !driveOnly) all += '\\';
  all += '*';
  WIN32_FIND_DATAW found;
  const HANDLE handle = FindFirstFileExW(WidePath(all).c_str(), FindExInfoBasic, &found,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (handle == INVALID_HANDLE_VALUE) {
    // An empty directory has "." and ".." at least; only a drive's root may
    // have nothing at all.
    if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
    SetErrnoFromLastError();
    return false;
  }
  bool complete = true;
  do {
    const std::string name = Utf8Name(found.cFileName);
    if (name.empty() || name == "." || name == "..") continue;
    // A link's attributes are its own; whether it leads to a directory
    // takes a look through it.
    const DWORD attributes = found.dwFileAttributes;
    const FindEntryKind kind =
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FindEntryKind::kUnknown
        : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FindEntryKind::kDirectory
                                                         : FindEntryKind::kNotDirectory;
    visit(context, name.c_str(), kind);
  } while (FindNextFileW(handle, &found) != 0);
  if (GetLastError() != ERROR_NO_MORE_FILES) {
    SetErrnoFromLastError();
    complete = false;
  }
  FindClose(handle);
  return complete;
}
