#pragma once
// What a worksheet of an .xlsx holds beside its cells and keeps with them: the notes of its
// comments part, its hyperlinks and its data validation rules, read from the package's parts.

#include <string>
#include <string_view>
#include <vector>

#include "host/worksheet.h"
#include "io/xlsx_package.h"

namespace sp::io {

// A note or a link and the cell it belongs to (1-based).
struct PlacedNote {
  int row = 1, col = 1;
  CellNote note;
};
struct PlacedLink {
  int row = 1, col = 1;
  CellLink link;
};

struct SheetExtras {
  std::vector<PlacedNote> notes;
  std::vector<PlacedLink> links;
  std::vector<DataValidation> validations;
};

// Reads the notes, links and validation rules of a worksheet; what lies outside the host's
// sheet or cannot be read is left out. Raises ImportFailure for a note longer than a cell's
// text may be.
SheetExtras ReadSheetExtras(XlsxPackage& package, const PackageSheet& sheet);

// Reads them and puts them on `ws` (a sheet not protected yet).
void KeepSheetExtras(XlsxPackage& package, const PackageSheet& sheet, Worksheet& ws);

// The areas of a "sqref" list ("A1:B3 D5"), each cut to the host's sheet; an area wholly
// outside it, or one that is no area, is left out.
std::vector<Rect> SqrefAreas(std::string_view sqref);

}  // namespace sp::io
