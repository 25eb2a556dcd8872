#pragma once
// Writing one worksheet as a .csv text.

#include <string>

#include "host/worksheet.h"

namespace sp::io {

// The filled part of `sheet` (from A1) as UTF-8 .csv text with a byte-order mark (so that
// spreadsheet programs read its Chinese), CR LF line ends, fields quoted when they hold a comma,
// a quote, a line break or blanks at an end. Values are in their text form.
std::string CsvText(const Worksheet& sheet);

}  // namespace sp::io
