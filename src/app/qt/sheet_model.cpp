#include "app/qt/sheet_model.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "host/geometry.h"
#include "host/style.h"
#include "host/value.h"
#include "host/window_system.h"

namespace sp::desktop {

SheetModel::SheetModel(QObject* parent, int rows, int cols)
    : QAbstractTableModel(parent), rows_(rows), cols_(cols) {}

void SheetModel::SetSheet(WorksheetPtr sheet) {
  beginResetModel();
  sheet_ = std::move(sheet);
  endResetModel();
}

int SheetModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() || !Live() ? 0 : rows_;
}

int SheetModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() || !Live() ? 0 : cols_;
}

QString SheetModel::DisplayText(int row, int col) const {
  if (!Live()) return {};
  Value v = sheet_->Get(row, col);
  if (v.IsEmpty()) return {};
  return QString::fromStdString(sp::DisplayText(v, sheet_->CellStyle(row, col).numberFormat));
}

QString SheetModel::EditText(int row, int col) const {
  if (!Live()) return {};
  Value v = sheet_->Get(row, col);
  if (v.IsEmpty()) return {};
  const std::string& format = sheet_->CellStyle(row, col).numberFormat;
  // A date is edited in its date form, a percentage as a percentage; other values as stored.
  if (v.kind() == ValueKind::Date || format.find('%') != std::string::npos)
    return QString::fromStdString(sp::DisplayText(v, format));
  return QString::fromStdString(TextForm(v));
}

QVariant SheetModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid) || !Live()) return {};
  const int row = index.row() + 1, col = index.column() + 1;
  switch (role) {
    case Qt::DisplayRole:
      return DisplayText(row, col);
    case Qt::EditRole:
      return EditText(row, col);
    case Qt::BackgroundRole: {
      int fill = sheet_->CellStyle(row, col).fillColorIndex;
      if (fill == kColorIndexNone || fill <= 0) return {};
      std::uint32_t rgb = PaletteColor(fill);
      return QBrush(QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }
    case Qt::FontRole: {
      if (!sheet_->CellStyle(row, col).bold) return {};
      QFont f;
      f.setBold(true);
      return f;
    }
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(AlignmentOf(sheet_->Get(row, col)));
    default:
      return {};
  }
}

Qt::Alignment SheetModel::AlignmentOf(const Value& v) {
  switch (v.kind()) {
    case ValueKind::Number:
    case ValueKind::Date:
    case ValueKind::Currency:
      return Qt::AlignRight | Qt::AlignVCenter;
    case ValueKind::Boolean:
    case ValueKind::Error:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

bool SheetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || role != Qt::EditRole || !Live() || !typeInto_) return false;
  try {
    typeInto_(sheet_, index.row() + 1, index.column() + 1, value.toString().toStdString());
  } catch (...) {
    if (onRefused) onRefused(FailureText(std::current_exception()));
    return false;
  }
  // The sheet's change notification has already told the views; this covers a sheet that no
  // one observes.
  emit dataChanged(index, index);
  return true;
}

Qt::ItemFlags SheetModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || !Live()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
  if (!sheet_->Protected()) f |= Qt::ItemIsEditable;
  return f;
}

QVariant SheetModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
  if (role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (orientation == Qt::Horizontal) return QString::fromStdString(ColumnLetters(section + 1));
  return QString::number(section + 1);
}

void SheetModel::CellsChanged(const Rect& r) {
  if (!Live()) return;
  Rect c{std::max(1, r.r1), std::max(1, r.c1), std::min(rows_, r.r2), std::min(cols_, r.c2)};
  if (c.r1 > c.r2 || c.c1 > c.c2) return;
  emit dataChanged(index(c.r1 - 1, c.c1 - 1), index(c.r2 - 1, c.c2 - 1));
}

void SheetModel::RowsChangedFrom(int row) { CellsChanged(Rect{row, 1, rows_, cols_}); }

void SheetModel::ColumnsChangedFrom(int col) { CellsChanged(Rect{1, col, rows_, cols_}); }

void SheetModel::AllChanged() {
  if (!Live()) return;
  emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
  emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
  emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

}  // namespace sp::desktop
