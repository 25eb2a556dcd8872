#pragma once
// The multi-condition lookup engine: the rows of a key block are matched against the records
// of a searched block on their condition fields, and the result fields of every matching
// record are fetched, several matches joined with "♀". Free of windows and sheets so that it
// can be tested and measured on plain blocks.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace sp::lookup {

inline constexpr const char* kResultSheetName = "【字典查询结果】";
inline constexpr std::string_view kConditionPrefix = "查找条件";
inline constexpr const char* kResultRole = "显示结果";
inline constexpr int kMaxConditions = 5;

// The condition role with number k: "查找条件k".
std::string ConditionRole(int k);
// k (1..5) when the role is exactly the condition entry "查找条件k"; 0 for any other text.
int ConditionNumber(std::string_view role);
// True when the role begins with "查找条件" (typed texts such as "查找条件9" included).
bool IsConditionLike(std::string_view role);

// Counts taken over the roles of the field table.
struct RoleCounts {
  int roleCount = 0;    // roles that are not empty
  int condCount = 0;    // roles beginning with "查找条件"
  int condSum = 0;      // sum of the digits that end those roles (another last character: 0)
  int resultCount = 0;  // roles that are exactly "显示结果"
  // The conditions are numbered 1..condCount without a gap.
  bool Contiguous() const { return condCount * (condCount + 1) / 2 == condSum; }
};
RoleCounts CountRoles(const std::vector<std::string>& roles);

// The columns of the searched block that take part in a lookup (1-based).
struct LookupColumns {
  // conditions[k-1]: the column of condition k; 0 when no field holds it (its value is empty).
  std::vector<int> conditions;
  // The result fields, in field order.
  std::vector<int> results;
};
// roles[i] is the role of column i + 1; condCount is taken from CountRoles.
LookupColumns ColumnsFromRoles(const std::vector<std::string>& roles, int condCount);

// The key of a searched record. One condition: the cell itself (a currency amount counts as
// the equal plain number). Several: the text forms joined with "♀" between neighbours.
Value SearchedKey(const Block& block, int row, const std::vector<int>& conditions);
// The key of a selected row: its cells from left to right, leading cells of length 0 dropped,
// the rest joined with "♀". One cell gives the cell itself.
Value SelectedKey(const Block& keys, int row);

// Appends the text form of a value, as TextForm gives it (empty for an empty cell, #N/A for
// that error value).
void AppendTextForm(std::string& out, const Value& v);

// The result table: one row per row of keyBlock, holding its cells unchanged and then, for
// each result column, the value of the matching record (kind kept) or the text forms of
// several matches joined with "♀" in record order; empty when nothing matches. searchBlock
// must hold every column named in `columns`.
Block LookupTable(const Block& searchBlock, const Block& keyBlock, const LookupColumns& columns);

// A fetched cell of a result table whose text is longer than a cell can hold.
struct OverlongResult {
  int row = 0;            // 1-based row of the result table (the selected row)
  int field = 0;          // 1-based number of the result field
  std::size_t chars = 0;  // its length in characters
};
// The first such cell, row by row, among the columns past the first keyCols; nullopt when every
// fetched text fits.
std::optional<OverlongResult> FindOverlongResult(const Block& output, int keyCols);

// The row number that a header-row text names (1..65536), or nullopt.
std::optional<int> HeaderRowNumber(const std::string& text);

}  // namespace sp::lookup
