// SPDX-License-Identifier: Apache-2.0
// File identity, 64-bit positions and the console (POSIX).
//
// Large-file offsets even where long and off_t are 32 bits by default; this
// must come before any system header.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kelvast_file.h"
#include "kelvast_internal.h"
#include "kelvast_lib.h"
#include "kelvast_path.h"

const char kPathNativeSeparator = '/';

bool FileIdentityOf(const char* path, FileIdentity* identity, FileKind* kind) {
  struct stat info {};
  if (stat(path, &info) != 0) return false;
  identity->volume = static_cast<uint64_t>(info.st_dev);
  identity->index = static_cast<uint64_t>(info.st_ino);
  *kind = S_ISREG(info.st_mode)   ? FileKind::kRegular
          : S_ISDIR(info.st_mode) ? FileKind::kDirectory
                                  : FileKind::kOther;
  return true;
}

PathLook PathLookPlain(const char* path, FileIdentity* identity) {
  struct stat info {};
  if (lstat(path, &info) != 0) return errno == ENOENT ? PathLook::kAbsent : PathLook::kOther;
  if (!S_ISREG(info.st_mode)) return PathLook::kOther;
  identity->volume = static_cast<uint64_t>(info.st_dev);
  identity->index = static_cast<uint64_t>(info.st_ino);
  return PathLook::kPlain;
}

int64_t FileSize64(FILE* file) {
  const int descriptor = fileno(file);
  if (descriptor >= 0) {
    struct stat info {};
    if (fstat(descriptor, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
  }
  // A stream of the program's own (in memory, or with its own functions):
  // its end, found by seeking there and back.
  // The seeks clear the end-of-file indicator; a read at the end sets it
  // again, so the stream answers feof as before.
  const bool atEnd = feof(file) != 0;
  const off_t here = ftello(file);
  if (here < 0 || fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ftello(file);
  if (fseeko(file, here, SEEK_SET) != 0) return -1;
  if (atEnd && here == end) (void)fgetc(file);
  return end < 0 ? -1 : static_cast<int64_t>(end);
}

int64_t FileTell64(FILE* file) {
  const off_t position = ftello(file);
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

int FileSeek64(FILE* file, int64_t offset, int whence) {
  return fseeko(file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

void LibPrepareConsole(void) {}

int LibIsTerminal(FILE* stream) { return isatty(fileno(stream)) != 0 ? 1 : 0; }
