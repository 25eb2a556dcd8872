#pragma once
// Writing a worksheet's notes, links and validation rules through libxlsxwriter.

#include <functional>
#include <string>

#include "host/worksheet.h"

struct lxw_worksheet;
struct lxw_format;

namespace sp::io {

// The notes and validation rules of `sheet`; written before its rows. Raises ExportFailure.
// `xmlText` makes a text fit for the file (see CellXmlText).
void WriteNotesAndValidations(lxw_worksheet* ws, const Worksheet& sheet,
                              const std::function<std::string(const std::string&)>& xmlText);

// The links of row `row` of `sheet`, each with the cell's text as its text and `format(col)`
// as its format; written before the row's cells, which then take the cells back with their
// values. Raises ExportFailure.
void WriteLinksOfRow(lxw_worksheet* ws, const Worksheet& sheet, int row,
                     const std::function<lxw_format*(int col)>& format,
                     const std::function<std::string(const std::string&)>& xmlText);

// The last row holding a link; 0 when none.
int LastLinkRow(const Worksheet& sheet);

}  // namespace sp::io
