// SPDX-License-Identifier: Apache-2.0
// What output files take from the file system (Linux): a temporary made
// without a name (O_TMPFILE), which no directory lists and no killed run
// leaves behind, and which takes its name with one link instead of a
// creation and a rename; space set aside for a large file at once
// (fallocate), which its writes then fill without allocating; and one
// syncfs of a file system for a group's files, which writes every file's
// data and commits the journal once, where an fsync of each file would
// commit it once per file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "kelvast_internal.h"
#include "kelvast_path.h"

namespace {

// The name under which /proc shows the file of `descriptor`.
std::string ProcPath(int descriptor) {
  char text[48];
  std::snprintf(text, sizeof text, "/proc/self/fd/%d", descriptor);
  return text;
}

// Whether a file without a name can be given one here: by its descriptor
// (AT_EMPTY_PATH, with the capability to read any file) or through /proc.
// Asked once; without either, a temporary always gets a name.
bool CanLink(int descriptor) {
  static const bool can = access(ProcPath(descriptor).c_str(), F_OK) == 0;
  return can;
}

// Each file's own flush, which tells each its own result.
void SyncEach(std::span<OutFile* const> files, std::span<int> errors) {
  for (size_t i = 0; i < files.size(); ++i) {
    errors[i] = fsync(static_cast<int>(files[i]->lock)) == 0 ? 0 : errno;
  }
}

}  // namespace

intptr_t OutFileOpenUnnamed(const char* directory) {
  // A file system without O_TMPFILE refuses it (EOPNOTSUPP; EISDIR on old
  // kernels): the caller then makes a named temporary.
  const int descriptor = open(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
  if (descriptor < 0) return -1;
  // No other program can open it; it is locked only should it take a
  // temporary name (OutFileLinkUnnamed).
  if (!CanLink(descriptor)) {
    close(descriptor);
    errno = EOPNOTSUPP;
    return -1;
  }
  return descriptor;
}

int OutFileLinkUnnamed(intptr_t handle, const char* path, bool temporary) {
  const auto descriptor = static_cast<int>(handle);
  // Under a temporary name it is locked as a named temporary is, so that
  // another run's cleanup leaves it alone.
  if (temporary && flock(descriptor, LOCK_EX | LOCK_NB) != 0) return -1;
  if (linkat(descriptor, "", AT_FDCWD, path, AT_EMPTY_PATH) == 0) return 0;
  // Without the capability that AT_EMPTY_PATH needs (ENOENT), through /proc.
  if (errno != ENOENT) return -1;
  return linkat(AT_FDCWD, ProcPath(descriptor).c_str(), AT_FDCWD, path, AT_SYMLINK_FOLLOW) == 0
             ? 0
             : -1;
}

int OutFileReserveSpace(intptr_t handle, uint64_t bytes) {
  if (bytes > static_cast<uint64_t>(INT64_MAX)) return -1;
  return fallocate(static_cast<int>(handle), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
}

void OutFileTrimReserved(intptr_t handle) {
  const auto descriptor = static_cast<int>(handle);
  struct stat status {};
  // Truncating to its own size frees the blocks past the end.
  if (fstat(descriptor, &status) == 0) (void)ftruncate(descriptor, status.st_size);
}

void OutFileSyncHeldFiles(std::span<OutFile* const> files, std::span<int> errors) {
  // Files of one directory share a file system. Its flush goes through the
  // descriptor of the file created first: syncfs reports the failed
  // write-backs of the file system since that descriptor was opened, so
  // it sees those of every file of the group.
  std::map<std::string, const OutFile*> oldest;
  for (const OutFile* out : files) {
    auto [at, added] = oldest.emplace(PathDirectoryOf(out->temporary.c_str()), out);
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
