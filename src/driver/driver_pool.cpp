// SPDX-License-Identifier: Apache-2.0
#include "driver_pool.h"

#include <system_error>
#include <utility>

std::unique_ptr<DriverPool> DriverPool::Start(uint32_t threads) {
  std::unique_ptr<DriverPool> pool(new DriverPool);
  try {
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
      handed_.wait(hold, [this] { return stop_ || !waiting_.empty(); });
      --idle_;
      if (waiting_.empty()) return;
      job = waiting_.front();
      waiting_.pop_front();
    }
    LogCaptureTo(&job->log);
    ConvertXFileApart(job->xpath.c_str(), job->ypath.c_str(), &workspace, &job->tally,
                      ConvertKnown{true, !job->exists});
    LogCaptureTo(nullptr);
    bool awaited = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      job->done.store(true, std::memory_order_release);
      awaited = awaited_ == job;
    }
    // The run waits for one job at a time, the oldest.
    if (awaited) done_.notify_one();
  }
}
