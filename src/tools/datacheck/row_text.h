#pragma once
// Row texts of the data check commands: record keys, the clearing text with its caseless
// comparison, and the empty-row test of filling.

#include <string>
#include <string_view>

#include "host/value.h"
#include "host/workbook.h"

namespace sp::datacheck {

// Appends the text form of a value (the same text as TextForm) without building a temporary
// string for texts and whole numbers.
void AppendTextForm(std::string& out, const Value& v);

// The record key of row `row` of a block: the separator "♀" and the text form of each cell.
void BuildRecordKey(std::string& out, const Block& block, int row);
void BuildRecordKey(std::string& out, const CellView* cells, int count);

// The clearing text of a row: the text form of each cell followed by "♀".
void BuildClearingText(std::string& out, const Block& block, int row);
void BuildClearingText(std::string& out, const CellView* cells, int count);

// The value that a view shows, with its own copy of a text.
Value ToValue(const CellView& cell);

// A row is empty when every cell is empty or holds empty text.
bool IsEmptyCell(const Value& v);
bool IsEmptyRow(const Block& block, int row);

// The caseless form of a UTF-8 text: Unicode full case folding, and the full-width and
// half-width forms of letters and digits replaced by their ordinary forms. Malformed UTF-8
// bytes are kept as they are.
void AppendCaselessForm(std::string& out, std::string_view text);
std::string CaselessForm(std::string_view text);

// Compares two texts ignoring letter case and the width of letters and digits.
bool CaselessEqual(std::string_view a, std::string_view b);

}  // namespace sp::datacheck
