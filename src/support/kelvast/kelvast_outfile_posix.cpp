// SPDX-License-Identifier: Apache-2.0
// Output files, the system's side (POSIX): temporaries made exclusively and
// held under an advisory lock (flock) while written, the removal of
// leftovers that no writer holds, and the signals: SIGXFSZ ignored, and the
// temporaries in flight removed on SIGINT, SIGTERM and SIGHUP.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "kelvast_internal.h"

namespace {

// Whether `descriptor` is the file that `path` names now: another writer's
// cleanup may have removed the name between its creation and its lock.
bool StillNamed(int descriptor, const char* path) {
  struct stat opened {};
  struct stat named {};
  return fstat(descriptor, &opened) == 0 && lstat(path, &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

intptr_t OutFileOpenLocked(const char* path, int* nameTaken) {
  *nameTaken = 0;
  // O_EXCL also refuses a symbolic link of that name, dangling or not.
  const int descriptor = open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    if (errno == EEXIST) *nameTaken = 1;
    return -1;
  }
  // A new file nobody else has opened: the lock is free, unless a cleanup
  // took it in the moment since, and then it removes the name too.
  if (flock(descriptor, LOCK_EX | LOCK_NB) != 0 || !StillNamed(descriptor, path)) {
    close(descriptor);
    *nameTaken = 1;
    errno = EEXIST;
    return -1;
  }
  return descriptor;
}

void OutFileCloseHandle(intptr_t handle) { close(static_cast<int>(handle)); }

// A flock lock belongs to the open file description, which a duplicate
// shares: it lasts until the last of them is closed.
intptr_t OutFileHoldLock(intptr_t handle) {
  return fcntl(static_cast<int>(handle), F_DUPFD_CLOEXEC, 0);
}

bool OutFileRemoveIfUnheld(const char* path) {
  const int descriptor = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status {};
  bool removed = false;
  // A writer alive holds its lock until its temporary is renamed or removed.
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
      flock(descriptor, LOCK_EX | LOCK_NB) == 0 && StillNamed(descriptor, path)) {
    removed = unlink(path) == 0;
  }
  close(descriptor);
  return removed;
}

namespace {

// The temporaries in flight, for the signal handler: a slot is claimed
// (1), its path written, then armed (2); the handler removes armed ones.
// A temporary is armed before it is created, and the handler first waits
// for creations under way to end, so that no thread leaves a file it made
// while the handler ran.
// The most threads of -j, the Y files a run holds for a group's flush
// (256), and the tools' one.
constexpr int kSlots = 64 + 256 + 8;
constexpr size_t kSlotPath = 1024;
struct Slot {
  std::atomic<int> state{0};
  char path[kSlotPath];
};
Slot g_slots[kSlots];
std::atomic<int> g_creating{0};
std::atomic<bool> g_ending{false};

void OnEndingSignal(int signal) {
  g_ending.store(true);
  // A creation that began before sees the flag when it ends and removes
  // its file, or ends armed; the wait is bounded, in case this thread was
  // the one creating.
  for (int i = 0; i < 200 && g_creating.load() != 0; ++i) {
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  for (Slot& slot : g_slots) {
    if (slot.state.load() == 2) unlink(slot.path);
  }
  // The handler was reset on entry (SA_RESETHAND): the signal, raised again,
  // ends the program as it would have without the handler.
  raise(signal);
}

}  // namespace

void OutFileProtectProcess() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  // A write past the file-size limit fails with EFBIG, and is reported.
  std::signal(SIGXFSZ, SIG_IGN);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal the program was started to ignore (nohup) stays ignored.
    if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigaction(signal, &action, nullptr);
  }
}

int OutFileRegister(const char* path) {
  g_creating.fetch_add(1);
  if (g_ending.load()) return kOutFileEnding;
  const size_t length = std::strlen(path);
  if (length >= kSlotPath) return -1;
  // The search starts after the slot taken last: with many temporaries in
  // flight, the ones before are mostly still taken.
  static std::atomic<int> next{0};
  const int start = next.load(std::memory_order_relaxed);
  for (int k = 0; k < kSlots; ++k) {
    const int i = (start + k) % kSlots;
    int expected = 0;
    if (!g_slots[i].state.compare_exchange_strong(expected, 1)) continue;
    next.store((i + 1) % kSlots, std::memory_order_relaxed);
    std::memcpy(g_slots[i].path, path, length + 1);
    g_slots[i].state.store(2);
    return i;
  }
  return -1;
}

bool OutFileRegistered(int slot, const char* path, bool created) {
  const bool ending = g_ending.load();
  if (ending && created) unlink(path);
  // A name that was taken belongs to another file: it is no longer armed.
  if (ending || !created) OutFileUnregister(slot);
  g_creating.fetch_sub(1);
  return !ending;
}

void OutFileUnregister(int slot) {
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(0);
}
