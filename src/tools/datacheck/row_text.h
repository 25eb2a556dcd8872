#pragma once
// Row texts of the data check commands: record keys, the clearing text with its caseless
// comparison, and the empty-row test of filling.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// The identity of a row for telling whole rows apart cell by cell: the text form of each cell,
// each preceded by its length. Two rows of the same width have the same identity exactly when
// their cells' text forms are equal one by one; no character inside a cell (the separator "♀"
// included) can make two different rows alike. Used as a key, never shown.
void BuildRowIdentity(std::string& out, const Block& block, int row);
void BuildRowIdentity(std::string& out, const CellView* cells, int count);

// A row in caseless form for the clearing comparison: the caseless form of each cell's text
// form, kept apart by where each one ends. Two rows compare equal when their cells do one by
// one, ignoring letter case and width.
struct CaselessRow {
  std::string text;                 // the cells' caseless forms, one after the other
  std::vector<std::uint32_t> ends;  // where each cell's form ends in `text`
  friend bool operator==(const CaselessRow&, const CaselessRow&) = default;
};
void BuildCaselessRow(CaselessRow& out, const Block& block, int row);
void BuildCaselessRow(CaselessRow& out, const CellView* cells, int count);

// The value that a view shows, with its own copy of a text.
Value ToValue(const CellView& cell);

// A row is empty when every cell is empty or holds empty text.
bool IsEmptyCell(const Value& v);
bool IsEmptyRow(const Block& block, int row);

// The caseless form of a UTF-8 text: Unicode full case folding, and every full-width or
// half-width form (letters, digits, punctuation and signs, the ideographic space, half-width
// katakana and hangul) replaced by its ordinary counterpart; a half-width katakana followed by
// a half-width voiced sound mark becomes the one voiced full-width katakana. Nothing else is
// folded (not ① to 1, not ㎏ to kg). Malformed UTF-8 bytes are kept as they are.
void AppendCaselessForm(std::string& out, std::string_view text);
std::string CaselessForm(std::string_view text);

// Compares two texts ignoring letter case and the width of characters (as CaselessForm).
bool CaselessEqual(std::string_view a, std::string_view b);

}  // namespace sp::datacheck
