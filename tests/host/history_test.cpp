#include "host/history.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/calculation.h"
#include "host/workbook.h"
#include "support/workbook_dump.h"

namespace sp {
namespace {

using test::DumpBook;

// A workbook with something of every kind on it: texts, numbers, dates, styles, a merge, row
// heights, a hidden row, a width, a filter, formulas (plain, an array, across sheets, through
// defined names), and a second sheet.
class HistoryTest : public ::testing::Test {
 protected:
  Application app;
  WorkbookPtr book = app.NewWorkbook();
  WorksheetPtr sheet = app.ActiveWorksheet();
  WorksheetPtr other;

  void SetUp() override {
    Block b(6, 4);
    const char* names[] = {"姓名", "张三", "李四", "王五", "赵六", "钱七"};
    for (int r = 1; r <= 6; ++r) {
      b(r, 1) = Value::Text(names[r - 1]);
      b(r, 2) = r == 1 ? Value::Text("工资") : Value::Number(1000.0 * r);
      b(r, 3) = r == 1 ? Value::Text("部门") : Value::Text(r % 2 ? "一部" : "二部");
      b(r, 4) = r == 1 ? Value::Text("日期") : Value::Date(45000 + r);
    }
    sheet->RangeAt("A1:D6").SetValues(b);
    sheet->RangeAt("B2:B6").SetNumberFormatLocal("0.00");
    sheet->RangeAt("A1:D1").SetInteriorColorIndex(6);
    sheet->AddMerge(Rect{8, 1, 9, 2});
    sheet->SetRowHeight(3, 20);
    sheet->SetRowHidden(5, true);
    sheet->SetColumnWidth(3, 15);
    sheet->RangeAt("F10").SetValue(Value::Text("尾"));
    PageSetup page;
    page.orientation = PageSetup::Orientation::Landscape;
    page.printArea = {Rect{1, 1, 10, 6}};
    page.titleRows = {1, 1};
    page.titleColumns = {1, 1};
    page.rowBreaks = {4, 8};
    page.columnBreaks = {3};
    sheet->SetPageSettings(page);
    other = book->AddSheet("其他", false);
    other->RangeAt("A1").SetValue(Value::Text("另一张"));
    for (int r = 2; r <= 6; ++r)
      Formula(*sheet, r, 5, "B" + std::to_string(r) + "*0.03", Value::Number(30.0 * r));
    Formula(*sheet, 7, 5, "SUM(E$2:E6)", Value::Number(600));
    sheet->SetArrayFormula(Rect{2, 7, 3, 7}, Parse("B2:B3*2", 2, 7));
    book->DefineName("工资", nullptr, Parse(sheet->Name() + "!$B$2:$B$6", 1, 1));
    book->DefineName("本表", other.get(), Parse("其他!$A$1", 1, 1));
    Formula(*other, 2, 1, sheet->Name() + "!B3+" + sheet->Name() + "!E4", Value::Number(3090));
    Formula(*other, 3, 1, "SUM(工资)+COUNTA(本表)", Value::Number(20001));
    Formula(*other, 4, 2, "A2:A3", Value::Number(0));
    // The formulas' values agree with their inputs, as after any user action: what an undo
    // puts back is calculated again and must give the same values.
    book->Calc().RecalculateAll();
    // Set-up is no step the user can undo.
    book->EndHistory();
    book->StartHistory();
  }

  History& H() { return *book->GetHistory(); }

  formula::FormulaId Parse(const std::string& text, int row, int col) {
    formula::FormulaId id = book->Formulas().Parse(text, {row, col});
    EXPECT_NE(id, 0u) << text;
    return id;
  }
  void Formula(Worksheet& s, int row, int col, const std::string& text, const Value& value) {
    s.SetFormula(row, col, Parse(text, row, col), value);
  }

  // Runs `op` as one user action.
  void Act(const std::function<void()>& op) {
    Application::Action action(app);
    op();
  }
};

struct Case {
  const char* name;
  std::function<void(Application&, Workbook&, const WorksheetPtr&, const WorksheetPtr&)> op;
};

Block Texts(int rows, int cols, const std::string& prefix) {
  Block b(rows, cols);
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= cols; ++c)
      b(r, c) = Value::Text(prefix + std::to_string(r) + "-" + std::to_string(c));
  return b;
}

const std::vector<Case>& Cases() {
  using A = Application;
  using W = Workbook;
  using S = WorksheetPtr;
  static const std::vector<Case> cases = {
      {"typed edit", [](A&, W&, const S& s, const S&) { s->RangeAt("B3").SetValue(Value::Text("12.5%")); }},
      {"typed date", [](A&, W&, const S& s, const S&) { s->RangeAt("H2").SetValue(Value::Text("2024-3-5")); }},
      {"clear contents", [](A&, W&, const S& s, const S&) { s->RangeAt("A2:C4").ClearContents(); }},
      {"block write", [](A&, W&, const S& s, const S&) { s->RangeAt("B2:D9").SetValues(Texts(8, 3, "x")); }},
      {"row insert", [](A&, W&, const S& s, const S&) { s->Rows("3:4").Insert(); }},
      {"row insert above all", [](A&, W&, const S& s, const S&) { s->InsertRows(1, 3); }},
      {"copied rows inserted",
       [](A& app, W&, const S& s, const S&) {
         s->Rows("2:3").Copy();
         s->Rows(8).Insert();
         app.SetCutCopyMode(false);
       }},
      {"column insert", [](A&, W&, const S& s, const S&) { s->RangeAt("B:C").Insert(); }},
      {"row delete", [](A&, W&, const S& s, const S&) { s->DeleteRows(2, 4); }},
      {"row delete through a merge", [](A&, W&, const S& s, const S&) { s->DeleteRows(9, 2); }},
      {"column delete", [](A&, W&, const S& s, const S&) { s->DeleteColumns(1, 2); }},
      {"cells inserted down", [](A&, W&, const S& s, const S&) { s->RangeAt("B2:C3").Insert(); }},
      {"rows copied over", [](A&, W&, const S& s, const S&) { s->Rows("1:3").Copy(s->Rows(8)); }},
      {"fills", [](A&, W&, const S& s, const S&) { s->RangeAt("A2:D4").SetInteriorColorIndex(3); }},
      {"fills removed", [](A&, W&, const S& s, const S&) { s->RangeAt("A:D").SetInteriorColorIndex(kColorIndexNone); }},
      {"formats", [](A&, W&, const S& s, const S&) { s->RangeAt("B:B").SetNumberFormatLocal("#,##0"); }},
      {"merge", [](A&, W&, const S& s, const S&) { s->RangeAt("E1:F3").Merge(); }},
      {"row height", [](A&, W&, const S& s, const S&) { s->SetRowHeight(3, 30); }},
      {"hidden rows",
       [](A&, W&, const S& s, const S&) {
         s->SetRowHidden(5, false);
         s->SetRowHidden(7, true);
       }},
      {"column width", [](A&, W&, const S& s, const S&) { s->RangeAt("A:B").AutoFit(); }},
      {"page setup",
       [](A&, W&, const S& s, const S&) {
         PageSetup p = s->PageSettings();
         p.fitToPages = true;
         p.fitHeight = 0;
         p.header = "&C工资表";
         p.printArea.push_back(Rect{12, 1, 14, 2});
         s->SetPageSettings(p);
       }},
      {"filter", [](A&, W&, const S& s, const S&) { s->SetAutoFilter(Rect{1, 1, 6, 4}, 3, "一部"); }},
      {"filter shown again",
       [](A&, W&, const S& s, const S&) {
         s->SetAutoFilter(Rect{1, 1, 6, 4}, 3, "一部");
         s->ShowAllData();
       }},
      {"protection", [](A&, W&, const S& s, const S&) { s->Protect(); }},
      {"edit then protect",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("A2").SetValue(Value::Text("新"));
         s->Protect();
       }},
      {"structure protection", [](A&, W& b, const S&, const S&) { b.ProtectStructure(true); }},
      {"protection records of a file",
       [](A&, W& b, const S& s, const S&) {
         s->ProtectWithRecord({{"sheet", "1"}, {"password", "CC1A"}});
         b.ProtectStructureWithRecord({{"workbookPassword", "CC1A"}});
       }},
      {"panes and a hidden tab",
       [](A&, W&, const S& s, const S& o) {
         s->FreezePanes(2, 3);
         o->SetVisibility(SheetVisibility::VeryHidden);
       }},
      {"fonts and borders",
       [](A&, W& b, const S& s, const S&) {
         Style st;
         st.fontName = "黑体";
         st.bottom.line = BorderLine::Double;
         st.fillColor = 0x123456;
         s->PutCell(2, 2, Value::Text("粗"), b.Styles().Intern(st));
       }},
      {"sheet add", [](A& app, W&, const S&, const S&) { app.Worksheets().Add()->RangeAt("A1").SetValue(Value::Number(1)); }},
      {"sheet delete", [](A&, W& b, const S& s, const S&) { b.RemoveSheet(s.get()); }},
      {"active sheet deleted", [](A&, W& b, const S&, const S& o) { b.RemoveSheet(o.get()); }},
      {"sheet rename", [](A&, W&, const S& s, const S&) { s->SetName("工资表"); }},
      {"sheet move", [](A&, W& b, const S&, const S& o) { b.MoveSheet(o.get(), 0); }},
      {"activation with an edit",
       [](A&, W&, const S& s, const S&) {
         s->Activate();
         s->RangeAt("A1:B2").Select();
         s->RangeAt("A1").SetValue(Value::Text("改"));
       }},
      {"arrange rows", [](A&, W&, const S& s, const S&) { s->ArrangeRows({6, 0, 2, 2, 8, 9, 1}); }},
      {"arrange rows in order", [](A&, W&, const S& s, const S&) { s->ArrangeRows({1, 2, 3, 3, 4, 0, 5, 6, 7}); }},
      {"values over formulas", [](A&, W&, const S& s, const S&) { s->RangeAt("E3:G3").SetValues(Texts(1, 3, "v")); }},
      {"formulas cleared", [](A&, W&, const S& s, const S&) { s->RangeAt("E:G").ClearContents(); }},
      {"formula set",
       [](A&, W& b, const S& s, const S&) {
         s->SetFormula(4, 7, b.Formulas().Parse("A4&C4", {4, 7}), Value::Text("王五一部"));
       }},
      {"name defined", [](A&, W& b, const S&, const S&) { b.DefineName("税率", nullptr, b.Formulas().Parse("0.03", {1, 1})); }},
      {"name defined again",
       [](A&, W& b, const S&, const S&) { b.DefineName("工资", nullptr, b.Formulas().Parse("其他!$A$1:$A$9", {1, 1})); }},
      {"rows of the other sheet inserted", [](A&, W&, const S&, const S& o) { o->InsertRows(1, 2); }},
      {"read lines deleted", [](A&, W&, const S& s, const S&) {
         s->DeleteRows(3, 2);
         s->DeleteColumns(2, 1);
       }},
      {"formula rows copied", [](A&, W&, const S& s, const S&) { s->Rows("5:7").Copy(s->Rows(12)); }},
      {"one tool-like run",
       [](A& app, W& b, const S& s, const S& o) {
         // A result sheet is replaced: the old one deleted, a new one added, written, named.
         b.RemoveSheet(o.get());
         auto result = app.Worksheets().Add();
         result->RangeAt("A1:C3").SetValues(Texts(3, 3, "r"));
         result->SetColumnWidth(2, 20);
         result->SetName("结果");
         s->RangeAt("E2").SetValue(Value::Number(7));
         s->Activate();
         s->RangeAt("E2").Select();
       }},
  };
  return cases;
}

TEST_F(HistoryTest, EveryKindOfChangeIsUndoneAndRedoneExactly) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // Each case starts from the fixture: undo what the last one left.
    while (H().Undo()) {
    }
    std::string before = DumpBook(*book);
    Act([&] { c.op(app, *book, sheet, other); });
    std::string after = DumpBook(*book);
    ASSERT_NE(before, after);
    ASSERT_EQ(H().UndoCount(), 1);
    ASSERT_TRUE(H().Undo());
    EXPECT_EQ(DumpBook(*book), before);
    EXPECT_FALSE(H().CanUndo());
    ASSERT_TRUE(H().Redo());
    EXPECT_EQ(DumpBook(*book), after);
    // The step redo recorded undoes again.
    ASSERT_TRUE(H().Undo());
    EXPECT_EQ(DumpBook(*book), before);
    ASSERT_TRUE(H().Redo());
    EXPECT_EQ(DumpBook(*book), after);
  }
}

// The style index, kind and text form of every cell of `r`, and the sheet's filled bounds.
std::string CellsAndStyles(const Worksheet& s, const Rect& r) {
  std::string out;
  for (int c = r.c1; c <= r.c2; ++c)
    for (int row = r.r1; row <= r.r2; ++row) {
      Value v = s.Get(row, c);
      out += std::to_string(s.StyleIndex(row, c)) + ':' +
             std::to_string(static_cast<int>(v.kind())) + ':' + TextForm(v) + '|';
    }
  if (auto b = s.FilledBounds()) out += " filled " + RelativeAddress(*b);
  return out;
}

// Changes of styles alone, each run as one action: undo gives every cell its style index back
// and leaves every value as it was, and redo gives the restyled cells again.
TEST_F(HistoryTest, RestylesArePutBackExactlyAndLeaveTheValues) {
  using A = Application;
  using W = Workbook;
  using S = WorksheetPtr;
  const std::vector<Case> cases = {
      {"a fill",
       [](A&, W&, const S& s, const S&) { s->RangeAt("A1:D6").SetInteriorColorIndex(4); }},
      {"a number format over dates and numbers",
       [](A&, W&, const S& s, const S&) { s->RangeAt("B1:D6").SetNumberFormatLocal("0.0"); }},
      {"fills past the columns' ends",
       [](A&, W&, const S& s, const S&) { s->RangeAt("C3:H40").SetInteriorColorIndex(5); }},
      {"fills removed past the columns' ends",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("C3:H40").SetInteriorColorIndex(5);
         s->RangeAt("A1:J60").SetInteriorColorIndex(kColorIndexNone);
       }},
      {"cleared, then runs of rows coloured within",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("A1:D30").SetInteriorColorIndex(kColorIndexNone);
         Range(s, {Rect{2, 1, 3, 4}, Rect{5, 1, 5, 4}, Rect{20, 1, 30, 4}})
             .SetInteriorColorIndex(3);
         s->RangeAt("B21:C22").SetInteriorColorIndex(8);
       }},
      {"several areas, one inside another",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("A1:D4,B2:C3,F1:F9,H20").SetInteriorColorIndex(7);
       }},
      {"whole rows", [](A&, W&, const S& s, const S&) { s->Rows("2:3").SetInteriorColorIndex(6); }},
      {"a value edit, then a restyle over it",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("B3").SetValue(Value::Text("改"));
         s->RangeAt("A2:C4").SetInteriorColorIndex(5);
       }},
      {"a block written, then restyled within",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("B2:D9").SetValues(Texts(8, 3, "x"));
         s->RangeAt("C3:D5").SetInteriorColorIndex(4);
         s->RangeAt("B2:B9").SetNumberFormatLocal("@");
       }},
      {"a restyle, a value edit, a restyle within the first",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("A1:D9").SetInteriorColorIndex(4);
         s->RangeAt("B3").SetValue(Value::Number(1));
         s->RangeAt("B2:C4").SetInteriorColorIndex(9);
       }},
      {"rows inserted between a restyle and one within its rectangle",
       [](A&, W&, const S& s, const S&) {
         s->RangeAt("A5:D9").SetInteriorColorIndex(4);
         s->InsertRows(1, 3);
         s->RangeAt("A5:D7").SetInteriorColorIndex(9);
       }},
      {"the other sheet restyled in between",
       [](A&, W&, const S& s, const S& o) {
         s->RangeAt("A1:D9").SetInteriorColorIndex(4);
         o->RangeAt("A1:B2").SetInteriorColorIndex(5);
         s->RangeAt("B2:C3").SetInteriorColorIndex(9);
       }},
  };
  const Rect region{1, 1, 60, 10};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (H().Undo()) {
    }
    const std::string before = CellsAndStyles(*sheet, region) + CellsAndStyles(*other, region);
    const std::string dumpBefore = DumpBook(*book);
    Act([&] { c.op(app, *book, sheet, other); });
    const std::string after = CellsAndStyles(*sheet, region) + CellsAndStyles(*other, region);
    const std::string dumpAfter = DumpBook(*book);
    ASSERT_NE(before, after);
    ASSERT_EQ(H().UndoCount(), 1);
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(H().Undo());
      EXPECT_EQ(CellsAndStyles(*sheet, region) + CellsAndStyles(*other, region), before);
      EXPECT_EQ(DumpBook(*book), dumpBefore);
      ASSERT_TRUE(H().Redo());
      EXPECT_EQ(CellsAndStyles(*sheet, region) + CellsAndStyles(*other, region), after);
      EXPECT_EQ(DumpBook(*book), dumpAfter);
    }
  }
}

// A restyle keeps the cells' style indexes, not their values and texts; a restyle within the
// rectangle the step already keeps adds nothing.
TEST_F(HistoryTest, ARestyleKeepsOnlyTheStylesOfItsCells) {
  constexpr int kRows = 2000, kCols = 8;
  constexpr size_t kCells = size_t{kRows} * kCols;
  Range block = sheet->RangeAt("A11").Resize(kRows, kCols);
  Act([&] { block.SetValues(Texts(kRows, kCols, "一段不算太短的文字")); });
  // The cells had the default style only: nothing of them is kept.
  Act([&] { block.SetInteriorColorIndex(5); });
  EXPECT_LT(H().LastStepBytes(), size_t{1024});
  Act([&] { block.SetInteriorColorIndex(6); });
  const size_t recolour = H().LastStepBytes();
  EXPECT_GE(recolour, kCells * 2);
  EXPECT_LT(recolour, kCells * 2 + 1024);
  // Cleared and then coloured in runs of rows, as duplicates are marked.
  Act([&] {
    block.SetInteriorColorIndex(kColorIndexNone);
    for (int r = 11; r < 11 + kRows; r += 7)
      sheet->RangeOf(r, 1, r + 2, kCols).SetInteriorColorIndex(3);
  });
  EXPECT_EQ(H().LastStepBytes(), recolour);
  // Values of the same cells keep their slots and texts.
  Act([&] { block.SetValues(Texts(kRows, kCols, "另一段")); });
  EXPECT_GT(H().LastStepBytes(), kCells * 16);
  EXPECT_GT(H().LastStepBytes(), recolour * 8);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(H().Undo());
  EXPECT_EQ(TextForm(sheet->Get(11, 1)), "一段不算太短的文字1-1");
  EXPECT_EQ(sheet->RangeOf(14, 3, 14, 3).InteriorColorIndex(), 5);
  ASSERT_TRUE(H().Undo());
  EXPECT_EQ(sheet->RangeOf(14, 3, 14, 3).InteriorColorIndex(), kColorIndexNone);
  EXPECT_EQ(TextForm(sheet->Get(11 + kRows - 1, kCols)), "一段不算太短的文字2000-8");
}

TEST_F(HistoryTest, StepsUndoInOrderAndANewActionDropsTheRedoSteps) {
  std::vector<std::string> dumps{DumpBook(*book)};
  Act([&] { sheet->RangeAt("A2").SetValue(Value::Text("一")); });
  dumps.push_back(DumpBook(*book));
  Act([&] { sheet->InsertRows(2, 1); });
  dumps.push_back(DumpBook(*book));
  Act([&] { book->RemoveSheet(other.get()); });
  dumps.push_back(DumpBook(*book));
  EXPECT_EQ(H().UndoCount(), 3);
  for (int i = 2; i >= 0; --i) {
    ASSERT_TRUE(H().Undo());
    EXPECT_EQ(DumpBook(*book), dumps[i]);
  }
  EXPECT_FALSE(H().Undo());
  ASSERT_TRUE(H().Redo());
  ASSERT_TRUE(H().Redo());
  EXPECT_EQ(DumpBook(*book), dumps[2]);
  EXPECT_EQ(H().RedoCount(), 1);
  Act([&] { sheet->RangeAt("B2").SetValue(Value::Number(5)); });
  EXPECT_FALSE(H().CanRedo());
  EXPECT_FALSE(H().Redo());
}

TEST_F(HistoryTest, ChangesOutsideAnActionAreStepsOfTheirOwn) {
  sheet->RangeAt("A2").SetValue(Value::Text("一"));
  sheet->RangeAt("A3").SetValue(Value::Text("二"));
  EXPECT_EQ(H().UndoCount(), 2);
  H().Undo();
  EXPECT_EQ(TextForm(sheet->Get(2, 1)), "一");
  EXPECT_EQ(TextForm(sheet->Get(3, 1)), "李四");
}

TEST_F(HistoryTest, MovingTheSelectionIsNoStepAndKeepsTheRedoSteps) {
  Act([&] { sheet->RangeAt("A2").SetValue(Value::Text("一")); });
  Act([&] { sheet->RangeAt("C3").Select(); });
  EXPECT_EQ(H().UndoCount(), 1);
  ASSERT_TRUE(H().Undo());
  EXPECT_EQ(TextForm(sheet->Get(2, 1)), "张三");
  Act([&] { other->Activate(); });
  EXPECT_TRUE(H().CanRedo());
  ASSERT_TRUE(H().Redo());
  EXPECT_EQ(TextForm(sheet->Get(2, 1)), "一");
}

TEST_F(HistoryTest, ARemovedSheetComesBackAsTheSameSheet) {
  Range held = other->RangeAt("A1");
  Act([&] { book->RemoveSheet(other.get()); });
  EXPECT_THROW(held.CellValue(), HostError);
  H().Undo();
  EXPECT_EQ(TextForm(held.CellValue()), "另一张");
  EXPECT_EQ(book->Sheets()[1], other);
  H().Redo();
  EXPECT_TRUE(other->IsDeleted());
}

TEST_F(HistoryTest, AStepRecordsOnlyWhatItReplaces) {
  // A large block is kept once, as slots, not as values.
  constexpr int kRows = 65536, kCols = 20;
  Block b(kRows, kCols);
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kCols; ++c) b(r, c) = Value::Number(r * c);
  Act([&] { sheet->RangeAt("A1").Resize(kRows, kCols).SetValues(b); });
  size_t block = H().LastStepBytes();
  EXPECT_GT(block, size_t{6} * 4 * 16);
  EXPECT_LT(block, size_t{kRows} * kCols * 17);
  // A column insertion keeps how to take the column out again and the sheet's small layout.
  Act([&] { sheet->InsertColumns(2, 1); });
  EXPECT_LT(H().LastStepBytes(), size_t{4096});
  H().Undo();
  H().Undo();
  EXPECT_EQ(sheet->Get(6, 2), Value::Number(6000));
}

TEST_F(HistoryTest, TheOldestStepsGoWhenTheBudgetIsSpent) {
  for (int i = 0; i < 10; ++i)
    Act([&] { sheet->RangeAt("A1:D100").SetValues(Texts(100, 4, std::to_string(i))); });
  EXPECT_EQ(H().UndoCount(), 10);
  size_t per = H().MemoryBytes() / 10;
  H().SetBudget(per * 3 + per / 2);
  EXPECT_EQ(H().UndoCount(), 3);
  EXPECT_LE(H().MemoryBytes(), H().Budget());
  while (H().Undo()) {
  }
  EXPECT_EQ(TextForm(sheet->Get(1, 1)), "61-1");
}

TEST_F(HistoryTest, ClosingTheWorkbookEndsItsHistory) {
  Act([&] { sheet->RangeAt("A2").SetValue(Value::Text("一")); });
  EXPECT_TRUE(H().CanUndo());
  app.CloseWorkbook(book);
  EXPECT_EQ(book->GetHistory(), nullptr);
}

}  // namespace
}  // namespace sp
