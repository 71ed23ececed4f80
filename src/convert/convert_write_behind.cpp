// SPDX-License-Identifier: Apache-2.0
#include "convert_write_behind.h"

#include <new>
#include <system_error>

#include "convert_seam.h"

std::unique_ptr<ConvertWriteBehind> ConvertWriteBehind::Start(FILE* file) {
  std::unique_ptr<ConvertWriteBehind> behind(new (std::nothrow) ConvertWriteBehind);
  if (behind == nullptr) return nullptr;
  behind->file_ = file;
  try {
    behind->thread_ = std::thread(&ConvertWriteBehind::Run, behind.get());
  } catch (const std::system_error&) {
    return nullptr;
  }
  return behind;
}

ConvertWriteBehind::~ConvertWriteBehind() {
  {
    const std::lock_guard<std::mutex> held(lock_);
    stop_ = true;
  }
  handed_.notify_one();
  thread_.join();
}

void ConvertWriteBehind::Hand(const int32_t* samples, size_t count, uint32_t unit) {
  {
    const std::lock_guard<std::mutex> held(lock_);
    samples_ = samples;
    count_ = count;
    unit_ = unit;
    busy_ = true;
  }
  handed_.notify_one();
}

bool ConvertWriteBehind::Settle() {
  std::unique_lock<std::mutex> held(lock_);
  written_.wait(held, [this] { return !busy_; });
  if (failed_ && failedUnit_ == 0) failedUnit_ = unit_;
  return !failed_;
}

void ConvertWriteBehind::Run() {
  std::unique_lock<std::mutex> held(lock_);
  for (;;) {
    // A round still in flight is written before the thread ends.
    handed_.wait(held, [this] { return busy_ || stop_; });
    if (!busy_) return;
    const int32_t* const samples = samples_;
    const size_t count = count_;
    // Once a write has fallen short, later rounds are not written: the
    // conversion stops at the first failure, as it would on its own.
    const bool write = !failed_;
    held.unlock();
    const bool whole = !write || ConvWriteSamples(samples, count, file_) == count;
    held.lock();
    if (!whole) failed_ = true;
    busy_ = false;
    written_.notify_one();
  }
}
