// CrossCheckAreas: rows of two areas coloured by whether the other area holds them.

#include "fixture.h"
#include "tools/registry.h"

namespace sp::testing {
namespace {

using tools::CrossCheckAreas;

// Each test writes two areas, selects them, runs the command and reads the fills back. Fill 6
// marks a row of the first area that the second lacks, 8 a row of the second that the first lacks,
// and kNone a row found in both. Rows are compared as whole records, wherever they stand in their
// area.
class CrossCheck : public DataCheckTest {};

TEST_F(CrossCheck, SameRowsInAnotherOrderAllEndWithoutFill) {
  Put("A1", {{T("x"), N(1)}, {T("y"), N(2)}, {T("z"), N(3)}});
  Put("D1", {{T("z"), N(3)}, {T("x"), N(1)}, {T("y"), N(2)}});
  sheet->RangeAt("A1:E3").SetInteriorColorIndex(5);  // colours from before the run go
  Select("A1:B3,D1:E3");
  CrossCheckAreas(app);
  EXPECT_TRUE(ws.Messages().empty());
  for (const char* cell : {"A1", "B2", "A3", "D1", "E2", "E3"})
    EXPECT_EQ(Fill(cell), kNone) << cell;
  EXPECT_EQ(Fill("C1"), 5);  // between the areas: untouched
}

// r2 is the only shared record. The second area starts at row 5, so the checks on C4 and C7 show
// that its colours are placed relative to the area and do not spill over.
TEST_F(CrossCheck, UnmatchedRowsOfEachAreaTakeTheirColour) {
  PutColumn("A1", {T("r1"), T("r2"), T("r3")});
  PutColumn("C5", {T("r2"), T("r4")});
  Select("A1:A3,C5:C6");
  CrossCheckAreas(app);
  EXPECT_EQ(Fills("A1:A3"), (std::vector<int>{6, kNone, 6}));
  EXPECT_EQ(Fills("C5:C6"), (std::vector<int>{kNone, 8}));
  EXPECT_EQ(Fill("C4"), kNone);
  EXPECT_EQ(Fill("C7"), kNone);
}

// Rows 2 and 3 differ only in their middle column, yet the unmatched one is filled from B to D. A3
// and E3, just outside the area, stay plain.
TEST_F(CrossCheck, ColoursWholeRecordRowsAcrossAllColumnsOfTheArea) {
  Put("B2", {{T("a"), N(1), T("p")}, {T("a"), N(2), T("p")}});
  Put("B10", {{T("a"), N(1), T("p")}});
  Select("B2:D3,B10:D10");
  CrossCheckAreas(app);
  EXPECT_EQ(Fill("B2"), kNone);
  for (const char* cell : {"B3", "C3", "D3"}) EXPECT_EQ(Fill(cell), 6) << cell;
  EXPECT_EQ(Fill("A3"), kNone);
  EXPECT_EQ(Fill("E3"), kNone);
}

// The single a in C1 matches both of A's, so the number of occurrences is not compared.
TEST_F(CrossCheck, RepeatsInsideOneAreaAreNotReported) {
  PutColumn("A1", {T("a"), T("a"), T("b")});
  PutColumn("C1", {T("a")});
  Select("A1:A3,C1");
  CrossCheckAreas(app);
  EXPECT_EQ(Fills("A1:A3"), (std::vector<int>{kNone, kNone, 6}));
  EXPECT_EQ(Fill("C1"), kNone);
}

// One pair of values: a goes to A1 and b to D1, match tells whether their rows must be found
// equal, and name labels a failure.
struct KeyCase {
  const char* name;
  Value a, b;
  bool match;
};

TEST_F(CrossCheck, ComparesTheTextFormsOfStoredValuesExactly) {
  const KeyCase cases[] = {
      {"number and text of the same digits", N(100), T("100"), true},
      {"letter case counts", T("Abc"), T("abc"), false},
      {"a trailing space counts", T("abc "), T("abc"), false},
      {"text 001 is not the number 1", T("001"), N(1), false},
      {"equal error values", Value::Error(ErrorCode::NA), Value::Error(ErrorCode::NA), true},
      {"an error value and its text", Value::Error(ErrorCode::NA), T("#N/A"), true},
      {"different error values", Value::Error(ErrorCode::NA), Value::Error(ErrorCode::Div0), false},
      {"equal dates", Value::Date(45000), Value::Date(45000), true},
      {"a date and its serial number", Value::Date(45000), N(45000), false},
      {"boolean and its text", Value::Boolean(true), T("TRUE"), true},
      {"Chinese texts", T("张三"), T("张三"), true},
  };
  for (const auto& c : cases) {
    // Each case gets its own application and window system, so no fill or message carries over
    // from the case before.
    Application app2;
    HeadlessWindowSystem ws2;
    app2.SetWindows(&ws2);
    app2.NewWorkbook();
    WorksheetPtr s = app2.ActiveWorksheet();
    s->RangeAt("A1").SetValue(c.a, WriteMode::AsIs);
    // Both rows end in the same text, so the outcome hangs on the first column alone.
    s->RangeAt("B1").SetValue(T("same"), WriteMode::AsIs);
    s->RangeAt("D1").SetValue(c.b, WriteMode::AsIs);
    s->RangeAt("E1").SetValue(T("same"), WriteMode::AsIs);
    s->RangeAt("A1:B1,D1:E1").Select();
    CrossCheckAreas(app2);
    EXPECT_TRUE(ws2.Messages().empty()) << c.name;
    EXPECT_EQ(s->RangeAt("A1").InteriorColorIndex(), c.match ? kNone : 6) << c.name;
    // Reads E1 and not D1, which also shows that the fill reaches the second column of the row.
    EXPECT_EQ(s->RangeAt("E1").InteriorColorIndex(), c.match ? kNone : 8) << c.name;
  }
}

// Only 3 and 10 are in both lists. The 1 stays unmatched beside 10, and 30 beside 3, because part
// of a value is no match.
TEST_F(CrossCheck, RowCountsMayDiffer) {
  std::vector<Value> ten;
  for (int i = 1; i <= 10; ++i) ten.push_back(N(i));
  PutColumn("A1", ten);
  PutColumn("C1", {N(3), N(30), N(10)});
  Select("A1:A10,C1:C3");
  CrossCheckAreas(app);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Fills("A1:A10"), (std::vector<int>{6, 6, kNone, 6, 6, 6, 6, 6, 6, kNone}));
  EXPECT_EQ(Fills("C1:C3"), (std::vector<int>{kNone, 8, kNone}));
}

TEST_F(CrossCheck, TwoSingleCells) {
  Put("A1", {{T("x")}});
  Put("C3", {{T("x")}});
  Put("E5", {{T("y")}});
  Select("A1,C3");
  CrossCheckAreas(app);
  EXPECT_EQ(Fill("A1"), kNone);
  EXPECT_EQ(Fill("C3"), kNone);
  // A1 was left plain by the first run and takes colour 6 now, since only the areas selected for
  // this run count.
  Select("A1,E5");
  CrossCheckAreas(app);
  EXPECT_EQ(Fill("A1"), 6);
  EXPECT_EQ(Fill("E5"), 8);
}

// An empty row is a record like the others: A2:B2 finds D1:E1, so both stay plain, while a|b takes
// 6 and c|d takes 8.
TEST_F(CrossCheck, AllEmptyRowsMatchEachOther) {
  Put("A1", {{T("a"), T("b")}, {E(), E()}});
  Put("D1", {{E(), E()}, {T("c"), T("d")}});
  Select("A1:B2,D1:E2");
  CrossCheckAreas(app);
  EXPECT_EQ(Fills("A1:A2"), (std::vector<int>{6, kNone}));
  EXPECT_EQ(Fills("D1:D2"), (std::vector<int>{kNone, 8}));
}

TEST_F(CrossCheck, SeparatorInsideACellCanJoinTwoRecords) {
  // a♀b | c and a | b♀c both give the key ♀a♀b♀c.
  Put("A1", {{T("a♀b"), T("c")}});
  Put("D1", {{T("a"), T("b♀c")}});
  Select("A1:B1,D1:E1");
  CrossCheckAreas(app);
  EXPECT_EQ(Fill("A1"), kNone);
  EXPECT_EQ(Fill("D1"), kNone);
}

TEST_F(CrossCheck, WholeColumnAreasAreClippedToTheUsedRows) {
  Put("A1", {{T("h"), T("k")}, {T("a"), N(1)}, {T("b"), N(2)}});
  Put("D1", {{T("h"), T("k")}, {T("b"), N(2)}});
  Select("A:B,D:E");
  CrossCheckAreas(app);
  // h|k and b|2 also stand in the second area; a|1 does not.
  EXPECT_EQ(Fills("A1:A3"), (std::vector<int>{kNone, 6, kNone}));
  // D3:E3 lies inside the used rows and is an all-empty record that area A lacks.
  EXPECT_EQ(Fills("D1:D3"), (std::vector<int>{kNone, kNone, 8}));
  EXPECT_EQ(Fill("A4"), kNone);
  EXPECT_EQ(Fill("D4"), kNone);
  // The used range still ends at row 3, so the run has not extended it down the selected columns.
  EXPECT_EQ(sheet->UsedRange().Address(), "$A$1:$E$3");
}

TEST_F(CrossCheck, OverlappingAreasAreColouredInTheFixedOrder) {
  // Area A is A1:B2 (p|q, q|r), area B is B1:C2 (q|r, r|x). A's row p|q is unmatched and
  // B's row q|r matched, both covering B1; A's row q|r is matched and B's row r|x unmatched,
  // both covering B2. The colours go on in the order A-unmatched, B-unmatched, A-matched,
  // B-matched, so B1 and B2 end without fill.
  Put("A1", {{T("p"), T("q"), T("r")}, {T("q"), T("r"), T("x")}});
  Select("A1:B2,B1:C2");
  CrossCheckAreas(app);
  // A1 keeps the 6 of its unmatched row because no matched row covers it; C2 keeps its 8 for the
  // same reason.
  EXPECT_EQ(Fills("A1:A2"), (std::vector<int>{6, kNone}));
  EXPECT_EQ(Fills("B1:B2"), (std::vector<int>{kNone, kNone}));
  EXPECT_EQ(Fills("C1:C2"), (std::vector<int>{kNone, 8}));
}

// The shared records stand at different positions and b occurs once on one side and twice on the
// other, but being present anywhere in the other area is enough.
TEST_F(CrossCheck, LaterOccurrenceOfARecordStillCountsAsFound) {
  PutColumn("A1", {T("a"), T("b"), T("a")});
  PutColumn("C1", {T("b"), T("a"), T("a"), T("b")});
  Select("A1:A3,C1:C4");
  CrossCheckAreas(app);
  EXPECT_EQ(Fills("A1:A3"), (std::vector<int>{kNone, kNone, kNone}));
  EXPECT_EQ(Fills("C1:C4"), (std::vector<int>{kNone, kNone, kNone, kNone}));
}

// A selection the command must turn down and the message it must show for it.
struct RefusalCase {
  const char* selection;
  const char* message;
};

TEST_F(CrossCheck, WrongAreaCountsAndColumnCountsAreRefused) {
  const RefusalCase cases[] = {
      {"A1:B3", "此功能只能对两个区域进行操作!"},
      {"A1:A3,C1:C3,E1:E3", "此功能只能对两个区域进行操作!"},
      {"A1:B3,D1:F3", "你所选取的两个区域列数不相同!"},
      {"A:B,D:D", "你所选取的两个区域列数不相同!"},
  };
  for (const auto& c : cases) {
    // The cases share one window system, so the box of the case before has to go first.
    ws.ClearMessages();
    PutColumn("A1", {T("a"), T("b"), T("c")});
    Select(c.selection);
    CrossCheckAreas(app);
    ExpectOneMessage(c.message);
    // The refusal comes before any colouring, so A1 stays plain although it holds data and is
    // selected.
    EXPECT_EQ(Fill("A1"), kNone) << c.selection;
  }
}

// The two records differ, so the run has to set a fill, which the protected sheet refuses. The
// failure must arrive as one message box and not as an exception out of the command.
TEST_F(CrossCheck, FailureDuringColouringShowsTheHostDescription) {
  PutColumn("A1", {T("a")});
  PutColumn("C1", {T("b")});
  Select("A1,C1");
  sheet->Protect();
  CrossCheckAreas(app);
  ASSERT_EQ(ws.Messages().size(), 1u);
  // Looks for a part of the text only, so the rest of the host's wording is left open.
  EXPECT_NE(ws.Messages()[0].text.find("工作表受保护"), std::string::npos);
  EXPECT_EQ(ws.Messages()[0].style, vbExclamation);
  EXPECT_EQ(ws.Messages()[0].title, "系统提示");
  sheet->Unprotect();
  // Neither cell was coloured before the run stopped.
  EXPECT_EQ(Fill("A1"), kNone);
  EXPECT_EQ(Fill("C1"), kNone);
}

}  // namespace
}  // namespace sp::testing
