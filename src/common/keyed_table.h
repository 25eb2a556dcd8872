#pragma once
// KeyedTable: an insertion-ordered hashed dictionary keyed by cell values, and RecordKey.

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/errors.h"
#include "host/value.h"

namespace sp {

// Key equality: text keys equal when their characters are equal (letter case and spaces
// included); non-text keys equal when of the same kind and equal; all empty values one key.
struct KeyHash {
  size_t operator()(const Value& v) const {
    size_t h = static_cast<size_t>(v.kind()) * 0x9E3779B97F4A7C15ull;
    if (v.kind() == ValueKind::Text) return h ^ std::hash<std::string_view>()(v.text());
    if (v.kind() == ValueKind::Empty) return h;
    double d = v.number();
    if (d == 0) d = 0;  // -0 and 0 are one key
    std::uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return h ^ std::hash<std::uint64_t>()(bits);
  }
};

struct KeyEqual {
  bool operator()(const Value& a, const Value& b) const {
    if (a.kind() != b.kind()) return false;
    if (a.kind() == ValueKind::Text) return a.text() == b.text();
    return a.number() == b.number();
  }
};

template <class Item = Value>
class KeyedTable {
 public:
  bool Exists(const Value& key) const { return index_.count(key) != 0; }
  // Adds a new key; a key that exists already is refused.
  void Add(const Value& key, Item item) {
    auto [it, fresh] = index_.emplace(key, keys_.size());
    if (!fresh) throw HostError("关键字“" + TextForm(key) + "”已存在于表中。");
    keys_.push_back(key);
    items_.push_back(std::move(item));
  }
  // Item write: adds or replaces.
  void Set(const Value& key, Item item) {
    auto [it, fresh] = index_.emplace(key, keys_.size());
    if (fresh) {
      keys_.push_back(key);
      items_.push_back(std::move(item));
    } else {
      items_[it->second] = std::move(item);
    }
  }
  // Item read: an absent key is stored with an empty item.
  Item& Get(const Value& key) {
    auto [it, fresh] = index_.emplace(key, keys_.size());
    if (fresh) {
      keys_.push_back(key);
      items_.emplace_back();
    }
    return items_[it->second];
  }
  // Looks up without storing; nullptr when absent.
  const Item* Find(const Value& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second];
  }
  Item* Find(const Value& key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second];
  }
  // 1-based position of a key in insertion order; 0 when absent.
  int IndexOf(const Value& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? 0 : static_cast<int>(it->second) + 1;
  }
  int Count() const { return static_cast<int>(keys_.size()); }
  const std::vector<Value>& Keys() const { return keys_; }
  const std::vector<Item>& Items() const { return items_; }
  std::vector<Item>& Items() { return items_; }
  void Reserve(size_t n) {
    index_.reserve(n);
    keys_.reserve(n);
    items_.reserve(n);
  }

 private:
  std::unordered_map<Value, size_t, KeyHash, KeyEqual> index_;
  std::vector<Value> keys_;
  std::vector<Item> items_;
};

// The separator of record keys, U+2640.
inline constexpr std::string_view kRecordSeparator = "\xE2\x99\x80";

// The key of a record: for each cell in order, the separator and the cell's text form.
std::string RecordKey(const std::vector<Value>& cells);
// The key of columns c1..c2 of one row of a block.
std::string RecordKey(const Block& block, int row, int c1, int c2);
// Appends one cell's part of a record key.
void AppendRecordKey(std::string& key, const Value& cell);

}  // namespace sp
