// MTwo: the data check commands of the "工作表数据处理" sub-menu. Each runs at once on the
// selection of the active sheet, inside its own error frame.

#include "tools/datacheck/commands.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/keyed_table.h"
#include "common/range_helpers.h"
#include "common/text_set.h"
#include "host/style.h"
#include "host/window_system.h"
#include "tools/datacheck/row_text.h"
#include "tools/registry.h"

namespace sp::tools {

namespace {

using datacheck::BuildRecordKey;

constexpr int kUnmatchedColorA = 6;  // yellow
constexpr int kUnmatchedColorB = 8;  // turquoise
constexpr int kRepeatColor = 3;      // red
const char* const kUniqueSheet = "【唯一值】";

// The selection prologue's settings. Commands that only compare rows read the cells as views
// of the sheet's values instead of copying them into a block (see CellGrid).
ClipOptions SelectionOptions(Application& app, AreaRule rule, bool readValues) {
  ClipOptions o;
  o.sheet = app.ActiveWorksheet();
  o.areaRule = rule;
  o.singleColumn = false;
  o.wholeLines = WholeLines::Clip;
  o.readValues = readValues;
  return o;
}

// The cells of a clipped block as views, rows first, read with one host call. Valid until the
// sheet changes: every command reads what it needs before it changes anything.
class CellGrid {
 public:
  explicit CellGrid(const Range& block) : rows_(block.RowsCount()), cols_(block.ColumnsCount()) {
    block.Sheet().ReadBlockViews(block.rect(), cells_);
  }
  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Row i (1-based): cols() views.
  const CellView* Row(int i) const { return cells_.data() + static_cast<size_t>(i - 1) * cols_; }
  const CellView& operator()(int i, int j) const { return Row(i)[j - 1]; }
  // The views of rows `rows` (1-based, ascending), one after another; the grid is left empty.
  std::vector<CellView> TakeRows(const std::vector<int>& rows) && {
    size_t to = 0;
    for (int i : rows) {
      const CellView* from = Row(i);
      if (cells_.data() + to != from) std::copy(from, from + cols_, cells_.begin() + to);
      to += cols_;
    }
    cells_.resize(to);
    rows_ = cols_ = 0;
    return std::move(cells_);
  }

 private:
  int rows_, cols_;
  std::vector<CellView> cells_;
};

// A union of whole record rows of one block, gathered top to bottom. Adjacent rows share one
// rectangle, which covers the same cells as their union row by row.
class RowUnion {
 public:
  RowUnion(int leftColumn, int columns) : c1_(leftColumn), c2_(leftColumn + columns - 1) {}
  void Add(int sheetRow) {
    if (!rects_.empty() && rects_.back().r2 + 1 == sheetRow) {
      rects_.back().r2 = sheetRow;
    } else {
      rects_.push_back(Rect{sheetRow, c1_, sheetRow, c2_});
    }
  }
  bool Empty() const { return rects_.empty(); }
  void Colour(const WorksheetPtr& sheet, int colorIndex) const {
    if (!Empty()) Range(sheet, rects_).SetInteriorColorIndex(colorIndex);
  }

 private:
  int c1_, c2_;
  std::vector<Rect> rects_;
};

// The record keys of every row of a block, in row order, kept in one buffer.
class RowKeys {
 public:
  explicit RowKeys(const CellGrid& grid) {
    ends_.reserve(grid.rows());
    std::string key;
    for (int i = 1; i <= grid.rows(); ++i) {
      BuildRecordKey(key, grid.Row(i), grid.cols());
      text_ += key;
      ends_.push_back(text_.size());
    }
  }
  int Count() const { return static_cast<int>(ends_.size()); }
  size_t Bytes() const { return text_.size(); }
  // The key of row i (1-based).
  std::string_view Key(int i) const {
    size_t begin = i == 1 ? 0 : ends_[i - 2];
    return std::string_view(text_).substr(begin, ends_[i - 1] - begin);
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// The runs of consecutive flagged rows (1-based, inclusive), top to bottom.
std::vector<std::pair<int, int>> FlaggedRuns(const std::vector<char>& flagged) {
  std::vector<std::pair<int, int>> runs;
  for (int i = 1; i < static_cast<int>(flagged.size()); ++i) {
    if (!flagged[i]) continue;
    if (!runs.empty() && runs.back().second + 1 == i) {
      runs.back().second = i;
    } else {
      runs.emplace_back(i, i);
    }
  }
  return runs;
}

}  // namespace

void CrossCheckAreas(Application& app) {
  RunInErrorFrame(app, vbExclamation, [&] {
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::TwoAreas, false));
    if (clip.outcome != ClipOutcome::Ready) return;
    const ClippedArea& a = clip.areas[0];
    const ClippedArea& b = clip.areas[1];
    RowKeys keysA(CellGrid(a.range)), keysB(CellGrid(b.range));
    TextSet setA, setB;
    setA.Reserve(keysA.Count(), keysA.Bytes());
    setB.Reserve(keysB.Count(), keysB.Bytes());
    for (int i = 1; i <= keysA.Count(); ++i) setA.Insert(keysA.Key(i));
    for (int i = 1; i <= keysB.Count(); ++i) setB.Insert(keysB.Key(i));

    int n = a.range.ColumnsCount();
    RowUnion unmatchedA(a.range.Column(), n), matchedA(a.range.Column(), n);
    RowUnion unmatchedB(b.range.Column(), n), matchedB(b.range.Column(), n);
    for (int i = 1; i <= keysA.Count(); ++i)
      (setB.Contains(keysA.Key(i)) ? matchedA : unmatchedA).Add(a.range.Row() + i - 1);
    for (int i = 1; i <= keysB.Count(); ++i)
      (setA.Contains(keysB.Key(i)) ? matchedB : unmatchedB).Add(b.range.Row() + i - 1);
    unmatchedA.Colour(a.range.SheetPtr(), kUnmatchedColorA);
    unmatchedB.Colour(b.range.SheetPtr(), kUnmatchedColorB);
    matchedA.Colour(a.range.SheetPtr(), kColorIndexNone);
    matchedB.Colour(b.range.SheetPtr(), kColorIndexNone);
  });
}

void FilterUniqueRecords(Application& app, const std::string& mode) {
  RunInErrorFrame(app, vbExclamation, [&] {
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea, false));
    if (clip.outcome != ClipOutcome::Ready) return;
    // The views stay valid through the writes: the old result sheet, which may be the sheet
    // they lie on, keeps its cells when it goes (see ViewsAt).
    CellGrid grid(clip.areas[0].range);
    const int r = grid.rows(), c = grid.cols();
    std::vector<SheetWrite> writes;
    if (mode == "R") {
      // Distinct rows in order of first occurrence. Every value is written with its kind, so
      // a text such as 001 stays a text. The rows below them would stay empty on the fresh
      // sheet, so the block ends at the last distinct row.
      TextSet seen;
      seen.Reserve(r, 0);
      std::string key;
      std::vector<int> firstRows;
      for (int i = 1; i <= r; ++i) {
        // Rows are the same record when their cells are equal one by one.
        datacheck::BuildRowIdentity(key, grid.Row(i), c);
        if (seen.Insert(key)) firstRows.push_back(i);
      }
      const auto rows = static_cast<int>(firstRows.size());
      writes.emplace_back(ViewsAt{1, 1, rows, c, std::move(grid).TakeRows(firstRows),
                                  clip.areas[0].range.SheetPtr()});
    } else {
      // Distinct values read column by column. Keys keep their kind: the text 1 and the
      // number 1 are two entries, all empty cells one.
      KeyedTable<int> table;
      table.Reserve(r);
      for (int j = 1; j <= c; ++j) {
        for (int i = 1; i <= r; ++i) {
          const CellView& cell = grid(i, j);
          if (cell.kind == ValueKind::Text) {
            table.GetText(cell.text());
          } else {
            table.Get(datacheck::ToValue(cell));
          }
        }
      }
      // One value a row: more distinct values than a sheet has rows cannot be written, and
      // the run stops before the old result sheet is touched.
      if (table.Count() > kMaxRows)
        throw HostError("不重复的值共有 " + std::to_string(table.Count()) +
                        " 个，超过工作表的最大行数 " + std::to_string(kMaxRows) + "，无法写入“" +
                        kUniqueSheet + "”。请缩小选取范围。");
      writes.emplace_back(BlockAt{1, 1, app.Transpose(table.Keys()), WriteMode::AsIs});
    }
    WriteResultSheet(app, kUniqueSheet, writes, true);
  });
}

void FilterUniqueByRows(Application& app) { FilterUniqueRecords(app, "R"); }
void FilterUniqueByColumns(Application& app) { FilterUniqueRecords(app, "C"); }

void MarkDuplicateRecords(Application& app) {
  RunInErrorFrame(app, vbExclamation, [&] {
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea, false));
    if (clip.outcome != ClipOutcome::Ready) return;
    const ClippedArea& area = clip.areas[0];
    const CellGrid grid(area.range);
    TextSet seen;
    seen.Reserve(grid.rows(), 0);
    RowUnion repeats(area.range.Column(), grid.cols());
    std::string key;
    for (int i = 1; i <= grid.rows(); ++i) {
      // A repeat has every cell equal to the earlier row's, one by one.
      datacheck::BuildRowIdentity(key, grid.Row(i), grid.cols());
      if (!seen.Insert(key)) repeats.Add(area.range.Row() + i - 1);
    }
    if (repeats.Empty()) return;
    area.range.SetInteriorColorIndex(kColorIndexNone);
    repeats.Colour(area.range.SheetPtr(), kRepeatColor);
  });
}

void ClearDuplicateData(Application& app) {
  RunInErrorFrame(app, vbExclamation, [&] {
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea, false));
    if (clip.outcome != ClipOutcome::Ready) return;
    const ClippedArea& area = clip.areas[0];
    const CellGrid grid(area.range);
    const int r = grid.rows(), c = grid.cols();
    // Each row is compared with the row above it as read, cell by cell, ignoring letter case
    // and width.
    std::vector<char> cleared(r + 1, 0);
    datacheck::CaselessRow above, below;
    if (r >= 2) datacheck::BuildCaselessRow(below, grid.Row(r), c);
    for (int i = r; i >= 2; --i) {
      datacheck::BuildCaselessRow(above, grid.Row(i - 1), c);
      if (above == below) cleared[i] = 1;
      std::swap(above, below);
    }
    // Only the cleared rows are written; every other cell keeps what it holds.
    std::vector<Rect> rows;
    for (auto [first, last] : FlaggedRuns(cleared))
      rows.push_back(Rect{area.range.Row() + first - 1, area.range.Column(),
                          area.range.Row() + last - 1, area.range.Column() + c - 1});
    if (!rows.empty()) Range(area.range.SheetPtr(), rows).SetValue(Value(), WriteMode::AsIs);
  });
}

void FillDuplicateData(Application& app) {
  RunInErrorFrame(app, vbExclamation, [&] {
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea, false));
    if (clip.outcome != ClipOutcome::Ready) return;
    const ClippedArea& area = clip.areas[0];
    const CellGrid grid(area.range);
    const int r = grid.rows(), c = grid.cols();
    // A wholly empty row takes the values of the row above it in its current state, so a run
    // of empty rows repeats the nearest row above with content; empty rows above the first
    // row with content stay empty. source[i] is the row whose values row i takes.
    std::vector<int> source(r + 1, 0);
    std::vector<char> filled(r + 1, 0);
    int lastWithContent = 0;
    for (int i = 1; i <= r; ++i) {
      bool empty = true;
      for (int j = 1; j <= c && empty; ++j) {
        const CellView& v = grid(i, j);
        empty = v.kind == ValueKind::Empty || (v.kind == ValueKind::Text && v.text().empty());
      }
      if (!empty) {
        lastWithContent = i;
      } else if (lastWithContent != 0) {
        source[i] = lastWithContent;
        filled[i] = 1;
      }
    }
    // Only the filled rows are written, each value with its kind (a text stays a text). All
    // of them are taken from the views before the first write changes the sheet.
    std::vector<std::pair<Rect, Block>> writes;
    for (auto [first, last] : FlaggedRuns(filled)) {
      Block rows(last - first + 1, c);
      for (int i = first; i <= last; ++i)
        for (int j = 1; j <= c; ++j)
          rows(i - first + 1, j) = datacheck::ToValue(grid(source[i], j));
      Rect rect{area.range.Row() + first - 1, area.range.Column(), area.range.Row() + last - 1,
                area.range.Column() + c - 1};
      writes.emplace_back(rect, std::move(rows));
    }
    for (const auto& [rect, rows] : writes)
      Range(area.range.SheetPtr(), rect).SetValues(rows, WriteMode::AsIs);
  });
}

}  // namespace sp::tools
