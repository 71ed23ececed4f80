// SPDX-License-Identifier: Apache-2.0
// Whether two paths name the same file, and which file a path names.
#include "kelvast_file.h"
#include "kelvast_internal.h"

int PathIsRegularOrAbsent(const char* path) {
  FileIdentity identity;
  FileKind kind = FileKind::kRegular;
  if (path == nullptr || !FileIdentityOf(path, &identity, &kind)) return 1;
  return kind == FileKind::kRegular ? 1 : 0;
}

int PathSameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  FileIdentity first;
  FileIdentity second;
  FileKind kind = FileKind::kOther;
  // `b` first: callers pass the path that is more often missing (a Y file
  // yet to be made) second, which then costs one call.
  if (!FileIdentityOf(b, &second, &kind) || !FileIdentityOf(a, &first, &kind)) return 0;
  return first == second ? 1 : 0;
}

int PathCheckOutput(const char* input, const char* output, int* regularOrAbsent) {
  *regularOrAbsent = 1;
  if (input == nullptr || output == nullptr) return 0;
  FileIdentity out;
  FileKind kind = FileKind::kRegular;
  // An output yet to be made, the usual case, costs this one call.
  if (!FileIdentityOf(output, &out, &kind)) return 0;
  FileIdentity in;
  FileKind inKind = FileKind::kOther;
  if (FileIdentityOf(input, &in, &inKind) && in == out) return 1;
  *regularOrAbsent = kind == FileKind::kRegular ? 1 : 0;
  return 0;
}

int FileGetIdentity(const char* path, FileIdentity* identity) {
  FileKind kind = FileKind::kOther;
  return path != nullptr && FileIdentityOf(path, identity, &kind) ? 0 : 1;
}
