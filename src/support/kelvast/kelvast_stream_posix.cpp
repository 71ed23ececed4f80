// SPDX-License-Identifier: Apache-2.0
// The conversion's streams (POSIX): standard streams, a small X-file read
// whole with one call and parsed from a memory stream (fmemopen). Nothing
// beyond POSIX.
//
// Large-file offsets even where off_t is 32 bits by default: the descriptors
// open with O_LARGEFILE, so files past 2 GiB read and grow there too. This
// must come before any system header.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kelvast_stream.h"

namespace {

// Closes `fd` after a failure, keeping the failure's errno for the caller's
// message.
FILE* CloseAfterFailure(int fd, int error) {
  close(fd);
  errno = error;
  return nullptr;
}

// A stream on `fd` in `mode`, with `streamBuffer` as its buffer; closing
// the stream closes `fd`.
FILE* StreamOnDescriptor(int fd, const char* mode, std::span<char> streamBuffer) {
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) return CloseAfterFailure(fd, errno);
  std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

// One read of up to `size` bytes from the start of `fd` into `image` (again
// only when a signal cuts it short): the bytes read, or -1.
ssize_t ReadOnce(int fd, std::span<uint8_t> image, size_t size) {
  ssize_t got;
  do {
    got = read(fd, image.data(), size);
  } while (got < 0 && errno == EINTR);
  return got;
}

// The stream for `fd` once `got` bytes of it are in `image`: when they are
// the whole file (`whole`), a memory stream on them, and `fd` is closed;
// otherwise a stream on `fd` from the start, where a failure shows where it
// would anyway.
FILE* StreamAfterRead(int fd, std::span<uint8_t> image, ssize_t got, bool whole,
                      std::span<char> streamBuffer) {
  FILE* file = whole ? fmemopen(image.data(), static_cast<size_t>(got), "rb") : nullptr;
  if (file == nullptr) {
    if (got != 0 && lseek(fd, 0, SEEK_SET) != 0) return CloseAfterFailure(fd, errno);
    return StreamOnDescriptor(fd, "rb", streamBuffer);
  }
  close(fd);
  std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

}  // namespace

FILE* FileOpenRead(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  // A directory opens for reading, but every read of it fails; say so now
  // rather than fail later with a misleading message.
  if (known && S_ISDIR(info.st_mode)) return CloseAfterFailure(fd, EISDIR);
  if (!known || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
      static_cast<uint64_t>(info.st_size) > image.size()) {
    return StreamOnDescriptor(fd, "rb", streamBuffer);
  }
  // Not read whole when the file changed or a read failed.
  const auto size = static_cast<size_t>(info.st_size);
  const ssize_t got = ReadOnce(fd, image, size);
  return StreamAfterRead(fd, image, got, got == static_cast<ssize_t>(size), streamBuffer);
}

FILE* FileOpenReadRegular(const char* path, std::span<uint8_t> image,
                          std::span<char> streamBuffer) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const ssize_t got = ReadOnce(fd, image, image.size());
  if (got < 0 && errno == EISDIR) return CloseAfterFailure(fd, EISDIR);
  // A read of a regular file that ends short of what was asked ends at the
  // file's end: the file is in the image, whole. Empty, larger than the
  // image, or unreadable: a stream from the start.
  const bool whole = got > 0 && static_cast<size_t>(got) < image.size();
  return StreamAfterRead(fd, image, got, whole, streamBuffer);
}

FILE* FileCreateUpdate(const char* path, std::span<char> streamBuffer) {
  // "e": closed on exec (O_CLOEXEC), as every descriptor the program opens.
  FILE* file = std::fopen(path, "w+be");
  if (file != nullptr) std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

int FileReadsFromMemory(FILE* file) { return fileno(file) < 0 ? 1 : 0; }
