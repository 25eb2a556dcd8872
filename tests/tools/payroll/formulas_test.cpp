// The payroll tools on sheets with formulas: the salary slips and the tax tool's new column move
// every formula of the workbook as a spreadsheet program running the same steps does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/calculation.h"
#include "host/history.h"
#include "host/window_system.h"
#include "host/workbook.h"
#include "support/workbook_dump.h"
#include "tools/payroll/frm_gs.h"
#include "tools/payroll/frm_gzt.h"
#include "tools/registry.h"

namespace sp::tools {
namespace {

struct Expect {
  std::string cell, text;
};

class PayrollFormulasTest : public ::testing::Test {
 protected:
  PayrollFormulasTest() {
    app.SetWindows(&ws);
    book = app.NewWorkbook();
    sheet = app.ActiveWorksheet();
    sheet->SetName("工资表");
  }

  void Put(Worksheet& s, const std::string& cell, const std::string& text) {
    Rect r = *ParseArea(cell);
    formula::FormulaId id = book->Formulas().Parse(text.substr(1), {r.r1, r.c1});
    ASSERT_NE(id, 0u) << text;
    s.SetFormula(r.r1, r.c1, id, Value());
  }
  std::string Text(Worksheet& s, const std::string& cell) {
    Rect r = *ParseArea(cell);
    return s.FormulaText(r.r1, r.c1);
  }
  std::string NameText() { return "=" + book->Formulas().Print(book->Names().at(0).id, {1, 1}); }
  // Undo gives back the workbook as `before`, formulas and names included; redo the run's.
  void CheckUndoRedo(const std::string& before) {
    std::string after = test::DumpBook(*book);
    ASSERT_NE(before, after);
    ASSERT_TRUE(book->GetHistory()->Undo());
    EXPECT_EQ(test::DumpBook(*book), before);
    ASSERT_TRUE(book->GetHistory()->Redo());
    EXPECT_EQ(test::DumpBook(*book), after);
  }
  void Check(Worksheet& s, const std::vector<Expect>& expected) {
    for (const Expect& e : expected)
      EXPECT_EQ(Text(s, e.cell), e.text) << s.Name() << "!" << e.cell;
  }

  // h heading rows, three employees with a net pay (D), a running total (E) and a column to
  // the right (H); a total two rows below the table; optionally a count in the heading row;
  // a second sheet and a name pointing into the table.
  void Payroll(int h, bool headingFormula) {
    for (int r = 1; r <= h; ++r)
      sheet->Cells(r, 1).SetValue(Value::Text("表头" + std::to_string(r)));
    for (int i = 0; i < 3; ++i) {
      int r = h + 1 + i;
      std::string n = std::to_string(r), first = std::to_string(h + 1);
      sheet->Cells(r, 1).SetValue(Value::Text("员工" + std::to_string(i + 1)));
      sheet->Cells(r, 2).SetValue(Value::Number(5000 + 1000 * i));
      sheet->Cells(r, 3).SetValue(Value::Number(100 * i));
      Put(*sheet, "D" + n, "=B" + n + "-C" + n);
      Put(*sheet, "E" + n, "=SUM(D$" + first + ":D" + n + ")");
      Put(*sheet, "H" + n, "=D" + n + "*$G$1");
    }
    std::string first = std::to_string(h + 1), last = std::to_string(h + 3);
    if (headingFormula) Put(*sheet, "F1", "=COUNTA(A" + first + ":A" + last + ")");
    Put(*sheet, "D" + std::to_string(h + 5), "=SUM(D" + first + ":D" + last + ")");
    other = book->Worksheets().Add();
    other->SetName("汇总 表");
    Put(*other, "A1", "=工资表!D" + first);
    Put(*other, "A2", "=SUM(工资表!D:D)");
    Put(*other, "A3", "=工资表!$E$" + last);
    book->DefineName("净额", nullptr,
                     book->Formulas().Parse("工资表!$D$" + first + ":$D$" + last, {1, 1}));
    sheet->Activate();
  }

  Application app;
  HeadlessWindowSystem ws;
  WorkbookPtr book;
  WorksheetPtr sheet, other;
};

TEST_F(PayrollFormulasTest, SalarySlipsMoveEveryFormula) {
  struct Case {
    int h;
    std::vector<Expect> own, others;
    std::string name;
  };
  const std::vector<Case> cases = {
      {1,
       {{"D2", "=B2-C2"},
        {"D5", "=B5-C5"},
        {"D8", "=B8-C8"},
        {"E8", "=SUM(D$2:D8)"},
        {"H5", "=D5*$G$1"},
        {"D10", "=SUM(D2:D8)"},
        // The count in the heading row and its copies, each taken when it was inserted.
        {"F1", "=COUNTA(A2:A8)"},
        {"F4", "=COUNTA(A5:A10)"},
        {"F7", "=COUNTA(A8:A11)"},
        {"D3", ""},
        {"D4", ""}},
       {{"A1", "=工资表!D2"}, {"A2", "=SUM(工资表!D:D)"}, {"A3", "=工资表!$E$8"}},
       "=工资表!$D$2:$D$8"},
      {2,
       {{"D3", "=B3-C3"},
        {"D7", "=B7-C7"},
        {"D11", "=B11-C11"},
        {"E11", "=SUM(D$3:D11)"},
        {"H7", "=D7*$G$1"},
        {"D13", "=SUM(D3:D11)"},
        {"F1", "=COUNTA(A3:A11)"},
        {"F5", "=COUNTA(A7:A14)"},
        {"F9", "=COUNTA(A11:A15)"},
        {"F2", ""}},
       {{"A1", "=工资表!D3"}, {"A3", "=工资表!$E$11"}},
       "=工资表!$D$3:$D$11"},
  };
  for (const Case& c : cases) {
    for (bool headingFormula : {true, false}) {
      SCOPED_TRACE("h = " + std::to_string(c.h) + (headingFormula ? ", count in the heading" : ""));
      book = app.NewWorkbook();
      sheet = app.ActiveWorksheet();
      sheet->SetName("工资表");
      Payroll(c.h, headingFormula);
      book->Calc().RecalculateAll();  // the values agree with the inputs, as a user sees them
      std::string before = test::DumpBook(*book);
      {
        Application::Action run(app);
        GenerateSalarySlips(*sheet, c.h);
      }
      for (const Expect& e : c.own) {
        if (!headingFormula && e.cell[0] == 'F') continue;
        EXPECT_EQ(Text(*sheet, e.cell), e.text) << e.cell;
      }
      Check(*other, c.others);
      EXPECT_EQ(NameText(), c.name);
      CheckUndoRedo(before);
    }
  }
}

TEST_F(PayrollFormulasTest, HeadingFormulasThatReadNoCellsAreCopiedAsTheyAre) {
  Payroll(1, false);
  Put(*sheet, "F1", "=\"工资\"&\"条\"");
  Put(*sheet, "G1", "=净额");
  GenerateSalarySlips(*sheet, 1);
  Check(*sheet, {{"F1", "=\"工资\"&\"条\""},
                 {"F4", "=\"工资\"&\"条\""},
                 {"F7", "=\"工资\"&\"条\""},
                 {"G7", "=净额"},
                 {"D8", "=B8-C8"}});
}

TEST_F(PayrollFormulasTest, SalarySlipsAgreeWithCopyingAndInsertingRowByRow) {
  // The same steps the slips stand for, made one by one on a copy of the workbook.
  for (int h : {1, 2, 3}) {
    SCOPED_TRACE("h = " + std::to_string(h));
    std::vector<std::string> texts[2];
    for (int way = 0; way < 2; ++way) {
      book = app.NewWorkbook();
      sheet = app.ActiveWorksheet();
      sheet->SetName("工资表");
      Payroll(h, false);
      Put(*sheet, "J2", "=SUM(D:D)-$D$" + std::to_string(h + 2));
      Put(*sheet, "K" + std::to_string(h + 2), "=SUM(A1:D" + std::to_string(h + 3) + ")");
      if (way == 0) {
        GenerateSalarySlips(*sheet, h);
      } else {
        for (int i = h + 3; i >= h + 2; --i) {
          sheet->Rows("1:" + std::to_string(h)).Copy();
          sheet->Rows(i).Insert(xlDown);
          app.SetCutCopyMode(false);
          sheet->Rows(i).Insert();
        }
      }
      for (int r = 1; r <= 20; ++r)
        for (int c = 1; c <= 11; ++c) texts[way].push_back(sheet->FormulaText(r, c));
      for (int r = 1; r <= 3; ++r) texts[way].push_back(other->FormulaText(r, 1));
      texts[way].push_back(NameText());
    }
    EXPECT_EQ(texts[0], texts[1]);
  }
}

TEST_F(PayrollFormulasTest, TheTaxColumnMovesEveryFormula) {
  // Incomes in B, other amounts in C; a net pay and running total beside them, a sum of the
  // block in the heading row to the right, totals below, a second sheet and a name.
  for (int r = 2; r <= 4; ++r) {
    std::string n = std::to_string(r);
    sheet->Cells(r, 1).SetValue(Value::Text("员工"));
    sheet->Cells(r, 2).SetValue(Value::Number(4000 + 1000 * r));
    sheet->Cells(r, 3).SetValue(Value::Number(100));
    Put(*sheet, "D" + n, "=B" + n + "-C" + n);
    Put(*sheet, "E" + n, "=SUM(D$2:D" + n + ")");
  }
  Put(*sheet, "F1", "=SUM(B2:C4)");
  Put(*sheet, "B6", "=SUM(B2:B4)");
  Put(*sheet, "C6", "=SUM(C2:C4)");
  other = book->Worksheets().Add();
  Put(*other, "A1", "=工资表!C2");
  Put(*other, "A2", "=SUM(工资表!B:C)");
  Put(*other, "A3", "=工资表!$D$4");
  book->DefineName("收入", nullptr, book->Formulas().Parse("工资表!$B$2:$C$4", {1, 1}));
  sheet->Activate();

  auto window = std::dynamic_pointer_cast<frmGS>(NewIncomeTaxWindow(app));
  ASSERT_TRUE(window);
  window->Handle();
  window->Show();
  sheet->RangeAt("B2:B4").Select();
  book->Calc().RecalculateAll();  // the values agree with the inputs, as a user sees them
  std::string before = test::DumpBook(*book);
  {
    Application::Action run(app);
    window->Get<CommandButton>("OKButton").Click();
  }
  EXPECT_TRUE(ws.Messages().empty());
  // The sum of the block takes in the new tax column as the run ends.
  double block = 0;
  for (int r = 2; r <= 4; ++r)
    for (int c = 2; c <= 4; ++c) block += sheet->Get(r, c).number();
  EXPECT_GT(sheet->Get(2, 3).number(), 0);
  EXPECT_EQ(sheet->Get(1, 7), Value::Number(block));

  Check(*sheet, {{"E2", "=B2-D2"},
                 {"F3", "=SUM(E$2:E3)"},
                 {"G1", "=SUM(B2:D4)"},
                 {"B6", "=SUM(B2:B4)"},
                 {"D6", "=SUM(D2:D4)"},
                 {"C2", ""},
                 {"C6", ""}});
  EXPECT_TRUE(sheet->Get(3, 3).IsNumber()) << "the tax column holds values";
  Check(*other, {{"A1", "=工资表!D2"}, {"A2", "=SUM(工资表!B:D)"}, {"A3", "=工资表!$E$4"}});
  EXPECT_EQ(NameText(), "=工资表!$B$2:$D$4");
  CheckUndoRedo(before);
}

}  // namespace
}  // namespace sp::tools
