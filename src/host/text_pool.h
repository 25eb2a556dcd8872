#pragma once
// The texts of a worksheet's cells, packed: each text is a 4-byte length and its bytes, in
// chunks of 256 KB, so that a text cell costs its slot, 4 bytes and its characters. A cell
// refers to its text by a 32-bit place (chunk number and offset); 0 is no text. A chunk that
// holds one long text is as long as that text.

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sp {

class TextPool {
 public:
  static constexpr std::uint32_t kOffsetBits = 18;
  static constexpr std::uint32_t kChunk = 1u << kOffsetBits;
  static constexpr std::uint32_t kMaxChunks = 1u << (32 - kOffsetBits);

  std::uint32_t Add(std::string_view t) {
    if (t.size() > 0xFFFFFFF0u) throw std::length_error("text too long");
    size_t need = 4 + t.size();
    // Chunk 0 holds nothing, so that no text has the place 0.
    if (chunks_.empty()) chunks_.emplace_back();
    if (chunks_.size() == 1 || used_ + need > capacity_) {
      if (chunks_.size() >= kMaxChunks) throw std::length_error("too many texts");
      // A text longer than a chunk gets a chunk of its own.
      capacity_ = need > kChunk ? need : kChunk;
      chunks_.push_back(std::unique_ptr<char[]>(new char[capacity_]));
      allocated_ += capacity_;
      used_ = 0;
    }
    auto chunk = static_cast<std::uint32_t>(chunks_.size() - 1);
    std::uint32_t place = (chunk << kOffsetBits) | static_cast<std::uint32_t>(used_);
    char* p = chunks_.back().get() + used_;
    auto len = static_cast<std::uint32_t>(t.size());
    std::memcpy(p, &len, 4);
    if (!t.empty()) std::memcpy(p + 4, t.data(), t.size());
    used_ += need;
    live_ += need;
    return place;
  }

  std::string_view Get(std::uint32_t place) const {
    if (place == 0) return {};
    const char* p = chunks_[place >> kOffsetBits].get() + (place & (kChunk - 1));
    std::uint32_t len;
    std::memcpy(&len, p, 4);
    return std::string_view(p + 4, len);
  }

  // The text at `place` is no longer used.
  void Release(std::uint32_t place) {
    if (place == 0) return;
    size_t n = 4 + Get(place).size();
    live_ -= n;
    garbage_ += n;
  }

  // Whether released texts take enough room to be worth packing again.
  bool Wasteful() const { return garbage_ > (1u << 20) && garbage_ > live_; }

  size_t MemoryBytes() const { return allocated_ + chunks_.capacity() * sizeof(chunks_[0]); }

  void Swap(TextPool& o) noexcept {
    chunks_.swap(o.chunks_);
    std::swap(used_, o.used_);
    std::swap(capacity_, o.capacity_);
    std::swap(live_, o.live_);
    std::swap(garbage_, o.garbage_);
    std::swap(allocated_, o.allocated_);
  }

 private:
  std::vector<std::unique_ptr<char[]>> chunks_;
  size_t used_ = 0, capacity_ = 0;  // of the last chunk
  size_t live_ = 0, garbage_ = 0, allocated_ = 0;
};

}  // namespace sp
