// SPDX-License-Identifier: Apache-2.0
// A Y file is written under a temporary name beside it and renamed into
// place when finished, so that a finished Y file from before survives a
// conversion that fails or is killed.
#ifndef CONVERT_REPLACE_H
#define CONVERT_REPLACE_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "kelvast.h"

// The temporary name of the Y file `ypath`: in its directory, '.', its file
// name and ".part" (".Y0001.part"). No Y name begins with '.', so it is never
// a Y file of a run, and patterns such as X* do not pick it up. One name per
// Y name, so that a run finds what a killed run left for its Y files.
std::string ConvertTemporaryPath(const char* ypath);

// Creates the temporary `path` exclusively, for writing and reading, and
// sets `*spool` to its stream (FileSpoolCreateNew with `image` and
// `streamBuffer`). A file already there that a killed conversion left
// (empty, or a Y file's head: unfinished, complete but for its header
// record, or finished but not yet renamed) is removed first; any other file
// is kept, and the call fails with errno EEXIST. Returns 0, or -1;
// FileLastErrorText says why.
int ConvertCreateTemporary(const char* path, std::span<uint8_t> image, std::span<char> streamBuffer,
                           FileSpool* spool);

// Whether `path` holds a finished Y file: a leading tag whose aux is the
// file's size less 16, and a header record whose file type is "YFILE".
bool ConvertIsFinishedYFile(const char* path);

#endif  // CONVERT_REPLACE_H
