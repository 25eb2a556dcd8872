#pragma once
// The conditional formats of an .xlsx: the rules of each worksheet (read from the part's tail
// after its cells) and the differential formats of the styles part that the rules refer to.

#include <string_view>
#include <vector>

#include "host/conditional_format.h"
#include "host/worksheet.h"
#include "io/xlsx_package.h"
#include "io/xlsx_theme.h"

namespace sp::io {

// The differential formats (dxfs) of a styles part, by index, colours resolved with `colors`.
std::vector<DifferentialFormat> ReadDifferentialFormats(std::string_view stylesXml,
                                                        const ColorContext& colors);

// The conditional formats of a worksheet part's tail (what follows its cells), with the formats
// they name taken from `formats`. Rules of kinds the host does not keep (icon sets, and those
// written only into an extension) are left out; areas outside the host's sheet are cut off.
std::vector<ConditionalFormat> ReadConditionalFormats(
    std::string_view sheetTail, const std::vector<DifferentialFormat>& formats,
    const ColorContext& colors);

// Whether a worksheet part's tail holds conditional formats that ReadConditionalFormats leaves
// out.
bool HasUnkeptConditionalFormats(std::string_view sheetTail);

// Reads the workbook's differential formats once and puts each worksheet's rules on it.
class ConditionalFormatReader {
 public:
  explicit ConditionalFormatReader(XlsxPackage& package);
  // Puts the rules of `sheet` on `ws` (a sheet not protected yet); false when some of its
  // rules could not be kept.
  bool Keep(const PackageSheet& sheet, Worksheet& ws);

 private:
  XlsxPackage& package_;
  ColorContext colors_;
  std::vector<DifferentialFormat> formats_;
};

}  // namespace sp::io
