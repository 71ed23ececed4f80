// SPDX-License-Identifier: Apache-2.0
// Read-only mappings of whole files (POSIX): mmap.
// The programs read their inputs instead (mapping measured slower, see
// bench/README.md); bench/read_bench maps with these to measure it again.
// They stay in the support library with every other system call.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "kelvast_map.h"

int FileMapRead(const char* path, FileMapping* mapping) {
  *mapping = FileMapping{};
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  int error = 0;
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode) || info.st_size <= 0 ||
             static_cast<uint64_t>(info.st_size) > SIZE_MAX) {
    error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
  } else {
    const auto size = static_cast<size_t>(info.st_size);
    void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
      error = errno;
    } else {
      // Read front to back once: the system may read ahead and drop behind.
      (void)posix_madvise(view, size, POSIX_MADV_SEQUENTIAL);
      mapping->data = static_cast<const uint8_t*>(view);
      mapping->size = static_cast<uint64_t>(size);
    }
  }
  close(fd);  // the mapping stays valid without the descriptor
  if (error != 0) errno = error;
  return error != 0 ? -1 : 0;
}

void FileUnmap(FileMapping* mapping) {
  if (mapping->data != nullptr) {
    munmap(const_cast<uint8_t*>(mapping->data), static_cast<size_t>(mapping->size));
  }
  *mapping = FileMapping{};
}
