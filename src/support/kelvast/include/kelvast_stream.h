// SPDX-License-Identifier: Apache-2.0
// Streams: the two a conversion opens, each with a buffer the caller owns.
// Every operation on them behaves as on a stream from fopen: the same bytes
// land at the same offsets at the same flushes, and failures show at the
// same calls. Offsets are 64-bit (FileSeek64, FileTell64, FileSize64).
#ifndef KELVAST_STREAM_H
#define KELVAST_STREAM_H

#include <cstdint>
#include <cstdio>
#include <span>

// Opens the file at `path` for reading, as fopen(path, "rb") would: null when
// that fails, with errno (FileLastErrorText) telling why; a directory is
// refused with EISDIR. Where the platform can, a regular file that fits
// `image` is read into it whole with one call and the stream reads from
// memory, so that its seeks and small reads cost no system call; any other
// file gets an ordinary stream. `streamBuffer` is the stream's buffer. Both
// must stay untouched until the stream is closed. A stream read from memory
// refuses a seek past the file's end (EINVAL), which a file stream would
// take: callers that measure the file with FileSize64 first, as the tag
// walks do, see no difference.
FILE* FileOpenRead(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer);

// FileOpenRead for a path that the caller has just found to name a regular
// file: the file is not examined again. Where the platform can, one read of
// up to image.size() bytes that ends short of that size has read the file
// whole, which the stream then reads from memory; a file that fills the
// image, or is empty, gets an ordinary stream from its start. One system
// call fewer for each small file. Same failures; a directory is refused
// with EISDIR.
FILE* FileOpenReadRegular(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer);

// Nonzero when the stream `file` reads from memory, as one FileOpenRead read
// whole into its image: its contents cannot change while it is read.
int FileReadsFromMemory(FILE* file);

// Opens the file at `path` as fopen(path, "w+b") would: created if need be,
// emptied, for writing and reading; null when that fails, with errno telling
// why (EISDIR for a directory in the way). `streamBuffer` is its buffer and
// must stay untouched until the stream is closed.
FILE* FileCreateUpdate(const char* path, std::span<char> streamBuffer);

#endif  // KELVAST_STREAM_H
