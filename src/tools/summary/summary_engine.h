#pragma once
// The two engines behind the summary window: the grouped summary (groups with sums, counts,
// averages, minimums and maximums, optionally with the detail records, subtotals and a grand
// total) and the cross-tab. Both work on a block of records already read from the sheet and
// return the block to write; neither touches a sheet.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace sp::summary {

// The role texts of the role box, in its order (the last entry is the empty text).
inline constexpr const char* kRoleGroup = "分类字段";
inline constexpr const char* kRoleSum = "求和";
inline constexpr const char* kRoleCount = "计数";
inline constexpr const char* kRoleMax = "最大值";
inline constexpr const char* kRoleMin = "最小值";
inline constexpr const char* kRoleAverage = "平均值";
inline constexpr const char* kRoleColumnField = "列字段";
inline constexpr const char* kRoleDisplay = "显示字段";
inline constexpr const char* kRoleSubtotalLabel = "显示小计";
const std::vector<std::string>& RoleEntries();

inline constexpr const char* kSubtotalText = "小计:";
inline constexpr const char* kGrandTotalText = "合计:";
inline constexpr const char* kCrossTabCorner = "汇总方式=>";

enum class Role { None, Group, Sum, Count, Max, Min, Average, ColumnField, Display, SubtotalLabel };

// The role of a role text; only the exact entries count, anything else is no role.
Role RoleOf(std::string_view text);
// True for the roles that compute a value: sum, count, maximum, minimum, average.
bool IsValueRole(Role r);

// One field (column) of the table being summarised.
struct SummaryField {
  Value name;             // the header cell's value
  std::string role;       // the role text as chosen
  std::string leftChars;  // the character count text of a grouping field
};

// How many leading characters of a grouping field's values form its key part: the number at
// the start of `leftChars`, rounded to a whole number with halves to even; 100 when the text is
// empty, holds no number or gives 0. A negative count raises HostError naming `fieldName`.
std::size_t KeyCharCount(const std::string& leftChars, const std::string& fieldName = {});

// The value test of the summaries: a number or currency amount; an empty cell (as 0); or a
// text that reads as a number with or without blanks around it. Dates (a kind of their own),
// booleans, error values and other texts are not numeric.
bool SummaryNumeric(const Value& v, double& out);

struct GroupedSummary {
  Block rows;      // the rows to write under the header row, one column per field
  int groups = 0;  // number of groups
};

// Groups records 1..records.rows() (columns 1..fields.size() are read) and builds the rows of
// the result: one per group, or with `detail` each group's records, its subtotal row and at the
// end the grand total row. Raises HostError for a negative character count.
GroupedSummary BuildGroupedSummary(const Block& records, const std::vector<SummaryField>& fields,
                                   bool detail);

struct CrossTab {
  Block table;         // the whole result with its heading rows, to be written at A1
  int rowKeys = 0;     // distinct row keys
  int columnKeys = 0;  // distinct column keys
};

// Raises HostError when no field has a value role (sum, count, maximum, minimum, average).
void CheckCrossTabFields(const std::vector<SummaryField>& fields);

// Lays the records out as a two-way table: a row per distinct combination of the row fields
// ("分类字段"), a block of columns per distinct combination of the column fields ("列字段"),
// one column per value field in each block. Raises HostError when there is no value field or
// when the result would not fit a sheet of `maxRows` x `maxColumns`.
CrossTab BuildCrossTabTable(const Block& records, const std::vector<SummaryField>& fields,
                            int maxRows, int maxColumns);

}  // namespace sp::summary
