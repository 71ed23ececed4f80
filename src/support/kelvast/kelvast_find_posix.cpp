// SPDX-License-Identifier: Apache-2.0
// Wildcard expansion (POSIX): glob, which sorts and handles *, ? and [...]
// in every part of the pattern.
#include <glob.h>

#include <string>
#include <vector>

#include "kelvast_internal.h"

std::vector<std::string> FindExpandPattern(const char* pattern) {
  std::string native(pattern);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> paths;
  glob_t found{};
  if (glob(native.c_str(), 0, nullptr, &found) == 0) {
    paths.assign(found.gl_pathv, found.gl_pathv + found.gl_pathc);
  }
  globfree(&found);
  return paths;
}
