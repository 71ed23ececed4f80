// SPDX-License-Identifier: Apache-2.0
// The wildcard file search: matches delivered one at a time in byte order,
// and the questions a run asks about its pattern.
#ifndef KELVAST_FIND_H
#define KELVAST_FIND_H

#include <cstdint>
#include <string>

#include "kelvast_path.h"

// Delivers the next regular file that matches `pattern` into `buffer`
// (kPathBufferSize bytes) and returns nonzero; returns 0 when no match is
// left. `*handle` must be 0 before the first call, which stores a handle;
// the call that finds no match left releases the search state and sets the
// handle back to 0.
// Wildcards *, ? and [...] work in every part of the pattern; '\' separates
// like '/'. A wildcard does not match a name's leading '.'; letters match in
// either case on Windows only.
// Order, the same on every platform: the entries of each directory sorted
// byte by byte (the code points of their UTF-8 names), the directories
// walked depth first in that order; so "a/X1" comes before "a-b/X1".
// Matches are found as they are asked for: a directory is listed when the
// walk enters it (a file made in it later is not delivered; one made in a
// directory the walk has yet to enter is), and the search holds one listing
// per level of the pattern, not the list of its matches.
// Directories, link loops and other non-regular files are passed over
// silently. With a warning (the system's reason as its context), counted by
// FileFindSkipped and passed over: a directory that cannot be read, an entry
// of a listing that cannot be examined (a link that leads nowhere, no
// permission), a match whose path exceeds 259 characters, and on Windows a
// name that the system would read as another file (a trailing dot or space,
// a device name such as NUL or COM1). A name the pattern spells out without
// wildcards that does not exist is simply no match.
// `flags` is reserved and must be 0.
int FileFindNext(int32_t* handle, const char* pattern, char* buffer, int flags);

// Nonzero when the search behind `handle` lists one directory only, where
// its matches are (every directory part of the pattern is spelled without
// wildcards, the last part has one), and has listed it, finding none of
// the names that the last part matches to be a link (or of a kind the
// listing does not tell, which may be one). Such a search delivers the
// files it listed whatever is done meanwhile outside that directory: a run
// may then convert files while the search goes on. 0 otherwise, also
// before the first FileFindNext and after the search has ended.
int FileFindListsPlainFiles(int32_t handle);

// How many entries every search of the program has passed over with a
// warning so far (see FileFindNext).
uint32_t FileFindSkipped(void);

// Called with the path of each entry a search passes over with a warning,
// right after the warning (and `data` as given); on the thread that searches.
using FindSkipHook = void (*)(const char* path, void* data);
// Installs `hook` (null: none).
void FileFindSetSkipHook(FindSkipHook hook, void* data);

// Nonzero when the search behind `handle` would take an entry `name` of
// `directory` (a path text) for a candidate: `name` matches the pattern's
// last part, and `directory` is, after following links, one of the
// directories the pattern's directory parts lead to. A run asks it before
// a file it writes could replace an input of its search: a rename replaces
// only the entry of its own name, never a file behind a link, so the entry
// is all that matters. Directories alone are walked, once for a directory
// asked about; 0 once the search has ended.
int FileFindReaches(int32_t handle, const char* directory, const char* name);

// The file name `name` as the platform's file system compares names: letters
// A-Z in one case where it ignores their case (Windows), as given elsewhere.
std::string PathNameKey(const char* name);

// Nonzero when `path` (either separator) names an existing directory, after
// following links; 0 otherwise. A run that matched nothing uses it to tell
// a user who gave a directory for a pattern what to give instead.
int PathIsDirectory(const char* path);

// What FileFindMissingDirectory found.
enum class FindDirectoryState : uint8_t {
  kThere,          // a directory, or nothing to check (see below)
  kMissing,        // it does not exist
  kNotADirectory,  // it is there but no directory
};

// The directory of `pattern` that its search walks from: the pattern up to
// the last separator before its first wildcard (or before its last part
// when it has none), without trailing separators. When it leads nowhere,
// copies it into `buffer` (kPathBufferSize bytes) in the native separator
// and says so, with errno set to the system's reason (FileLastErrorText
// names it: "No such file or directory", "Not a directory", a link loop).
// kThere when it is a directory, when the pattern has no directory part or
// only a root, and when it cannot be examined for another reason (which the
// search reports). A run that matched nothing uses it to name the missing
// directory.
FindDirectoryState FileFindMissingDirectory(const char* pattern, char* buffer);

#endif  // KELVAST_FIND_H
