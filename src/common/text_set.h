#pragma once
// TextSet: a hashed set of byte strings, kept one after another in one buffer, for telling
// apart many short keys (row identities, record keys) without an allocation for each.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace sp {

class TextSet {
 public:
  // Room for `count` texts of `bytes` bytes in all.
  void Reserve(size_t count, size_t bytes) {
    starts_.reserve(count);
    bytes_.reserve(bytes);
    if (count * 2 > slots_.size()) Rehash(count * 2);
  }

  // Adds `text`; false when the set holds it already.
  bool Insert(std::string_view text) {
    std::uint64_t hash = Hash(text);
    if (Locate(text, hash) != kAbsent) return false;
    if ((starts_.size() + 1) * 2 > slots_.size()) Rehash((starts_.size() + 1) * 2);
    if (bytes_.size() + text.size() > bytes_.capacity()) Grow(text.size());
    starts_.push_back(bytes_.size());
    bytes_.append(text);
    Place(static_cast<std::uint32_t>(hash), static_cast<std::uint32_t>(starts_.size()));
    return true;
  }

  bool Contains(std::string_view text) const { return Locate(text, Hash(text)) != kAbsent; }

  size_t Count() const { return starts_.size(); }

 private:
  // Open addressing: each slot holds the low 32 bits of a text's hash and its number + 1
  // (0 marks a free slot); at most half of the slots are in use.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = 0;
  };
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

  std::string_view Text(std::uint32_t number) const {
    size_t begin = starts_[number];
    size_t end = number + 1 < starts_.size() ? starts_[number + 1] : bytes_.size();
    return std::string_view(bytes_).substr(begin, end - begin);
  }

  std::uint32_t Locate(std::string_view text, std::uint64_t hash) const {
    if (slots_.empty()) return kAbsent;
    size_t mask = slots_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.number == 0) return kAbsent;
      if (s.hash == static_cast<std::uint32_t>(hash) && Text(s.number - 1) == text)
        return s.number - 1;
    }
  }

  // Room for the texts still to come of those reserved, at the mean length of the texts so
  // far and this one, or else twice the room.
  void Grow(size_t adding) {
    size_t count = starts_.size() + 1;
    size_t bytes = bytes_.size() + adding;
    size_t expected = count < starts_.capacity() ? bytes / count * starts_.capacity() + bytes : 0;
    bytes_.reserve(std::max({expected, bytes_.capacity() * 2, bytes}));
  }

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

  // Eight bytes at a time, each word multiplied in; the end mixed so that the low bits, which
  // pick the slot, depend on every bit.
  static std::uint64_t Hash(std::string_view text) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    const char* p = text.data();
    size_t n = text.size();
    std::uint64_t h = n * kMul;
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * kMul;
      h ^= h >> 32;
    }
    if (n > 0) {
      std::uint64_t w = 0;
      std::memcpy(&w, p, n);
      h = (h ^ w) * kMul;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
  }

  std::vector<Slot> slots_;
  std::vector<size_t> starts_;  // where each text begins in bytes_, in the order added
  std::string bytes_;
};

}  // namespace sp
