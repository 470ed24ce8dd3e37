// A table from string views to numbers, for the short-lived indexes built
// over a list of records in one pass (the album tree's paths and ids): open
// addressing in one array, so that thousands of insertions allocate a few
// times instead of once each. The views must outlive the table.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace gallery {

class ViewTable {
 public:
  // Room for about `expected` keys before it grows.
  explicit ViewTable(size_t expected = 0) { rehash(capacity_for(expected)); }

  // The number of `key`: the one it has, or `value`, taken in now; second
  // tells whether it was taken in now.
  std::pair<uint32_t, bool> try_emplace(std::string_view key, uint32_t value) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    const uint32_t hash = hash_of(key);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.hash == 0) {
        slot = Slot{key, value, hash};
        ++size_;
        return {value, true};
      }
      if (slot.hash == hash && slot.key == key) return {slot.value, false};
    }
  }
  // The number of `key`, or null.
  const uint32_t* find(std::string_view key) const {
    const uint32_t hash = hash_of(key);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.hash == 0) return nullptr;
      if (slot.hash == hash && slot.key == key) return &slot.value;
    }
  }
  size_t size() const { return size_; }

 private:
  struct Slot {
    std::string_view key;
    uint32_t value = 0;
    uint32_t hash = 0;  // 0: an empty slot
  };

  // Never 0, which marks an empty slot.
  static uint32_t hash_of(std::string_view key) {
    return static_cast<uint32_t>(std::hash<std::string_view>()(key)) | 1u;
  }

  static size_t capacity_for(size_t expected) {
    size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    return capacity;
  }
  void rehash(size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot());
    mask_ = capacity - 1;
    size_ = 0;
    for (const Slot& slot : old) {
      if (slot.hash == 0) continue;
      size_t at = slot.hash & mask_;
      while (slots_[at].hash != 0) at = (at + 1) & mask_;
      slots_[at] = slot;
      ++size_;
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t size_ = 0;
};

}  // namespace gallery
