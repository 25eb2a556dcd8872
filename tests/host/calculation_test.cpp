// Formulas of a workbook calculated as it changes: after each outermost action only what
// depends on the change, everything when calculation returns to automatic, the formulas with no
// value when a file was read, circular references set to 0 and reported, and before a message
// box appears.

#include "host/calculation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/history.h"
#include "host/window_system.h"
#include "host/workbook.h"

namespace sp {
namespace {

class CalculationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    book = app.NewWorkbook();
    sheet = book->ActiveSheet().get();
  }
  formula::CellPos At(const std::string& a1) {
    auto r = ParseArea(a1);
    EXPECT_TRUE(r) << a1;
    return r ? formula::CellPos{r->r1, r->c1} : formula::CellPos{};
  }
  // Gives `cell` the formula `text` ("=...") with `value` as its last value (empty: none).
  void Put(const std::string& cell, const std::string& text, Value value = {}) {
    formula::CellPos at = At(cell);
    formula::FormulaId id = book->Formulas().Parse(text.substr(1), at);
    ASSERT_NE(id, 0u) << text;
    sheet->SetFormula(at.row, at.col, id, value);
  }
  void Set(const std::string& cell, double v) {
    formula::CellPos at = At(cell);
    sheet->Cells(at.row, at.col).SetValue(Value::Number(v));
  }
  Value Get(const std::string& cell) {
    formula::CellPos at = At(cell);
    return sheet->Get(at.row, at.col);
  }
  // A payroll row: B2 gross, C2 deduction, D2 = B2-C2 and a running total beside it; E5 holds a
  // formula over other cells whose cached value is deliberately stale.
  void Payroll() {
    Set("B2", 5000), Set("C2", 300), Set("B3", 6000), Set("C3", 400);
    Put("D2", "=B2-C2", Value::Number(4700));
    Put("D3", "=B3-C3", Value::Number(5600));
    Put("E2", "=SUM(D$2:D2)", Value::Number(4700));
    Put("E3", "=SUM(D$2:D3)", Value::Number(10300));
    Set("G1", 7);
    Put("E5", "=G1*2", Value::Number(999));  // stale: 14 when calculated
    book->Calc().Opened();                   // as a file read with its values
  }
  double Num(const std::string& cell) {
    Value v = Get(cell);
    EXPECT_EQ(v.kind(), ValueKind::Number) << cell;
    return v.number();
  }

  Application app;
  WorkbookPtr book;
  Worksheet* sheet = nullptr;
};

TEST_F(CalculationTest, OnlyDependentsOfAnActionAreCalculatedWhenItEnds) {
  Payroll();
  {
    Application::Action action(app);
    Set("C2", 500);
    // Inside the action nothing is calculated yet.
    EXPECT_EQ(Num("D2"), 4700);
  }
  EXPECT_EQ(Num("D2"), 4500);
  EXPECT_EQ(Num("E2"), 4500);
  EXPECT_EQ(Num("E3"), 10100);
  EXPECT_EQ(Num("D3"), 5600);
  EXPECT_EQ(Num("E5"), 999) << "a formula the change does not reach keeps its value";
  EXPECT_FALSE(book->Calc().Pending());
}

TEST_F(CalculationTest, NestedActionsCalculateAtTheOutermostEnd) {
  Payroll();
  {
    Application::Action outer(app);
    {
      Application::Action inner(app);
      Set("B3", 7000);
    }
    EXPECT_EQ(Num("D3"), 5600);
  }
  EXPECT_EQ(Num("D3"), 6600);
  EXPECT_EQ(Num("E3"), 11300);
}

TEST_F(CalculationTest, ChangesFollowedByInsertedLinesAreCalculatedWhereTheyMoved) {
  Payroll();
  {
    Application::Action action(app);
    Set("C2", 500);
    sheet->InsertRows(1, 2);  // the changed cell moves to C4, its formula to D4
    sheet->InsertColumns(1, 1);
  }
  EXPECT_EQ(sheet->FormulaText(4, 5), "=C4-D4");
  EXPECT_EQ(sheet->Get(4, 5), Value::Number(4500));
  EXPECT_EQ(sheet->Get(5, 6), Value::Number(10100));
}

TEST_F(CalculationTest, ManualCalculationWaitsAndAutomaticCalculatesEverything) {
  Payroll();
  app.SetCalculation(xlCalculationManual);
  {
    Application::Action action(app);
    Set("B2", 8000);
  }
  EXPECT_EQ(Num("D2"), 4700);
  EXPECT_EQ(Num("E5"), 999);
  app.SetCalculation(xlCalculationAutomatic);
  EXPECT_EQ(Num("D2"), 7700);
  EXPECT_EQ(Num("E3"), 13300);
  EXPECT_EQ(Num("E5"), 14) << "back to automatic calculates every formula";
}

// E5 (=G1*2) holds a value its input does not give: whether it is calculated shows.
TEST_F(CalculationTest, ChangesOfStylesAloneCalculateNothingNorDoTheirUndoAndRedo) {
  struct Case {
    const char* name;
    std::function<void(Worksheet&)> op;
    double e5;  // after the action, its undo and its redo
  };
  const std::vector<Case> cases = {
      {"a fill", [](Worksheet& s) { s.RangeAt("A1:H9").SetInteriorColorIndex(6); }, 999},
      {"a number format", [](Worksheet& s) { s.RangeAt("G1").SetNumberFormatLocal("0.00"); }, 999},
      {"the same value again", [](Worksheet& s) { s.RangeAt("G1").SetValue(Value::Number(7)); },
       14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Payroll();
    {
      Application::Action action(app);
      c.op(*sheet);
    }
    EXPECT_FALSE(book->Calc().Pending());
    EXPECT_EQ(Num("E5"), c.e5);
    ASSERT_TRUE(book->GetHistory()->Undo());
    EXPECT_EQ(Num("E5"), c.e5);
    ASSERT_TRUE(book->GetHistory()->Redo());
    EXPECT_EQ(Num("E5"), c.e5);
  }
}

TEST_F(CalculationTest, OpeningCalculatesOnlyFormulasWithoutAValue) {
  Set("A1", 3), Set("A2", 4);
  Put("B1", "=A1*10", Value::Number(1));  // the file's value stays
  Put("B2", "=A2*10");                    // no value: calculated
  Put("B3", "=B2+1");                     // reads a missing one: calculated
  book->Calc().Opened();
  EXPECT_EQ(Num("B1"), 1);
  EXPECT_EQ(Num("B2"), 40);
  EXPECT_EQ(Num("B3"), 41);
  EXPECT_FALSE(book->Calc().Pending());
}

TEST_F(CalculationTest, NewFormulasAndFormulasOverValuesAreCalculated) {
  Payroll();
  {
    Application::Action action(app);
    Put("F2", "=D2*2");
  }
  EXPECT_EQ(Num("F2"), 9400);
  {
    Application::Action action(app);
    Put("D2", "=B2");  // a new formula where one was
  }
  EXPECT_EQ(Num("D2"), 5000);
  EXPECT_EQ(Num("F2"), 10000);
  EXPECT_EQ(Num("E3"), 10600);
  {
    Application::Action action(app);
    Set("D2", 1);  // a value over the formula: its readers follow it
  }
  EXPECT_EQ(Num("F2"), 2);
  EXPECT_EQ(Num("E2"), 1);
  EXPECT_TRUE(sheet->FormulaText(2, 4).empty());
}

TEST_F(CalculationTest, CircularReferencesGetZeroAndAreReportedOnce) {
  sheet->SetName("工资 表");
  Set("C1", 5);
  Put("A1", "=B1+C1", Value::Number(3));
  Put("B1", "=A1+1", Value::Number(4));
  Put("D1", "=C1*2", Value::Number(10));
  {
    Application::Action action(app);
    Set("C1", 6);
  }
  EXPECT_EQ(Num("A1"), 0);
  EXPECT_EQ(Num("B1"), 0);
  EXPECT_EQ(Num("D1"), 12);
  std::vector<std::string> circular = book->Calc().TakeCircular();
  EXPECT_EQ(circular, (std::vector<std::string>{"'工资 表'!$A$1", "'工资 表'!$B$1"}));
  EXPECT_TRUE(book->Calc().TakeCircular().empty());
}

TEST_F(CalculationTest, DefinedNamesAndOtherSheetsAreFollowed) {
  WorksheetPtr rates = book->AddSheet("税率", false);
  rates->Cells(1, 1).SetValue(Value::Number(0.03));
  book->DefineName("税率一", nullptr, book->Formulas().Parse("税率!$A$1", {1, 1}));
  Set("A1", 1000);
  Put("B1", "=A1*税率一");
  Put("C1", "=A1*税率!A1");
  { Application::Action action(app); }
  EXPECT_DOUBLE_EQ(Num("B1"), 30);
  {
    Application::Action action(app);
    rates->Cells(1, 1).SetValue(Value::Number(0.1));
  }
  EXPECT_DOUBLE_EQ(Num("B1"), 100);
  EXPECT_DOUBLE_EQ(Num("C1"), 100);
}

// A window system that only answers message boxes, noting a cell's value as each appears.
class NotingWindows : public WindowSystem {
 public:
  explicit NotingWindows(Worksheet& s) : sheet(s) {}
  WindowHandle FindWindowByTitle(const std::string&) override { return {}; }
  WindowHandle CreateToolWindow(ToolWindow&) override { return {}; }
  void SetOwner(WindowHandle, WindowHandle) override {}
  void Animate(WindowHandle, int, int) override {}
  void ShowModeless(const std::shared_ptr<ToolWindow>&) override {}
  void Hide(ToolWindow&) override {}
  void Destroy(ToolWindow&) override {}
  int MessageBox(const std::string&, int, const std::string&) override {
    seen.push_back(sheet.Get(2, 4));
    return 1;
  }
  double Clock() override { return 0; }
  Worksheet& sheet;
  std::vector<Value> seen;
};

TEST_F(CalculationTest, AMessageBoxShowsTheNewValues) {
  Payroll();
  NotingWindows windows(*sheet);
  app.SetWindows(&windows);
  {
    Application::Action action(app);
    Set("B2", 9000);
    MsgBox(app, "完成", 0, "工具");
  }
  app.SetWindows(nullptr);
  ASSERT_EQ(windows.seen.size(), 1u);
  EXPECT_EQ(windows.seen[0], Value::Number(8700));
}

}  // namespace
}  // namespace sp
