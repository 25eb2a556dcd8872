#pragma once
// Workbook files: open .xlsx, .ods and .csv; save .xlsx atomically.

#include <string>

#include "host/workbook.h"

namespace sp::io {

// Reads a workbook file into a new workbook of `app` and makes it the active workbook. A file
// that cannot be read raises HostError naming the file and the reason, and changes nothing.
WorkbookPtr OpenWorkbook(Application& app, const std::string& path);

// Saves as .xlsx: writes a temporary file beside the target and renames it over the target, so
// a failed save never leaves a half-written file.
void SaveWorkbook(Workbook& book, const std::string& path);

}  // namespace sp::io
