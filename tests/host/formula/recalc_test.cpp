#include "host/formula/recalc.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_book.h"

namespace sp::formula {
namespace {

using testing::MemoryBook;

CellPos At(std::string_view a1) {
  auto r = ParseArea(a1);
  EXPECT_TRUE(r) << a1;
  return CellPos{r->r1, r->c1};
}

class RecalcTest : public ::testing::Test {
 protected:
  RecalcTest() : book({"Sheet1", "工资 表"}), calc(book) {}

  void Formula(std::string_view cell, std::string_view text, int sheet = 0) {
    CellPos p = At(cell);
    ASSERT_TRUE(book.SetFormula(sheet, p.row, p.col, text)) << text;
  }
  void Put(std::string_view cell, Value v, int sheet = 0) {
    CellPos p = At(cell);
    book.Set(sheet, p.row, p.col, std::move(v));
    calc.CellsChanged(sheet, Rect{p.row, p.col, p.row, p.col});
  }
  std::string Get(std::string_view cell, int sheet = 0) {
    CellPos p = At(cell);
    return book.Shown(sheet, p.row, p.col);
  }

  MemoryBook book;
  Recalculator calc;
};

// Only what depends on a change is calculated, in the order of what it reads: a formula above
// its inputs waits for them.
TEST_F(RecalcTest, OnlyDependentsInDependencyOrder) {
  book.Set(0, 1, 1, Value::Number(1));
  Formula("A3", "B3+1");  // reads a formula below and right of it
  Formula("B3", "A1*2");
  Formula("C3", "SUM(A3:B3)");
  Formula("D1", "100+1");
  auto all = calc.RecalculateAll();
  EXPECT_EQ(all.calculated, 4u);
  EXPECT_EQ(Get("C3"), "5");
  book.Set(0, 1, 4, Value::Number(7));  // a stale value the next run must leave alone
  Put("A1", Value::Number(10));
  auto r = calc.Recalculate();
  EXPECT_EQ(r.calculated, 3u);
  EXPECT_EQ(Get("B3"), "20");
  EXPECT_EQ(Get("A3"), "21");
  EXPECT_EQ(Get("C3"), "41");
  EXPECT_EQ(Get("D1"), "7");
  EXPECT_TRUE(r.circular.empty());
  // Nothing changed: nothing calculated.
  EXPECT_EQ(calc.Recalculate().calculated, 0u);
}

// A running total down 2,000 rows: changing one input recalculates the totals from its row on
// and no others, to the values a full calculation gives.
TEST_F(RecalcTest, RunningTotalsFromTheChangedRowOn) {
  const int n = 2000;
  for (int r = 2; r <= n; ++r) {
    book.Set(0, r, 1, Value::Number(r));
    ASSERT_TRUE(book.SetFormula(0, r, 2, "ROUND(A" + std::to_string(r) + "*0.5,2)"));
    ASSERT_TRUE(book.SetFormula(0, r, 3, "SUM(B$2:B" + std::to_string(r) + ")"));
  }
  calc.RecalculateAll();
  EXPECT_EQ(book.Shown(0, n, 3), FormatGeneralNumber(0.5 * (n * (n + 1) / 2 - 1)));
  book.Set(0, 1500, 1, Value::Number(1500 + 1000));
  calc.CellsChanged(0, Rect{1500, 1, 1500, 1});
  auto r = calc.Recalculate();
  EXPECT_EQ(r.calculated, 1u + (n - 1500 + 1));
  EXPECT_EQ(book.Shown(0, 1499, 3), FormatGeneralNumber(0.5 * (1499 * 1500 / 2 - 1)));
  EXPECT_EQ(book.Shown(0, n, 3), FormatGeneralNumber(0.5 * (n * (n + 1) / 2 - 1) + 500));
}

// Whole columns, other sheets, defined names and array formulas carry changes too.
TEST_F(RecalcTest, WholeColumnsSheetsNamesAndArrays) {
  book.Set(0, 700, 1, Value::Number(5));
  Formula("G1", "SUM(A:A)");
  Formula("A1", "Sheet1!G1*10", 1);
  ASSERT_TRUE(book.DefineName("税率", "0.03"));
  Formula("H1", "G1*税率");
  book.Set(0, 1, 9, Value::Number(2));
  book.arrays.push_back({0, Rect{1, 10, 2, 10}, book.table.Parse("I1*{1;2}", CellPos{1, 10})});
  calc.RecalculateAll();
  EXPECT_EQ(Get("A1", 1), "50");
  EXPECT_EQ(Get("J2"), "4");
  Put("A700", Value::Number(6));
  Put("I1", Value::Number(3));
  calc.Recalculate();
  EXPECT_EQ(Get("G1"), "6");
  EXPECT_EQ(Get("A1", 1), "60");
  EXPECT_EQ(Get("H1"), "0.18");
  EXPECT_EQ(Get("J1"), "3");
  EXPECT_EQ(Get("J2"), "6");
  ASSERT_TRUE(book.DefineName("税率", "0.1"));
  calc.NameChanged("税率");
  EXPECT_EQ(calc.Recalculate().calculated, 1u);
  EXPECT_EQ(Get("H1"), "0.6");
}

// The cells of a circular reference get 0 and are reported; what reads them is calculated
// with that 0; a formula reading a range that holds it is circular too.
TEST_F(RecalcTest, CircularReferences) {
  Formula("A1", "B1+1");
  Formula("B1", "A1+1");
  Formula("C1", "A1+5");
  Formula("D2", "SUM(D1:D3)");
  Formula("E1", "IF(FALSE,E1,3)");  // names itself but never reads itself
  auto r = calc.RecalculateAll();
  ASSERT_EQ(r.circular.size(), 3u);
  EXPECT_EQ(r.circular[0], (SheetCell{0, 1, 1}));
  EXPECT_EQ(r.circular[1], (SheetCell{0, 1, 2}));
  EXPECT_EQ(r.circular[2], (SheetCell{0, 2, 4}));
  EXPECT_EQ(Get("A1"), "0");
  EXPECT_EQ(Get("B1"), "0");
  EXPECT_EQ(Get("C1"), "5");
  EXPECT_EQ(Get("D2"), "0");
  EXPECT_EQ(Get("E1"), "3");
}

// A chain of 20,000 formulas each reading the one below is calculated without deep recursion.
TEST_F(RecalcTest, LongChainUpward) {
  const int n = 20000;
  for (int r = 1; r < n; ++r)
    ASSERT_TRUE(book.SetFormula(0, r, 1, "A" + std::to_string(r + 1) + "+1"));
  book.Set(0, n, 1, Value::Number(1));
  auto r = calc.RecalculateAll();
  EXPECT_EQ(r.calculated, static_cast<size_t>(n - 1));
  EXPECT_EQ(book.Shown(0, 1, 1), std::to_string(n));
}

// Volatile functions are calculated every time; formulas without a value are calculated when
// asked, and formulas with one keep it until something they read changes.
TEST_F(RecalcTest, VolatileAndMissingValues) {
  Formula("A1", "NOW()");
  Formula("B1", "C1*2");
  book.Set(0, 1, 2, Value::Number(99));  // a cached value, kept
  Formula("D1", "E1+1");                 // no value yet
  Formula("F1", "D1*2");
  book.Set(0, 1, 6, Value::Number(-1));  // a cached value, but it reads a missing one
  book.Set(0, 1, 3, Value::Number(1));
  auto r = calc.CalculateMissing();
  EXPECT_EQ(Get("B1"), "99");
  EXPECT_EQ(Get("D1"), "1");
  EXPECT_EQ(Get("F1"), "2");
  EXPECT_EQ(Get("A1"), "45306.5");
  EXPECT_EQ(r.calculated, 3u);
  book.now = 45307.25;
  EXPECT_EQ(calc.Recalculate().calculated, 1u);
  EXPECT_EQ(Get("A1"), "45307.25");
}

// A formula calling an unknown function keeps the value its file gave it through full
// calculations, gives #NAME? once something it reads changes, and stops no other formula.
TEST_F(RecalcTest, UnknownFunctionsKeepTheirValueUntilAnInputChanges) {
  book.Set(0, 1, 1, Value::Number(2));
  Formula("B1", "FOO(A1)");
  book.Set(0, 1, 2, Value::Number(42));  // as the file holds it
  Formula("C1", "B1+A1");
  Formula("D1", "BAR()");  // no value: calculated to #NAME?
  calc.RecalculateAll();
  EXPECT_EQ(Get("B1"), "42");
  EXPECT_EQ(Get("C1"), "44");
  EXPECT_EQ(Get("D1"), "#NAME?");
  Put("A1", Value::Number(3));
  calc.Recalculate();
  EXPECT_EQ(Get("B1"), "#NAME?");
  EXPECT_EQ(Get("C1"), "#NAME?");
}

// The index answers which formulas read a cell, by single cells, runs of rows and whole
// columns.
TEST_F(RecalcTest, DirectDependents) {
  Formula("B1", "A5");
  Formula("B2", "SUM(A1:A10)");
  Formula("B3", "SUM(A:A)");
  Formula("B4", "A6");
  Formula("B5", "SUM(A6:A9)");
  auto deps = calc.DirectDependents(SheetCell{0, 5, 1});
  ASSERT_EQ(deps.size(), 3u);
  EXPECT_EQ(deps[0], (SheetCell{0, 1, 2}));
  EXPECT_EQ(deps[1], (SheetCell{0, 2, 2}));
  EXPECT_EQ(deps[2], (SheetCell{0, 3, 2}));
  EXPECT_EQ(calc.DirectDependents(SheetCell{0, 11, 1}).size(), 1u);
  EXPECT_EQ(calc.DirectDependents(SheetCell{0, 7, 1}).size(), 3u);
}

// Formulas filled down over a run fixed at both ends share it in the index; each of them is
// still found, and recalculated once.
TEST_F(RecalcTest, SharedFixedRuns) {
  for (int r = 1; r <= 5; ++r) book.Set(0, r, 1, Value::Number(r));
  for (int r = 1; r <= 4; ++r)
    ASSERT_TRUE(book.SetFormula(0, r, 3, "SUM($A$1:$A$5)*B" + std::to_string(r)));
  for (int r = 1; r <= 4; ++r) book.Set(0, r, 2, Value::Number(r));
  calc.RecalculateAll();
  EXPECT_EQ(calc.DirectDependents(SheetCell{0, 3, 1}).size(), 4u);
  EXPECT_EQ(calc.DirectDependents(SheetCell{0, 6, 1}).size(), 0u);
  Put("A3", Value::Number(13));
  Put("B4", Value::Number(10));
  EXPECT_EQ(calc.Recalculate().calculated, 4u);
  EXPECT_EQ(Get("C1"), "25");
  EXPECT_EQ(Get("C4"), "250");
}

// However a workbook lists its formulas (array formulas after the cells, sheets in any order),
// the index holds them in sheet, row and column order, sorted by counting when there are many:
// the dependents of a cell come in that order, and a formula reading cells listed after it
// still reads their new values.
TEST_F(RecalcTest, ManyFormulasAreIndexedInSheetRowAndColumnOrder) {
  book.Set(0, 1, 1, Value::Number(2));
  for (int sheet : {0, 1})
    for (int r = 2; r <= 1201; ++r)
      for (int c : {4, 2})
        ASSERT_TRUE(book.SetFormula(sheet, r, c, "Sheet1!$A$1*" + std::to_string(c)));
  for (int sheet : {1, 0})
    for (int r = 2; r <= 1200; r += 2)
      book.arrays.push_back(
          {sheet, Rect{r, 3, r + 1, 3}, book.table.Parse("Sheet1!$A$1*{3;3}", CellPos{r, 3})});
  ASSERT_TRUE(book.SetFormula(0, 1, 5, "'工资 表'!D1201+SUM(C2:C1201)"));
  std::vector<SheetCell> expected;
  for (int sheet : {0, 1})
    for (int r = 2; r <= 1201; ++r)
      for (int c = 2; c <= 4; ++c)
        if (c != 3 || r % 2 == 0) expected.push_back(SheetCell{sheet, r, c});
  EXPECT_EQ(calc.DirectDependents(SheetCell{0, 1, 1}), expected);
  calc.RecalculateAll();
  EXPECT_EQ(Get("E1"), "7208");
  Put("A1", Value::Number(1));
  EXPECT_EQ(calc.Recalculate().calculated, expected.size() + 1);
  EXPECT_EQ(Get("E1"), "3604");
  EXPECT_EQ(Get("C1201"), "3");
  EXPECT_EQ(book.Shown(1, 700, 4), "4");
}

}  // namespace
}  // namespace sp::formula
