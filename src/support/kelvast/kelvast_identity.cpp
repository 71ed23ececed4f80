// SPDX-License-Identifier: Apache-2.0
// A compact set of file identities. Per volume, the file indexes are kept
// sorted in blocks of up to kBlockValues, each stored as its first index and
// the differences to the next ones in 7-bit groups (files made one after the
// other have nearby indexes, so a difference takes a byte or two), plus a
// small sorted run of recent indexes that is merged in when it fills.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kelvast.h"

namespace {

constexpr size_t kBlockValues = 128;
constexpr size_t kRecentLimit = 4096;

void PutVarint(std::vector<uint8_t>& bytes, uint64_t value) {
  while (value >= 0x80) {
    bytes.push_back(static_cast<uint8_t>(value | 0x80));
    value >>= 7;
  }
  bytes.push_back(static_cast<uint8_t>(value));
}

uint64_t GetVarint(const uint8_t*& p) {
  uint64_t value = 0;
  for (unsigned shift = 0;; shift += 7) {
    const uint8_t byte = *p++;
    value |= static_cast<uint64_t>(byte & 0x7f) << shift;
    if ((byte & 0x80) == 0) return value;
  }
}

}  // namespace

// Reads the indexes of the packed blocks in order.
class FileIdentitySet::Reader {
 public:
  explicit Reader(const Volume& volume) : volume_(volume) {}
  bool Next(uint64_t* value) {
    if (block_ == volume_.blocks.size()) return false;
    const Block& block = volume_.blocks[block_];
    if (inBlock_ == 0) {
      p_ = volume_.bytes.data() + block.offset;
      value_ = block.first;
    } else {
      value_ += GetVarint(p_);
    }
    *value = value_;
    if (++inBlock_ == block.count) {
      ++block_;
      inBlock_ = 0;
    }
    return true;
  }

 private:
  const Volume& volume_;
  size_t block_ = 0;
  uint32_t inBlock_ = 0;
  const uint8_t* p_ = nullptr;
  uint64_t value_ = 0;
};

void FileIdentitySet::Merge(Volume& volume) {
  // The packed blocks and the recent run, merged into new packed blocks;
  // no unpacked copy of the whole set is made.
  std::vector<Block> blocks;
  std::vector<uint8_t> bytes;
  blocks.reserve(volume.blocks.size() + volume.recent.size() / kBlockValues + 1);
  bytes.reserve(volume.bytes.size() + 2 * volume.recent.size());
  Reader reader(volume);
  uint64_t packed = 0;
  bool havePacked = reader.Next(&packed);
  size_t recent = 0;
  uint64_t previous = 0;
  for (;;) {
    const bool haveRecent = recent < volume.recent.size();
    if (!havePacked && !haveRecent) break;
    uint64_t value;
    if (havePacked && (!haveRecent || packed < volume.recent[recent])) {
      value = packed;
      havePacked = reader.Next(&packed);
    } else {
      value = volume.recent[recent++];
    }
    if (blocks.empty() || blocks.back().count == kBlockValues) {
      blocks.push_back(Block{value, value, static_cast<uint32_t>(bytes.size()), 1});
    } else {
      PutVarint(bytes, value - previous);
      blocks.back().last = value;
      ++blocks.back().count;
    }
    previous = value;
  }
  blocks.shrink_to_fit();
  bytes.shrink_to_fit();
  volume.blocks = std::move(blocks);
  volume.bytes = std::move(bytes);
  volume.recent.clear();
}

bool FileIdentitySet::Packed(const Volume& volume, uint64_t index) {
  // The first block whose last index is not below `index`.
  const auto block =
      std::lower_bound(volume.blocks.begin(), volume.blocks.end(), index,
                       [](const Block& b, uint64_t value) { return b.last < value; });
  if (block == volume.blocks.end() || block->first > index) return false;
  const uint8_t* p = volume.bytes.data() + block->offset;
  uint64_t value = block->first;
  for (uint32_t i = 1; i < block->count && value < index; ++i) value += GetVarint(p);
  return value == index;
}

void FileIdentitySet::Insert(const FileIdentity& identity) {
  auto volume = std::find_if(volumes_.begin(), volumes_.end(),
                             [&](const Volume& v) { return v.volume == identity.volume; });
  if (volume == volumes_.end()) {
    volumes_.push_back(Volume{identity.volume, {}, {}, {}});
    volume = volumes_.end() - 1;
  }
  if (Packed(*volume, identity.index)) return;
  const auto place = std::lower_bound(volume->recent.begin(), volume->recent.end(), identity.index);
  if (place != volume->recent.end() && *place == identity.index) return;
  volume->recent.insert(place, identity.index);
  ++size_;
  if (volume->recent.size() >= kRecentLimit) Merge(*volume);
}

bool FileIdentitySet::Contains(const FileIdentity& identity) const {
  for (const Volume& volume : volumes_) {
    if (volume.volume == identity.volume) {
      return std::binary_search(volume.recent.begin(), volume.recent.end(), identity.index) ||
             Packed(volume, identity.index);
    }
  }
  return false;
}

size_t FileIdentitySet::Size() const { return size_; }
