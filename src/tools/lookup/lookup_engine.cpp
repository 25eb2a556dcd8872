#include "tools/lookup/lookup_engine.h"

#include <algorithm>
#include <cmath>

#include "common/keyed_table.h"
#include "host/geometry.h"

namespace sp::lookup {

namespace {

// What the length test of a cell sees: empty cells and empty texts have length 0.
bool HasLengthZero(const Value& v) { return v.IsEmpty() || (v.IsText() && v.text().empty()); }

// Appends the text form of a value (error values give #N/A and the like).
void AppendTextForm(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Empty:
      return;
    case ValueKind::Text:
      out += v.text();
      return;
    default:
      out += TextForm(v);
  }
}

// A one-value key: a currency amount is the same key as the equal plain number; a date stays
// a date (it differs from its serial number).
Value SingleKey(const Value& v) {
  if (v.kind() == ValueKind::Currency) return Value::Number(v.number());
  return v;
}

Value SearchedKeyInto(std::string& buffer, const Block& block, int row,
                      const std::vector<int>& conditions) {
  static const Value kEmpty;
  auto cell = [&](int column) -> const Value& { return column > 0 ? block(row, column) : kEmpty; };
  if (conditions.size() == 1) return SingleKey(cell(conditions.front()));
  buffer.clear();
  for (size_t k = 0; k < conditions.size(); ++k) {
    if (k > 0) buffer += kRecordSeparator;
    AppendTextForm(buffer, cell(conditions[k]));
  }
  return Value::Text(buffer);
}

Value SelectedKeyInto(std::string& buffer, const Block& keys, int row) {
  Value first;
  bool joined = false;
  for (int h = 1; h <= keys.cols(); ++h) {
    const Value& x = keys(row, h);
    if (!joined && HasLengthZero(first)) {
      first = x;
      continue;
    }
    if (!joined) {
      buffer.clear();
      AppendTextForm(buffer, first);
      joined = true;
    }
    buffer += kRecordSeparator;
    AppendTextForm(buffer, x);
  }
  return joined ? Value::Text(buffer) : SingleKey(first);
}

// One cell of the result table while records are merged into it.
struct MergedCell {
  Value value;         // the value of the first record, kind kept
  std::string joined;  // the joined text once a second value has come
  bool isJoined = false;

  void Merge(const Value& v) {
    if (!isJoined) {
      if (HasLengthZero(value)) {
        value = v;
        return;
      }
      AppendTextForm(joined, value);
      isJoined = true;
    }
    joined += kRecordSeparator;
    AppendTextForm(joined, v);
  }
};

}  // namespace

std::string ConditionRole(int k) { return std::string(kConditionPrefix) + std::to_string(k); }

int ConditionNumber(std::string_view role) {
  if (role.size() != kConditionPrefix.size() + 1 || !IsConditionLike(role)) return 0;
  char d = role.back();
  return d >= '1' && d <= '0' + kMaxConditions ? d - '0' : 0;
}

bool IsConditionLike(std::string_view role) {
  return role.substr(0, kConditionPrefix.size()) == kConditionPrefix;
}

RoleCounts CountRoles(const std::vector<std::string>& roles) {
  RoleCounts n;
  for (const std::string& role : roles) {
    if (role.empty()) continue;
    ++n.roleCount;
    if (IsConditionLike(role)) {
      ++n.condCount;
      char last = role.back();
      if (last >= '0' && last <= '9') n.condSum += last - '0';
    }
    if (role == kResultRole) ++n.resultCount;
  }
  return n;
}

LookupColumns ColumnsFromRoles(const std::vector<std::string>& roles, int condCount) {
  LookupColumns columns;
  columns.conditions.assign(std::max(condCount, 0), 0);
  for (size_t i = 0; i < roles.size(); ++i) {
    int column = static_cast<int>(i) + 1;
    if (int k = ConditionNumber(roles[i]); k > 0 && k <= condCount) {
      columns.conditions[k - 1] = column;
    } else if (roles[i] == kResultRole) {
      columns.results.push_back(column);
    }
  }
  return columns;
}

Value SearchedKey(const Block& block, int row, const std::vector<int>& conditions) {
  std::string buffer;
  return SearchedKeyInto(buffer, block, row, conditions);
}

Value SelectedKey(const Block& keys, int row) {
  std::string buffer;
  return SelectedKeyInto(buffer, keys, row);
}

Block LookupTable(const Block& searchBlock, const Block& keyBlock, const LookupColumns& columns) {
  const int resultCount = static_cast<int>(columns.results.size());
  const int keyCols = keyBlock.cols();
  std::string buffer;

  // Index the searched records: each distinct key gets the next slot, and the result values
  // of its records are merged into that slot's row.
  KeyedTable<int> keyIndex;
  keyIndex.Reserve(static_cast<size_t>(searchBlock.rows()));
  std::vector<MergedCell> merged;
  merged.reserve(static_cast<size_t>(searchBlock.rows()) * resultCount);
  if (!columns.conditions.empty()) {
    for (int b = 1; b <= searchBlock.rows(); ++b) {
      int& slot = keyIndex.Get(SearchedKeyInto(buffer, searchBlock, b, columns.conditions));
      if (slot == 0) {
        slot = keyIndex.Count();
        merged.resize(merged.size() + resultCount);
      }
      MergedCell* row = merged.data() + static_cast<size_t>(slot - 1) * resultCount;
      for (int j = 0; j < resultCount; ++j) row[j].Merge(searchBlock(b, columns.results[j]));
    }
  }
  std::vector<Value> resultTable;
  resultTable.reserve(merged.size());
  for (MergedCell& cell : merged)
    resultTable.push_back(cell.isJoined ? Value::Text(std::move(cell.joined))
                                        : std::move(cell.value));
  merged = {};

  // One output row per selected row, looked up on its own.
  Block output(keyBlock.rows(), keyCols + resultCount);
  for (int e = 1; e <= keyBlock.rows(); ++e) {
    for (int h = 1; h <= keyCols; ++h) output(e, h) = keyBlock(e, h);
    if (resultCount == 0) continue;
    const int* slot = keyIndex.Find(SelectedKeyInto(buffer, keyBlock, e));
    if (!slot) continue;
    const Value* row = resultTable.data() + static_cast<size_t>(*slot - 1) * resultCount;
    for (int j = 0; j < resultCount; ++j) output(e, keyCols + 1 + j) = row[j];
  }
  return output;
}

std::optional<int> HeaderRowNumber(const std::string& text) {
  std::optional<double> d = ParseLocaleNumber(text);
  if (!d) return std::nullopt;
  double row = std::nearbyint(*d);  // halves go to the even row, as whole-number conversion does
  if (row < 1 || row > kMaxRows) return std::nullopt;
  return static_cast<int>(row);
}

}  // namespace sp::lookup
