#pragma once
// The data check commands beyond the entry points of tools/registry.h.

#include <string>

#include "host/workbook.h"

namespace sp::tools {

// Copies the distinct contents of the selection to the sheet "【唯一值】": whole rows when
// `mode` is "R", otherwise the distinct values of the cells read column by column.
void FilterUniqueRecords(Application& app, const std::string& mode);

}  // namespace sp::tools
