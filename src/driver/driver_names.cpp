// SPDX-License-Identifier: Apache-2.0
#include "driver_names.h"

#include <cstring>

namespace {

// FNV-1a: names of one run differ in few characters, often the last ones.
uint64_t Hash(std::string_view name) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

size_t DriverNames::Probe(std::string_view name) const {
  // The table size starts at 1024 and only doubles, so it stays a power of two and masking wraps
  // an index like a modulo.
  const size_t mask = slots_.size() - 1;
  for (size_t at = static_cast<size_t>(Hash(name)) & mask;; at = (at + 1) & mask) {
    const uint32_t slot = slots_[at];
    // Set keeps the table at most half full, so an empty slot always ends this loop.
    if (slot == 0) return at;
    const char* held = text_.data() + (slot - 1);
    // The terminator appended by Set lets strlen give the held name's length.
    if (std::strlen(held) == name.size() && std::memcmp(held, name.data(), name.size()) == 0) {
      return at;
    }
  }
}

DriverNames::State DriverNames::Find(std::string_view name) const {
  // Without this check, a table never grown would probe an empty vector.
  if (count_ == 0) return State::kNone;
  const size_t at = Probe(name);
  return slots_[at] == 0 ? State::kNone : states_[at];
}

void DriverNames::Grow() {
  const std::vector<uint32_t> oldSlots = std::move(slots_);
  const std::vector<State> oldStates = std::move(states_);
  // Grow runs when count_ + 1 would exceed half the slots: the 513th name grows 1024 slots to
  // 2048.
  slots_.assign(oldSlots.empty() ? 1024 : oldSlots.size() * 2, 0);
  states_.assign(slots_.size(), State::kNone);
  for (size_t i = 0; i < oldSlots.size(); ++i) {
    if (oldSlots[i] == 0) continue;
    // text_ is unchanged, so the same offsets are reinserted at their new positions.
    const size_t at = Probe(text_.data() + (oldSlots[i] - 1));
    slots_[at] = oldSlots[i];
    states_[at] = oldStates[i];
  }
}

void DriverNames::Set(std::string_view name, State state) {
  // At most half full, so that a probe ends soon.
  if (2 * (count_ + 1) > slots_.size()) Grow();
  const size_t at = Probe(name);
  if (slots_[at] == 0) {
    // Offsets are stored plus one, so the first name (offset 0) is 1 and 0 still means empty.
    slots_[at] = static_cast<uint32_t>(text_.size() + 1);
    text_.append(name);
    text_.push_back('\0');
    ++count_;
  }
  states_[at] = state;
}
