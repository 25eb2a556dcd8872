#include "tools/lookup/lookup_engine.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/keyed_table.h"
#include "host/cell_limits.h"
#include "host/geometry.h"

namespace sp::lookup {

namespace {

// What the length test of a cell sees: empty cells and empty texts have length 0.
bool HasLengthZero(const Value& v) { return v.IsEmpty() || (v.IsText() && v.text().empty()); }

// Appends the general form of a number, as FormatGeneralNumber writes it, without going
// through printf: 15 significant digits, trailing zeros dropped, E notation outside 1E-5..1E15.
void AppendNumber(std::string& out, double d) {
  if (d == 0 || !std::isfinite(d)) {
    out += FormatGeneralNumber(d);
    return;
  }
  char buf[40];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
  if (ec != std::errc()) {
    out += FormatGeneralNumber(d);
    return;
  }
  for (char* p = buf; p != end; ++p)
    if (*p == 'e') *p = 'E';
  out.append(buf, end);
}

// A one-value key: a currency amount is the same key as the equal plain number; a date stays
// a date (it differs from its serial number).
Value SingleKey(const Value& v) {
  if (v.kind() == ValueKind::Currency) return Value::Number(v.number());
  return v;
}

}  // namespace

void AppendTextForm(std::string& out, const Value& v) {
  switch (v.kind()) {
    case ValueKind::Empty:
      return;
    case ValueKind::Text:
      out += v.text();
      return;
    case ValueKind::Number:
    case ValueKind::Currency:
      AppendNumber(out, v.number());
      return;
    default:
      out += TextForm(v);
  }
}

namespace {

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

// The result table while records are merged into it: per slot and result field, the record
// whose value the cell holds, or the joined text once a second value has come. Small cells
// keep the table compact; values are copied once, into the output.
class MergedTable {
 public:
  MergedTable(const Block& records, const std::vector<int>& resultColumns)
      : records_(records), columns_(resultColumns), width_(resultColumns.size()) {}

  void AddSlot() { cells_.resize(cells_.size() + width_); }

  // Merges record b into the row of a slot (1-based).
  void Merge(int slot, int b) {
    Cell* row = cells_.data() + static_cast<size_t>(slot - 1) * width_;
    for (size_t j = 0; j < width_; ++j) {
      Cell& cell = row[j];
      const Value& v = records_(b, columns_[j]);
      if (cell.joined < 0) {
        // One value so far: one of length 0 is replaced; otherwise the texts are joined.
        if (cell.record == 0 || HasLengthZero(records_(cell.record, columns_[j]))) {
          cell.record = b;
          continue;
        }
        cell.joined = static_cast<int>(joined_.size());
        AppendTextForm(joined_.emplace_back(), records_(cell.record, columns_[j]));
      }
      std::string& text = joined_[cell.joined];
      text += kRecordSeparator;
      AppendTextForm(text, v);
    }
  }

  // The value of result field j (0-based) of a slot: the record's value with its kind, the
  // joined text, or empty.
  Value At(int slot, size_t j) const {
    const Cell& cell = cells_[static_cast<size_t>(slot - 1) * width_ + j];
    if (cell.joined >= 0) return Value::Text(joined_[cell.joined]);
    if (cell.record > 0) return records_(cell.record, columns_[j]);
    return Value();
  }

 private:
  struct Cell {
    int record = 0;   // 1-based record row; 0 while none
    int joined = -1;  // index into joined_
  };
  const Block& records_;
  const std::vector<int>& columns_;
  size_t width_;
  std::vector<Cell> cells_;
  std::vector<std::string> joined_;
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
  MergedTable merged(searchBlock, columns.results);
  if (!columns.conditions.empty()) {
    for (int b = 1; b <= searchBlock.rows(); ++b) {
      int& slot = keyIndex.Get(SearchedKeyInto(buffer, searchBlock, b, columns.conditions));
      if (slot == 0) {
        slot = keyIndex.Count();
        merged.AddSlot();
      }
      merged.Merge(slot, b);
    }
  }

  // One output row per selected row, looked up on its own.
  Block output(keyBlock.rows(), keyCols + resultCount);
  for (int e = 1; e <= keyBlock.rows(); ++e) {
    for (int h = 1; h <= keyCols; ++h) output(e, h) = keyBlock(e, h);
    if (resultCount == 0) continue;
    const int* slot = keyIndex.Find(SelectedKeyInto(buffer, keyBlock, e));
    if (!slot) continue;
    for (int j = 0; j < resultCount; ++j) output(e, keyCols + 1 + j) = merged.At(*slot, j);
  }
  return output;
}

std::optional<OverlongResult> FindOverlongResult(const Block& output, int keyCols) {
  for (int e = 1; e <= output.rows(); ++e)
    for (int j = keyCols + 1; j <= output.cols(); ++j)
      if (const Value& v = output(e, j); v.IsText())
        if (std::size_t n = OverlongTextChars(v.text())) return OverlongResult{e, j - keyCols, n};
  return std::nullopt;
}

std::optional<int> HeaderRowNumber(const std::string& text) {
  std::optional<double> d = ParseLocaleNumber(text);
  if (!d) return std::nullopt;
  double row = std::nearbyint(*d);  // halves go to the even row, as whole-number conversion does
  if (row < 1 || row > kMaxRows) return std::nullopt;
  return static_cast<int>(row);
}

}  // namespace sp::lookup
