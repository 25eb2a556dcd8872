#pragma once
// What one cell can hold, and the refusals of values that do not fit.

#include <cstddef>
#include <string>
#include <string_view>

#include "host/value.h"

namespace sp {

// The most characters (Unicode characters) a cell's text can hold.
constexpr std::size_t kMaxCellTextChars = 32767;

// The widest a column can be, in characters.
constexpr double kMaxColumnWidth = 255;

// The number of characters of a text when it is longer than a cell can hold, else 0. Texts of
// at most kMaxCellTextChars bytes are answered without counting.
std::size_t OverlongTextChars(std::string_view text);

// The same for the text a value is stored as when written: typed input for a text written with
// `typed`, the value itself otherwise (a text that typed input turns into a number fits).
std::size_t OverlongStoredChars(const Value& v, bool typed);

// The refusal of a text of `chars` characters for the cell (row, col) of the sheet `sheet`.
std::string OverlongTextMessage(const std::string& sheet, int row, int col, std::size_t chars);

}  // namespace sp
