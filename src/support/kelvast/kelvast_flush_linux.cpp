// SPDX-License-Identifier: Apache-2.0
// Flushing held temporaries together (Linux): one syncfs of their file
// system writes every file's data and commits the journal once, where an
// fsync of each file would commit it once per file.
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "kelvast_internal.h"
#include "kelvast_path.h"

namespace {

// Each file's own flush, which tells each its own result.
void SyncEach(std::span<OutFile* const> files, std::span<int> errors) {
  for (size_t i = 0; i < files.size(); ++i) {
    errors[i] = fsync(static_cast<int>(files[i]->lock)) == 0 ? 0 : errno;
  }
}

}  // namespace

void OutFileSyncHeldFiles(std::span<OutFile* const> files, std::span<int> errors) {
  // Files of one directory share a file system. Its flush goes through the
  // descriptor of the file created first: syncfs reports the failed
  // write-backs of the file system since that descriptor was opened, so
  // it sees those of every file of the group.
  std::map<std::string, const OutFile*> oldest;
  for (const OutFile* out : files) {
    const char* path = out->temporary.c_str();
    const std::string directory(path, PathFileNamePart(path));
    auto [at, added] = oldest.emplace(directory, out);
    if (!added && out->serial < at->second->serial) at->second = out;
  }
  for (const auto& [directory, out] : oldest) {
    if (syncfs(static_cast<int>(out->lock)) != 0) {
      // A failure may be another file's of the same file system: each file
      // learns its own.
      SyncEach(files, errors);
      return;
    }
  }
  for (int& error : errors) error = 0;
}
