// SPDX-License-Identifier: Apache-2.0
// Path texts. Buffers are kPathBufferSize bytes (259 characters and the NUL).
// Both '/' and '\' separate; texts handed back use the native separator
// ('/' on POSIX, '\' on Windows).
#ifndef KELVAST_PATH_H
#define KELVAST_PATH_H

#include <cstddef>
#include <string>

inline constexpr size_t kPathBufferSize = 260;
inline constexpr size_t kPathMaxLength = kPathBufferSize - 1;
// The platform's own separator: '/' on POSIX, '\' on Windows.
extern const char kPathNativeSeparator;

// Copies `text` into `buffer` (kPathBufferSize bytes), turning either
// separator into the native one.
// Returns 0, or nonzero when the text does not fit; then `buffer` holds "".
int PathCopy(char* buffer, const char* text);
// Nonzero when `text` ends in '/' or '\'.
int PathEndsWithSeparator(const char* text);
// Appends the native separator to the text in `buffer` (kPathBufferSize
// bytes). Returns 0, or nonzero (text unchanged) when it would not fit.
int PathAppendSeparator(char* buffer);
// The file-name part of `path`: what follows its last separator.
const char* PathFileNamePart(const char* path);
// The directory part of `path`: its text up to the file name, with the
// separator; "." when it has none.
std::string PathDirectoryOf(const char* path);
// Writes the file-name part of `path`, NUL-terminated, at `destination`,
// which must have room for strlen(PathFileNamePart(path)) + 1 bytes.
void PathGetFileName(char* destination, const char* path);

#endif  // KELVAST_PATH_H
