#include "app/qt/print.h"

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "app/qt/grid_view.h"
#include "app/qt/sheet_model.h"
#include "host/style.h"
#include "host/value.h"

namespace sp::desktop {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr double kMarginMm = 15;
constexpr double kMinScale = 0.4;  // a wider sheet is split rather than printed smaller
constexpr int kCellPadding = 3;    // pixels at 96 dpi
constexpr int kFontPixels = 14;    // the grid's text size at 96 dpi

bool RowsEqual(const Worksheet& sheet, int a, int b, int c1, int c2) {
  for (int c = c1; c <= c2; ++c)
    if (!(sheet.Get(a, c) == sheet.Get(b, c))) return false;
  return true;
}

bool RowEmpty(const Worksheet& sheet, int r, int c1, int c2) {
  for (int c = c1; c <= c2; ++c)
    if (!sheet.Get(r, c).IsEmpty()) return false;
  return true;
}

struct Geometry {
  std::vector<int> rowHeights;  // pixels at 96 dpi, 0 for a hidden row
  std::vector<int> colWidths;   // pixels at 96 dpi, 0 for a hidden column
  int totalWidth = 0;
};

Geometry Measure(const Worksheet& sheet, const Rect& area) {
  Geometry g;
  for (int r = area.r1; r <= area.r2; ++r) {
    RowProps p = sheet.RowProperties(r);
    g.rowHeights.push_back(p.hidden ? 0 : RowHeightPixels(p.height >= 0 ? p.height : 15));
  }
  for (int c = area.c1; c <= area.c2; ++c) {
    g.colWidths.push_back(ColumnWidthPixels(sheet.ColumnWidth(c)));
    g.totalWidth += g.colWidths.back();
  }
  return g;
}

// The page's printable rectangle in units of 96 dpi pixels.
QRectF PageRect(QPagedPaintDevice& device) {
  QRectF mm = device.pageLayout().paintRect(QPageLayout::Millimeter);
  const double px = 96.0 / 25.4;
  return QRectF(0, 0, mm.width() * px, mm.height() * px);
}

void ChooseOrientation(QPagedPaintDevice& device, const Worksheet& sheet,
                       std::optional<Rect> area = std::nullopt) {
  device.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                        QPageLayout::Millimeter);
  if (!area) area = PrintArea(sheet);
  if (!area) return;
  Geometry g = Measure(sheet, *area);
  device.setPageOrientation(QPageLayout::Portrait);
  // A sheet clearly wider than a portrait page prints across the page.
  if (g.totalWidth > PageRect(device).width() * 1.15)
    device.setPageOrientation(QPageLayout::Landscape);
}

}  // namespace

std::optional<Rect> PrintArea(const Worksheet& sheet) {
  if (sheet.IsDeleted() || sheet.IsChart()) return std::nullopt;
  auto filled = sheet.FilledBounds();
  if (!filled) return std::nullopt;
  return Rect{1, 1, filled->r2, filled->c2};
}

std::optional<Rect> SelectionPrintArea(const Worksheet& sheet, const Rect& selection) {
  if (sheet.IsDeleted() || sheet.IsChart()) return std::nullopt;
  auto filled = sheet.FilledBounds();
  if (!filled) return std::nullopt;
  Rect r = selection;
  if (r.r2 == kMaxRows) r.r2 = filled->r2;
  if (r.c2 == kMaxCols) r.c2 = filled->c2;
  if (r.r1 > r.r2 || r.c1 > r.c2) return std::nullopt;
  return r;
}

int SlipHeight(const Worksheet& sheet, const Rect& area) {
  const int last = area.r2;
  for (int h = 1; h <= 10; ++h) {
    const int s = h + 2;
    // Two slips at least, and the last row is an employee row.
    if (last < s + h + 1 || (last - area.r1 + 1) % s != h + 1) continue;
    bool slips = true;
    for (int k = 1; slips && (k * s) + area.r1 - 1 <= last; ++k) {
      const int separator = k * s + area.r1 - 1;
      slips = RowEmpty(sheet, separator, area.c1, area.c2);
      for (int i = 1; slips && i <= h; ++i)
        slips = RowsEqual(sheet, area.r1 + i - 1, separator + i, area.c1, area.c2);
    }
    if (slips) return s;
  }
  return 0;
}

std::vector<std::pair<int, int>> PageRows(const std::vector<int>& heights, int firstRow,
                                          int pageHeight, int unitRows) {
  std::vector<std::pair<int, int>> pages;
  const int n = static_cast<int>(heights.size());
  int start = 0, used = 0;
  int lastBreak = -1;  // the last row after which a unit ends on the current page
  for (int i = 0; i < n; ++i) {
    const int h = heights[i];
    if (used + h > pageHeight && i > start) {
      // Break after the last whole unit on this page, or here if none ended on it.
      int end = (unitRows > 0 && lastBreak >= start) ? lastBreak : i - 1;
      pages.emplace_back(firstRow + start, firstRow + end);
      start = end + 1;
      used = 0;
      for (int j = start; j < i; ++j) used += heights[j];
      lastBreak = -1;
    }
    used += h;
    if (unitRows > 0 && (i + 1) % unitRows == 0) lastBreak = i;
  }
  if (start < n) pages.emplace_back(firstRow + start, firstRow + n - 1);
  return pages;
}

void RenderSheet(QPagedPaintDevice& device, const Worksheet& sheet, std::optional<Rect> area) {
  QPainter p(&device);
  if (!area) area = PrintArea(sheet);
  if (!area) {
    p.setFont(QApplication::font());
    p.drawText(QRectF(0, 0, 400, 40), "（空白工作表）");
    return;
  }
  const Geometry g = Measure(sheet, *area);
  const QRectF page = PageRect(device);
  const double fit = std::clamp(page.width() / std::max(1, g.totalWidth), kMinScale, 1.0);
  // Device pixels per 96 dpi pixel, times the fit to the page width.
  const double scale = device.logicalDpiX() / 96.0 * fit;
  const int pageHeight = static_cast<int>(page.height() / fit);
  const int pageWidth = static_cast<int>(page.width() / fit);

  // Columns that do not fit even at the smallest scale go to further pages, across first.
  std::vector<std::pair<int, int>> colPages = PageRows(g.colWidths, area->c1, pageWidth, 0);
  const int slip = SlipHeight(sheet, *area);
  std::vector<std::pair<int, int>> rowPages = PageRows(g.rowHeights, area->r1, pageHeight, slip);

  QFont font = QApplication::font();
  font.setPixelSize(kFontPixels);

  bool first = true;
  for (const auto& [r1, r2] : rowPages) {
    for (const auto& [c1, c2] : colPages) {
      if (!first) device.newPage();
      first = false;
      p.save();
      p.scale(scale, scale);
      double y = 0;
      for (int r = r1; r <= r2; ++r) {
        const int rh = g.rowHeights[r - area->r1];
        if (rh == 0) continue;
        double x = 0;
        for (int c = c1; c <= c2; ++c) {
          const int cw = g.colWidths[c - area->c1];
          if (cw == 0) continue;
          // A merged area is drawn once, from its first cell.
          QRectF cell(x, y, cw, rh);
          bool covered = false;
          for (const Rect& m : sheet.MergedAreas()) {
            if (!m.Contains(r, c)) continue;
            if (m.r1 != r || m.c1 != c) {
              covered = true;
            } else {
              double w = 0, h = 0;
              for (int cc = m.c1; cc <= std::min(m.c2, c2); ++cc) w += g.colWidths[cc - area->c1];
              for (int rr = m.r1; rr <= std::min(m.r2, r2); ++rr) h += g.rowHeights[rr - area->r1];
              cell = QRectF(x, y, w, h);
            }
            break;
          }
          if (!covered) {
            const Style& style = sheet.CellStyle(r, c);
            const QColor fill = SheetModel::FillOf(style);
            if (fill.isValid()) p.fillRect(cell, fill);
            Value v = sheet.Get(r, c);
            if (!v.IsEmpty()) {
              QString text = Q(DisplayText(v, style.numberFormat));
              Qt::Alignment align = SheetModel::AlignmentOf(style, v);
              QRectF textRect = cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
              // Left-aligned text runs on over empty cells to its right, as on screen.
              if ((align & Qt::AlignLeft) && !style.wrap) {
                double extra = 0;
                for (int cc = c + 1; cc <= c2 && sheet.Get(r, cc).IsEmpty(); ++cc)
                  extra += g.colWidths[cc - area->c1];
                textRect.setRight(textRect.right() + extra);
              }
              QFont cellFont = SheetModel::FontOf(style, font);
              if (style.fontSize > 0)
                cellFont.setPixelSize(static_cast<int>(std::lround(style.fontSize * 96.0 / 72.0)));
              p.setFont(cellFont);
              p.setPen(SheetModel::ColorOf(style.fontColor, Qt::black));
              p.save();
              p.setClipRect(textRect.adjusted(-kCellPadding, 0, kCellPadding, 0));
              p.drawText(
                  textRect,
                  static_cast<int>(align) | (style.wrap ? Qt::TextWordWrap : Qt::TextSingleLine),
                  text);
              p.restore();
            }
            DrawCellBorders(&p, cell, style);
          }
          x += cw;
        }
        y += rh;
      }
      p.restore();
    }
  }
}

QPrintPreviewDialog* MakePrintPreview(QWidget* parent, const WorksheetPtr& sheet,
                                      QPrinter* printer) {
  ChooseOrientation(*printer, *sheet);
  auto* dialog = new QPrintPreviewDialog(printer, parent);
  dialog->setWindowTitle("打印预览 - " + Q(sheet->Name()));
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [sheet](QPrinter* pr) {
    if (!sheet->IsDeleted()) RenderSheet(*pr, *sheet);
  });
  return dialog;
}

void ShowPrintPreview(QWidget* parent, const WorksheetPtr& sheet) {
  if (!sheet || sheet->IsDeleted() || sheet->IsChart()) return;
  QPrinter printer(QPrinter::HighResolution);
  std::unique_ptr<QPrintPreviewDialog> dialog(MakePrintPreview(parent, sheet, &printer));
  dialog->resize(900, 700);
  dialog->exec();
}

void PrintWithDialog(QWidget* parent, const WorksheetPtr& sheet, std::optional<Rect> selection) {
  if (!sheet || sheet->IsDeleted() || sheet->IsChart()) return;
  QPrinter printer(QPrinter::HighResolution);
  ChooseOrientation(printer, *sheet);
  QPrintDialog dialog(&printer, parent);
  dialog.setWindowTitle("打印");
  std::optional<Rect> selected;
  if (selection && selection->count() > 1) selected = SelectionPrintArea(*sheet, *selection);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, selected.has_value());
  if (dialog.exec() != QDialog::Accepted) return;
  std::optional<Rect> area;
  if (printer.printRange() == QPrinter::Selection && selected) {
    area = selected;
    ChooseOrientation(printer, *sheet, area);
  }
  RenderSheet(printer, *sheet, area);
}

bool ExportPdf(const QString& path, const WorksheetPtr& sheet, QString* error) {
  if (!sheet || sheet->IsDeleted() || sheet->IsChart()) {
    if (error) *error = "图表工作表不能导出为 PDF。";
    return false;
  }
  // Written beside the target and renamed over it once complete.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = "无法写入“" + path + "”：" + file.errorString();
    return false;
  }
  {
    QPdfWriter pdf(&file);
    pdf.setResolution(300);
    pdf.setTitle(Q(sheet->Name()));
    pdf.setCreator("suanpan");
    pdf.setPageSize(QPageSize(QPageSize::A4));
    ChooseOrientation(pdf, *sheet);
    RenderSheet(pdf, *sheet);
  }
  if (!file.commit()) {
    if (error) *error = "无法写入“" + path + "”：" + file.errorString();
    return false;
  }
  return true;
}

}  // namespace sp::desktop
