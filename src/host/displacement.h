#pragma once
// How an insertion or deletion of rows or columns moves the rest of a sheet. Cells, merges,
// the filter, the selection, row and column properties and formula references all go through
// it, so that they agree on where every line lands.

#include <optional>

#include "host/geometry.h"

namespace sp {

struct Displacement {
  enum class Axis { Rows, Columns } axis = Axis::Rows;
  int at = 1;     // first line that moves
  int count = 0;  // lines inserted (negative: deleted)

  // Lines `count` lines inserted before line `at`, or `count` lines deleted from `at` on.
  static Displacement Insert(Axis axis, int at, int count) { return {axis, at, count}; }
  static Displacement Delete(Axis axis, int at, int count) { return {axis, at, -count}; }

  // The last line of the sheet along the axis.
  int LastLine() const { return axis == Axis::Rows ? kMaxRows : kMaxCols; }
  // The first line after the deleted ones (`at` when nothing is deleted).
  int DeletedEnd() const { return count < 0 ? at - count : at; }
  // Whether line n is one of the deleted lines.
  bool Deletes(int n) const { return count < 0 && n >= at && n < DeletedEnd(); }

  // Where line n lands; nullopt when it was deleted or pushed past the end of the sheet.
  std::optional<int> Line(int n) const;
  // A rectangle wholly past `at` moves; one that spans `at` grows or shrinks. Nullopt when all
  // of its lines along the axis were deleted or pushed off the sheet; a rectangle pushed partly
  // off the sheet keeps the lines that stay on it.
  std::optional<Rect> Apply(Rect r) const;
  // The displacement that undoes this one.
  Displacement Inverse() const { return {axis, at, -count}; }

  friend bool operator==(const Displacement&, const Displacement&) = default;
};

}  // namespace sp
