// SPDX-License-Identifier: Apache-2.0
// Wildcard file search over a sorted snapshot of regular files. The
// platform's file (kelvast_find_<platform>.cpp) expands the pattern.
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "kelvast.h"
#include "kelvast_internal.h"

namespace {

struct Search {
  std::vector<std::string> matches;
  // The identity of every regular file the pattern matched, so that a path
  // can be recognised as one of them whatever its text.
  std::set<FileIdentity> files;
  size_t next = 0;
};

std::map<int32_t, Search> g_searches;
int32_t g_lastHandle = 0;

Search TakeSnapshot(const char* pattern) {
  Search search;
  for (const std::string& path : FindExpandPattern(pattern)) {
    FileIdentity identity;
    bool regular = false;
    // Directories, link loops and devices are passed over.
    if (!FileIdentityOf(path.c_str(), &identity, &regular) || !regular) continue;
    search.files.insert(identity);
    if (path.size() > kPathMaxLength) {
      if (MessageMask & kMsgWarning) {
        const int32_t status = 0;
        LogMessage(0, 0, 0, kMsgWarning, 0, __FILE__, __LINE__, &status,
                   "WARNING: path longer than %zu characters, file skipped: %s", kPathMaxLength,
                   path.c_str());
      }
      continue;
    }
    search.matches.push_back(path);
  }
  return search;
}

}  // namespace

int FileFindNext(int32_t* handle, const char* pattern, char* buffer, int /*flags*/) {
  if (*handle == 0) {
    do {
      g_lastHandle = g_lastHandle == INT32_MAX ? 1 : g_lastHandle + 1;
    } while (g_searches.count(g_lastHandle) != 0);
    g_searches[g_lastHandle] = TakeSnapshot(pattern);
    *handle = g_lastHandle;
  }
  auto it = g_searches.find(*handle);
  if (it == g_searches.end()) return 0;
  Search& search = it->second;
  if (search.next >= search.matches.size()) {
    g_searches.erase(it);
    *handle = 0;
    return 0;
  }
  const std::string& path = search.matches[search.next++];
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return 1;
}

int FileFindIsMatch(int32_t handle, const char* path) {
  const auto it = g_searches.find(handle);
  FileIdentity identity;
  bool regular = false;
  if (handle == 0 || it == g_searches.end() || !FileIdentityOf(path, &identity, &regular)) {
    return 0;
  }
  return it->second.files.count(identity) != 0 ? 1 : 0;
}

int PathIsDirectory(const char* path) {
  // UTF-8 text, as every path of the programs, in the native separator.
  char native[kPathBufferSize];
  if (PathCopy(native, path) != 0) return 0;
  const std::u8string text(native, native + std::strlen(native));
  std::error_code error;
  return std::filesystem::is_directory(text, error) ? 1 : 0;
}
