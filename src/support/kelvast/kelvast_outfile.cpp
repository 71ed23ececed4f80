// SPDX-License-Identifier: Apache-2.0
// Output files: temporaries with and without a name, the order of the steps
// that end a file, and the search for leftovers (groups: in
// kelvast_outfile_group.cpp). The steps that reach the file system go
// through the table of kelvast_outfile_ops.h; the system calls are in
// kelvast_outfile_<platform>.cpp, kelvast_outfile_fs_<system>.cpp and
// kelvast_spool_<platform>.cpp.
#include "kelvast_outfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kelvast_internal.h"
#include "kelvast_outfile_ops.h"
#include "kelvast_path.h"

namespace {

// The longest file name the file systems take: 255 bytes (POSIX), 255
// UTF-16 units (Windows), never fewer than the bytes of its UTF-8 form.
constexpr size_t kNameLimit = 255;
// '.', the file name, '.', eight hexadecimal digits and ".tmp".
constexpr size_t kHexDigits = 8;
constexpr size_t kNameExtra = 1 + 1 + kHexDigits + 4;

// A fresh 32-bit value for each call: a random seed taken once per process,
// stirred with the clock and a counter, so that two processes or two calls
// of one process do not keep trying the same names.
uint32_t NextSuffix() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = [] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }();
  uint64_t z = seed + 0x9e3779b97f4a7c15ULL * (counter.fetch_add(1) + 1) +
               static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return static_cast<uint32_t>(z ^ (z >> 31));
}

// The first `limit` bytes of `name` at most, cut before a UTF-8 character
// rather than inside it.
std::string Shortened(const char* name, size_t limit) {
  size_t length = std::strlen(name);
  if (length <= limit) return name;
  length = limit;
  while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  return std::string(name, length);
}

// The temporary's path for `target`, with `suffix` as its random part. The
// name stays within the name limit, and the whole path within the path
// buffers where the directory leaves room.
std::string TemporaryPath(const char* target, uint32_t suffix) {
  const char* name = PathFileNamePart(target);
  const auto directoryLength = static_cast<size_t>(name - target);
  size_t room = kNameLimit - kNameExtra;
  if (directoryLength + kNameExtra < kPathMaxLength) {
    room = std::min(room, kPathMaxLength - directoryLength - kNameExtra);
  }
  char tail[32];
  std::snprintf(tail, sizeof tail, ".%08lx%s", static_cast<unsigned long>(suffix), kOutFileSuffix);
  return std::string(target, directoryLength) + "." + Shortened(name, room) + tail;
}

// Whether `name` is a temporary's name whose file name began with `prefix`.
bool IsTemporaryName(const char* name, const char* prefix) {
  const size_t length = std::strlen(name);
  const size_t prefixLength = std::strlen(prefix);
  const size_t suffixLength = std::strlen(kOutFileSuffix);
  if (length < 1 + prefixLength + 1 + kHexDigits + suffixLength || name[0] != '.' ||
      std::strncmp(name + 1, prefix, prefixLength) != 0 ||
      std::strcmp(name + length - suffixLength, kOutFileSuffix) != 0) {
    return false;
  }
  const char* digits = name + length - suffixLength - kHexDigits;
  if (digits[-1] != '.') return false;
  for (size_t i = 0; i < kHexDigits; ++i) {
    const char c = digits[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

struct LeftoverSearch {
  const char* prefix;
  std::vector<std::string> names;
};

void CollectLeftover(void* context, const char* name, FindEntryKind kind) {
  auto* search = static_cast<LeftoverSearch*>(context);
  if (kind != FindEntryKind::kDirectory && IsTemporaryName(name, search->prefix)) {
    search->names.emplace_back(name);
  }
}

}  // namespace

namespace {

// Whether OutFileCreate may make temporaries without a name (tests turn it
// off to test named ones where the file system has both).
std::atomic<bool> g_unnamedAllowed{true};

// The next serial number of a temporary.
uint64_t NextSerial() {
  static std::atomic<uint64_t> made{0};
  return made.fetch_add(1);
}

// Makes the temporary of `target` without a name, where the file system
// can. True when made; false, with `*out` untouched, when not.
bool CreateUnnamed(const char* target, std::span<uint8_t> image, std::span<char> streamBuffer,
                   OutFile* out) {
  if (!g_unnamedAllowed.load(std::memory_order_relaxed)) return false;
  const intptr_t handle = OutFileOpenUnnamed(PathDirectoryOf(target).c_str());
  if (handle < 0) return false;
  // The second descriptor keeps the file from the stream's close to its
  // link: closed before, a file without a name is gone.
  const intptr_t lock = OutFileHoldLock(handle);
  if (lock < 0 || FileSpoolOnDescriptor(handle, image, streamBuffer, &out->spool) != 0) {
    OutFileCloseHandle(handle);
    if (lock >= 0) OutFileCloseHandle(lock);
    return false;
  }
  out->unnamed = true;
  out->serial = NextSerial();
  out->lock = lock;
  out->target = target;
  out->temporary = TemporaryPath(target, NextSuffix());
  return true;
}

}  // namespace

void OutFileAllowUnnamed(bool allowed) { g_unnamedAllowed.store(allowed); }

int OutFileCreate(const char* target, std::span<uint8_t> image, std::span<char> streamBuffer,
                  OutFile* out) {
  *out = OutFile{};
  OutFileProtectProcess();
  if (CreateUnnamed(target, image, streamBuffer, out)) return 0;
  // Names are tried until one is free; a taken name is the only failure
  // that another try can cure.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = TemporaryPath(target, NextSuffix());
    // Registered before it exists: an interrupt from now on removes it.
    const int slot = OutFileRegister(temporary.c_str());
    int nameTaken = 0;
    const intptr_t handle =
        slot == kOutFileEnding ? -1 : OutFileOpenLocked(temporary.c_str(), &nameTaken);
    if (!OutFileRegistered(slot, temporary.c_str(), handle >= 0)) {
      if (handle >= 0) OutFileCloseHandle(handle);
      errno = EINTR;
      return -1;
    }
    if (handle < 0) {
      if (nameTaken != 0) continue;
      return -1;
    }
    const intptr_t lock = OutFileHoldLock(handle);
    if (FileSpoolOnDescriptor(handle, image, streamBuffer, &out->spool) != 0) {
      const int error = errno;
      OutFileCloseHandle(handle);
      (void)FileRemove(temporary.c_str());
      if (lock >= 0) OutFileCloseHandle(lock);
      OutFileUnregister(slot);
      errno = error;
      return -1;
    }
    out->serial = NextSerial();
    out->lock = lock;
    out->target = target;
    out->temporary = std::move(temporary);
    out->slot = slot;
    return 0;
  }
  errno = EEXIST;
  return -1;
}

int OutFileWriteOut(OutFile* out) {
  if (OutFileCurrentOps().writeOut(out) != 0) return -1;
  out->writtenOut = true;
  return 0;
}

int OutFileSync(OutFile* out) {
  if (OutFileCurrentOps().sync(out) != 0) return -1;
  out->synced = true;
  return 0;
}

void OutFileReserve(OutFile* out, uint64_t bytes) {
  // Through the descriptor that outlives the stream, so that what is set
  // aside past the end can be given back once the stream is closed.
  if (out->lock < 0 || bytes == 0) return;
  out->reserved = OutFileReserveSpace(out->lock, bytes) == 0;
}

int OutFileClose(OutFile* out) {
  if (out->spool.stream == nullptr) return 0;
  const int closed = OutFileCurrentOps().close(out);
  if (out->reserved) OutFileTrimReserved(out->lock);
  out->reserved = false;
  return closed;
}

namespace {

// Lets go of the temporary's lock, once it is renamed or removed.
void ReleaseLock(OutFile* out) {
  if (out->lock >= 0) OutFileCloseHandle(out->lock);
  out->lock = -1;
}

}  // namespace

void OutFileForgetPlaced(OutFile* out) {
  ReleaseLock(out);
  OutFileUnregister(out->slot);
  out->slot = -1;
  out->temporary.clear();
}

int OutFilePlace(OutFile* out, bool sync) {
  const int renamed = OutFileCurrentOps().rename(out, sync);
  if (renamed == -1) return -1;
  OutFileForgetPlaced(out);
  return renamed;
}

void OutFileDiscard(OutFile* out) {
  const int error = errno;
  (void)OutFileClose(out);
  // A file without a name goes with its last descriptor.
  if (!out->temporary.empty() && !out->unnamed) (void)FileRemove(out->temporary.c_str());
  ReleaseLock(out);
  OutFileUnregister(out->slot);
  out->slot = -1;
  out->temporary.clear();
  errno = error;
}

OutFileStep OutFileCommit(OutFile* out, bool sync) {
  OutFileStep failed = OutFileStep::kNone;
  if (OutFileWriteOut(out) != 0) {
    failed = OutFileStep::kWrite;
  } else if (sync && OutFileSync(out) != 0) {
    failed = OutFileStep::kSync;
  } else if (OutFileClose(out) != 0) {
    failed = OutFileStep::kClose;
  }
  if (failed != OutFileStep::kNone) {
    OutFileDiscard(out);
    return failed;
  }
  const int placed = OutFilePlace(out, sync);
  if (placed == -1) {
    OutFileDiscard(out);
    return OutFileStep::kRename;
  }
  return placed == kFileRenamedUnsynced ? OutFileStep::kSyncDirectory : OutFileStep::kNone;
}

int OutFilePlaceUnnamed(OutFile* out, bool sync) {
  const char* target = out->target.c_str();
  int placed = OutFileLinkUnnamed(out->lock, target, false);
  if (placed != 0 && errno == EEXIST) {
    // The target's name is taken: the file takes a temporary name of its
    // own, registered as a named temporary's, then replaces the target in
    // one step.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string temporary = TemporaryPath(target, NextSuffix());
      const int slot = OutFileRegister(temporary.c_str());
      const int linked =
          slot == kOutFileEnding ? -1 : OutFileLinkUnnamed(out->lock, temporary.c_str(), true);
      const int linkError = errno;
      if (!OutFileRegistered(slot, temporary.c_str(), linked == 0)) {
        errno = EINTR;
        return -1;
      }
      if (linked != 0) {
        if (linkError == EEXIST) continue;
        errno = linkError;
        return -1;
      }
      out->temporary = std::move(temporary);
      out->unnamed = false;
      out->slot = slot;
      return sync ? FileRenameReplacingSynced(out->temporary.c_str(), target)
                  : FileRenameReplacing(out->temporary.c_str(), target);
    }
    errno = EEXIST;
    return -1;
  }
  if (placed != 0) return -1;
  return !sync || FileSyncDirectoryOf(target) == 0 ? 0 : kFileRenamedUnsynced;
}

uint32_t OutFileRemoveLeftovers(const char* directory, const char* namePrefix) {
  LeftoverSearch search{namePrefix, {}};
  std::string listed = directory;
  // The directory's own name, without the separator ("/" and "D:\" stay).
  if (listed.size() > 1 && PathEndsWithSeparator(listed.c_str()) != 0 &&
      listed[listed.size() - 2] != ':') {
    listed.pop_back();
  }
  (void)FindListDirectory(listed, CollectLeftover, &search);
  uint32_t removed = 0;
  for (const std::string& name : search.names) {
    if (OutFileRemoveIfUnheld((std::string(directory) + name).c_str())) ++removed;
  }
  return removed;
}
