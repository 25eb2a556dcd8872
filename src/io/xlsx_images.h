#pragma once
// Pictures placed on the worksheets of an .xlsx: read from each sheet's drawing part (its
// anchors holding a picture, the picture's image file from the package) onto the host's sheet,
// and the image files' own pixel sizes, which the writer needs to show a picture at its size.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/worksheet.h"
#include "io/xlsx_package.h"

struct lxw_worksheet;

namespace sp::io {

// What the drawings of a workbook held beside the pictures that were kept.
struct DrawingsRead {
  std::set<std::string> keptMedia;  // image parts of the pictures kept
  bool otherShapes = false;         // shapes, groups, diagrams and the like, not kept
};

// Reads the pictures of a worksheet's drawing onto `ws` (whose column widths and row heights
// are read already: they size a picture given by its corners), adding to `read`. A picture in
// a format other than PNG, JPEG, GIF or BMP, or lying outside the host's sheet, is not kept.
void KeepSheetImages(XlsxPackage& package, const PackageSheet& sheet, Worksheet& ws,
                     DrawingsRead& read);

// Changes the list of what the workbook holds and is not kept (see XlsxPackage::NotKept) by
// what the drawings held: pictures are no longer named when every image file of the package
// belongs to a picture kept; shapes are named when there were any.
void NameWhatDrawingsLose(std::vector<std::string>& notKept, XlsxPackage& package,
                          const DrawingsRead& read);

// Writes the pictures of `sheet`, each at its cell and offset and scaled to its size. Raises
// ExportFailure.
void WriteSheetImages(lxw_worksheet* ws, const Worksheet& sheet);

// The format of an image file by its first bytes; nullopt for one the host does not keep.
std::optional<SheetImage::Format> ImageFormatOf(std::string_view bytes);

// An image file's size in pixels at 96 dots per inch, as its header gives its pixels and
// resolution; nullopt when the header cannot be read.
struct ImagePixels {
  double width = 0, height = 0;
};
std::optional<ImagePixels> ImageSizeOf(std::string_view bytes);

// The largest size and offset of a picture kept, in pixels (what files give beyond it is cut):
// about four metres, within what a file's sizes in EMU (32 bits) can hold.
constexpr double kMaxPicturePixels = 400000;
// Sets a picture's size, keeping it and its offset within kMaxPicturePixels.
void LimitPlacement(double width, double height, SheetImage& image);

// Puts a picture at a position on the sheet's page, in pixels from its top-left corner: the
// cell it falls in and the offset inside it.
void PlaceOnPage(const Worksheet& ws, double x, double y, SheetImage& image);

// The width of a column and the height of a row as shown, in pixels (0 when hidden).
double ColumnPixels(const Worksheet& ws, int col);
double RowPixels(const Worksheet& ws, int row);

}  // namespace sp::io
