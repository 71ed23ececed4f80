// SPDX-License-Identifier: Apache-2.0
// State shared by the modules of the support library (not public).
#ifndef KELVAST_INTERNAL_H
#define KELVAST_INTERNAL_H

#include <cstdint>
#include <string>
#include <vector>

struct KelvastSettings {
  uint32_t memoryBudget = 0;  // 0 = no bound
  uint32_t largestBlock = 0;  // 0 = no bound
  int consoleOutput = 1;
  int programNumber = 0;
  const char* programName = "quorvale";
};

KelvastSettings& KelvastState();

// What tells one file from every other on the machine, whatever path names
// it: device and inode on POSIX, volume serial number and file index on
// Windows.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t index = 0;
  bool operator<(const FileIdentity& other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
  bool operator==(const FileIdentity& other) const = default;
};

// The identity of the file `path` names (after following links) and whether
// it is a regular file. False when it does not exist or cannot be examined.
// (kelvast_file_<platform>.cpp)
bool FileIdentityOf(const char* path, FileIdentity* identity, bool* isRegular);

// Every path that the wildcard `pattern` matches ('/' and '\' separate;
// *, ? and [...] in every part), sorted level by level as a directory
// listing is, in the native separator; whether each is a regular file is
// left to the caller. (kelvast_find_<platform>.cpp)
std::vector<std::string> FindExpandPattern(const char* pattern);

#endif  // KELVAST_INTERNAL_H
