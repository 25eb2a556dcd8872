#pragma once
// Writing a worksheet's conditional formats through libxlsxwriter.

#include "host/worksheet.h"

struct lxw_workbook;
struct lxw_worksheet;

namespace sp::io {

// The conditional formats of `sheet`, in the order of their priorities, each rule's format
// added to `wb`. Raises ExportFailure.
void WriteConditionalFormats(lxw_workbook* wb, lxw_worksheet* ws, const Worksheet& sheet);

}  // namespace sp::io
