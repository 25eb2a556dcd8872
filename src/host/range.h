#pragma once
// Range: a handle to cells of one worksheet, the way tools read and write them.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/geometry.h"
#include "host/value.h"

namespace sp {

class Worksheet;
using WorksheetPtr = std::shared_ptr<Worksheet>;

constexpr int xlUp = -4162;
constexpr int xlToLeft = -4159;
constexpr int xlDown = -4121;

// How Range writes treat texts.
enum class WriteMode {
  Typed,  // as typed input: "001" becomes the number 1
  AsIs,   // every value keeps its kind
};

// A handle to cells: a worksheet and one or more areas in selection order. Every call on a
// range of a deleted sheet raises HostError.
class Range {
 public:
  Range(WorksheetPtr sheet, std::vector<Rect> areas);
  Range(WorksheetPtr sheet, Rect area) : Range(std::move(sheet), std::vector<Rect>{area}) {}

  Worksheet& Sheet() const;
  const WorksheetPtr& SheetPtr() const { return sheet_; }
  const std::vector<Rect>& AreaRects() const { return areas_; }
  const Rect& rect() const { return areas_.front(); }

  int AreasCount() const { return static_cast<int>(areas_.size()); }
  Range Areas(int index) const;  // 1-based
  std::string Address() const;   // absolute; areas joined by ","
  int Row() const { return rect().r1; }
  int Column() const { return rect().c1; }
  int RowsCount() const { return rect().rows(); }
  int ColumnsCount() const { return rect().cols(); }
  long long Count() const;  // cells of all areas

  // Values of the first area, always 2-D (1 x 1 for one cell).
  Block Values() const;
  // The value of the first cell.
  Value CellValue() const;
  // Every cell of every area receives the value.
  void SetValue(const Value& v, WriteMode mode = WriteMode::Typed) const;
  // The first area receives the block: a smaller block leaves #N/A in the rest, except that a
  // single row or column repeats across the range.
  void SetValues(const Block& values, WriteMode mode = WriteMode::Typed) const;

  Range Cells(int row, int col) const;  // relative to the first cell, 1-based
  Range End(int direction) const;
  Range Offset(int rows, int cols) const;
  Range Resize(int rows, int cols = 0) const;  // 0 keeps the count
  Range CurrentRegion() const;
  Range EntireColumn() const;
  Range EntireRow() const;

  // Insert cells at this range. Whole rows insert rows, whole columns insert columns, any
  // other range shifts the cells of its columns down. When the application holds copied whole
  // rows, those rows are inserted instead of empty ones.
  void Insert(std::optional<int> shift = std::nullopt) const;
  // Copies whole rows to the application's clipboard, or straight onto `destination`.
  void Copy() const;
  void Copy(const Range& destination) const;
  void Select() const;
  void ClearContents() const;
  // The user types `text` into the cells: typed input, with the number format the text implies
  // (a date, a percentage), or a formula when it starts with "=" (calculated as the action
  // ends; one that cannot be read raises HostError and changes nothing); one undo step.
  void Enter(const std::string& text) const;
  void Merge() const;

  int InteriorColorIndex() const;  // of the first cell
  void SetInteriorColorIndex(int colorIndex) const;
  std::string NumberFormat() const;  // of the first cell
  // Raises HostError for a format longer than kMaxNumberFormatChars characters or holding a
  // character a file cannot hold.
  void SetNumberFormatLocal(const std::string& format) const;
  void AutoFit() const;  // whole columns

 private:
  void CheckAlive() const;
  void EnterFormula(std::string_view text) const;
  WorksheetPtr sheet_;
  std::vector<Rect> areas_;
};

}  // namespace sp
