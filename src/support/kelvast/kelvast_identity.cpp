// SPDX-License-Identifier: Apache-2.0
// A compact set of file identities: per volume, two sorted arrays of file
// indexes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kelvast.h"

namespace {

// New indexes go into the small run, which stays sorted by insertion; once
// it holds this many it is merged into the large one. Both are searched
// by halves.
constexpr size_t kRecentLimit = 1024;

bool Has(const std::vector<uint64_t>& sorted, uint64_t index) {
  return std::binary_search(sorted.begin(), sorted.end(), index);
}

// Merges the sorted `recent` into the sorted `merged` from the back, in
// place: no second copy of the large run.
void MergeInto(std::vector<uint64_t>& merged, std::vector<uint64_t>& recent) {
  size_t from = merged.size();
  size_t taken = recent.size();
  merged.resize(merged.size() + recent.size());
  size_t to = merged.size();
  while (taken > 0) {
    if (from > 0 && merged[from - 1] > recent[taken - 1]) {
      merged[--to] = merged[--from];
    } else {
      merged[--to] = recent[--taken];
    }
  }
  recent.clear();
}

}  // namespace

void FileIdentitySet::Insert(const FileIdentity& identity) {
  auto volume = std::find_if(volumes_.begin(), volumes_.end(),
                             [&](const Volume& v) { return v.volume == identity.volume; });
  if (volume == volumes_.end()) {
    volumes_.push_back(Volume{identity.volume, {}, {}});
    volume = volumes_.end() - 1;
  }
  if (Has(volume->merged, identity.index)) return;
  const auto place = std::lower_bound(volume->recent.begin(), volume->recent.end(), identity.index);
  if (place != volume->recent.end() && *place == identity.index) return;
  volume->recent.insert(place, identity.index);
  if (volume->recent.size() >= kRecentLimit) MergeInto(volume->merged, volume->recent);
}

bool FileIdentitySet::Contains(const FileIdentity& identity) const {
  for (const Volume& volume : volumes_) {
    if (volume.volume == identity.volume) {
      return Has(volume.merged, identity.index) || Has(volume.recent, identity.index);
    }
  }
  return false;
}

size_t FileIdentitySet::Size() const {
  size_t size = 0;
  for (const Volume& volume : volumes_) size += volume.merged.size() + volume.recent.size();
  return size;
}
