/*
 * Joins a run of cells into one string key, with both overloads building it through
 * AppendRecordKey.
 */
#include "common/keyed_table.h"

namespace sp {

// An empty cell still adds its separator, so ("a", empty) and (empty, "a") get different keys.
void AppendRecordKey(std::string& key, const Value& cell) {
  key += kRecordSeparator;
  if (cell.kind() == ValueKind::Text) {
    key += cell.text();
  } else if (!cell.IsEmpty()) {
    key += TextForm(cell);
  }
}

std::string RecordKey(const std::vector<Value>& cells) {
  std::string key;
  for (const Value& v : cells) AppendRecordKey(key, v);
  return key;
}

std::string RecordKey(const Block& block, int row, int c1, int c2) {
  std::string key;
  // When c2 is less than c1 the key stays empty.
  for (int c = c1; c <= c2; ++c) AppendRecordKey(key, block(row, c));
  return key;
}

}  // namespace sp
