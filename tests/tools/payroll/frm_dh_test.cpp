/*
 * Covers splitting amounts of money into notes, first as plain functions and then through the
 * frmDH window. BreakDownAmounts rounds each amount, hands out denominations from the largest down
 * and keeps what is left over, and CashTotalsText turns the totals into the text shown in Text1.
 * In the window tests a selection is made, the boxes are set and OK is clicked; the outcome is
 * then read from the text box, the message list and the 【兑换零钱】 sheet. A run reads the selection
 * that is current when OK is clicked, so tests that run twice must go back to the source sheet
 * first.
 */
#include "tools/payroll/frm_dh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/style.h"
#include "host/window_system.h"
#include "host/workbook.h"
#include "tools/registry.h"

namespace sp::tools {
namespace {

// Block cells are counted from 1 and the vector from 0, hence the shift by one in the loop.
Block Column(const std::vector<Value>& values) {
  Block b(static_cast<int>(values.size()), 1);
  for (size_t i = 0; i < values.size(); ++i) b(static_cast<int>(i) + 1, 1) = values[i];
  return b;
}

Value N(double d) { return Value::Number(d); }
Value T(const char* s) { return Value::Text(s); }

// Largest first. The columns of the counts follow this order, and so do the lines of the totals
// text.
const std::vector<std::string> kAll{"100", "50", "20", "10", "5", "2", "1"};

// Each row of a block in text form, tab-separated.
std::vector<std::string> Rows(const Block& b) {
  // Empty cells leave only their tabs, so a blank row over two denominations reads as one tab and
  // a blank row over seven as six tabs.
  std::vector<std::string> out;
  for (int r = 1; r <= b.rows(); ++r) {
    std::string line;
    for (int c = 1; c <= b.cols(); ++c) line += (c > 1 ? "\t" : "") + TextForm(b(r, c));
    out.push_back(line);
  }
  return out;
}

TEST(RoundHalfEvenTest, TiesGoToTheEvenNeighbour) {
  // 2.5 goes down to 2 while 3.5 goes up to 4. The value 1e17 is beyond the range where a double
  // can hold fractions, so it must come back unchanged.
  const std::pair<double, double> cases[] = {{0.5, 0},   {1.5, 2},   {2.5, 2},     {3.5, 4},
                                             {4.5, 4},   {0.49, 0},  {0.51, 1},    {2.4999, 2},
                                             {188, 188}, {27.5, 28}, {1e17, 1e17}, {0, 0}};
  for (auto [x, want] : cases) EXPECT_EQ(RoundHalfEven(x), want) << x;
}

// 188 takes one note of each kind, 3.5 rounds to 4 and takes two 2s, and -27 counts as 27, which
// is 20 + 5 + 2. The 2元 total is therefore 1 + 2 + 1 = 4. The split is greedy and does not go
// back: with only 5 and 2, 8 becomes 5 + 2 with 1 uncovered, although four 2s would cover it.
TEST(BreakDownAmountsTest, GreedyCountsPerAmountAndTotals) {
  struct Case {
    const char* name;
    std::vector<Value> amounts;
    std::vector<std::string> denominations;
    std::vector<std::string> counts;  // rows of C
    // Each line starts with a line break, so the text begins with one. The uncovered line appears
    // only when the summed remainder is not zero. If no value was numeric the totals are empty
    // rather than zero, and 张 stands without a number.
    std::string text;
  };
  const Case cases[] = {
      {"the four amounts",
       {N(188), N(0), N(3.5), N(-27)},
       kAll,
       {"1\t1\t1\t1\t1\t1\t1", "0\t0\t0\t0\t0\t0\t0", "0\t0\t0\t0\t0\t2\t0", "0\t0\t1\t0\t1\t1\t0"},
       "\r\n100元\t1张\r\n50元\t1张\r\n20元\t2张\r\n10元\t1张\r\n5元\t2张\r\n2元\t4张\r\n1元\t1张"},
      {"ties to even",
       {N(2.5), N(0.5)},
       kAll,
       {"0\t0\t0\t0\t0\t1\t0", "0\t0\t0\t0\t0\t0\t0"},
       "\r\n100元\t0张\r\n50元\t0张\r\n20元\t0张\r\n10元\t0张\r\n5元\t0张\r\n2元\t1张\r\n1元\t0张"},
      {"only 100 and 1", {N(257)}, {"100", "1"}, {"2\t57"}, "\r\n100元\t2张\r\n1元\t57张"},
      {"only 5 and 2: remainder reported",
       {N(8)},
       {"5", "2"},
       {"1\t1"},
       "\r\n5元\t1张\r\n2元\t1张\r\n未兑换金额\t1元"},
      {"only 5 and 2: remainders summed",
       {N(8), N(3), N(9)},
       {"5", "2"},
       {"1\t1", "0\t1", "1\t2"},
       "\r\n5元\t2张\r\n2元\t4张\r\n未兑换金额\t2元"},
      {"only 5 and 2: paid in full, no remainder line",
       {N(9), N(4)},
       {"5", "2"},
       {"1\t2", "0\t2"},
       "\r\n5元\t1张\r\n2元\t4张"},
      {"texts, booleans, errors and empties",
       {T("金额"), Value(), T("1,234"), Value::Boolean(true), Value::Error(ErrorCode::NA), T("")},
       {"100", "1"},
       {"\t", "\t", "12\t34", "0\t1", "\t", "\t"},
       "\r\n100元\t12张\r\n1元\t35张"},
      {"a pay date on top, a date with a time, a currency amount",
       {Value::Date(45306), N(188), Value::Date(45306.75), Value::Currency(88)},
       kAll,
       {"\t\t\t\t\t\t", "1\t1\t1\t1\t1\t1\t1", "\t\t\t\t\t\t", "0\t1\t1\t1\t1\t1\t1"},
       "\r\n100元\t1张\r\n50元\t2张\r\n20元\t2张\r\n10元\t2张\r\n5元\t2张\r\n2元\t2张\r\n1元\t2张"},
      {"nothing numeric: totals stay empty",
       {T("金额"), Value()},
       {"50", "1"},
       {"\t", "\t"},
       "\r\n50元\t张\r\n1元\t张"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Text such as 1,234 counts as a number and true counts as 1, which makes the 1元 total 34 + 1
    // = 35. Dates, errors, empties and other texts get blank counts and add nothing to the totals.
    CashBreakdown b = BreakDownAmounts(Column(c.amounts), c.denominations);
    EXPECT_EQ(Rows(b.counts), c.counts);
    EXPECT_EQ(CashTotalsText(b), c.text);
  }
}

TEST(BreakDownAmountsTest, AmountsAreMadeNonNegativeAndRoundedOthersKept) {
  CashBreakdown b = BreakDownAmounts(Column({T("金额"), N(-27), N(3.5), T("12.5"), Value()}), kAll);
  EXPECT_EQ(b.amounts(1, 1), T("金额"));
  EXPECT_EQ(b.amounts(2, 1), N(27));
  EXPECT_EQ(b.amounts(3, 1), N(4));
  // A numeric text is replaced by the rounded number, and 12.5 is a tie that goes to the even 12.
  EXPECT_EQ(b.amounts(4, 1), N(12));
  EXPECT_TRUE(b.amounts(5, 1).IsEmpty());
}

TEST(BreakDownAmountsTest, DatesKeepTheirValue) {
  CashBreakdown b = BreakDownAmounts(Column({Value::Date(45306), N(-3)}), kAll);
  // A date must not be rounded into its serial number, because the detail would then show it as an
  // amount.
  EXPECT_EQ(b.amounts(1, 1), Value::Date(45306));
  EXPECT_EQ(b.amounts(2, 1), N(3));
}

TEST(BreakDownAmountsTest, NoDenominationIsAFailure) {
  try {
    BreakDownAmounts(Column({N(1)}), {});
    // Reached only if the call returns normally; without it a missing exception would let the test
    // pass.
    FAIL() << "no failure";
  } catch (const HostError& e) {
    EXPECT_STREQ(e.what(), "请至少选取一种面值!");
  }
}

// 1e15 + 88 is still exact in a double. The count of 100s is 10000000000000, too large for a
// 32-bit integer, and the remaining 88 splits into 50 + 20 with 18 uncovered.
TEST(BreakDownAmountsTest, HugeAmountsKeepCountsAndRemaindersConsistent) {
  CashBreakdown b = BreakDownAmounts(Column({N(1e15 + 88)}), {"100", "50", "20"});
  EXPECT_EQ(Rows(b.counts), (std::vector<std::string>{"10000000000000\t1\t1"}));
  EXPECT_EQ(b.uncovered, 18);
}

// Holds a headless application with one workbook and the window under test. Message boxes end up
// in ws, where the tests count them.
class CashWindowTest : public ::testing::Test {
 protected:
  CashWindowTest() {
    app.SetWindows(&ws);
    book = app.NewWorkbook();
    sh = app.ActiveWorksheet();
  }
  // Each call creates a new window and stores it in the fixture, which lets go of the previous
  // one. Tick, Detail, Run and Text act on the latest window only. The cast to a reference throws
  // if the window has another type.
  frmDH& Open() {
    window = NewCashBreakdownWindow(app);
    window->Handle();
    window->Show();
    return dynamic_cast<frmDH&>(*window);
  }
  // Clears the seven denomination boxes before setting the named ones, so the list is the complete
  // choice. The numbers follow the denominations from 100 (1) to 1 (7), and the detail box Check8
  // is left alone.
  void Tick(std::initializer_list<int> boxes) {
    for (int m = 1; m <= 7; ++m) window->Get<CheckBox>("Check" + std::to_string(m)).SetValue(0);
    for (int m : boxes) window->Get<CheckBox>("Check" + std::to_string(m)).SetValue(1);
  }
  void Detail(bool on) { window->Get<CheckBox>("Check8").SetValue(on ? 1 : 0); }
  void Run() { window->Get<CommandButton>("OKButton").Click(); }
  std::string Text() { return window->Get<TextBox>("Text1").Text(); }
  // Null when the workbook has no such sheet, which tests use to show that no detail was written.
  WorksheetPtr ResultSheet() { return book->SheetByName("【兑换零钱】"); }
  std::vector<std::string> Cells(Worksheet& s, const std::string& address) {
    return Rows(s.RangeAt(address).Values());
  }

  Application app;
  HeadlessWindowSystem ws;
  WorkbookPtr book;
  WorksheetPtr sh;
  // Declared last and so destroyed first, while the application and window system still exist.
  std::shared_ptr<ToolWindow> window;
};

// Totals for 188, 0, 3.5 and -27 with every denomination ticked.
const char* kAllFour =
    "\r\n100元\t1张\r\n50元\t1张\r\n20元\t2张\r\n10元\t1张\r\n5元\t2张\r\n2元\t4张\r\n1元\t1张";

// Totals for 188 alone, which is the sum of the seven denominations.
const char* kOneEach =
    "\r\n100元\t1张\r\n50元\t1张\r\n20元\t1张\r\n10元\t1张\r\n5元\t1张\r\n2元\t1张\r\n1元\t1张";

TEST_F(CashWindowTest, WindowLoadsWithEveryDenominationTicked) {
  frmDH& w = Open();
  EXPECT_EQ(w.ClassName(), "frmDH");
  EXPECT_EQ(w.caption, "兑换零钱");
  EXPECT_EQ(w.width, 6555);
  EXPECT_EQ(w.height, 3090);
  EXPECT_TRUE(w.fixedBorder);
  EXPECT_FALSE(w.maxButton);
  EXPECT_EQ(w.defaultButton, "CancelButton");
  // The window takes the sheet that is active when it opens.
  EXPECT_EQ(w.Sheet(), sh);
  struct Expected {
    const char* name;
    const char* caption;
    int left, top;
    const char* container;
  };
  const Expected boxes[] = {
      {"Check1", "100元", 150, 240, "Frame1"}, {"Check2", "50元", 1200, 240, "Frame1"},
      {"Check3", "20元", 120, 840, "Frame1"},  {"Check4", "10元", 1200, 840, "Frame1"},
      {"Check5", "5元", 120, 1440, "Frame1"},  {"Check6", "2元", 1200, 1440, "Frame1"},
      {"Check7", "1元", 120, 2040, "Frame1"},  {"Check8", "是否显示明细数据", 2760, 2520, ""},
  };
  for (const auto& e : boxes) {
    SCOPED_TRACE(e.name);
    const auto& c = w.Get<CheckBox>(e.name);
    EXPECT_EQ(c.caption, e.caption);
    EXPECT_EQ(c.left, e.left);
    EXPECT_EQ(c.top, e.top);
    EXPECT_EQ(c.container, e.container);
    // The denominations start ticked, while the detail box starts clear.
    EXPECT_EQ(c.Value(), std::string(e.name) == "Check8" ? 0 : 1);
  }
  EXPECT_EQ(w.Get<Frame>("Frame1").caption, "请选取面值");
  EXPECT_EQ(w.Get<CommandButton>("OKButton").caption, "确 定");
  EXPECT_EQ(w.Get<CommandButton>("CancelButton").caption, "取 消");
  EXPECT_EQ(w.Get<CommandButton>("CancelButton").left, 5160);
  EXPECT_EQ(w.Get<CommandButton>("CancelButton").top, 1680);
  const auto& text = w.Get<TextBox>("Text1");
  EXPECT_TRUE(text.multiLine);
  EXPECT_EQ(text.Text(), "");
  EXPECT_EQ(text.font.name, "宋体");
  EXPECT_EQ(text.font.size, 10.5);
  EXPECT_EQ(text.width, 2175);
}

TEST_F(CashWindowTest, TotalsAndDetailSheet) {
  // The selection includes its heading, which becomes a detail row with blank counts and does not
  // affect the totals.
  sh->RangeAt("B1:B5").SetValues(Column({T("实发"), N(188), N(0), N(3.5), N(-27)}));
  sh->RangeAt("B1:B5").Select();
  Open();
  Detail(true);
  Run();
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Text(), kAllFour);
  auto result = ResultSheet();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(app.ActiveSheet(), result);
  EXPECT_EQ(book->Sheets().back(), result);
  // The first column shows the amounts as they were split, so 3.5 appears as 4 and -27 as 27.
  EXPECT_EQ(Cells(*result, "A1:H6"), (std::vector<std::string>{
                                         "\t100\t50\t20\t10\t5\t2\t1",
                                         "实发\t\t\t\t\t\t\t",
                                         "188\t1\t1\t1\t1\t1\t1\t1",
                                         "0\t0\t0\t0\t0\t0\t0\t0",
                                         "4\t0\t0\t0\t0\t0\t2\t0",
                                         "27\t0\t0\t1\t0\t1\t1\t0",
                                     }));
  EXPECT_TRUE(result->Get(1, 2).IsNumber());  // the denominations are stored as numbers
  EXPECT_EQ(DisplayText(result->Get(1, 2), result->CellStyle(1, 2).numberFormat), "100元");
  // The format of the heading row reaches column 26 however few denominations are chosen; the
  // first column and column 27 keep the general format.
  EXPECT_EQ(result->Cells(1, 26).NumberFormat(), "0\"元\"");
  EXPECT_EQ(result->Cells(1, 1).NumberFormat(), "General");
  EXPECT_EQ(result->Cells(1, 27).NumberFormat(), "General");
  EXPECT_EQ(Cells(*result, "A7:H7"),
            (std::vector<std::string>{"\t\t\t\t\t\t\t"}));  // no totals row
  EXPECT_EQ(result->ColumnWidth(1), kDefaultColumnWidth);
  // The selection's cells are never changed.
  EXPECT_EQ(Cells(*sh, "B2:B5"), (std::vector<std::string>{"188", "0", "3.5", "-27"}));
}

TEST_F(CashWindowTest, RerunReplacesTheDetailSheetAndOnlyTheChosenDenominationsAppear) {
  sh->RangeAt("A1:A2").SetValues(Column({N(257), N(8)}));
  sh->RangeAt("A1:A2").Select();
  Open();
  Detail(true);
  Run();
  // The first run left the result sheet active, so without this the second run would read its
  // selection from there.
  sh->Activate();
  Tick({1, 7});
  Run();
  // 257 gives two 100s and 57 ones, and 8 gives eight more ones, 65 in total.
  EXPECT_EQ(Text(), "\r\n100元\t2张\r\n1元\t65张");
  EXPECT_EQ(book->Worksheets().Count(), 2);
  auto result = ResultSheet();
  // The blank fourth column shows that nothing of the wider first table is left.
  EXPECT_EQ(Cells(*result, "A1:D3"),
            (std::vector<std::string>{"\t100\t1\t", "257\t2\t57\t", "8\t0\t8\t"}));
}

TEST_F(CashWindowTest, OnlyFiveAndTwoAddsTheUncoveredLine) {
  sh->RangeAt("A1").SetValue(N(8));
  sh->RangeAt("A1").Select();
  Open();
  Tick({5, 6});
  Run();
  EXPECT_EQ(Text(), "\r\n5元\t1张\r\n2元\t1张\r\n未兑换金额\t1元");
}

TEST_F(CashWindowTest, NoDenominationTickedEndsInTheInformationFrame) {
  sh->RangeAt("A1").SetValue(N(188));
  sh->RangeAt("A1").Select();
  Open();
  Run();
  // Fills the text box first, so that the later comparison can tell an untouched text from one
  // that was cleared.
  ASSERT_EQ(Text(), kOneEach);
  std::string before = Text();
  Tick({});
  Detail(true);
  int sheets = book->Worksheets().Count();
  // The failure comes from the empty denomination list and must leave both the totals and the
  // sheets as they were.
  Run();
  ASSERT_EQ(ws.Messages().size(), 1u);
  EXPECT_EQ(ws.Messages()[0].text, "请至少选取一种面值!");
  EXPECT_EQ(ws.Messages()[0].style, vbInformation);
  EXPECT_EQ(ws.Messages()[0].title, "系统提示");
  EXPECT_EQ(Text(), before);
  EXPECT_EQ(book->Worksheets().Count(), sheets);
}

TEST_F(CashWindowTest, DetailClearTouchesNoSheet) {
  sh->RangeAt("C5").SetValue(N(188));
  sh->RangeAt("C5").Select();  // one cell: one amount
  Open();
  Run();
  EXPECT_EQ(Text(), kOneEach);
  EXPECT_EQ(book->Sheets().size(), 1u);
  EXPECT_EQ(app.ActiveSheet(), sh);
}

// A refused selection is reported with the exclamation icon, unlike failures during the run, which
// use the information icon. The text box stays empty because neither run gets as far as the
// totals.
TEST_F(CashWindowTest, SelectionRefusalsUseTheExclamationIcon) {
  struct Case {
    const char* selection;
    const char* message;
  };
  const Case cases[] = {{"A1:B3", "此功能只能对单个区域的单列数据进行操作!"},
                        {"A1:A2,C1:C2", "此功能只能对单个区域进行操作!"}};
  sh->RangeAt("A1:C3").SetValue(N(5));
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selection);
    // Messages pile up across runs, so the list is emptied for the count of one to hold in each
    // case.
    ws.ClearMessages();
    sh->RangeAt(c.selection).Select();
    Run();
    ASSERT_EQ(ws.Messages().size(), 1u);
    EXPECT_EQ(ws.Messages()[0].text, c.message);
    EXPECT_EQ(ws.Messages()[0].style, vbExclamation);
    EXPECT_EQ(Text(), "");
  }
}

TEST_F(CashWindowTest, PictureSelectedDoesNothing) {
  Open();
  // With something other than cells selected, the run ends without a message or any totals.
  book->SetNonRangeSelection("Picture");
  Run();
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Text(), "");
}

TEST_F(CashWindowTest, WholeColumnIsClippedToTheUsedRows) {
  sh->RangeAt("A1:A3").SetValues(Column({T("金额"), N(100), N(50)}));
  sh->RangeAt("D1").SetValue(T("x"));
  sh->RangeAt("A:A").Select();
  Open();
  Detail(true);
  Run();
  EXPECT_EQ(
      Text(),
      "\r\n100元\t1张\r\n50元\t1张\r\n20元\t0张\r\n10元\t0张\r\n5元\t0张\r\n2元\t0张\r\n1元\t0张");
  // One heading row plus the three used rows of the column; the rest of the 65536 rows are not
  // written.
  EXPECT_EQ(ResultSheet()->LastRowInColumn(1), 4);
}

// The window was opened on the first sheet, but the column is read and clipped on the sheet that
// is active at the click. Clipping to the two rows used on the first sheet would count only two
// 100s instead of five.
TEST_F(CashWindowTest, WholeColumnOnAnotherSheetReadsThatSheet) {
  sh->RangeAt("A1:A2").SetValues(Column({N(1), N(1)}));
  Open();
  auto other = book->Worksheets().Add();
  other->RangeAt("A1:A5").SetValues(Column({N(100), N(100), N(100), N(100), N(100)}));
  other->RangeAt("A:A").Select();
  Run();
  EXPECT_EQ(
      Text(),
      "\r\n100元\t5张\r\n50元\t0张\r\n20元\t0张\r\n10元\t0张\r\n5元\t0张\r\n2元\t0张\r\n1元\t0张");
}

TEST_F(CashWindowTest, TextAmountsThatAreNotNumbersStayTexts) {
  // Written as they are, so that 001 is still a text in the sheet when the run reads it.
  sh->RangeAt("A1:A3").SetValues(Column({T("3/4"), T("001"), N(7)}), WriteMode::AsIs);
  sh->RangeAt("A1:A3").Select();
  Open();
  Detail(true);
  Run();
  auto result = ResultSheet();
  // Must not turn into a date or a fraction when written to the result sheet. The 001 below it
  // counts as a number and arrives as 1.
  EXPECT_EQ(result->Get(2, 1), T("3/4"));
  EXPECT_EQ(result->Get(3, 1), N(1));
  EXPECT_EQ(result->Get(4, 1), N(7));
}

TEST_F(CashWindowTest, ProtectedWorkbookFailsInTheInformationFrameAfterTheTotals) {
  sh->RangeAt("A1").SetValue(N(188));
  sh->RangeAt("A1").Select();
  Open();
  Detail(true);
  book->ProtectStructure(true);
  Run();
  ASSERT_EQ(ws.Messages().size(), 1u);
  EXPECT_EQ(ws.Messages()[0].style, vbInformation);
  EXPECT_FALSE(ws.Messages()[0].text.empty());
  // The totals are written before the sheet is added, so they survive the failure. The 13 is a
  // length in bytes: 元 and 张 take three each in UTF-8.
  EXPECT_EQ(Text().substr(0, 13), "\r\n100元\t1张");
  EXPECT_EQ(ResultSheet(), nullptr);
}

TEST_F(CashWindowTest, DetailReachingPastTheLastRowIsRefusedBeforeTheOldSheetGoes) {
  sh->RangeAt("A1").SetValue(N(188));
  sh->RangeAt("A1").Select();
  Open();
  Detail(true);
  Run();
  ASSERT_NE(ResultSheet(), nullptr);
  // A copy of the sheet list, compared later to show that the same sheets are still there in the
  // same order.
  const auto sheetsBefore = book->Sheets();

  // Amounts down to the last row: their detail would end one row past the sheet.
  sh->RangeAt("A65536").SetValue(N(100));
  // The value in the last row makes the used rows reach 65536, so the clipped whole column is as
  // long as the explicit range. With the heading row the detail would need 65537 rows.
  for (const char* selection : {"A:A", "A1:A65536"}) {
    SCOPED_TRACE(selection);
    ws.ClearMessages();
    sh->Activate();
    sh->RangeAt(selection).Select();
    Run();
    ASSERT_EQ(ws.Messages().size(), 1u);
    EXPECT_EQ(ws.Messages()[0].style, vbInformation);
    EXPECT_NE(ws.Messages()[0].text.find("【兑换零钱】"), std::string::npos)
        << ws.Messages()[0].text;
    EXPECT_NE(ws.Messages()[0].text.find("65536"), std::string::npos) << ws.Messages()[0].text;
    // The old result sheet is still there, whole, and no sheet was added.
    EXPECT_EQ(book->Sheets(), sheetsBefore);
    // The detail of the first run, 188 with one 100元 note, shows that the refusal came before
    // anything was replaced.
    EXPECT_EQ(ResultSheet()->Get(2, 1), N(188));
    EXPECT_EQ(ResultSheet()->Get(2, 2), N(1));
  }
  // The same amounts without the detail box only fill the totals.
  ws.ClearMessages();
  Detail(false);
  Run();
  EXPECT_TRUE(ws.Messages().empty());
  // 188 and 100 give one 100元 note each, so the size limit applies to the detail sheet and not to
  // the totals.
  EXPECT_EQ(Text().substr(0, 13), "\r\n100元\t2张");
}

TEST_F(CashWindowTest, CancelUnloadsAndTwoWindowsAreIndependent) {
  frmDH& first = Open();
  // Opening the second window overwrites the fixture's pointer, so this copy keeps the first
  // window alive for the reference used below.
  auto keep = window;
  Tick({1});
  frmDH& second = Open();
  EXPECT_EQ(second.Get<CheckBox>("Check2").Value(), 1);
  EXPECT_EQ(first.Get<CheckBox>("Check2").Value(), 0);
  // The default button is the cancel button, so pressing it unloads this window and clears its
  // sheet while the second one stays open.
  first.PressDefault();
  EXPECT_TRUE(first.Unloaded());
  EXPECT_EQ(first.Sheet(), nullptr);
  EXPECT_FALSE(second.Unloaded());
}

}  // namespace
}  // namespace sp::tools
