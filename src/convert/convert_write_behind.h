// SPDX-License-Identifier: Apache-2.0
// Rounds of samples written to the Y file by a second thread while the
// conversion decodes the blocks after them. Copying a round into the page
// cache costs the system more than decoding it, so on a machine with more
// than one core the two overlap. The writes are the ones the conversion
// would make itself, in the same order and sizes, through the same stream;
// one round is in flight at a time, and the conversion waits for it (and
// learns whether it was written) before it writes, reports or closes
// anything, so no message or byte changes place.
#ifndef CONVERT_WRITE_BEHIND_H
#define CONVERT_WRITE_BEHIND_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

class ConvertWriteBehind {
 public:
  // Starts the thread that writes to `file`. Null when no thread can be
  // started (the caller then writes for itself). The file's writes are the
  // thread's while a round is in flight.
  static std::unique_ptr<ConvertWriteBehind> Start(FILE* file);

  ConvertWriteBehind(const ConvertWriteBehind&) = delete;
  ConvertWriteBehind& operator=(const ConvertWriteBehind&) = delete;
  // Waits for the round in flight, if any, and ends the thread.
  ~ConvertWriteBehind();

  // Hands `count` samples at `samples` to the thread. The samples must stay
  // as they are until Settle has returned. `unit` names the round (the
  // XBlock that completed it) should its write fail. Settle first: one
  // round at a time.
  void Hand(const int32_t* samples, size_t count, uint32_t unit);

  // Waits until the round in flight, if any, is written. True while every
  // round handed over was written whole; once one fell short, false from
  // then on.
  bool Settle();

  // The unit of the round whose write fell short (0 while none did).
  uint32_t FailedUnit() const { return failedUnit_; }

 private:
  ConvertWriteBehind() = default;
  void Run();

  FILE* file_ = nullptr;
  std::mutex lock_;
  std::condition_variable handed_;   // a round, or the end, for the thread
  std::condition_variable written_;  // the round is written, for the caller
  const int32_t* samples_ = nullptr;
  size_t count_ = 0;
  uint32_t unit_ = 0;
  bool busy_ = false;  // a round is in flight
  bool stop_ = false;
  uint32_t failedUnit_ = 0;  // the caller's: set by Settle
  bool failed_ = false;      // guarded by lock_
  std::thread thread_;
};

#endif  // CONVERT_WRITE_BEHIND_H
