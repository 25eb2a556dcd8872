#include "tools/summary/summary_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "common/keyed_table.h"
#include "host/errors.h"
#include "host/style.h"

namespace sp::summary {

const std::vector<std::string>& RoleEntries() {
  static const std::vector<std::string> entries = {
      kRoleGroup,   kRoleSum,         kRoleCount,   kRoleMax,           kRoleMin,
      kRoleAverage, kRoleColumnField, kRoleDisplay, kRoleSubtotalLabel, ""};
  return entries;
}

Role RoleOf(std::string_view t) {
  if (t == kRoleGroup) return Role::Group;
  if (t == kRoleSum) return Role::Sum;
  if (t == kRoleCount) return Role::Count;
  if (t == kRoleMax) return Role::Max;
  if (t == kRoleMin) return Role::Min;
  if (t == kRoleAverage) return Role::Average;
  if (t == kRoleColumnField) return Role::ColumnField;
  if (t == kRoleDisplay) return Role::Display;
  if (t == kRoleSubtotalLabel) return Role::SubtotalLabel;
  return Role::None;
}

bool IsValueRole(Role r) {
  return r == Role::Sum || r == Role::Count || r == Role::Max || r == Role::Min ||
         r == Role::Average;
}

std::size_t KeyCharCount(const std::string& leftChars, const std::string& fieldName) {
  constexpr std::size_t kWholeValue = 100;
  if (leftChars.empty()) return kWholeValue;
  double d = LeadingNumber(leftChars);
  if (std::isnan(d)) return kWholeValue;
  // Whole number, halves to the even neighbour.
  double r = std::round(d);
  if (std::fabs(d - std::trunc(d)) == 0.5) r = 2.0 * std::round(d / 2.0);
  if (r < 0) {
    throw HostError("分类字段“" + fieldName + "”的字符数“" + leftChars +
                    "”是负数，无法从左边截取字符，请重新设置!");
  }
  if (r == 0) return kWholeValue;
  if (r >= static_cast<double>(std::numeric_limits<int>::max()))
    return static_cast<std::size_t>(std::numeric_limits<int>::max());
  return static_cast<std::size_t>(r);
}

bool SummaryNumeric(const Value& v, double& out) {
  switch (v.kind()) {
    case ValueKind::Number:
    case ValueKind::Currency:
      out = v.number();
      return true;
    case ValueKind::Empty:
      out = 0;
      return true;
    case ValueKind::Text: {
      auto d = ParseLocaleNumber(v.text());
      if (!d) return false;
      out = *d;
      return true;
    }
    default:
      return false;
  }
}

namespace {

// The value a minimum or maximum shows: a number or currency amount as it is, anything else
// that passed the numeric test (an empty cell, a text) as its number.
Value ExtremeValue(const Value& v, double x) {
  if (v.kind() == ValueKind::Number || v.kind() == ValueKind::Currency) return v;
  return Value::Number(x);
}

// The key part of a value: the first `chars` characters of its text form.
std::string KeyPart(const Value& v, std::size_t chars) {
  std::string text = TextForm(v);
  if (CharCount(text) > chars) text = LeftChars(text, chars);
  return text;
}

// How many records ahead texts are fetched into the cache.
constexpr int kAhead = 8;

// Numbers the distinct key parts of one column by first occurrence. Two values get the same
// number exactly when their key parts are equal, so a record key made of part numbers groups
// records the same way as the record key made of the part texts.
class PartIndex {
 public:
  explicit PartIndex(std::size_t chars) : chars_(chars) {}
  std::uint32_t Id(const Value& v) {
    if (const std::uint32_t* known = byValue_.Find(v)) return *known;
    Value text = Value::Text(KeyPart(v, chars_));
    std::uint32_t id;
    if (const std::uint32_t* same = byText_.Find(text)) {
      id = *same;
    } else {
      id = static_cast<std::uint32_t>(byText_.Count());
      byText_.Add(text, id);
    }
    byValue_.Add(v, id);
    return id;
  }

 private:
  std::size_t chars_;
  KeyedTable<std::uint32_t> byValue_;  // cell value -> part number
  KeyedTable<std::uint32_t> byText_;   // part text -> part number
};

// Numbers records by the combination of their key parts in the given columns, in the order of
// first occurrence (0, 1, 2 ...). Up to three part numbers are packed into one whole number
// below 2^51 (a number key needs no text); more parts make a text key of the part numbers.
class RecordKeyer {
 public:
  RecordKeyer(std::vector<int> columns, const std::vector<std::size_t>& chars)
      : columns_(std::move(columns)) {
    for (std::size_t n : chars) parts_.emplace_back(n);
    key_.reserve(columns_.size() * sizeof(std::uint32_t));
  }
  // The number of record r's key; `fresh` tells whether the key is new.
  int Number(const Block& records, int r, bool& fresh) {
    if (columns_.empty()) {
      fresh = count_ == 0;
      count_ = 1;
      return 0;
    }
    // The texts of a later record's key cells are fetched into the cache while this one is
    // keyed: reading a text's characters is what a key look-up waits for.
    if (r + kAhead <= records.rows()) {
      for (int c : columns_) __builtin_prefetch(&records(r + kAhead, c).text());
    }
    if (columns_.size() == 1) {
      // Part numbers are given in the order of first occurrence too: they are the key numbers.
      int id = static_cast<int>(parts_[0].Id(records(r, columns_[0])));
      fresh = id == count_;
      if (fresh) ++count_;
      return id;
    }
    if (columns_.size() <= 3) {
      std::uint64_t packed = 0;
      bool fits = true;
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        std::uint32_t id = parts_[i].Id(records(r, columns_[i]));
        fits = fits && id < (1u << 17);
        packed = (packed << 17) | (id & ((1u << 17) - 1));
      }
      if (fits) return Lookup(Value::Number(static_cast<double>(packed)), fresh);
    }
    key_.clear();
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      std::uint32_t id = parts_[i].Id(records(r, columns_[i]));
      char bytes[sizeof id];
      std::memcpy(bytes, &id, sizeof id);
      key_.append(bytes, sizeof id);
    }
    if (const int* known = index_.FindText(key_)) {
      fresh = false;
      return *known;
    }
    return Lookup(Value::Text(key_), fresh);
  }
  int Count() const { return count_; }

 private:
  int Lookup(Value key, bool& fresh) {
    int& number = index_.Get(std::move(key));
    fresh = number == 0;
    if (fresh) number = ++count_;
    return number - 1;
  }

  std::vector<int> columns_;
  std::vector<PartIndex> parts_;
  KeyedTable<int> index_;  // key -> number + 1
  std::string key_;
  int count_ = 0;
};

// A running value of one group and one value column.
struct Running {
  double value = 0;
  int record = 0;  // the record that set a minimum or maximum
  bool has = false;
};

}  // namespace

GroupedSummary BuildGroupedSummary(const Block& records, const std::vector<SummaryField>& fields,
                                   bool detail) {
  const int n = static_cast<int>(fields.size());
  const int count = records.rows();
  std::vector<Role> roles(n);
  std::vector<int> groupCols;
  std::vector<std::size_t> groupChars;
  std::vector<int> valueCols;           // sum, average, minimum and maximum columns
  std::vector<int> slotOf(n, -1);       // column -> its place among valueCols
  std::vector<std::size_t> charsOf(n);  // column -> characters of its key part
  for (int c = 1; c <= n; ++c) {
    roles[c - 1] = RoleOf(fields[c - 1].role);
    if (roles[c - 1] == Role::Group) {
      groupCols.push_back(c);
      charsOf[c - 1] = KeyCharCount(fields[c - 1].leftChars, TextForm(fields[c - 1].name));
      groupChars.push_back(charsOf[c - 1]);
    } else if (roles[c - 1] == Role::Sum || roles[c - 1] == Role::Average ||
               roles[c - 1] == Role::Min || roles[c - 1] == Role::Max) {
      slotOf[c - 1] = static_cast<int>(valueCols.size());
      valueCols.push_back(c);
    }
  }
  GroupedSummary out;
  if (count == 0 || n == 0) {
    out.rows = Block(0, n);
    return out;
  }
  if (records.cols() < n) throw HostError("汇总数据的列数少于字段数。");

  const int v = static_cast<int>(valueCols.size());
  RecordKeyer keyer(groupCols, groupChars);
  std::vector<int> groupOf(count);
  std::vector<int> firstRecord, shownRecord, size;
  std::vector<Running> running;  // v entries per group
  for (int r = 1; r <= count; ++r) {
    bool fresh = false;
    int g = keyer.Number(records, r, fresh);
    if (fresh) {
      firstRecord.push_back(r);
      shownRecord.push_back(r);
      size.push_back(0);
      running.resize(running.size() + v);
    }
    groupOf[r - 1] = g;
    ++size[g];
    Running* acc = running.data() + static_cast<std::size_t>(g) * v;
    for (int k = 0; k < v; ++k) {
      const int c = valueCols[k];
      const Value& cell = records(r, c);
      double x;
      if (!SummaryNumeric(cell, x)) continue;
      Running& a = acc[k];
      switch (roles[c - 1]) {
        case Role::Sum:
        case Role::Average:
          if (cell.IsEmpty()) break;  // an empty cell adds nothing
          a.value = a.has ? a.value + x : x;
          a.has = true;
          break;
        case Role::Min:
        case Role::Max: {
          bool better = !a.has || (roles[c - 1] == Role::Min ? x < a.value : x > a.value);
          if (better) {
            a.value = x;
            a.record = r;
            a.has = true;
            shownRecord[g] = r;  // the display fields follow this record
          }
          break;
        }
        default:
          break;
      }
    }
  }
  const int groups = keyer.Count();
  out.groups = groups;

  // Group rows: column c of group g by the column's role.
  auto fillGroupRow = [&](Block& dst, int row, int g, bool subtotal) {
    const Running* acc = running.data() + static_cast<std::size_t>(g) * v;
    for (int c = 1; c <= n; ++c) {
      Value& cell = dst(row, c);
      switch (roles[c - 1]) {
        case Role::Group: {
          // The first record's value, or its first characters when it is longer.
          const Value& first = records(firstRecord[g], c);
          std::string text = TextForm(first);
          std::size_t chars = charsOf[c - 1];
          cell = CharCount(text) > chars ? Value::Text(LeftChars(text, chars)) : first;
          break;
        }
        case Role::Display:
          cell = records(shownRecord[g], c);
          break;
        case Role::Count:
          cell = Value::Number(size[g]);
          break;
        case Role::Sum: {
          const Running& a = acc[slotOf[c - 1]];
          if (a.has) cell = Value::Number(a.value);
          break;
        }
        case Role::Average: {
          const Running& a = acc[slotOf[c - 1]];
          cell = Value::Number((a.has ? a.value : 0.0) / size[g]);
          break;
        }
        case Role::Min:
        case Role::Max: {
          const Running& a = acc[slotOf[c - 1]];
          if (a.has) cell = ExtremeValue(records(a.record, c), a.value);
          break;
        }
        case Role::SubtotalLabel:
          if (subtotal) cell = Value::Text(kSubtotalText);
          break;
        default:
          break;
      }
    }
  };

  if (!detail) {
    out.rows = Block(groups, n);
    for (int g = 0; g < groups; ++g) fillGroupRow(out.rows, g + 1, g, false);
    return out;
  }

  // Detail: each group's records in sheet order, gathered in one pass, then its subtotal row;
  // the grand total row last.
  std::vector<int> start(groups + 1, 0);
  for (int g = 0; g < groups; ++g) start[g + 1] = start[g] + size[g];
  std::vector<int> order(count);
  {
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int r = 1; r <= count; ++r) order[next[groupOf[r - 1]]++] = r;
  }
  out.rows = Block(count + groups + 1, n);
  Block& rows = out.rows;
  std::vector<double> totals(n, 0.0);
  std::vector<char> totalHas(n, 0);
  int row = 0;
  for (int g = 0; g < groups; ++g) {
    const Running* acc = running.data() + static_cast<std::size_t>(g) * v;
    for (int c = 1; c <= n; ++c) {
      if (roles[c - 1] == Role::Count) {
        totals[c - 1] += size[g];
        totalHas[c - 1] = 1;
      } else if (roles[c - 1] == Role::Sum && acc[slotOf[c - 1]].has) {
        totals[c - 1] += acc[slotOf[c - 1]].value;
        totalHas[c - 1] = 1;
      }
    }
    for (int i = start[g]; i < start[g + 1]; ++i) {
      ++row;
      const int r = order[i];
      if (i + kAhead < count) {  // copying a text touches it: fetch a later record's texts now
        const int later = order[i + kAhead];
        for (int c = 1; c <= n; ++c)
          if (records(later, c).IsText()) __builtin_prefetch(&records(later, c).text());
      }
      for (int c = 1; c <= n; ++c) rows(row, c) = records(r, c);
    }
    fillGroupRow(rows, ++row, g, true);
  }
  ++row;
  for (int c = 1; c <= n; ++c) {
    if (roles[c - 1] == Role::SubtotalLabel) {
      rows(row, c) = Value::Text(kGrandTotalText);
    } else if (totalHas[c - 1]) {
      rows(row, c) = Value::Number(totals[c - 1]);
    }
  }
  return out;
}

void CheckCrossTabFields(const std::vector<SummaryField>& fields) {
  for (const SummaryField& f : fields)
    if (IsValueRole(RoleOf(f.role))) return;
  throw HostError("交叉汇总需要至少一个汇总字段（求和、计数、平均值、最大值或最小值），请先设置!");
}

CrossTab BuildCrossTabTable(const Block& records, const std::vector<SummaryField>& fields,
                            int maxRows, int maxColumns) {
  CheckCrossTabFields(fields);
  const int n = static_cast<int>(fields.size());
  const int count = records.rows();
  if (count > 0 && records.cols() < n) throw HostError("汇总数据的列数少于字段数。");
  std::vector<int> rowCols, columnCols, valueCols;
  std::vector<Role> valueRoles;
  for (int c = 1; c <= n; ++c) {
    Role role = RoleOf(fields[c - 1].role);
    if (role == Role::Group) {
      rowCols.push_back(c);
    } else if (role == Role::ColumnField) {
      columnCols.push_back(c);
    } else if (IsValueRole(role)) {
      valueCols.push_back(c);
      valueRoles.push_back(role);
    }
  }
  const int g = static_cast<int>(rowCols.size());
  const int f = static_cast<int>(columnCols.size());
  const int v = static_cast<int>(valueCols.size());
  const int labelRow = f + 1;
  constexpr std::size_t kWholeText = std::numeric_limits<std::size_t>::max();

  // Row and column keys of every record, numbered by first occurrence.
  RecordKeyer rowKeyer(rowCols, std::vector<std::size_t>(rowCols.size(), kWholeText));
  RecordKeyer columnKeyer(columnCols, std::vector<std::size_t>(columnCols.size(), kWholeText));
  std::vector<int> rowOf(count), columnOf(count);
  std::vector<int> lastOfRow, lastOfColumn;  // the last record of each key
  for (int r = 1; r <= count; ++r) {
    bool fresh = false;
    int c = columnKeyer.Number(records, r, fresh);
    if (fresh) lastOfColumn.push_back(r);
    lastOfColumn[c] = r;
    columnOf[r - 1] = c;
    int k = rowKeyer.Number(records, r, fresh);
    if (fresh) lastOfRow.push_back(r);
    lastOfRow[k] = r;
    rowOf[r - 1] = k;
  }
  const int rowKeys = rowKeyer.Count();
  const int columnKeys = columnKeyer.Count();
  const long long width = g + static_cast<long long>(v) * columnKeys;
  if (width > maxColumns) {
    throw HostError("交叉汇总的结果需要" + std::to_string(width) + "列（" +
                    std::to_string(columnKeys) + "个列字段值），超过了工作表的" +
                    std::to_string(maxColumns) + "列，无法输出!");
  }
  if (labelRow + rowKeys > maxRows) {
    throw HostError("交叉汇总的结果需要" + std::to_string(labelRow + rowKeys) +
                    "行，超过了工作表的" + std::to_string(maxRows) + "行，无法输出!");
  }

  CrossTab out;
  out.rowKeys = rowKeys;
  out.columnKeys = columnKeys;
  out.table = Block(labelRow + rowKeys, std::max<int>(1, static_cast<int>(width)));
  Block& t = out.table;
  const bool hasAverage = [&] {
    for (Role r : valueRoles)
      if (r == Role::Average) return true;
    return false;
  }();
  // Values added to each average cell, by row key and column of the table.
  std::vector<int> added(hasAverage ? static_cast<std::size_t>(rowKeys) * t.cols() : 0, 0);

  for (int r = 1; r <= count; ++r) {
    const int row = labelRow + 1 + rowOf[r - 1];
    const int s = g + 1 + v * columnOf[r - 1];
    for (int k = 0; k < v; ++k) {
      const Value& x = records(r, valueCols[k]);
      Value& cur = t(row, s + k);
      if (valueRoles[k] == Role::Count) {
        cur = Value::Number(cur.number() + 1);
        continue;
      }
      double d;
      if (!SummaryNumeric(x, d)) continue;
      switch (valueRoles[k]) {
        case Role::Sum:
          if (!x.IsEmpty()) cur = Value::Number(cur.number() + d);  // an empty cell adds nothing
          break;
        case Role::Average:
          cur = Value::Number(cur.number() + d);  // an empty cell counts as 0
          ++added[static_cast<std::size_t>(row - labelRow - 1) * t.cols() + (s + k - 1)];
          break;
        case Role::Max:
          if (cur.IsEmpty() || d > cur.number()) cur = ExtremeValue(x, d);
          break;
        case Role::Min:
          if (cur.IsEmpty() || d < cur.number()) cur = ExtremeValue(x, d);
          break;
        default:
          break;
      }
    }
  }
  if (hasAverage) {
    for (int k = 0; k < v; ++k) {
      if (valueRoles[k] != Role::Average) continue;
      for (int row = 1; row <= rowKeys; ++row) {
        for (int c = 0; c < columnKeys; ++c) {
          const int col = g + 1 + v * c + k;
          int n = added[static_cast<std::size_t>(row - 1) * t.cols() + (col - 1)];
          Value& cur = t(labelRow + row, col);
          if (n > 0) cur = Value::Number(cur.number() / n);
        }
      }
    }
  }

  // Headings: each column key's values in rows 1..F over its block, the value labels in the
  // label row; each row key's values in columns 1..G.
  for (int c = 0; c < columnKeys; ++c) {
    const int s = g + 1 + v * c;
    for (int k = 0; k < f; ++k) t(k + 1, s) = records(lastOfColumn[c], columnCols[k]);
    for (int k = 0; k < v; ++k) {
      t(labelRow, s + k) = Value::Text(TextForm(fields[valueCols[k] - 1].name) + " " +
                                       fields[valueCols[k] - 1].role);
    }
  }
  for (int row = 0; row < rowKeys; ++row)
    for (int k = 0; k < g; ++k) t(labelRow + 1 + row, k + 1) = records(lastOfRow[row], rowCols[k]);
  for (int k = 0; k < g; ++k) t(1, k + 1) = fields[rowCols[k] - 1].name;
  t(labelRow, 1) = Value::Text(kCrossTabCorner);
  return out;
}

}  // namespace sp::summary
