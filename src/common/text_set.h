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

#include "common/hash_slots.h"

namespace sp {

class TextSet {
 public:
  // Room for `count` texts of `bytes` bytes in all.
  void Reserve(size_t count, size_t bytes) {
    starts_.reserve(count);
    bytes_.reserve(bytes);
    slots_.Reserve(count);
  }

  // Adds `text`; false when the set holds it already.
  bool Insert(std::string_view text) {
    size_t hash = Hash(text);
    if (Locate(text, hash) != HashSlots::kAbsent) return false;
    slots_.Reserve(starts_.size() + 1);
    if (bytes_.size() + text.size() > bytes_.capacity()) Grow(text.size());
    starts_.push_back(bytes_.size());
    bytes_.append(text);
    slots_.Add(hash, static_cast<std::uint32_t>(starts_.size() - 1));
    return true;
  }

  bool Contains(std::string_view text) const {
    return Locate(text, Hash(text)) != HashSlots::kAbsent;
  }

  size_t Count() const { return starts_.size(); }

 private:
  std::string_view Text(std::uint32_t number) const {
    size_t begin = starts_[number];
    size_t end = number + 1 < starts_.size() ? starts_[number + 1] : bytes_.size();
    return std::string_view(bytes_).substr(begin, end - begin);
  }

  std::uint32_t Locate(std::string_view text, size_t hash) const {
    return slots_.Find(hash, [&](std::uint32_t number) { return Text(number) == text; });
  }

  // Room for the texts still to come of those reserved, at the mean length of the texts so
  // far and this one, or else twice the room.
  void Grow(size_t adding) {
    size_t count = starts_.size() + 1;
    size_t bytes = bytes_.size() + adding;
    size_t expected = count < starts_.capacity() ? bytes / count * starts_.capacity() + bytes : 0;
    bytes_.reserve(std::max({expected, bytes_.capacity() * 2, bytes}));
  }

  // Eight bytes at a time, each word multiplied in, the end mixed.
  static size_t Hash(std::string_view text) {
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
    return HashSlots::Mix(h);
  }

  HashSlots slots_;             // over the texts in the order added
  std::vector<size_t> starts_;  // where each text begins in bytes_, in the order added
  std::string bytes_;
};

}  // namespace sp
