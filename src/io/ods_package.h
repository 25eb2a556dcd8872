#pragma once
// What liborcus 0.17 does not read in an .ods package, read here: boolean cells, the text
// results of formulas and the active table.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/geometry.h"
#include "host/value.h"

namespace sp::io {

// A cell value found in content.xml: the table's name, 0-based row and column, the value.
using OdsCellSink = std::function<void(std::string_view table, int row, int col, const Value& v)>;

// Hands every boolean cell of the package's tables, and every formula cell's text result given
// as an attribute, to `sink`.
void ReadOdsBooleans(std::string_view zip, const OdsCellSink& sink);

// The name of the table that the document's view settings mark active; nullopt when none.
std::optional<std::string> OdsActiveTable(std::string_view zip);

}  // namespace sp::io
