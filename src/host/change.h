#pragma once
// What changed in a workbook, and the recorder that sees each change before it is made: all a
// view of a workbook or an undo history needs to include.

#include <string>

#include "host/geometry.h"

namespace sp {

class Worksheet;

// What changed in a workbook; sent to observers and, before the change, to a recorder.
enum class ChangeKind {
  CellsChanged,     // values or styles of `rect`
  RowsInserted,     // `count` rows at rect.r1
  ColumnsInserted,  // `count` columns at rect.c1
  RowsArranged,     // the rows of the sheet were rebuilt
  SheetFormat,      // widths, heights, merges, filter, protection
  SheetAdded,
  SheetRemoved,
  SheetRenamed,
  SheetActivated,
  SelectionChanged,
  Refresh,  // many changes while screen updating was off
};

struct Change {
  ChangeKind kind;
  std::string sheet;
  Rect rect{};
  int count = 0;
};

// Sees every change before it is made, with access to what it replaces (the base of undo).
class ChangeRecorder {
 public:
  virtual ~ChangeRecorder() = default;
  virtual void BeforeChange(Worksheet* sheet, const Change& change) = 0;
};

}  // namespace sp
