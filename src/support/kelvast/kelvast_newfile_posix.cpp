// SPDX-License-Identifier: Apache-2.0
// Exclusive creation, replacing renames, flushes to stable storage, the
// file-size signal and the removal of a temporary file on an interrupt
// (POSIX).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "kelvast.h"

namespace {

// Creates `path` only when nothing of that name exists and opens it with
// `mode` ("wb" or "w+b"; `access` the matching O_WRONLY or O_RDWR). Null on
// failure, with errno kept and `*nameTaken` (may be null) nonzero when the
// name was taken; a file made but not opened as a stream is removed.
FILE* CreateExclusive(const char* path, int access, const char* mode, int* nameTaken) {
  if (nameTaken != nullptr) *nameTaken = 0;
  // O_EXCL also refuses a symbolic link of that name, dangling or not.
  const int descriptor = open(path, access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (nameTaken != nullptr && errno == EEXIST) *nameTaken = 1;
    return nullptr;
  }
  FILE* file = fdopen(descriptor, mode);
  if (file == nullptr) {
    const int error = errno;
    close(descriptor);
    unlink(path);
    errno = error;
  }
  return file;
}

}  // namespace

FILE* FileCreateNew(const char* path, int* nameTaken) {
  return CreateExclusive(path, O_WRONLY, "wb", nameTaken);
}

FILE* FileCreateNewUpdate(const char* path, std::span<char> streamBuffer, int* nameTaken) {
  FILE* file = CreateExclusive(path, O_RDWR, "w+b", nameTaken);
  if (file != nullptr) std::setvbuf(file, streamBuffer.data(), _IOFBF, streamBuffer.size());
  return file;
}

int FileRemove(const char* path) { return unlink(path) == 0 ? 0 : -1; }

int FileRenameReplacing(const char* from, const char* to) { return rename(from, to) == 0 ? 0 : -1; }

int FileSyncToStorage(FILE* file) {
  if (std::fflush(file) != 0) return -1;
  return fsync(fileno(file)) == 0 ? 0 : -1;
}

namespace {

// Writes the directory of `path` (its text up to the file name, "." when it
// has none) to stable storage, so that a name given in it lasts.
int SyncDirectoryOf(const char* path) {
  const char* name = PathFileNamePart(path);
  const std::string directory = name == path ? std::string(".") : std::string(path, name);
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return -1;
  const int result = fsync(descriptor);
  const int error = errno;
  close(descriptor);
  errno = error;
  return result == 0 ? 0 : -1;
}

}  // namespace

int FileRenameReplacingSynced(const char* from, const char* to) {
  if (rename(from, to) != 0) return -1;
  return SyncDirectoryOf(to) == 0 ? 0 : kFileRenamedUnsynced;
}

void LibIgnoreFileSizeSignal(void) { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

// The file to remove should the program be interrupted, and whether there is
// one. Written only while no file is armed, read by the signal handler.
char g_interruptPath[4096];
volatile sig_atomic_t g_interruptArmed = 0;

void OnInterrupt(int signal) {
  if (g_interruptArmed != 0) unlink(g_interruptPath);
  // The handler was reset on entry (SA_RESETHAND): the signal, raised again,
  // ends the program as it would have without the handler.
  raise(signal);
}

void InstallInterruptHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the program was started to ignore (nohup) stays ignored.
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void LibRemoveOnInterrupt(const char* path) {
  g_interruptArmed = 0;
  const size_t length = std::strlen(path);
  if (length >= sizeof g_interruptPath) return;
  std::memcpy(g_interruptPath, path, length + 1);
  InstallInterruptHandlers();
  // The path is complete before the handler may see the flag.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_interruptArmed = 1;
}

void LibForgetOnInterrupt(void) { g_interruptArmed = 0; }
