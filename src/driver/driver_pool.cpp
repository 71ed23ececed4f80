// SPDX-License-Identifier: Apache-2.0
#include "driver_pool.h"

#include <chrono>
#include <system_error>
#include <utility>

namespace {

// How long a group of Y files to place gathers at most, and the size at which
// it is placed at once.
constexpr auto kGatherTime = std::chrono::milliseconds(5);
constexpr size_t kGroupFull = 128;

}  // namespace

std::unique_ptr<DriverPool> DriverPool::Start(uint32_t threads, bool placeInGroups) {
  std::unique_ptr<DriverPool> pool(new DriverPool);
  pool->placeInGroups_ = placeInGroups;
  pool->converters_ = threads;
  try {
    if (placeInGroups) pool->placer_ = std::thread(&DriverPool::Place, pool.get());
    for (uint32_t i = 0; i < threads; ++i)
      pool->threads_.emplace_back(&DriverPool::Run, pool.get());
  } catch (const std::system_error&) {
    return nullptr;  // the destructor ends the threads that did start
  }
  return pool;
}

DriverPool::~DriverPool() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stop_ = true;
  }
  handed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
  // The Y files still held are placed before the placer ends.
  {
    std::lock_guard<std::mutex> hold(lock_);
    converting_ = false;
  }
  held_.notify_one();
  if (placer_.joinable()) placer_.join();
}

DriverJob* DriverPool::Open() {
  order_.push_back(std::make_unique<DriverJob>());
  return order_.back().get();
}

void DriverPool::Convert(DriverJob* job) {
  job->convert = true;
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    waiting_.push_back(job);
    wake = idle_ != 0;
  }
  // A thread that is busy takes the job when it is done: no wake-up, which
  // would cost two switches for a conversion of a few microseconds.
  if (wake) handed_.notify_one();
}

void DriverPool::DropWaiting() {
  std::lock_guard<std::mutex> hold(lock_);
  waiting_.clear();
}

void DriverPool::Close(DriverJob* job) {
  std::lock_guard<std::mutex> hold(lock_);
  job->done.store(true, std::memory_order_release);
}

std::unique_ptr<DriverJob> DriverPool::TakeFirst(bool wait) {
  if (order_.empty()) return nullptr;
  DriverJob* first = order_.front().get();
  // The run looks after every match: without taking the lock, which the
  // threads take for every job.
  if (!wait && !first->done.load(std::memory_order_acquire)) return nullptr;
  {
    std::unique_lock<std::mutex> hold(lock_);
    awaited_ = first;
    done_.wait(hold, [first] { return first->done.load(std::memory_order_relaxed); });
    awaited_ = nullptr;
  }
  std::unique_ptr<DriverJob> job = std::move(order_.front());
  order_.pop_front();
  return job;
}

void DriverPool::Run() {
  // Each thread converts in a workspace of its own; its pages are taken
  // when the first conversion touches them.
  ConvertWorkspace workspace;
  for (;;) {
    DriverJob* job = nullptr;
    {
      std::unique_lock<std::mutex> hold(lock_);
      ++idle_;
      // The last conversion under way has ended: the group need not wait.
      if (idle_ == converters_ && waiting_.empty() && !placing_.empty()) held_.notify_one();
      handed_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
      --idle_;
      if (waiting_.empty()) return;
      job = waiting_.front();
      waiting_.pop_front();
    }
    LogCaptureTo(&job->log);
    ConvertXFileApart(job->xpath.c_str(), job->ypath.c_str(), &workspace, &job->tally,
                      ConvertKnown{true, !job->exists}, placeInGroups_);
    LogCaptureTo(nullptr);
    if (job->tally.held != nullptr) {
      bool wake = false;
      {
        std::lock_guard<std::mutex> hold(lock_);
        placing_.push_back(job);
        wake = placing_.size() == 1 || placing_.size() == kGroupFull;
      }
      // The placer wakes for a group's first file and for a full group;
      // while it places one, it takes this file with the next.
      if (wake) held_.notify_one();
      continue;
    }
    MarkDone({&job, 1});
  }
}

void DriverPool::MarkDone(std::span<DriverJob* const> jobs) {
  bool awaited = false;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (DriverJob* job : jobs) {
      job->done.store(true, std::memory_order_release);
      awaited = awaited || awaited_ == job;
    }
  }
  // The run waits for one job at a time, the oldest.
  if (awaited) done_.notify_one();
}

void DriverPool::Place() {
  std::vector<DriverJob*> group;
  std::vector<ConvertTally*> tallies;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      held_.wait(hold, [this] { return !placing_.empty() || !converting_; });
      if (placing_.empty()) return;
      // A flush of the file system costs about as much for one file as for
      // many: the group gathers for a moment, unless it is full or no
      // conversion is under way to add to it.
      const auto until = std::chrono::steady_clock::now() + kGatherTime;
      held_.wait_until(hold, until, [this] {
        return placing_.size() >= kGroupFull || !converting_ ||
               (idle_ == converters_ && waiting_.empty());
      });
      group.swap(placing_);
    }
    tallies.clear();
    for (DriverJob* job : group) tallies.push_back(&job->tally);
    ConvertPlaceHeld(tallies);
    // What a file that was not placed says goes with its match's messages.
    for (DriverJob* job : group) {
      LogCaptureTo(&job->log);
      ConvertEndHeld(&job->tally);
      LogCaptureTo(nullptr);
    }
    MarkDone(group);
    group.clear();
  }
}
