#pragma once
// What liborcus 0.17 does not read in an .xlsx package, read here: relationship targets
// written as absolute paths (as openpyxl and pandas write them), inline-string cells, error
// cells, formula cells whose cached result is a boolean or an error, the autofilter criterion
// that keeps blank cells, and the active sheet.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/value.h"

namespace sp::io {

// The package with every absolute relationship target ("/xl/worksheets/sheet1.xml") made
// relative to its source part; nullopt when there is none to change (or the package cannot be
// rewritten). Unchanged entries are copied as they are, still compressed.
std::optional<std::string> RelativizeTargets(std::string_view zip);

// A sheet of the package, in tab order: its name, its part, whether it is a chart sheet, and
// the number the workbook gives it (sheetId, which need not follow the tab order).
struct PackageSheet {
  std::string name;
  std::string part;
  bool chart = false;
  int sheetId = 0;
};
std::vector<PackageSheet> ListSheets(std::string_view zip);

// The fills that give their colour by palette index (liborcus 0.17 passes only RGB colours
// on): fill number -> ColorIndex.
std::map<size_t, int> IndexedFillColors(std::string_view zip);

// A text of a cell with the escapes of the file format undone: "_x000D_" is a carriage return,
// "_x005F_" an underscore (characters that XML cannot hold are written this way).
std::string UnescapeCellText(std::string_view text);

// Whether the workbook counts dates from 1904-01-01 (serial 0) instead of 1899-12-30.
bool UsesDate1904(std::string_view zip);

// The tab index (0-based, chart sheets counted) of the sheet that the workbook marks active;
// nullopt when it marks none.
std::optional<int> ActiveTab(std::string_view zip);

// A cell value found in a worksheet part: the sheet's name as the package gives it, 0-based row
// and column, the value, and the cell format (xf) index of its "s" attribute.
using MissingCellSink =
    std::function<void(std::string_view sheetName, int row, int col, const Value& v, size_t xf)>;

// A column of a worksheet's autofilter whose criterion keeps blank cells: the sheet's name as
// the package gives it and the column counted from 0 at the filter's first column.
using FilterBlankSink = std::function<void(std::string_view sheetName, int column)>;

// Reads, for every worksheet of the package in workbook order, the cells that liborcus 0.17
// leaves out, and hands them to `sink`; the autofilter columns that keep blank cells go to
// `blanks`.
void ReadMissingCells(std::string_view zip, const MissingCellSink& sink,
                      const FilterBlankSink& blanks = {});

}  // namespace sp::io
