#pragma once
// The grid: a table view over a SheetModel with the selection a spreadsheet user expects:
// click, drag, Shift to extend, Ctrl to add another area (areas kept in the order selected),
// header clicks for whole columns or rows, Ctrl+A. The areas are the host's selection.

#include <QTableView>
#include <functional>
#include <vector>

#include "host/geometry.h"

namespace sp::desktop {

class SheetModel;

class GridView : public QTableView {
  Q_OBJECT

 public:
  explicit GridView(QWidget* parent = nullptr);

  void SetSheetModel(SheetModel* model);
  SheetModel* Model() const { return model_; }

  // The selected areas in the order they were selected, and the active cell (1-based).
  const std::vector<Rect>& Areas() const { return areas_; }
  int ActiveRow() const { return activeRow_; }
  int ActiveColumn() const { return activeCol_; }
  // Shows `areas` as the selection (from the host); the active cell goes to the first cell of
  // the first area unless it lies inside one of them already.
  void ShowSelection(const std::vector<Rect>& areas);
  // Selects as a user does, and tells the host.
  void SelectAreas(const std::vector<Rect>& areas, int activeRow, int activeCol);
  void SelectAll();

  // Widths, heights, hidden lines and merged cells from the sheet.
  void ApplySheetFormat();

  // Text of the first area as tab-separated lines, as other programs paste it.
  QString SelectionAsTsv() const;

  // Tells the host the selection changed (set by the workbook view).
  std::function<void(const std::vector<Rect>&)> onSelect;

 signals:
  void activeCellChanged(int row, int col);
  void selectionAreasChanged();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

 private:
  enum class DragKind { None, Cells, Columns, Rows };
  void Press(int row, int col, Qt::KeyboardModifiers mods, DragKind kind);
  void DragTo(int row, int col);
  Rect AreaFor(int anchorRow, int anchorCol, int row, int col) const;
  void ApplyToView();
  void Commit();
  void MoveActive(int dRow, int dCol, bool extend);

  SheetModel* model_ = nullptr;
  std::vector<Rect> areas_{Rect{}};
  int anchorRow_ = 1, anchorCol_ = 1;
  int activeRow_ = 1, activeCol_ = 1;
  int extentRow_ = 1, extentCol_ = 1;  // the moving corner of a keyboard extension
  DragKind drag_ = DragKind::None;
};

// Pixels of a column width in characters (of the default font's digit), and of a row height in
// points.
int ColumnWidthPixels(double characters);
int RowHeightPixels(double points);

}  // namespace sp::desktop
