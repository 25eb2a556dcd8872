#pragma once
// What liborcus 0.17 does not read in an .ods package, read here: boolean cells.

#include <functional>
#include <string_view>

#include "host/geometry.h"
#include "host/value.h"

namespace sp::io {

// A cell value found in content.xml: the table's name, 0-based row and column, the value.
using OdsCellSink = std::function<void(std::string_view table, int row, int col, const Value& v)>;

// Hands every boolean cell of the package's tables to `sink`.
void ReadOdsBooleans(std::string_view zip, const OdsCellSink& sink);

}  // namespace sp::io
