// SPDX-License-Identifier: Apache-2.0
// New files gathered in memory (Windows): the C runtime has no memory
// stream, so every spool is a plain file stream.
#include <cstdio>

#include "kelvast_internal.h"
#include "kelvast_newfile.h"
#include "kelvast_spool.h"

// `image` is ignored: every spool starts as a file stream, and FileCreateNewUpdate also sets
// `*nameTaken`.
int FileSpoolCreateNew(const char* path, std::span<uint8_t> /*image*/, std::span<char> streamBuffer,
                       int* nameTaken, FileSpool* spool) {
  *spool = FileSpool{};
  spool->stream = FileCreateNewUpdate(path, streamBuffer, nameTaken);
  return spool->stream != nullptr ? 0 : -1;
}

// No spool is ever held in memory here, so the in-memory paths below reduce to plain stream calls.
int FileSpoolInMemory(const FileSpool* /*spool*/) { return 0; }

int FileSpoolSpill(FileSpool* /*spool*/) { return 0; }

int FileSpoolFlush(FileSpool* spool) { return std::fflush(spool->stream) == 0 ? 0 : -1; }

int FileSpoolSync(FileSpool* spool) { return FileSyncToStorage(spool->stream); }

// The spool is reset even when fclose fails; only the -1 tells of it.
int FileSpoolClose(FileSpool* spool) {
  const int closed = std::fclose(spool->stream);
  *spool = FileSpool{};
  return closed == 0 ? 0 : -1;
}

int FileSpoolOnDescriptor(intptr_t handle, std::span<uint8_t> /*image*/,
                          std::span<char> streamBuffer, FileSpool* spool) {
  *spool = FileSpool{};
  // On failure the descriptor stays open for the caller; on success closing the stream closes it.
  FILE* stream = _fdopen(static_cast<int>(handle), "w+b");
  if (stream == nullptr) return -1;
  std::setvbuf(stream, streamBuffer.data(), _IOFBF, streamBuffer.size());
  spool->stream = stream;
  return 0;
}

int FileSpoolSyncWritten(FileSpool* spool) { return FileSyncToStorage(spool->stream); }

// Nothing waits in memory, so this is the ordinary close.
int FileSpoolCloseWritten(FileSpool* spool) { return FileSpoolClose(spool); }
