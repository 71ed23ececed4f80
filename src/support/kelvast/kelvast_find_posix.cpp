// SPDX-License-Identifier: Apache-2.0
// Directory listing for the wildcard search (POSIX): opendir and readdir.
#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "kelvast_internal.h"

// Names are case-sensitive, paths start at '/'; every name opens as it is.
const FindRules kFindRules = {false, false, false};

namespace {

FindEntryKind KindOf([[maybe_unused]] const dirent* entry) {
#ifdef DT_DIR  // d_type is no POSIX field, but the systems in use fill it
  if (entry->d_type == DT_DIR) return FindEntryKind::kDirectory;
  if (entry->d_type == DT_REG) return FindEntryKind::kRegular;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return FindEntryKind::kNotDirectory;
#endif
  return FindEntryKind::kUnknown;
}

}  // namespace

bool FindListDirectory(const std::string& path, FindVisitFn visit, void* context) {
  DIR* directory = opendir(path.empty() ? "." : path.c_str());
  if (directory == nullptr) return false;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) break;
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    visit(context, name, KindOf(entry));
  }
  const int error = errno;
  closedir(directory);
  errno = error;
  return error == 0;
}
