#pragma once
// HashSlots: the open-addressing index of a table whose entries are numbered 0, 1, 2, ... in
// the order they are added (KeyedTable, TextSet), and the mixing that makes a hash fit it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sp {

class HashSlots {
 public:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  // A hash mixed so that its low bits, which pick the slot, depend on every bit.
  static size_t Mix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return static_cast<size_t>(x);
  }

  // Room for `count` entries without growing.
  void Reserve(size_t count) {
    if (count * 2 > slots_.size()) Rehash(count * 2);
  }

  // The number of the entry of hash `hash` for which `same(number)` holds; kAbsent when none.
  template <class Same>
  std::uint32_t Find(size_t hash, Same&& same) const {
    if (slots_.empty()) return kAbsent;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.number == 0) return kAbsent;
      if (s.hash == static_cast<std::uint32_t>(hash) && same(s.number - 1)) return s.number - 1;
    }
  }

  // Indexes entry `number`, the next one of the table, under its hash.
  void Add(size_t hash, std::uint32_t number) {
    Reserve(static_cast<size_t>(number) + 1);
    Place(static_cast<std::uint32_t>(hash), number + 1);
  }

 private:
  // Each slot holds the low 32 bits of an entry's hash and its number + 1 (0 marks a free
  // slot). At most half of the slots are in use; 8-byte slots keep the index small enough to
  // stay in cache.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = 0;
  };

  void Place(std::uint32_t hash, std::uint32_t numberPlusOne) {
    size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].number != 0) i = (i + 1) & mask;
    slots_[i] = Slot{hash, numberPlusOne};
  }

  void Rehash(size_t atLeast) {
    size_t size = 16;
    while (size < atLeast) size *= 2;
    if (size <= slots_.size()) return;
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    for (const Slot& s : old)
      if (s.number != 0) Place(s.hash, s.number);
  }

  std::vector<Slot> slots_;
};

}  // namespace sp
