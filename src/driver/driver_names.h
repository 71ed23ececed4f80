// SPDX-License-Identifier: Apache-2.0
// The names of the Y files a run has written, and whether each was finished.
#ifndef DRIVER_NAMES_H
#define DRIVER_NAMES_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Names kept in one growing text and a table of their offsets (open
// addressing): a few allocations for a whole run instead of one per name,
// so that the heap does not grow from file to file around the blocks each
// conversion obtains and releases.
class DriverNames {
 public:
  enum class State : uint8_t { kNone, kFinished, kUnfinished };

  // The state of `name` (kNone: never set).
  State Find(std::string_view name) const;
  // Sets the state of `name`, adding it when new.
  void Set(std::string_view name, State state);

 private:
  // The slot that holds `name`, or the empty slot where it would go.
  size_t Probe(std::string_view name) const;
  void Grow();

  std::string text_;             // every name, each followed by a NUL
  std::vector<uint32_t> slots_;  // offset + 1 of a name in text_; 0 = empty
  std::vector<State> states_;    // the state of each slot's name
  size_t count_ = 0;
};

#endif  // DRIVER_NAMES_H
