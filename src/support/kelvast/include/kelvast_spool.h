// SPDX-License-Identifier: Apache-2.0
// New files gathered in memory where the platform can, written with one
// call at each flush.
#ifndef KELVAST_SPOOL_H
#define KELVAST_SPOOL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

// A new file written through a stream that, where the platform can, gathers
// the file's bytes in memory: its writes, seeks and reads then cost no
// system call, and the file receives everything in one write at each
// FileSpoolFlush, FileSpoolSync and FileSpoolClose. A FileSpool that has only
// `stream` set is a plain stream: those three calls then flush, sync and
// close it. The other members belong to the library.
struct FileSpool {
  FILE* stream = nullptr;
  intptr_t handle = -1;      // the file's own descriptor while the bytes are in memory
  uint8_t* image = nullptr;  // where the stream keeps them
  size_t capacity = 0;
  char* buffer = nullptr;  // the stream's buffer
  size_t bufferSize = 0;
};

// Creates the file `path` as FileCreateNewUpdate does (only when nothing of
// that name exists; for writing and reading) and sets `*spool` to its
// stream, with `streamBuffer` as the stream's buffer. Where the platform can
// and `image` is not empty, the stream keeps the file's bytes in `image`:
// FileSpoolInMemory tells. The caller must keep what the stream holds below
// image.size() bytes, or call FileSpoolSpill before it would reach that: a
// write beyond fails, and so does the flush that follows (EFBIG), the file
// untouched. Nor may it seek past the end and write there: the bytes skipped
// would be what `image` held, not zeros. Elsewhere, or with an empty
// `image`, the stream is a plain file stream. Both buffers stay untouched until FileSpoolClose.
// Returns 0; or -1 with `*spool` empty, `*nameTaken` (may be null) nonzero when the name was taken,
// and FileLastErrorText saying why.
int FileSpoolCreateNew(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer,
                       int* nameTaken, FileSpool* spool);

// Writes out what the stream holds (fflush; in memory: every byte it holds,
// written to the file from its start). Returns 0, or -1; then
// FileLastErrorText says why.
int FileSpoolFlush(FileSpool* spool);

// Nonzero while `spool` keeps the file's bytes in memory.
int FileSpoolInMemory(const FileSpool* spool);

// Turns a spool that keeps the file's bytes in memory into a plain file
// stream: writes out every byte it holds and goes on at the same position in
// the file, with the same stream buffer. `spool->stream` changes; nothing to
// do for a plain stream. Returns 0, or -1 (FileLastErrorText says why);
// FileSpoolClose then still closes the spool.
int FileSpoolSpill(FileSpool* spool);

// FileSpoolFlush, then FileSyncToStorage's flush of the file's data to stable
// storage. Returns 0, or -1; then FileLastErrorText says why.
int FileSpoolSync(FileSpool* spool);

// Writes out what the stream holds, as FileSpoolFlush does, and closes the
// stream and the file, even when the write fails; `*spool` is empty
// afterwards. Returns 0, or -1 when anything failed (FileLastErrorText says
// why).
int FileSpoolClose(FileSpool* spool);

#endif  // KELVAST_SPOOL_H
