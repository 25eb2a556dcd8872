// Formula cells of the host: what they hold, what readers see, and how their references follow
// inserted rows and columns, copied and arranged rows, renamed and deleted sheets.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/history.h"
#include "host/workbook.h"
#include "support/workbook_dump.h"

namespace sp {
namespace {

formula::CellPos At(const std::string& a1) {
  auto r = ParseArea(a1);
  EXPECT_TRUE(r) << a1;
  return r ? formula::CellPos{r->r1, r->c1} : formula::CellPos{};
}

class FormulaCellsTest : public ::testing::Test {
 protected:
  // Gives `cell` of `s` the formula `text` ("=..."), with `value` as its last value.
  void Put(Worksheet& s, const std::string& cell, const std::string& text, Value value = {}) {
    ASSERT_EQ(text.front(), '=');
    formula::CellPos at = At(cell);
    formula::FormulaId id = book->Formulas().Parse(text.substr(1), at);
    ASSERT_NE(id, 0u) << text;
    s.SetFormula(at.row, at.col, id, value);
  }
  void Put(const std::string& cell, const std::string& text, Value value = {}) {
    Put(*sheet, cell, text, value);
  }
  std::string Text(Worksheet& s, const std::string& cell) {
    formula::CellPos at = At(cell);
    return s.FormulaText(at.row, at.col);
  }
  void Name(const std::string& name, const std::string& text) {
    book->DefineName(name, nullptr, book->Formulas().Parse(text.substr(1), {1, 1}));
  }
  std::string NameText(const std::string& name) {
    for (const DefinedName& n : book->Names())
      if (n.name == name) return "=" + book->Formulas().Print(n.id, {1, 1});
    return "(none)";
  }

  // A payroll: headings in row 1, three employees, a net pay and a running total beside the
  // table, a total below it, a count above it in the heading row, a column to the right, and a
  // second sheet and a name pointing into it.
  void Payroll(int headingRows = 1) {
    sheet->SetName("工资表");
    const int h = headingRows;
    sheet->Cells(1, 1).SetValue(Value::Text("姓名"));
    if (h == 2) sheet->Cells(2, 1).SetValue(Value::Text("（元）"));
    for (int i = 0; i < 3; ++i) {
      int r = h + 1 + i;
      std::string n = std::to_string(r);
      sheet->Cells(r, 1).SetValue(Value::Text(std::string("甲乙丙").substr(3 * i, 3)));
      sheet->Cells(r, 2).SetValue(Value::Number(5000 + 1000 * i));
      sheet->Cells(r, 3).SetValue(Value::Number(100 * (i + 1)));
      Put("D" + n, "=B" + n + "-C" + n);
      Put("E" + n, "=SUM(D$" + std::to_string(h + 1) + ":D" + n + ")");
      Put("H" + n, "=D" + n + "*$G$1");
    }
    std::string first = std::to_string(h + 1), last = std::to_string(h + 3);
    Put("F1", "=COUNTA(A" + first + ":A" + last + ")");
    Put("D" + std::to_string(h + 5), "=SUM(D" + first + ":D" + last + ")");
    other = book->Worksheets().Add();
    other->SetName("汇总 表");
    Put(*other, "A1", "=工资表!D" + first);
    Put(*other, "A2", "=SUM(工资表!D:D)");
    Put(*other, "A3", "=工资表!$E$" + last);
    Name("净额", "=工资表!$D$" + first + ":$D$" + last);
  }

  struct Expect {
    std::string cell, text;
  };
  void Check(Worksheet& s, const std::vector<Expect>& expected) {
    for (const Expect& e : expected)
      EXPECT_EQ(Text(s, e.cell), e.text) << s.Name() << "!" << e.cell;
  }

  Application app;
  WorkbookPtr book = app.NewWorkbook();
  WorksheetPtr sheet = app.ActiveWorksheet();
  WorksheetPtr other;
};

TEST_F(FormulaCellsTest, ACellHoldsItsFormulaAndReadersSeeItsLastValue) {
  sheet->Cells(1, 1).SetValue(Value::Number(7));
  Put("B1", "=A1*2", Value::Number(14));
  Put("C1", "=A1+B1");  // not calculated yet
  EXPECT_EQ(Text(*sheet, "B1"), "=A1*2");
  EXPECT_EQ(Text(*sheet, "C1"), "=A1+B1");
  EXPECT_EQ(Text(*sheet, "A1"), "");
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(14));
  EXPECT_TRUE(sheet->Get(1, 3).IsEmpty()) << "a formula without a known value holds none";
  Block b = sheet->RangeAt("A1:C1").Values();
  EXPECT_EQ(b(1, 2), Value::Number(14));
  EXPECT_TRUE(b(1, 3).IsEmpty());
  // A formula cell without a value still fills its cell.
  EXPECT_EQ(sheet->UsedRange().Address(), "$A$1:$C$1");
  EXPECT_EQ(sheet->FormulaCount(), 2u);

  // Writing a value replaces the formula, as a block, one cell or a clearing does.
  sheet->Cells(1, 2).SetValue(Value::Number(3));
  EXPECT_EQ(Text(*sheet, "B1"), "");
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(3));
  Put("B1", "=A1*2", Value::Number(14));
  Block values(1, 2);
  values(1, 1) = Value::Text("x");
  sheet->RangeAt("B1:C1").SetValues(values);
  EXPECT_EQ(Text(*sheet, "B1"), "");
  EXPECT_EQ(Text(*sheet, "C1"), "");
  Put("C1", "=A1");
  sheet->RangeAt("C1").ClearContents();
  EXPECT_EQ(Text(*sheet, "C1"), "");
  EXPECT_EQ(sheet->FormulaCount(), 0u);
  // The undo history keeps the replaced formulas until it ends.
  EXPECT_GT(book->Formulas().size(), 0u);
  book->EndHistory();
  EXPECT_EQ(book->Formulas().size(), 0u) << "every formula let go is released";
}

TEST_F(FormulaCellsTest, ReadingAFileSetsValuesBesideFormulas) {
  Put("A1", "=1+1");
  sheet->PutCell(1, 1, Value::Number(2), 0);  // a file's reader: the formula stays
  EXPECT_EQ(Text(*sheet, "A1"), "=1+1");
  EXPECT_EQ(sheet->Get(1, 1), Value::Number(2));
  sheet->PutCell(2, 1, Value::Boolean(true), 0);
  sheet->AttachFormula(2, 1, book->Formulas().Parse("A1=2", {2, 1}));
  EXPECT_EQ(Text(*sheet, "A2"), "=A1=2");
  EXPECT_EQ(sheet->Get(2, 1), Value::Boolean(true));
}

TEST_F(FormulaCellsTest, AFilledDownColumnSharesOneFormula) {
  for (int r = 2; r <= 1001; ++r) {
    std::string n = std::to_string(r);
    Put("C" + n, "=A" + n + "-B" + n, Value::Number(r));
  }
  EXPECT_EQ(book->Formulas().size(), 1u);
  EXPECT_EQ(Text(*sheet, "C500"), "=A500-B500");
  EXPECT_EQ(sheet->FormulaCount(), 1000u);
}

TEST_F(FormulaCellsTest, AnArrayFormulaBelongsToItsBlockUntilOneOfItsCellsIsWritten) {
  formula::FormulaId id = book->Formulas().Parse("A1:A3*2", {1, 2});
  for (int r = 1; r <= 3; ++r) sheet->PutCell(r, 2, Value::Number(2 * r), 0);
  sheet->SetArrayFormula(Rect{1, 2, 3, 2}, id);
  EXPECT_EQ(Text(*sheet, "B1"), "{=A1:A3*2}");
  EXPECT_EQ(Text(*sheet, "B3"), "{=A1:A3*2}");
  EXPECT_EQ(sheet->FormulaAt(1, 2), 0u) << "the block's cells have no formula of their own";
  EXPECT_EQ(sheet->Get(2, 2), Value::Number(4));
  sheet->InsertRows(1, 2);
  ASSERT_EQ(sheet->ArrayFormulas().size(), 1u);
  EXPECT_EQ(sheet->ArrayFormulas()[0].range, (Rect{3, 2, 5, 2}));
  EXPECT_EQ(Text(*sheet, "B5"), "{=A3:A5*2}");
  sheet->Cells(4, 2).SetValue(Value::Number(0));
  EXPECT_TRUE(sheet->ArrayFormulas().empty());
  EXPECT_EQ(Text(*sheet, "B3"), "");
  EXPECT_EQ(sheet->Get(3, 2), Value::Number(2)) << "the other cells keep their values";
}

TEST_F(FormulaCellsTest, InsertedRowsMoveEveryReference) {
  Payroll();
  sheet->InsertRows(3, 1);
  Check(*sheet, {{"D2", "=B2-C2"},
                 {"D3", ""},
                 {"D4", "=B4-C4"},
                 {"D5", "=B5-C5"},
                 {"E2", "=SUM(D$2:D2)"},
                 {"E4", "=SUM(D$2:D4)"},
                 {"E5", "=SUM(D$2:D5)"},
                 {"H5", "=D5*$G$1"},
                 {"F1", "=COUNTA(A2:A5)"},
                 {"D7", "=SUM(D2:D5)"}});
  Check(*other, {{"A1", "=工资表!D2"}, {"A2", "=SUM(工资表!D:D)"}, {"A3", "=工资表!$E$5"}});
  EXPECT_EQ(NameText("净额"), "=工资表!$D$2:$D$5");
  // Rows inserted at the top push the heading formula down too.
  sheet->InsertRows(1, 2);
  Check(*sheet, {{"F3", "=COUNTA(A4:A7)"}, {"E7", "=SUM(D$4:D7)"}, {"D9", "=SUM(D4:D7)"}});
  Check(*other, {{"A1", "=工资表!D4"}, {"A3", "=工资表!$E$7"}});
}

TEST_F(FormulaCellsTest, InsertedColumnsMoveEveryReference) {
  Payroll();
  sheet->InsertColumns(4, 1);  // the tax tool's new column beside C
  Check(*sheet, {{"E2", "=B2-C2"},
                 {"F4", "=SUM(E$2:E4)"},
                 {"I3", "=E3*$H$1"},
                 {"G1", "=COUNTA(A2:A4)"},
                 {"E6", "=SUM(E2:E4)"},
                 {"D2", ""}});
  Check(*other, {{"A1", "=工资表!E2"}, {"A2", "=SUM(工资表!E:E)"}, {"A3", "=工资表!$F$4"}});
  EXPECT_EQ(NameText("净额"), "=工资表!$E$2:$E$4");
  sheet->InsertColumns(1, 2);
  Check(*sheet, {{"G2", "=D2-E2"}, {"K3", "=G3*$J$1"}});
  Check(*other, {{"A2", "=SUM(工资表!G:G)"}});
}

TEST_F(FormulaCellsTest, CopiedRowsMoveRelativePartsByTheDistanceCopied) {
  Payroll();
  // Copy a row onto another, and insert copied rows (the salary slips of the script host).
  sheet->RangeAt("3:3").Copy(sheet->RangeAt("8:8"));
  Check(*sheet, {{"D8", "=B8-C8"}, {"E8", "=SUM(D$2:D8)"}, {"H8", "=D8*$G$1"}});
  sheet->RangeAt("2:2").Copy();
  sheet->RangeAt("5:5").Insert();
  Check(*sheet, {{"D5", "=B5-C5"}, {"E5", "=SUM(D$2:D5)"}, {"D7", "=SUM(D2:D4)"}});
  // A copy whose references fall off the sheet reads #REF! there.
  Put("A20", "=A19");
  sheet->RangeAt("20:20").Copy(sheet->RangeAt("1:1"));
  EXPECT_EQ(Text(*sheet, "A1"), "=#REF!");
}

TEST_F(FormulaCellsTest, ArrangedRowsFollowTheirRowsAndCopiesArePlaced) {
  Payroll();
  // Slips with one heading row: heading, employee, empty row, and again; rows below follow.
  sheet->ArrangeRows({1, 2, 0, 1, 3, 0, 1, 4, 5, 6});
  Check(*sheet, {{"D2", "=B2-C2"},
                 {"D5", "=B5-C5"},
                 {"D8", "=B8-C8"},
                 {"E2", "=SUM(D$2:D2)"},
                 {"E5", "=SUM(D$2:D5)"},
                 {"E8", "=SUM(D$2:D8)"},
                 {"H8", "=D8*$G$1"},
                 {"F1", "=COUNTA(A2:A8)"},
                 {"F4", "=COUNTA(A5:A11)"},
                 {"D10", "=SUM(D2:D8)"}});
  Check(*other, {{"A1", "=工资表!D2"}, {"A3", "=工资表!$E$8"}});
  EXPECT_EQ(NameText("净额"), "=工资表!$D$2:$D$8");
  // Rows that do not keep their order leave every formula's text as it was.
  sheet->ArrangeRows({2, 1});
  Check(*sheet, {{"D1", "=B2-C2"}, {"F2", "=COUNTA(A2:A8)"}});
}

TEST_F(FormulaCellsTest, RenamedAndDeletedSheetsAreFollowed) {
  Payroll();
  Put("G2", "='汇总 表'!A1");
  other->SetName("合计");
  EXPECT_EQ(Text(*sheet, "G2"), "=合计!A1");
  book->DefineName("局部", other.get(), book->Formulas().Parse("工资表!$B$2", {1, 1}));
  app.SetDisplayAlerts(false);
  other->Delete();
  EXPECT_EQ(Text(*sheet, "G2"), "=#REF!A1");
  for (const DefinedName& n : book->Names()) EXPECT_NE(n.name, "局部");
  // The sheet's own formulas went with it; the rest of the workbook still holds its own.
  EXPECT_EQ(Text(*sheet, "D2"), "=B2-C2");
  book->RenameSheet(sheet.get(), "工资");
  EXPECT_EQ(NameText("净额"), "=工资!$D$2:$D$4");
}

TEST_F(FormulaCellsTest, CellsInsertedDownKeepTheTextsOfTheFormulasTheyMove) {
  Put("B2", "=A1+1");
  sheet->InsertCellsDown(Rect{1, 2, 2, 2});
  EXPECT_EQ(Text(*sheet, "B4"), "=A1+1");
  EXPECT_EQ(Text(*sheet, "B2"), "");
}

// Formulas typed down columns are read from the entry the cell above gave. Rows and columns
// inserted and deleted among them, formulas typed into moved and inserted cells, and undoing
// and redoing each step leave every cell with the formula and the value it should have.
TEST_F(FormulaCellsTest, TypedDownFormulasFollowInsertsDeletesAndUndo) {
  sheet->SetName("工资表");
  other = book->Worksheets().Add();
  other->SetName("汇总 表");
  Name("税率", "=0.1");
  sheet->Cells(1, 7).SetValue(Value::Number(2));
  for (int r = 2; r <= 9; ++r) {
    sheet->Cells(r, 2).SetValue(Value::Number(100 * r));
    sheet->Cells(r, 3).SetValue(Value::Number(r));
    other->Cells(r, 1).SetValue(Value::Number(1000 + r));
  }
  book->EndHistory();
  book->StartHistory();
  auto type = [&](const std::string& cell, const std::string& text) {
    sheet->RangeAt(cell).Enter(text);
  };
  auto typeRow = [&](int r) {
    std::string n = std::to_string(r);
    type("D" + n, "=B" + n + "-C" + n);
    type("E" + n, "=SUM(D$2:D" + n + ")*$G$1");
    type("F" + n, "='汇总 表'!$A" + n + "*税率+B" + n);
  };
  auto value = [&](const std::string& cell) {
    formula::CellPos at = At(cell);
    return TextForm(sheet->Get(at.row, at.col));
  };
  std::vector<std::string> dumps{test::DumpBook(*book)};
  auto step = [&](const std::function<void()>& op) {
    {
      Application::Action action(app);
      op();
    }
    dumps.push_back(test::DumpBook(*book));
  };

  step([&] {
    for (int r = 2; r <= 9; ++r) typeRow(r);
  });
  EXPECT_EQ(book->Formulas().size(), 4u) << "one entry a column, and the name's";
  Check(*sheet, {{"D9", "=B9-C9"}, {"E9", "=SUM(D$2:D9)*$G$1"}, {"F9", "='汇总 表'!$A9*税率+B9"}});
  EXPECT_EQ(value("E9"), std::to_string(2 * 99 * (2 + 3 + 4 + 5 + 6 + 7 + 8 + 9)));
  EXPECT_EQ(value("F9"), "1000.9");

  step([&] { sheet->InsertRows(5, 2); });
  step([&] {
    for (int r : {5, 6}) typeRow(r);
  });
  Check(*sheet, {{"D11", "=B11-C11"},
                 {"E11", "=SUM(D$2:D11)*$G$1"},
                 {"F11", "='汇总 表'!$A9*税率+B11"},
                 {"E6", "=SUM(D$2:D6)*$G$1"},
                 {"F5", "='汇总 表'!$A5*税率+B5"}});
  EXPECT_EQ(value("E11"), std::to_string(2 * 99 * 44));
  EXPECT_EQ(value("F11"), "1000.9");
  EXPECT_EQ(value("D6"), "0");

  step([&] { sheet->DeleteRows(2, 1); });
  Check(*sheet, {{"D2", "=B2-C2"}, {"E2", "=SUM(D$2:D2)*$G$1"}, {"E10", "=SUM(D$2:D10)*$G$1"}});
  EXPECT_EQ(value("E10"), std::to_string(2 * 99 * 42));

  step([&] { sheet->DeleteColumns(3, 1); });
  Check(*sheet,
        {{"C3", "=B3-#REF!"}, {"D10", "=SUM(C$2:C10)*$F$1"}, {"E4", "='汇总 表'!$A5*税率+B4"}});
  EXPECT_EQ(value("C3"), "#REF!");
  EXPECT_EQ(value("D10"), "#REF!");

  step([&] {
    type("C4", "=B4-#REF!");
    type("C5", "=B5-C4");
    type("D11", "=SUM(C$2:C11)*$F$1");
  });
  Check(*sheet, {{"C4", "=B4-#REF!"}, {"C5", "=B5-C4"}, {"D11", "=SUM(C$2:C11)*$F$1"}});
  EXPECT_EQ(value("C4"), "#REF!");
  EXPECT_EQ(value("C5"), "#REF!");

  History& h = *book->GetHistory();
  for (size_t k = dumps.size() - 1; k > 0; --k) {
    ASSERT_TRUE(h.Undo());
    EXPECT_EQ(test::DumpBook(*book), dumps[k - 1]) << "undoing step " << k;
  }
  for (size_t k = 1; k < dumps.size(); ++k) {
    ASSERT_TRUE(h.Redo());
    EXPECT_EQ(test::DumpBook(*book), dumps[k]) << "redoing step " << k;
  }
}

}  // namespace
}  // namespace sp
