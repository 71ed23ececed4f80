// SPDX-License-Identifier: Apache-2.0
// New files: made exclusively, written under a temporary name, renamed into
// place, so that a file a user owns is never truncated or half written.
#ifndef KELVAST_NEWFILE_H
#define KELVAST_NEWFILE_H

#include <cstddef>
#include <cstdio>
#include <span>

// Creates the file `path` and opens it for writing as a binary stream, only
// when nothing of that name exists (no file, directory or link, dangling or
// not): the check and the creation are one step (O_CREAT|O_EXCL, on Windows
// _O_EXCL), so a file that appears in between is never opened. The file
// gets the permissions of any new file (0666 less the umask). Returns the
// stream, or null; then `*nameTaken` (may be null) is nonzero when the name
// was taken, and FileLastErrorText says why.
FILE* FileCreateNew(const char* path, int* nameTaken);

// Creates the file `path` as FileCreateNew does, only when nothing of that
// name exists, but opens it as fopen(path, "w+b") would, for writing and
// reading, with `streamBuffer` as its buffer (untouched until the stream is
// closed). Null on failure; `*nameTaken` (may be null) is nonzero when the
// name was taken, and FileLastErrorText says why.
FILE* FileCreateNewUpdate(const char* path, std::span<char> streamBuffer, int* nameTaken);

// Removes the file `path`. Returns 0, or -1; then FileLastErrorText says why.
int FileRemove(const char* path);

// Creates, as FileCreateNew does, a new file in the directory of `path`
// (so that FileRenameReplacing can move it to `path`) under a name that no
// file had: '.', the file name of `path`, '.', eight random hexadecimal
// digits and ".tmp". The leading dot keeps it out of listings and out of
// patterns such as X* that could pick it up as an input. Its name goes to
// `temporary` (`size` bytes). Returns the stream, or null: when the name does
// not fit `size` (errno ENAMETOOLONG) or the file cannot be created
// (FileLastErrorText says why).
FILE* FileCreateTemporaryBeside(const char* path, char* temporary, size_t size);

// Gives the file `from` the name `to` in one step, replacing a file of that
// name (rename; MoveFileEx with MOVEFILE_REPLACE_EXISTING on Windows).
// Returns 0, or -1; then FileLastErrorText says why.
int FileRenameReplacing(const char* from, const char* to);

// Writes out what the stream `file` buffers and has the system write the
// file's data to stable storage (fflush, then fsync; on Windows
// FlushFileBuffers), so that it survives a crash or a power cut from then
// on. Returns 0, or -1; then FileLastErrorText says why.
int FileSyncToStorage(FILE* file);

// FileRenameReplacing whose result survives a crash or a power cut: the
// directory of `to` is written to stable storage after the rename (POSIX:
// its descriptor fsync'ed; Windows: MoveFileEx with MOVEFILE_WRITE_THROUGH
// returns only then). Returns 0; -1 when `from` was not renamed; or
// kFileRenamedUnsynced when it was, but the directory could not be flushed.
// On a failure FileLastErrorText says why.
inline constexpr int kFileRenamedUnsynced = -2;
int FileRenameReplacingSynced(const char* from, const char* to);

// Writes the directory of `path` (its text up to the file name, "." when it
// has none) to stable storage, so that the names given in it last (POSIX:
// its descriptor fsync'ed). Nothing to do on Windows, where the
// write-through move of FileRenameReplacingSynced flushes the name itself.
// Returns 0, or -1; then FileLastErrorText says why.
int FileSyncDirectoryOf(const char* path);

// Makes a write past the process's file-size limit fail with an error
// (EFBIG) instead of ending the process with SIGXFSZ, so that a program can
// remove what it wrote. Nothing to do where there is no such signal.
void LibIgnoreFileSizeSignal(void);

#endif  // KELVAST_NEWFILE_H
