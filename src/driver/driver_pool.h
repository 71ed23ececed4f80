// SPDX-License-Identifier: Apache-2.0
// Threads that convert several matches at once, and the matches of a run in
// the order the search delivered them, each with the messages and totals it
// holds back until every match before it is done.
#ifndef QUORVALE_DRIVER_POOL_H
#define QUORVALE_DRIVER_POOL_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "convert.h"
#include "driver_report.h"
#include "kelvast_log.h"

// One match of the run: what the run decided and said about it, and, when
// it is converted, what the conversion said and counted.
struct DriverJob {
  LogCapture log;
  std::string xpath;
  std::string ypath;
  bool convert = false;  // handed to a thread (else messages only)
  bool exists = false;   // the Y path named a file before the conversion
  bool own = false;      // that file was a Y file this run had made
  ConvertTally tally;
  // The report's entries of what the search and the decision passed over
  // before this match's own, held as the messages are.
  std::vector<DriverReportEntry> report;
  // Set under the pool's lock; read without it where a stale false only
  // means looking again later.
  std::atomic<bool> done{false};
};

// Whether the run remembers the Y file of a conversion as its own: a
// finished one always; an unfinished one only when the run made it, as a
// file that was there before (`existed`, and not one of the run's: `own`)
// may be one the conversion refused to touch (an X-file itself).
inline bool DriverRemembersY(bool completed, bool existed, bool own) {
  return completed || !existed || own;
}

// The most jobs a run holds when it places Y files in groups: each Y file
// waiting for its group keeps its temporary open (its lock) and registered
// for removal on an interrupt.
inline constexpr size_t kDriverGroupBound = 256;

class DriverPool {
 public:
  // Starts `threads` threads; null when a thread cannot be started (the run
  // then converts one file at a time itself). With `placeInGroups` (when
  // syncing) one more thread, without a workspace, places the finished Y
  // files together: whatever the conversions have finished while it placed
  // the group before (ConvertPlaceHeld), so that one flush of the file
  // system serves many files.
  static std::unique_ptr<DriverPool> Start(uint32_t threads, bool placeInGroups = false);

  DriverPool(const DriverPool&) = delete;
  DriverPool& operator=(const DriverPool&) = delete;
  // Waits for every job handed over and ends the threads.
  ~DriverPool();

  // A new job after every other; the run fills it, then hands it over
  // (Convert) or closes it (Close).
  DriverJob* Open();
  // Hands `job` to a thread, which converts job->xpath into job->ypath with
  // the job's messages and totals held back.
  void Convert(DriverJob* job);
  // Marks `job` done without a conversion.
  void Close(DriverJob* job);
  // Takes back every job handed over that no thread has started: the run
  // ends without them, as a run one file at a time would have.
  void DropWaiting();

  // The oldest job once it is done (waiting for it when `wait`), taken out
  // of the order; null when there is none, or, without `wait`, when it is
  // not done yet.
  std::unique_ptr<DriverJob> TakeFirst(bool wait);
  // Jobs in the order, done or not.
  size_t Size() const { return order_.size(); }

 private:
  DriverPool() = default;
  void Run();
  void Place();
  // Marks `jobs` done, under the lock, and wakes the run when it waits for
  // one of them.
  void MarkDone(std::span<DriverJob* const> jobs);

  std::deque<std::unique_ptr<DriverJob>> order_;  // the run's thread's
  std::mutex lock_;
  std::condition_variable handed_;  // a job, or the end, for the threads
  std::condition_variable done_;    // a job is done, for the run
  std::deque<DriverJob*> waiting_;  // handed over, not yet taken by a thread
  uint32_t idle_ = 0;               // threads waiting for a job
  DriverJob* awaited_ = nullptr;    // the job the run waits for, if any
  bool stop_ = false;
  std::vector<std::thread> threads_;
  // Converted jobs whose Y files wait to be placed, and the thread that
  // places them (when placing in groups).
  bool placeInGroups_ = false;
  uint32_t converters_ = 0;  // the converting threads asked for
  std::condition_variable held_;
  std::vector<DriverJob*> placing_;
  bool converting_ = true;  // until the converting threads have ended
  std::thread placer_;
};

#endif  // QUORVALE_DRIVER_POOL_H
