#include "app/qt/grid_view.h"

#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "app/qt/sheet_model.h"
#include "host/style.h"
#include "host/value.h"
#include "host/workbook.h"

namespace sp::desktop {

namespace {

constexpr double kDefaultRowPoints = 15;
// A press this close to a header section's edge resizes the section instead of selecting.
constexpr int kResizeMargin = 4;

bool NearSectionEdge(QHeaderView* h, int pos) {
  int i = h->logicalIndexAt(pos);
  if (i < 0) return false;
  int start = h->sectionViewportPosition(i);
  int end = start + h->sectionSize(i);
  return pos - start <= kResizeMargin || end - pos <= kResizeMargin;
}

// Paints a cell straight from the sheet: fill, text through its number format, bold, the
// alignment of its kind, with a translucent selection over the fill so that fills stay visible.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* p, const QStyleOptionViewItem& opt,
             const QModelIndex& index) const override {
    auto* model = qobject_cast<const SheetModel*>(index.model());
    const WorksheetPtr* sheet = model ? &model->Sheet() : nullptr;
    if (!sheet || !*sheet || (*sheet)->IsDeleted()) {
      QStyledItemDelegate::paint(p, opt, index);
      return;
    }
    const int row = index.row() + 1, col = index.column() + 1;
    const Style& style = (*sheet)->CellStyle(row, col);
    const QRect r = opt.rect;
    if (style.fillColorIndex > 0) {
      std::uint32_t rgb = PaletteColor(style.fillColorIndex);
      p->fillRect(r, QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }
    if (opt.state & QStyle::State_Selected) {
      QColor sel = opt.palette.color(QPalette::Highlight);
      sel.setAlpha(110);
      p->fillRect(r, sel);
    }
    Value v = (*sheet)->Get(row, col);
    if (!v.IsEmpty()) {
      QFont font = opt.font;
      if (style.bold) font.setBold(true);
      p->setFont(font);
      p->setPen(opt.palette.color(QPalette::Text));
      p->drawText(r.adjusted(3, 0, -3, 0), SheetModel::AlignmentOf(v) | Qt::TextSingleLine,
                  QString::fromStdString(DisplayText(v, style.numberFormat)));
    }
    if (opt.state & QStyle::State_HasFocus) {
      p->setPen(QPen(QColor(0x21, 0x73, 0x46), 2));
      p->setBrush(Qt::NoBrush);
      p->drawRect(r.adjusted(1, 1, -1, -1));
    }
  }
};

}  // namespace

int ColumnWidthPixels(double characters) {
  if (characters <= 0) return 0;
  return static_cast<int>(std::lround(characters * 7 + 5));
}

int RowHeightPixels(double points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

GridView::GridView(QWidget* parent) : QTableView(parent) {
  setItemDelegate(new CellDelegate(this));
  // A light selection under which the cells' texts and fills stay readable.
  QPalette pal = palette();
  pal.setColor(QPalette::Highlight, QColor(0xC6, 0xDB, 0xF5));
  pal.setColor(QPalette::HighlightedText, Qt::black);
  setPalette(pal);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed |
                  QAbstractItemView::EditKeyPressed);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setTabKeyNavigation(false);
  setAutoScroll(false);
  horizontalHeader()->setSectionsClickable(false);
  verticalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(true);
  verticalHeader()->setHighlightSections(true);
  horizontalHeader()->setDefaultSectionSize(ColumnWidthPixels(kDefaultColumnWidth));
  verticalHeader()->setDefaultSectionSize(RowHeightPixels(kDefaultRowPoints));
  verticalHeader()->setMinimumSectionSize(1);
  horizontalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  horizontalHeader()->viewport()->installEventFilter(this);
  verticalHeader()->viewport()->installEventFilter(this);
  verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
}

void GridView::SetSheetModel(SheetModel* model) {
  model_ = model;
  setModel(model);
}

Rect GridView::AreaFor(int anchorRow, int anchorCol, int row, int col) const {
  switch (drag_) {
    case DragKind::Columns:
      return Rect{1, std::min(anchorCol, col), kMaxRows, std::max(anchorCol, col)};
    case DragKind::Rows:
      return Rect{std::min(anchorRow, row), 1, std::max(anchorRow, row), kMaxCols};
    default:
      break;
  }
  Rect r = RectFromCorners(anchorRow, anchorCol, row, col);
  // A merged area is taken whole.
  if (model_ && model_->Sheet()) {
    for (const Rect& m : model_->Sheet()->MergedAreas()) {
      if (m.Intersects(r)) {
        r.r1 = std::min(r.r1, m.r1);
        r.c1 = std::min(r.c1, m.c1);
        r.r2 = std::max(r.r2, m.r2);
        r.c2 = std::max(r.c2, m.c2);
      }
    }
  }
  return r;
}

void GridView::Press(int row, int col, Qt::KeyboardModifiers mods, DragKind kind) {
  drag_ = kind;
  if (kind == DragKind::Columns) row = 1;
  if (kind == DragKind::Rows) col = 1;
  if ((mods & Qt::ShiftModifier) && !areas_.empty()) {
    areas_.back() = AreaFor(anchorRow_, anchorCol_, row, col);
    extentRow_ = row, extentCol_ = col;
  } else {
    anchorRow_ = extentRow_ = activeRow_ = row;
    anchorCol_ = extentCol_ = activeCol_ = col;
    Rect one = AreaFor(row, col, row, col);
    if (mods & Qt::ControlModifier) {
      areas_.push_back(one);
    } else {
      areas_ = {one};
    }
  }
  ApplyToView();
}

void GridView::DragTo(int row, int col) {
  if (drag_ == DragKind::None || areas_.empty()) return;
  row = std::clamp(row, 1, kMaxRows);
  col = std::clamp(col, 1, kMaxCols);
  if (row == extentRow_ && col == extentCol_) return;
  extentRow_ = row, extentCol_ = col;
  areas_.back() = AreaFor(anchorRow_, anchorCol_, row, col);
  ApplyToView();
  if (model_ && model_->rowCount() > 0)
    scrollTo(model_->index(row - 1, col - 1), QAbstractItemView::EnsureVisible);
}

void GridView::ApplyToView() {
  if (!model_ || model_->rowCount() == 0 || !selectionModel()) return;
  QItemSelection sel;
  for (const Rect& r : areas_)
    sel.select(model_->index(r.r1 - 1, r.c1 - 1), model_->index(r.r2 - 1, r.c2 - 1));
  selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect);
  selectionModel()->setCurrentIndex(model_->index(activeRow_ - 1, activeCol_ - 1),
                                    QItemSelectionModel::NoUpdate);
  emit activeCellChanged(activeRow_, activeCol_);
  emit selectionAreasChanged();
}

void GridView::Commit() {
  if (onSelect) onSelect(areas_);
}

void GridView::ShowSelection(const std::vector<Rect>& areas) {
  if (areas.empty()) return;
  areas_ = areas;
  bool inside = false;
  for (const Rect& r : areas_) inside = inside || r.Contains(activeRow_, activeCol_);
  if (!inside) activeRow_ = areas_.front().r1, activeCol_ = areas_.front().c1;
  anchorRow_ = extentRow_ = activeRow_;
  anchorCol_ = extentCol_ = activeCol_;
  ApplyToView();
}

void GridView::SelectAreas(const std::vector<Rect>& areas, int activeRow, int activeCol) {
  if (areas.empty()) return;
  areas_ = areas;
  activeRow_ = anchorRow_ = extentRow_ = activeRow;
  activeCol_ = anchorCol_ = extentCol_ = activeCol;
  ApplyToView();
  Commit();
}

void GridView::SelectAll() {
  areas_ = {Rect{1, 1, kMaxRows, kMaxCols}};
  ApplyToView();
  Commit();
}

void GridView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  QModelIndex i = indexAt(e->position().toPoint());
  if (!i.isValid()) return;
  setFocus(Qt::MouseFocusReason);
  Press(i.row() + 1, i.column() + 1, e->modifiers(), DragKind::Cells);
}

void GridView::mouseMoveEvent(QMouseEvent* e) {
  if (drag_ != DragKind::Cells) return;
  QPoint p = e->position().toPoint();
  QRect vp = viewport()->rect();
  int y = std::clamp(p.y(), 0, vp.height() - 1);
  int x = std::clamp(p.x(), 0, vp.width() - 1);
  int row = rowAt(y), col = columnAt(x);
  if (row < 0 || col < 0) return;
  // Past an edge the view scrolls on by a line.
  if (p.y() >= vp.height()) ++row;
  if (p.y() < 0) --row;
  if (p.x() >= vp.width()) ++col;
  if (p.x() < 0) --col;
  DragTo(row + 1, col + 1);
}

void GridView::mouseReleaseEvent(QMouseEvent*) {
  if (drag_ == DragKind::None) return;
  drag_ = DragKind::None;
  Commit();
}

void GridView::mouseDoubleClickEvent(QMouseEvent* e) {
  QModelIndex i = indexAt(e->position().toPoint());
  if (i.isValid() && e->button() == Qt::LeftButton) edit(i, DoubleClicked, e);
}

bool GridView::eventFilter(QObject* watched, QEvent* e) {
  const bool columns = watched == horizontalHeader()->viewport();
  const bool rows = watched == verticalHeader()->viewport();
  if (!columns && !rows) return QTableView::eventFilter(watched, e);
  QHeaderView* header = columns ? horizontalHeader() : verticalHeader();
  auto* me = static_cast<QMouseEvent*>(e);
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      if (me->button() != Qt::LeftButton) return false;
      int pos = columns ? me->position().toPoint().x() : me->position().toPoint().y();
      if (NearSectionEdge(header, pos)) return false;  // the header resizes the section
      int i = header->logicalIndexAt(pos);
      if (i < 0) return true;
      setFocus(Qt::MouseFocusReason);
      Press(i + 1, i + 1, me->modifiers(), columns ? DragKind::Columns : DragKind::Rows);
      return true;
    }
    case QEvent::MouseMove: {
      if (drag_ != DragKind::Columns && drag_ != DragKind::Rows) return false;
      int pos = columns ? me->position().toPoint().x() : me->position().toPoint().y();
      int i = header->logicalIndexAt(pos);
      if (i < 0) return true;
      DragTo(i + 1, i + 1);
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (drag_ != DragKind::Columns && drag_ != DragKind::Rows) return false;
      drag_ = DragKind::None;
      Commit();
      return true;
    default:
      return false;
  }
}

void GridView::MoveActive(int dRow, int dCol, bool extend) {
  auto step = [&](int& row, int& col) {
    int r = row, c = col;
    do {
      r += dRow;
    } while (dRow && r >= 1 && r <= kMaxRows && isRowHidden(r - 1));
    do {
      c += dCol;
    } while (dCol && c >= 1 && c <= kMaxCols && isColumnHidden(c - 1));
    if (r >= 1 && r <= kMaxRows) row = r;
    if (c >= 1 && c <= kMaxCols) col = c;
  };
  if (extend) {
    step(extentRow_, extentCol_);
    drag_ = DragKind::Cells;
    areas_.back() = AreaFor(anchorRow_, anchorCol_, extentRow_, extentCol_);
    drag_ = DragKind::None;
  } else {
    step(activeRow_, activeCol_);
    anchorRow_ = extentRow_ = activeRow_;
    anchorCol_ = extentCol_ = activeCol_;
    areas_ = {AreaFor(activeRow_, activeCol_, activeRow_, activeCol_)};
  }
  ApplyToView();
  int r = extend ? extentRow_ : activeRow_, c = extend ? extentCol_ : activeCol_;
  if (model_ && model_->rowCount() > 0) scrollTo(model_->index(r - 1, c - 1));
  Commit();
}

void GridView::keyPressEvent(QKeyEvent* e) {
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const int page = std::max(1, viewport()->height() / verticalHeader()->defaultSectionSize() - 1);
  if (e->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  switch (e->key()) {
    case Qt::Key_Up:
      MoveActive(-1, 0, shift);
      return;
    case Qt::Key_Down:
      MoveActive(1, 0, shift);
      return;
    case Qt::Key_Left:
      MoveActive(0, -1, shift);
      return;
    case Qt::Key_Right:
      MoveActive(0, 1, shift);
      return;
    case Qt::Key_PageUp:
      MoveActive(-page, 0, shift);
      return;
    case Qt::Key_PageDown:
      MoveActive(page, 0, shift);
      return;
    case Qt::Key_Home:
      MoveActive(0, 1 - (shift ? extentCol_ : activeCol_), shift);
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter in the cell editor reaches the grid too; closing the editor moves on.
      if (state() != EditingState) MoveActive(shift ? -1 : 1, 0, false);
      return;
    case Qt::Key_Tab:
      MoveActive(0, 1, false);
      return;
    case Qt::Key_Backtab:
      MoveActive(0, -1, false);
      return;
    default:
      break;
  }
  // Typing into the active cell starts editing it.
  if (!e->text().isEmpty() && e->text().at(0).isPrint() &&
      !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
    if (model_ && model_->rowCount() > 0 &&
        edit(model_->index(activeRow_ - 1, activeCol_ - 1), AnyKeyPressed, e))
      return;
  }
  if (e->key() == Qt::Key_F2 && model_ && model_->rowCount() > 0) {
    edit(model_->index(activeRow_ - 1, activeCol_ - 1), EditKeyPressed, e);
    return;
  }
  e->ignore();
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
  switch (hint) {
    case QAbstractItemDelegate::EditNextItem:
      MoveActive(0, 1, false);
      break;
    case QAbstractItemDelegate::EditPreviousItem:
      MoveActive(0, -1, false);
      break;
    case QAbstractItemDelegate::SubmitModelCache:
      MoveActive(1, 0, false);
      break;
    default:
      break;
  }
  setFocus();
}

void GridView::ApplySheetFormat() {
  if (!model_) return;
  const WorksheetPtr& sheet = model_->Sheet();
  clearSpans();
  if (!sheet || sheet->IsDeleted() || sheet->IsChart() || model_->rowCount() == 0) return;
  const int defaultRow = verticalHeader()->defaultSectionSize();
  for (int c = 1; c <= kMaxCols; ++c) {
    double chars = sheet->ColumnWidth(c);
    bool hidden = chars <= 0;
    if (isColumnHidden(c - 1) != hidden) setColumnHidden(c - 1, hidden);
    int px = hidden ? 0 : ColumnWidthPixels(chars);
    if (!hidden && columnWidth(c - 1) != px) setColumnWidth(c - 1, px);
  }
  for (int r = 1; r <= kMaxRows; ++r) {
    RowProps p = sheet->RowProperties(r);
    bool hidden = p.hidden || p.height == 0;
    if (isRowHidden(r - 1) != hidden) setRowHidden(r - 1, hidden);
    if (hidden) continue;
    int px = p.height > 0 ? RowHeightPixels(p.height) : defaultRow;
    if (rowHeight(r - 1) != px) setRowHeight(r - 1, px);
  }
  for (const Rect& m : sheet->MergedAreas())
    if (m.rows() > 1 || m.cols() > 1) setSpan(m.r1 - 1, m.c1 - 1, m.rows(), m.cols());
}

QString GridView::SelectionAsTsv() const {
  if (!model_ || !model_->Sheet() || areas_.empty() || model_->rowCount() == 0) return {};
  Rect r = areas_.front();
  // Whole rows or columns give only the filled part.
  if (auto filled = model_->Sheet()->FilledBounds()) {
    if (r.WholeColumns()) r.r2 = std::min(r.r2, filled->r2);
    if (r.WholeRows()) r.c2 = std::min(r.c2, filled->c2);
  } else if (r.WholeColumns() || r.WholeRows()) {
    return {};
  }
  QString out;
  for (int row = r.r1; row <= r.r2; ++row) {
    for (int col = r.c1; col <= r.c2; ++col) {
      if (col > r.c1) out += '\t';
      out += model_->DisplayText(row, col);
    }
    out += '\n';
  }
  return out;
}

}  // namespace sp::desktop
