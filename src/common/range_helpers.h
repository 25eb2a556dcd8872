#pragma once
// The selection prologue shared by the range tools, and the result-sheet writer.

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "host/workbook.h"

namespace sp {

// Shows all rows of a filtered sheet; the filter itself stays.
void ClearSheetFilter(Worksheet& sheet);

enum class AreaRule { OneArea, TwoAreas };
enum class WholeLines { Clip, Refuse };

struct ClipOptions {
  WorksheetPtr sheet;  // bounds the clip; unused with WholeLines::Refuse
  AreaRule areaRule = AreaRule::OneArea;
  bool singleColumn = false;
  WholeLines wholeLines = WholeLines::Clip;
  // False leaves ClippedArea::values empty, for callers that read the cells themselves
  // (Worksheet::ReadBlockViews).
  bool readValues = true;
};

struct ClippedArea {
  Range range;
  Block values;  // always 2-D
};

enum class ClipOutcome { Ready, NotRange, Refused };

struct ClipResult {
  ClipOutcome outcome = ClipOutcome::NotRange;
  std::vector<ClippedArea> areas;
};

// Checks the selection, shows filtered rows, clips whole rows and columns to the used range
// and reads the values. Refusals show their message (exclamation icon) and return Refused.
ClipResult ClipToUsedRange(Application& app, const ClipOptions& options);

// What WriteResultSheet puts on the new sheet, in order.
struct BlockAt {
  int row, column;
  Block values;
  WriteMode mode = WriteMode::Typed;
};
struct CellAt {
  int row, column;
  Value value;
  WriteMode mode = WriteMode::Typed;
};
struct FormatAt {
  std::string address, format;
};
// Views of cells of another sheet (rows first, `rows` x `columns`), written as they are, each
// value with its kind (as BlockAt with WriteMode::AsIs). `source` is the sheet they show, held
// so that they stay valid. They stay valid even when that sheet is the old result sheet being
// replaced: a deleted sheet keeps its cells, since undoing the deletion brings it back whole.
struct ViewsAt {
  int row, column;
  int rows, columns;
  std::vector<CellView> cells;
  WorksheetPtr source;
};
using SheetWrite = std::variant<BlockAt, CellAt, FormatAt, ViewsAt>;

// Deletes the old sheet of that name without a prompt, adds a worksheet after the last one,
// names it, carries out the writes and fits the columns of the region around A1.
WorksheetPtr WriteResultSheet(Application& app, const std::string& sheetName,
                              const std::vector<SheetWrite>& writes, bool autoFit);

// Runs a tool in an error frame: any failure ends the run and shows its description in a
// message box with this style and the title "系统提示". Returns false after a failure.
bool RunInErrorFrame(Application& app, int style, const std::function<void()>& body);

}  // namespace sp
