#pragma once
// Writing the active sheet of a workbook as a .csv text, as spreadsheet programs save "CSV
// UTF-8": each cell as it shows (its number format applied), fields quoted when they hold a
// comma, a quote, a line break or blanks at an end, lines ended by CR LF, a byte-order mark first.

#include <string>

#include "host/workbook.h"

namespace sp::io {

// The .csv text of a sheet's filled range.
std::string CsvText(const Worksheet& sheet);

}  // namespace sp::io
