// SPDX-License-Identifier: Apache-2.0
// Read-only mappings of whole files.
#ifndef KELVAST_MAP_H
#define KELVAST_MAP_H

#include <cstdint>

// A whole file mapped into memory for reading: its bytes at `data`, `size`
// of them, until FileUnmap.
struct FileMapping {
  const uint8_t* data = nullptr;
  uint64_t size = 0;
};
// Maps the regular file at `path` whole, read-only, for reading front to
// back (POSIX mmap, Windows a file mapping and its view). Returns 0, or -1
// when it cannot be opened or mapped, or is empty or no regular file
// (FileLastErrorText says why); the mapping is then empty. A file that
// shrinks while mapped makes reads past its new end fail as the system
// fails them (SIGBUS on POSIX): for inputs nobody changes meanwhile.
int FileMapRead(const char* path, FileMapping* mapping);
// Releases the mapping, if any, and empties it.
void FileUnmap(FileMapping* mapping);

#endif  // KELVAST_MAP_H
