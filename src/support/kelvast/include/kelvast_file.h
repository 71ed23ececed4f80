// SPDX-License-Identifier: Apache-2.0
// What a path names: the identity of a file, whether two paths name the
// same one, the kind of file an output path names, whether a directory can
// take new files; and 64-bit positions and sizes of streams.
#ifndef KELVAST_FILE_H
#define KELVAST_FILE_H

#include <cstdint>
#include <cstdio>

// What tells one file from every other on the machine, whatever path names
// it: device and inode on POSIX, volume serial number and file index on
// Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator==(const FileIdentity& other) const = default;
};

// Checks, once before a run writes anything, that `path` (either separator)
// names a directory in which this process may create files. Returns 0 when
// it does; otherwise -1, and FileLastErrorText gives the system's reason
// ("No such file or directory", "Not a directory", "Permission denied",
// "Read-only file system").
int PathCheckWritableDirectory(const char* path);

// Nonzero when `path` names a regular file (after following links) or
// nothing that can be examined; 0 when it names a directory, a device, a
// pipe or another file that is not regular.
int PathIsRegularOrAbsent(const char* path);

// One look at `path`: kAbsent when it names nothing; kPlain for a regular
// file that is itself no link (nor, on Windows, any other reparse point),
// with `*identity` as FileGetIdentity gives it; kOther for a link, a
// directory, a device, a pipe, or a path that cannot be examined. A run that
// converts several files at once writes a Y file beside the others only
// when its path is so plain that no other Y file can reach it.
enum class PathLook : uint8_t { kAbsent, kPlain, kOther };
PathLook PathLookPlain(const char* path, FileIdentity* identity);

// Nonzero when the paths `a` and `b` both name an existing file and it is the
// same file (same device and inode, on Windows the same volume and file
// index, after following links: a hard link or a symbolic link to a file
// counts as that file). 0 when either does not exist
// or cannot be examined. The texts are used as given, as fopen uses them, so
// that the answer concerns the very file that fopen would open.
int PathSameFile(const char* a, const char* b);

// Both answers about an output path from one look at it: nonzero when
// `output` names the same file as `input` (as PathSameFile(input, output)),
// else 0 with `*regularOrAbsent` set as PathIsRegularOrAbsent(output) would
// give it. Saves examining the output path twice for each file converted.
int PathCheckOutput(const char* input, const char* output, int* regularOrAbsent);

// Sets `*identity` to the identity of the file `path` names, after
// following links (on Windows also whatever letter case the path uses).
// Returns 0, or nonzero when the path names no file or it cannot be
// examined (FileLastErrorText says why).
int FileGetIdentity(const char* path, FileIdentity* identity);

// The position of `file` as a 64-bit offset (files beyond 2 GiB on hosts
// whose long is 32 bits), or -1 on failure.
int64_t FileTell64(FILE* file);

// Moves `file` to the 64-bit `offset` from `whence` (SEEK_SET, SEEK_CUR,
// SEEK_END), as fseek does. Returns 0, or -1 on failure.
int FileSeek64(FILE* file, int64_t offset, int whence);

// The size of the file behind `file` as the file system knows it, or -1.
// One call, no seek: the stream's read buffer stays valid. Data the stream
// still buffers for writing is not counted; a stream that is read after
// being written has been flushed or positioned in between, as C requires.
// A stream without a descriptor (fmemopen, fopencookie) is measured by
// seeking to its end and back instead, which writes out what it buffers;
// its position and end-of-file indicator stay as they were.
int64_t FileSize64(FILE* file);

#endif  // KELVAST_FILE_H
