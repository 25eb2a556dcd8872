#pragma once
// KeyedTable: an insertion-ordered hashed dictionary keyed by cell values, and RecordKey.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/hash_slots.h"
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
  bool Exists(const Value& key) const { return Locate(key) != kAbsent; }
  // Adds a new key; a key that exists already is refused.
  void Add(const Value& key, Item item) { AddNew(key, std::move(item)); }
  void Add(Value&& key, Item item) { AddNew(std::move(key), std::move(item)); }
  // Item write: adds or replaces.
  void Set(const Value& key, Item item) { SetAny(key, std::move(item)); }
  void Set(Value&& key, Item item) { SetAny(std::move(key), std::move(item)); }
  // Item read: an absent key is stored with an empty item.
  Item& Get(const Value& key) {
    size_t hash = HashOf(key);
    std::uint32_t pos = Locate(key, hash);
    return pos != kAbsent ? items_[pos] : Insert(Value(key), Item(), hash);
  }
  Item& Get(Value&& key) {
    size_t hash = HashOf(key);
    std::uint32_t pos = Locate(key, hash);
    return pos != kAbsent ? items_[pos] : Insert(std::move(key), Item(), hash);
  }
  // Item read by the text key `text`, built into a Value only when it is stored.
  Item& GetText(std::string_view text) {
    size_t hash = HashOfText(text);
    std::uint32_t pos = LocateText(text, hash);
    return pos != kAbsent ? items_[pos] : Insert(Value::Text(std::string(text)), Item(), hash);
  }
  // Looks up without storing; nullptr when absent.
  const Item* Find(const Value& key) const {
    std::uint32_t pos = Locate(key);
    return pos == kAbsent ? nullptr : &items_[pos];
  }
  Item* Find(const Value& key) {
    std::uint32_t pos = Locate(key);
    return pos == kAbsent ? nullptr : &items_[pos];
  }
  // Looks up the text key `text` without building a Value; nullptr when absent.
  const Item* FindText(std::string_view text) const {
    std::uint32_t pos = LocateText(text);
    return pos == kAbsent ? nullptr : &items_[pos];
  }
  Item* FindText(std::string_view text) {
    std::uint32_t pos = LocateText(text);
    return pos == kAbsent ? nullptr : &items_[pos];
  }
  // 1-based position of a key in insertion order; 0 when absent.
  int IndexOf(const Value& key) const {
    std::uint32_t pos = Locate(key);
    return pos == kAbsent ? 0 : static_cast<int>(pos) + 1;
  }
  int Count() const { return static_cast<int>(keys_.size()); }
  const std::vector<Value>& Keys() const { return keys_; }
  const std::vector<Item>& Items() const { return items_; }
  std::vector<Item>& Items() { return items_; }
  void Reserve(size_t n) {
    keys_.reserve(n);
    items_.reserve(n);
    slots_.Reserve(n);
  }

 private:
  static constexpr std::uint32_t kAbsent = HashSlots::kAbsent;

  static size_t HashOf(const Value& key) { return HashSlots::Mix(KeyHash()(key)); }
  static size_t HashOfText(std::string_view text) {
    return HashSlots::Mix((static_cast<size_t>(ValueKind::Text) * 0x9E3779B97F4A7C15ull) ^
                          std::hash<std::string_view>()(text));
  }

  std::uint32_t Locate(const Value& key) const { return Locate(key, HashOf(key)); }
  std::uint32_t Locate(const Value& key, size_t hash) const {
    return slots_.Find(hash, [&](std::uint32_t pos) { return KeyEqual()(keys_[pos], key); });
  }
  std::uint32_t LocateText(std::string_view text) const {
    return LocateText(text, HashOfText(text));
  }
  std::uint32_t LocateText(std::string_view text, size_t hash) const {
    return slots_.Find(hash, [&](std::uint32_t pos) {
      const Value& k = keys_[pos];
      return k.kind() == ValueKind::Text && k.text() == text;
    });
  }
  // K is const Value& or Value: the key is copied or moved only when it is stored.
  template <class K>
  void AddNew(K&& key, Item&& item) {
    size_t hash = HashOf(key);
    if (Locate(key, hash) != kAbsent)
      throw HostError("关键字“" + TextForm(key) + "”已存在于表中。");
    Insert(Value(std::forward<K>(key)), std::move(item), hash);
  }
  template <class K>
  void SetAny(K&& key, Item&& item) {
    size_t hash = HashOf(key);
    std::uint32_t pos = Locate(key, hash);
    if (pos != kAbsent) {
      items_[pos] = std::move(item);
    } else {
      Insert(Value(std::forward<K>(key)), std::move(item), hash);
    }
  }
  Item& Insert(Value&& key, Item&& item, size_t hash) {
    slots_.Reserve(keys_.size() + 1);
    keys_.push_back(std::move(key));
    items_.push_back(std::move(item));
    slots_.Add(hash, static_cast<std::uint32_t>(keys_.size() - 1));
    return items_.back();
  }

  HashSlots slots_;  // over positions in keys_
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
