// SPDX-License-Identifier: Apache-2.0
// Whether two paths name the same file, and which file a path names.
#include "kelvast.h"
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

int FileGetIdentity(const char* path, FileIdentity* identity) {
  FileKind kind = FileKind::kOther;
  return path != nullptr && FileIdentityOf(path, identity, &kind) ? 0 : 1;
}
