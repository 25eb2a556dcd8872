#pragma once
// Printing the active sheet: print preview, print and export to PDF. Gridlines are left out;
// fills, bold and alignment print as shown; a sheet wider than the page is scaled to its width.
// A salary-slip sheet (heading rows, an employee row and a blank row, repeated) breaks pages
// only between slips, so no slip is ever cut in two.

#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "host/workbook.h"

class QPagedPaintDevice;
class QPrinter;
class QWidget;
class QPrintPreviewDialog;

namespace sp::desktop {

// The part of the sheet that prints: from A1 to its last filled cell; nullopt when it is empty.
std::optional<Rect> PrintArea(const Worksheet& sheet);
// A selected area as it prints: one that runs to the sheet's last row or column ends at the last
// filled one; nullopt when nothing of it is filled.
std::optional<Rect> SelectionPrintArea(const Worksheet& sheet, const Rect& selection);

// The height of one slip (heading rows + 2) when the rows of `area` are laid out as salary
// slips made by the slip tool, 0 otherwise.
int SlipHeight(const Worksheet& sheet, const Rect& area);

// Splits the rows firstRow .. firstRow + heights.size() - 1 into pages no taller than
// `pageHeight` (heights of hidden rows are 0). With `unitRows` > 0 a page breaks only after a
// whole unit of that many rows, counted from firstRow, unless one unit is taller than a page.
std::vector<std::pair<int, int>> PageRows(const std::vector<int>& heights, int firstRow,
                                          int pageHeight, int unitRows);

// Draws the sheet (or `area` of it) onto the pages of a printer or a PDF writer.
void RenderSheet(QPagedPaintDevice& device, const Worksheet& sheet,
                 std::optional<Rect> area = std::nullopt);

// A preview dialog for the sheet, not yet shown (the caller shows or runs it).
QPrintPreviewDialog* MakePrintPreview(QWidget* parent, const WorksheetPtr& sheet,
                                      QPrinter* printer);
void ShowPrintPreview(QWidget* parent, const WorksheetPtr& sheet);
// The print dialog offers the selection as well when `selection` is an area of several cells.
void PrintWithDialog(QWidget* parent, const WorksheetPtr& sheet,
                     std::optional<Rect> selection = std::nullopt);
// Writes the sheet as a PDF file; false with `error` set when it cannot.
bool ExportPdf(const QString& path, const WorksheetPtr& sheet, QString* error);

}  // namespace sp::desktop
