// SPDX-License-Identifier: Apache-2.0
// New files gathered in memory (POSIX): a memory stream (fmemopen) on the
// caller's image, written to the file's descriptor with pwrite. A small Y
// file then costs its creation, one write per flush and its close, where a
// file stream would seek, read back and write its head piece by piece.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kelvast_file.h"
#include "kelvast_internal.h"
#include "kelvast_newfile.h"
#include "kelvast_spool.h"

namespace {

bool InMemory(const FileSpool* spool) { return spool->handle >= 0; }

// Writes `size` bytes of `bytes` at the start of `descriptor`, resuming after
// a short write or a signal.
bool WriteAtStart(int descriptor, const uint8_t* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pwrite(descriptor, bytes + done, size - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// Writes every byte the memory stream holds to the file. A stream that
// filled its image may have lost its last byte to the terminating zero that
// a memory stream writes: such a file is refused, not written.
int WriteOut(FileSpool* spool) {
  if (std::fflush(spool->stream) != 0) return -1;
  const int64_t size = FileSize64(spool->stream);
  if (size < 0) return -1;
  if (static_cast<uint64_t>(size) >= spool->capacity) {
    errno = EFBIG;
    return -1;
  }
  const auto descriptor = static_cast<int>(spool->handle);
  return WriteAtStart(descriptor, spool->image, static_cast<size_t>(size)) ? 0 : -1;
}

}  // namespace

int FileSpoolOnDescriptor(intptr_t handle, std::span<uint8_t> image, std::span<char> streamBuffer,
                          FileSpool* spool) {
  *spool = FileSpool{};
  const auto descriptor = static_cast<int>(handle);
  if (image.empty()) {
    FILE* stream = fdopen(descriptor, "w+b");
    if (stream == nullptr) return -1;
    std::setvbuf(stream, streamBuffer.data(), _IOFBF, streamBuffer.size());
    spool->stream = stream;
    return 0;
  }
  FILE* stream = fmemopen(image.data(), image.size(), "w+");
  if (stream == nullptr) return -1;
  std::setvbuf(stream, streamBuffer.data(), _IOFBF, streamBuffer.size());
  spool->stream = stream;
  spool->handle = descriptor;
  spool->image = image.data();
  spool->capacity = image.size();
  spool->buffer = streamBuffer.data();
  spool->bufferSize = streamBuffer.size();
  return 0;
}

int FileSpoolCreateNew(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer,
                       int* nameTaken, FileSpool* spool) {
  *spool = FileSpool{};
  if (image.empty()) {
    spool->stream = FileCreateNewUpdate(path, streamBuffer, nameTaken);
    return spool->stream != nullptr ? 0 : -1;
  }
  if (nameTaken != nullptr) *nameTaken = 0;
  // O_EXCL also refuses a symbolic link of that name, dangling or not.
  // Read and write: should the spool spill, its file stream reads back.
  const int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (nameTaken != nullptr && errno == EEXIST) *nameTaken = 1;
    return -1;
  }
  if (FileSpoolOnDescriptor(descriptor, image, streamBuffer, spool) != 0) {
    const int error = errno;
    close(descriptor);
    unlink(path);
    errno = error;
    return -1;
  }
  return 0;
}

int FileSpoolInMemory(const FileSpool* spool) { return InMemory(spool) ? 1 : 0; }

int FileSpoolSpill(FileSpool* spool) {
  if (!InMemory(spool)) return 0;
  const off_t position = ftello(spool->stream);
  if (position < 0 || WriteOut(spool) != 0) return -1;
  FILE* stream = fdopen(static_cast<int>(spool->handle), "r+b");
  if (stream == nullptr) return -1;
  // Everything is written out: the memory stream closes without a write,
  // and its buffer passes to the file stream.
  (void)std::fclose(spool->stream);
  std::setvbuf(stream, spool->buffer, _IOFBF, spool->bufferSize);
  spool->stream = stream;
  spool->handle = -1;
  spool->image = nullptr;
  spool->capacity = 0;
  return fseeko(stream, position, SEEK_SET) == 0 ? 0 : -1;
}

int FileSpoolFlush(FileSpool* spool) {
  if (!InMemory(spool)) return std::fflush(spool->stream) == 0 ? 0 : -1;
  return WriteOut(spool);
}

int FileSpoolSync(FileSpool* spool) {
  if (!InMemory(spool)) return FileSyncToStorage(spool->stream);
  if (WriteOut(spool) != 0) return -1;
  return fsync(static_cast<int>(spool->handle)) == 0 ? 0 : -1;
}

int FileSpoolSyncWritten(FileSpool* spool) {
  if (!InMemory(spool)) return FileSyncToStorage(spool->stream);
  return fsync(static_cast<int>(spool->handle)) == 0 ? 0 : -1;
}

int FileSpoolCloseWritten(FileSpool* spool) {
  if (!InMemory(spool)) return FileSpoolClose(spool);
  // Everything is written out: the memory stream closes without a write.
  (void)std::fclose(spool->stream);
  const bool ok = close(static_cast<int>(spool->handle)) == 0;
  const int error = errno;
  *spool = FileSpool{};
  errno = error;
  return ok ? 0 : -1;
}

int FileSpoolClose(FileSpool* spool) {
  if (!InMemory(spool)) {
    const int closed = std::fclose(spool->stream);
    *spool = FileSpool{};
    return closed == 0 ? 0 : -1;
  }
  bool ok = WriteOut(spool) == 0;
  int error = errno;
  if (std::fclose(spool->stream) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (close(static_cast<int>(spool->handle)) != 0 && ok) {
    ok = false;
    error = errno;
  }
  *spool = FileSpool{};
  errno = error;
  return ok ? 0 : -1;
}
