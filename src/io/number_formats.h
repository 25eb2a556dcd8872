#pragma once
// The built-in number formats of .xlsx files, as a zh-CN spreadsheet program shows them.

#include <string>

namespace sp::io {

// The format code of a built-in number format id; empty when the id has none.
std::string BuiltinNumberFormat(size_t id);

// Whether a date format shows a time of day or a duration only ("h:mm", "[h]:mm:ss", "mm:ss"),
// with no year, month or day: such a value counts from no date, whatever the workbook's date
// system.
bool IsTimeOnlyFormat(const std::string& format);

}  // namespace sp::io
