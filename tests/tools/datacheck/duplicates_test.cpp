// MarkDuplicateRecords, ClearDuplicateData and FillDuplicateData on the rows of a block.

#include "fixture.h"
#include "tools/registry.h"

namespace sp::testing {
namespace {

using tools::ClearDuplicateData;
using tools::FillDuplicateData;
using tools::MarkDuplicateRecords;

// Tests work through `app`, `ws` and `sheet` of the fixture: write cells, select a block, run a
// command, then read back cells, fills or messages. gtest builds a new fixture object for each
// test, so nothing carries over. The two table-driven tests build their own application instead,
// one per case.
class Duplicates : public DataCheckTest {};

// ------------------------------------------------------------------ marking

TEST_F(Duplicates, MarkColoursEveryLaterOccurrenceRed) {
  // "a" stands in rows 1 and 3, "b" in rows 2 and 5. The first of each stays unfilled and the
  // later one gets colour index 3, although other records lie between them.
  PutColumn("A1", {T("a"), T("b"), T("a"), T("c"), T("b")});
  Select("A1:A5");
  MarkDuplicateRecords(app);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Fills("A1:A5"), (std::vector<int>{kNone, kNone, 3, kNone, 3}));
}

TEST_F(Duplicates, MarkColoursTheWholeRecordRowOnly) {
  // The block starts away from column A so that row 3 has a neighbour on both sides. A3 and D3
  // would show a fill that ran along the whole sheet row or started at the wrong column.
  Put("B2", {{T("a"), N(1)}, {T("a"), N(1)}});
  Select("B2:C3");
  MarkDuplicateRecords(app);
  EXPECT_EQ(Fill("B3"), 3);
  EXPECT_EQ(Fill("C3"), 3);
  EXPECT_EQ(Fill("A3"), kNone);
  EXPECT_EQ(Fill("D3"), kNone);
}

struct MarkCase {
  // Printed with a failed check, since the loop over the cases gives no other hint of which one
  // failed.
  const char* name;
  // Written from A1 on. The selection is two columns wide whatever this holds, so each record here
  // has two cells, padded with E() where the second does not matter.
  std::vector<std::vector<Value>> rows;
  std::vector<int> fills;  // of the first column
};

// Two cells match when their text forms match exactly. Number 7 has the form "7" and so equals the
// text "7", while "007" stays a different text.
TEST_F(Duplicates, MarkComparesWholeRowsExactly) {
  const MarkCase cases[] = {
      {"the whole row must repeat", {{T("a"), N(1)}, {T("a"), N(2)}}, {kNone, kNone}},
      {"letter case counts", {{T("Abc"), E()}, {T("abc"), E()}}, {kNone, kNone}},
      {"number 7 and text 7", {{N(7), E()}, {T("7"), E()}}, {kNone, 3}},
      {"text 007 is not 7", {{N(7), E()}, {T("007"), E()}}, {kNone, kNone}},
      {"all-empty rows repeat", {{E(), E()}, {T("x"), E()}, {E(), E()}}, {kNone, kNone, 3}},
      // Cells are compared one by one: a separator inside a cell joins nothing.
      {"separator inside a cell", {{T("a♀b"), T("c")}, {T("a"), T("b♀c")}}, {kNone, kNone}},
      {"separator around an empty cell", {{T("a♀"), E()}, {T("a"), T("♀")}}, {kNone, kNone}},
      {"separator and numbers", {{T("1♀2"), N(3)}, {N(1), T("2♀3")}}, {kNone, kNone}},
      {"the same separator texts repeat",
       {{T("a♀b"), T("c")}, {T("a"), T("b♀c")}, {T("a♀b"), T("c")}},
       {kNone, kNone, 3}},
      {"error values",
       {{Value::Error(ErrorCode::NA), E()}, {Value::Error(ErrorCode::NA), E()}},
       {kNone, 3}},
  };
  for (const auto& c : cases) {
    // A new application per case keeps the fills, cells and messages of one case out of the next.
    Application app2;
    HeadlessWindowSystem ws2;
    app2.SetWindows(&ws2);
    app2.NewWorkbook();
    WorksheetPtr s = app2.ActiveWorksheet();
    // Sheet cells count from 1, the vectors from 0. AsIs keeps the kind of each value; otherwise
    // the text "007" could arrive as the number 7 and the case would test nothing.
    for (size_t i = 0; i < c.rows.size(); ++i)
      for (size_t j = 0; j < c.rows[i].size(); ++j)
        s->Cells(static_cast<int>(i) + 1, static_cast<int>(j) + 1)
            .SetValue(c.rows[i][j], WriteMode::AsIs);
    s->RangeOf(1, 1, static_cast<int>(c.rows.size()), 2).Select();
    MarkDuplicateRecords(app2);
    EXPECT_TRUE(ws2.Messages().empty()) << c.name;
    std::vector<int> fills;
    for (size_t i = 0; i < c.rows.size(); ++i)
      fills.push_back(s->Cells(static_cast<int>(i) + 1, 1).InteriorColorIndex());
    EXPECT_EQ(fills, c.fills) << c.name;
  }
}

TEST_F(Duplicates, MarkWithoutRepeatsChangesNothing) {
  PutColumn("A1", {T("a"), T("b"), T("c")});
  // Index 3 is also the colour used for marking. With no repeats even that fill must stay, so old
  // marks are not wiped when there is nothing new to mark.
  sheet->RangeAt("A2").SetInteriorColorIndex(3);
  sheet->RangeAt("A3").SetInteriorColorIndex(10);
  Select("A1:A3");
  MarkDuplicateRecords(app);
  EXPECT_EQ(Fills("A1:A3"), (std::vector<int>{kNone, 3, 10}));
}

TEST_F(Duplicates, MarkWithRepeatsRemovesEveryFillOfTheBlockFirst) {
  Put("A1", {{T("a"), T("p")}, {T("b"), T("q")}, {T("a"), T("p")}});
  // Row 3 repeats row 1, so the whole block is reset before colouring: rows 1 and 2 lose index 10
  // and only row 3 ends up filled, with 3.
  sheet->RangeAt("A1:B2").SetInteriorColorIndex(10);
  sheet->RangeAt("C1:C3").SetInteriorColorIndex(4);  // outside the block
  Select("A1:B3");
  MarkDuplicateRecords(app);
  EXPECT_EQ(Fills("A1:A3"), (std::vector<int>{kNone, kNone, 3}));
  EXPECT_EQ(Fills("B1:B3"), (std::vector<int>{kNone, kNone, 3}));
  EXPECT_EQ(Fills("C1:C3"), (std::vector<int>{4, 4, 4}));
}

TEST_F(Duplicates, MarkWithWholeColumnsTakesTheHeadingRowAsARecord) {
  // Row 1 is not treated as a heading: the text in row 3 counts as a repeat of it, just as row 4
  // repeats row 2.
  PutColumn("A1", {T("名称"), T("x"), T("名称"), T("x")});
  Select("A:A");
  MarkDuplicateRecords(app);
  EXPECT_EQ(Fills("A1:A5"), (std::vector<int>{kNone, kNone, 3, 3, kNone}));
  // A5 would be a first occurrence even if the blank rows were compared, so its missing fill
  // proves little. The used range is therefore checked as well.
  EXPECT_EQ(sheet->UsedRange().Address(), "$A$1:$A$4");
}

TEST_F(Duplicates, MarkAOneCellBlockMarksNothing) {
  Put("C3", {{T("x")}});
  // The fill set beforehand shows two things at once: the single cell is neither marked with 3 nor
  // reset to no fill.
  sheet->RangeAt("C3").SetInteriorColorIndex(6);
  Select("C3");
  MarkDuplicateRecords(app);
  EXPECT_EQ(Fill("C3"), 6);
  EXPECT_TRUE(ws.Messages().empty());
}

// ------------------------------------------------------------------ clearing

TEST_F(Duplicates, ClearEmptiesRowsEqualToTheRowAbove) {
  // The runs are a a a, b b and c. Rows 2, 3 and 5 are emptied in place; no row is deleted or
  // moved up, so "b" is still in row 4 and "c" in row 6.
  PutColumn("A1", {T("a"), T("a"), T("a"), T("b"), T("b"), T("c")});
  Select("A1:A6");
  ClearDuplicateData(app);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Column("A1:A6"), (std::vector<Value>{T("a"), E(), E(), T("b"), E(), T("c")}));
  EXPECT_EQ(sheet->UsedRange().Address(), "$A$1:$A$6");
}

struct ClearCase {
  const char* name;
  // Both rows need two cells, because the loop below reads indexes 0 and 1 without checking the
  // size.
  std::vector<Value> above, below;
  // True when both cells of the lower row must end up empty, false when both must keep their
  // values.
  bool cleared;
};

// Unlike marking, this comparison folds letter case and character width: full-width "ＡＢＣ１２" equals
// "abc12". Spaces and leading zeros still count.
TEST_F(Duplicates, ClearComparesWholeAdjacentRowsIgnoringCaseAndWidth) {
  const ClearCase cases[] = {
      {"letter case", {T("Abc"), T("x")}, {T("abc"), T("X")}, true},
      {"full-width letters and digits", {T("ＡＢＣ１２"), E()}, {T("abc12"), E()}, true},
      {"sharp s", {T("Straße"), E()}, {T("STRASSE"), E()}, true},
      {"Chinese", {T("张三"), N(5)}, {T("张三"), N(5)}, true},
      {"number 1 and text 1", {N(1), E()}, {T("1"), E()}, true},
      {"text 001 is not 1", {N(1), E()}, {T("001"), E()}, false},
      {"the whole row must be equal", {T("a"), N(1)}, {T("a"), N(2)}, false},
      {"spaces count", {T("a"), E()}, {T("a "), E()}, false},
      // Cells are compared one by one: a separator inside a cell joins nothing.
      {"separator inside a cell", {T("a♀"), T("b")}, {T("a"), T("♀b")}, false},
      {"separator before an empty cell", {T("a♀b"), E()}, {T("a"), T("b♀")}, false},
      {"the same separator texts", {T("A♀b"), T("c")}, {T("a♀B"), T("C")}, true},
      {"full-width punctuation and space", {T("（甲）　乙，"), E()}, {T("(甲) 乙,"), E()}, true},
      {"half-width katakana", {T("ｶﾞｽ"), E()}, {T("ガス"), E()}, true},
      {"circled digits stay", {T("①"), E()}, {T("1"), E()}, false},
  };
  for (const auto& c : cases) {
    Application app2;
    HeadlessWindowSystem ws2;
    app2.SetWindows(&ws2);
    app2.NewWorkbook();
    WorksheetPtr s = app2.ActiveWorksheet();
    for (int j = 0; j < 2; ++j) {
      s->Cells(1, j + 1).SetValue(c.above[j], WriteMode::AsIs);
      s->Cells(2, j + 1).SetValue(c.below[j], WriteMode::AsIs);
    }
    s->RangeAt("A1:B2").Select();
    ClearDuplicateData(app2);
    EXPECT_TRUE(ws2.Messages().empty()) << c.name;
    // The upper row keeps its own spelling in every case. Folding serves the comparison only and
    // must not be written back, so "Abc" does not become "abc".
    EXPECT_EQ(s->RangeAt("A1").CellValue(), c.above[0]) << c.name;
    EXPECT_EQ(s->RangeAt("B1").CellValue(), c.above[1]) << c.name;
    // Both lower cells are checked because a row is cleared whole or not at all: ("a", 2) below
    // ("a", 1) keeps its "a" although that cell repeats.
    EXPECT_EQ(s->RangeAt("A2").CellValue(), c.cleared ? E() : c.below[0]) << c.name;
    EXPECT_EQ(s->RangeAt("B2").CellValue(), c.cleared ? E() : c.below[1]) << c.name;
  }
}

TEST_F(Duplicates, ClearLeavesEqualRowsThatAreNotAdjacent) {
  // Marking would colour row 3 here. Clearing looks just one row up, where it finds "b", and
  // leaves the row alone.
  PutColumn("A1", {T("a"), T("b"), T("a")});
  Select("A1:A3");
  ClearDuplicateData(app);
  EXPECT_EQ(Column("A1:A3"), (std::vector<Value>{T("a"), T("b"), T("a")}));
}

TEST_F(Duplicates, ClearComparesEachRowWithTheRowAboveAsRead) {
  // b, B, b: both lower rows equal the row above them as read, whatever clearing did.
  PutColumn("A1", {T("b"), T("B"), T("b"), T("c")});
  Select("A1:A4");
  ClearDuplicateData(app);
  // If row 3 were compared after row 2 had been emptied, it would meet an empty cell and keep its
  // "b".
  EXPECT_EQ(Column("A1:A4"), (std::vector<Value>{T("b"), E(), E(), T("c")}));
}

TEST_F(Duplicates, ClearKeepsTextsAndValuesOfTheRowsItLeavesAlone) {
  // "001", "1e3" and "2024-1-1" are texts that a spreadsheet would turn into numbers or dates if
  // they were typed in. Rows that are not cleared must come through the command with value and
  // kind intact.
  Put("A1", {{T("001"), T("甲"), Value::Date(45000)},
             {T("001"), T("甲"), Value::Date(45000)},
             {T("0012"), T("乙"), Value::Boolean(true)},
             {T("1e3"), T("2024-1-1"), T("'x")}});
  sheet->RangeAt("A2:C2").SetInteriorColorIndex(7);
  Select("A1:C4");
  ClearDuplicateData(app);
  EXPECT_EQ(Column("A1:A4"), (std::vector<Value>{T("001"), E(), T("0012"), T("1e3")}));
  EXPECT_EQ(Column("B1:B4"), (std::vector<Value>{T("甲"), E(), T("乙"), T("2024-1-1")}));
  EXPECT_EQ(Column("C1:C4"),
            (std::vector<Value>{Value::Date(45000), E(), Value::Boolean(true), T("'x")}));
  EXPECT_EQ(Fill("B2"), 7);  // formats and fills are not touched
}

TEST_F(Duplicates, ClearOnAOneCellOrOneRowBlockChangesNothing) {
  // The two cells are equal side by side, but rows are compared downwards, never across. A block
  // of one row has no row above to compare with.
  Put("B2", {{T("007"), T("007")}});
  Select("B2");
  ClearDuplicateData(app);
  Select("B2:C2");
  ClearDuplicateData(app);
  EXPECT_EQ(At("B2"), T("007"));
  EXPECT_EQ(At("C2"), T("007"));
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(Duplicates, ClearWithWholeColumnsStaysInTheUsedRows) {
  PutColumn("A1", {T("a"), T("a"), T("b")});
  // Column B reaches row 4 and so sets the used rows, but it is not selected. Its repeats must
  // survive even though they lie in the rows being processed.
  PutColumn("B1", {T("x"), T("x"), T("x"), T("x")});
  Select("A:A");
  ClearDuplicateData(app);
  EXPECT_EQ(Column("A1:A4"), (std::vector<Value>{T("a"), E(), T("b"), E()}));
  EXPECT_EQ(Column("B1:B4"), (std::vector<Value>{T("x"), T("x"), T("x"), T("x")}));
}

// ------------------------------------------------------------------ filling

TEST_F(Duplicates, FillRepeatsTheNearestRowAboveIntoEmptyRows) {
  // Rows 2 and 3 both take "a", and row 5 takes "b", the nearest content above it rather than the
  // first in the block.
  PutColumn("A1", {T("a"), E(), E(), T("b"), E()});
  Select("A1:A5");
  FillDuplicateData(app);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Column("A1:A5"), (std::vector<Value>{T("a"), T("a"), T("a"), T("b"), T("b")}));
}

TEST_F(Duplicates, FillLeavesEmptyRowsAtTheTopOfTheBlock) {
  PutColumn("A1", {E(), T("a"), E()});
  // This text puts A4 inside the used range. A4 must still stay empty, because the selection ends
  // at row 3.
  PutColumn("A5", {T("below")});
  Select("A1:A3");
  FillDuplicateData(app);
  EXPECT_EQ(Column("A1:A4"), (std::vector<Value>{E(), T("a"), T("a"), E()}));
}

TEST_F(Duplicates, FillNeverChangesARowWithContent) {
  // One cell with content protects the whole row, so A2 stays empty beside the 5. A space and a
  // zero count as content too. Row 5 holds an empty text and an empty cell, counts as empty, and
  // takes 0 and an empty cell from row 4.
  Put("A1", {{T("a"), N(1)}, {E(), N(5)}, {T(" "), E()}, {N(0), E()}, {T(""), E()}});
  Select("A1:B5");
  FillDuplicateData(app);
  EXPECT_EQ(Column("A1:A5"), (std::vector<Value>{T("a"), E(), T(" "), N(0), N(0)}));
  EXPECT_EQ(Column("B1:B5"), (std::vector<Value>{N(1), N(5), E(), E(), E()}));
}

TEST_F(Duplicates, FillCopiesEachValueWithItsKind) {
  // Row 2 is filled from row 1. The text "=A1" must arrive as text and not as a formula, and "001"
  // must not become 1.
  Put("A1",
      {{T("001"), Value::Date(45000), Value::Boolean(false), T("=A1"), Value::Error(ErrorCode::NA)},
       {E(), E(), E(), E(), E()},
       {T("0012"), T("1,000"), T("2024-1-1"), E(), E()}});
  Select("A1:E3");
  FillDuplicateData(app);
  EXPECT_EQ(At("A2"), T("001"));
  EXPECT_EQ(At("B2"), Value::Date(45000));
  EXPECT_EQ(At("C2"), Value::Boolean(false));
  EXPECT_EQ(At("D2"), T("=A1"));
  EXPECT_EQ(At("E2"), Value::Error(ErrorCode::NA));
  // Rows that are not filled keep their texts.
  EXPECT_EQ(At("A3"), T("0012"));
  EXPECT_EQ(At("B3"), T("1,000"));
  EXPECT_EQ(At("C3"), T("2024-1-1"));
  EXPECT_EQ(At("A1"), T("001"));
}

TEST_F(Duplicates, FillWithWholeColumnsWritesNothingBelowTheData) {
  PutColumn("A1", {T("a"), E(), T("b")});
  // The longer column B extends the used rows to 4. A4 is therefore filled with "b" although
  // column A ends at row 3, and A5 is left alone.
  PutColumn("B1", {T("x"), T("y"), T("z"), T("w")});
  Select("A:A");
  FillDuplicateData(app);
  EXPECT_EQ(Column("A1:A5"), (std::vector<Value>{T("a"), T("a"), T("b"), T("b"), E()}));
  EXPECT_EQ(sheet->UsedRange().Address(), "$A$1:$B$4");
}

TEST_F(Duplicates, ClearThenFillGivesBackASortedColumn) {
  // The column has no empty rows of its own. Fill could not tell those from rows emptied by
  // clearing and would fill them as well.
  const std::vector<Value> column{T("a"), T("a"), N(2), N(2), N(2), T("B"), T("b"), T("001")};
  PutColumn("A1", column);
  Select("A1:A8");
  ClearDuplicateData(app);
  EXPECT_EQ(Column("A1:A8"),
            (std::vector<Value>{T("a"), E(), N(2), E(), E(), T("B"), E(), T("001")}));
  FillDuplicateData(app);
  // Rows equal without regard to case come back as the first of their run.
  EXPECT_EQ(Column("A1:A8"),
            (std::vector<Value>{T("a"), T("a"), N(2), N(2), N(2), T("B"), T("B"), T("001")}));
}

TEST_F(Duplicates, FillOnAOneCellBlockChangesNothing) {
  Put("C3", {{T("007")}});
  Select("C3");
  FillDuplicateData(app);
  EXPECT_EQ(At("C3"), T("007"));
  // C4 is empty and has content directly above it, but C3 lies outside the block. Filling takes
  // its source from inside the selection only.
  Select("C4");
  FillDuplicateData(app);
  EXPECT_EQ(At("C4"), E());
  EXPECT_TRUE(ws.Messages().empty());
}

}  // namespace
}  // namespace sp::testing
