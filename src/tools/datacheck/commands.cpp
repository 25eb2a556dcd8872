// MTwo: the data check commands of the "工作表数据处理" sub-menu. Each runs at once on the
// selection of the active sheet, inside its own error frame.

#include "tools/datacheck/commands.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/keyed_table.h"
#include "common/range_helpers.h"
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

ClipOptions SelectionOptions(Application& app, AreaRule rule) {
  ClipOptions o;
  o.sheet = app.ActiveWorksheet();
  o.areaRule = rule;
  o.singleColumn = false;
  o.wholeLines = WholeLines::Clip;
  return o;
}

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
  explicit RowKeys(const Block& grid) {
    ends_.reserve(grid.rows());
    std::string key;
    for (int i = 1; i <= grid.rows(); ++i) {
      BuildRecordKey(key, grid, i);
      text_ += key;
      ends_.push_back(text_.size());
    }
  }
  int Count() const { return static_cast<int>(ends_.size()); }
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
    // Each table maps a record key to the row (within its area) that last held it.
    KeyedTable<int> tableA, tableB;
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::TwoAreas));
    if (clip.outcome != ClipOutcome::Ready) return;
    const ClippedArea& a = clip.areas[0];
    const ClippedArea& b = clip.areas[1];
    RowKeys keysA(a.values), keysB(b.values);
    tableA.Reserve(keysA.Count());
    tableB.Reserve(keysB.Count());
    for (int i = 1; i <= keysA.Count(); ++i) tableA.Set(Value::Text(std::string(keysA.Key(i))), i);
    for (int i = 1; i <= keysB.Count(); ++i) tableB.Set(Value::Text(std::string(keysB.Key(i))), i);

    int n = a.values.cols();
    RowUnion unmatchedA(a.range.Column(), n), matchedA(a.range.Column(), n);
    RowUnion unmatchedB(b.range.Column(), n), matchedB(b.range.Column(), n);
    for (int i = 1; i <= keysA.Count(); ++i)
      (tableB.FindText(keysA.Key(i)) ? matchedA : unmatchedA).Add(a.range.Row() + i - 1);
    for (int i = 1; i <= keysB.Count(); ++i)
      (tableA.FindText(keysB.Key(i)) ? matchedB : unmatchedB).Add(b.range.Row() + i - 1);
    unmatchedA.Colour(a.range.SheetPtr(), kUnmatchedColorA);
    unmatchedB.Colour(b.range.SheetPtr(), kUnmatchedColorB);
    matchedA.Colour(a.range.SheetPtr(), kColorIndexNone);
    matchedB.Colour(b.range.SheetPtr(), kColorIndexNone);
  });
}

void FilterUniqueRecords(Application& app, const std::string& mode) {
  RunInErrorFrame(app, vbExclamation, [&] {
    KeyedTable<int> table;
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea));
    if (clip.outcome != ClipOutcome::Ready) return;
    const Block& grid = clip.areas[0].values;
    const int r = grid.rows(), c = grid.cols();
    Block result;
    if (mode == "R") {
      // Distinct rows in order of first occurrence; the rows below them stay empty. Every
      // value is written with its kind, so a text such as 001 stays a text.
      result = Block(r, c);
      table.Reserve(r);
      std::string key;
      int k = 0;
      for (int i = 1; i <= r; ++i) {
        BuildRecordKey(key, grid, i);
        int& number = table.GetText(key);
        if (number != 0) continue;
        number = ++k;
        for (int j = 1; j <= c; ++j) result(k, j) = grid(i, j);
      }
    } else {
      // Distinct values read column by column. Keys keep their kind: the text 1 and the
      // number 1 are two entries, all empty cells one.
      for (int j = 1; j <= c; ++j)
        for (int i = 1; i <= r; ++i) table.Get(grid(i, j));
      // One value a row: more distinct values than a sheet has rows cannot be written, and
      // the run stops before the old result sheet is touched.
      if (table.Count() > kMaxRows)
        throw HostError("不重复的值共有 " + std::to_string(table.Count()) +
                        " 个，超过工作表的最大行数 " + std::to_string(kMaxRows) + "，无法写入“" +
                        kUniqueSheet + "”。请缩小选取范围。");
      result = app.Transpose(table.Keys());
    }
    std::vector<SheetWrite> writes;
    writes.emplace_back(BlockAt{1, 1, std::move(result), WriteMode::AsIs});
    WriteResultSheet(app, kUniqueSheet, writes, true);
  });
}

void FilterUniqueByRows(Application& app) { FilterUniqueRecords(app, "R"); }
void FilterUniqueByColumns(Application& app) { FilterUniqueRecords(app, "C"); }

void MarkDuplicateRecords(Application& app) {
  RunInErrorFrame(app, vbExclamation, [&] {
    KeyedTable<int> table;
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea));
    if (clip.outcome != ClipOutcome::Ready) return;
    const ClippedArea& area = clip.areas[0];
    const Block& grid = area.values;
    table.Reserve(grid.rows());
    RowUnion repeats(area.range.Column(), grid.cols());
    std::string key;
    for (int i = 1; i <= grid.rows(); ++i) {
      BuildRecordKey(key, grid, i);
      int& seen = table.GetText(key);
      if (seen == 0) {
        seen = table.Count();
      } else {
        repeats.Add(area.range.Row() + i - 1);
      }
    }
    if (repeats.Empty()) return;
    area.range.SetInteriorColorIndex(kColorIndexNone);
    repeats.Colour(area.range.SheetPtr(), kRepeatColor);
  });
}

void ClearDuplicateData(Application& app) {
  RunInErrorFrame(app, vbExclamation, [&] {
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea));
    if (clip.outcome != ClipOutcome::Ready) return;
    const ClippedArea& area = clip.areas[0];
    const Block& grid = area.values;
    const int r = grid.rows(), c = grid.cols();
    // Each row is compared with the row above it as read, ignoring letter case and width:
    // the caseless forms of the two clearing texts are compared.
    std::vector<char> cleared(r + 1, 0);
    std::string text, below;
    if (r >= 2) {
      datacheck::BuildClearingText(text, grid, r);
      below = datacheck::CaselessForm(text);
    }
    std::string above;
    for (int i = r; i >= 2; --i) {
      datacheck::BuildClearingText(text, grid, i - 1);
      above.clear();
      datacheck::AppendCaselessForm(above, text);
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
    ClipResult clip = ClipToUsedRange(app, SelectionOptions(app, AreaRule::OneArea));
    if (clip.outcome != ClipOutcome::Ready) return;
    ClippedArea& area = clip.areas[0];
    Block& grid = area.values;
    const int r = grid.rows(), c = grid.cols();
    // A wholly empty row takes the values of the row above it in its current state, so a run
    // of empty rows repeats the nearest row above with content.
    std::vector<char> filled(r + 1, 0);
    bool aboveEmpty = r >= 1 && datacheck::IsEmptyRow(grid, 1);
    for (int i = 2; i <= r; ++i) {
      bool empty = datacheck::IsEmptyRow(grid, i);
      if (empty && !aboveEmpty) {
        for (int j = 1; j <= c; ++j) grid(i, j) = grid(i - 1, j);
        filled[i] = 1;
        empty = false;
      }
      aboveEmpty = empty;
    }
    // Only the filled rows are written, each value with its kind (a text stays a text).
    for (auto [first, last] : FlaggedRuns(filled)) {
      Block rows(last - first + 1, c);
      for (int i = first; i <= last; ++i)
        for (int j = 1; j <= c; ++j) rows(i - first + 1, j) = grid(i, j);
      Rect rect{area.range.Row() + first - 1, area.range.Column(), area.range.Row() + last - 1,
                area.range.Column() + c - 1};
      Range(area.range.SheetPtr(), rect).SetValues(rows, WriteMode::AsIs);
    }
  });
}

}  // namespace sp::tools
