// frmGS, the income tax window: the two tax functions, the window and its runs.

#include "tools/payroll/frm_gs.h"

#include <gtest/gtest.h>

#include <cmath>

#include "host/window_system.h"
#include "tools/registry.h"

namespace sp {
// Readable values in failure messages.
static void PrintTo(const Value& v, std::ostream* os) {
  *os << "kind " << static_cast<int>(v.kind()) << " \"" << TextForm(v) << "\"";
}
}  // namespace sp

namespace sp::tools {
namespace {

// ---------------------------------------------------------------- the tax functions

struct TaxCase {
  double value;  // income (forward) or tax (reverse), as an offset from the threshold for incomes
  // In forward cases this is the tax itself. In reverse cases it is the income as an offset from
  // the threshold, which the test adds back unless the tax is zero or less, where the expected
  // income is plainly 0.
  double expected;
};

// Income above the threshold is rounded up to a whole yuan, X, and then taxed at the rate of its
// bracket less a fixed amount. Offset 1499.99 becomes X = 1500 and gives 1500 * 3% = 45, while
// offset 1501 falls in the next bracket and gives 1501 * 10% - 105 = 45.1. The offsets sit on both
// sides of the bracket bounds, so a comparison that is off by one yuan shows up here.
TEST(TaxOnIncome, BracketEdgesForSeveralThresholds) {
  // Income T + offset gives the tax.
  const std::vector<TaxCase> cases = {
      {0, 0},         {0.01, 0.03},      {1, 0.03},        {333, 9.99},     {1499, 44.97},
      {1499.99, 45},  {1500, 45},        {1501, 45.1},     {4499, 344.9},   {4500, 345},
      {8999, 1244.8}, {9000, 1245},      {34999, 7744.75}, {35000, 7745},   {54999, 13744.7},
      {55000, 13745}, {79999, 22494.65}, {80000, 22495},   {100000, 31495}, {-0.01, 0},
      {-3500, 0},     {-100000, 0},
  };
  // The same offsets run against several thresholds because the tax may depend on the difference
  // alone. With threshold 0 the negative offsets also become negative incomes, which must give 0.
  for (double t : {3500.0, 2000.0, 0.0, 4800.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("threshold " + std::to_string(t) + " offset " + std::to_string(c.value));
      EXPECT_DOUBLE_EQ(TaxOnIncome(t + c.value, t), c.expected);
    }
  }
}

// Rounding to the fen by multiplying by 100 would turn 5e306 into 5e308, beyond the largest double
// (about 1.8e308). These amounts therefore fail if the functions scale before they round. At this
// size the fixed deduction vanishes, and the tax is simply 45% of the income.
TEST(TaxOnIncome, HugeIncomesDoNotOverflow) {
  EXPECT_DOUBLE_EQ(TaxOnIncome(5e306, 3500), 2.25e306);
  EXPECT_DOUBLE_EQ(TaxOnIncome(1e308, 3500), 4.5e307);
  // The expected value is the top bracket turned round: add the fixed 13505 back to the tax,
  // divide by the rate of 45%, then add the threshold.
  EXPECT_DOUBLE_EQ(IncomeForTax(1e306, 3500), RoundTo15((1e306 + 13505) / 0.45 + 3500));
}

TEST(TaxOnIncome, TaxableAmountIsRoundedUpToAWholeYuanFirst) {
  EXPECT_DOUBLE_EQ(TaxOnIncome(3500.5, 3500), 0.03);  // X = 1
  EXPECT_DOUBLE_EQ(TaxOnIncome(5000.2, 3500), 45.1);  // X = 1501
  EXPECT_DOUBLE_EQ(TaxOnIncome(3000, 3500.5), 0);     // below the threshold
  EXPECT_DOUBLE_EQ(TaxOnIncome(0.1 + 0.2, 0), 0.03);  // X = 1 however 0.3 is stored
  EXPECT_DOUBLE_EQ(TaxOnIncome(-200, 0), 0);          // a negative income
}

// The reverse direction of the 2011 table rounds the income up to the next fen, not to the
// nearest: a tax of 0.01 gives 0.01 / 0.03 = 0.333..., expected as 0.34. Higher up the fixed
// amount is added back first, so 344.9 gives (344.9 + 105) / 0.1 = 4499.
TEST(IncomeForTax, BracketEdgesForWholeThresholds) {
  const std::vector<TaxCase> cases = {
      {0, 0},         {-5, 0},        {-0.01, 0},      {0.01, 0.34}, {44.99, 1499.67},
      {45, 1500},     {344.9, 4499},  {345, 4500},     {1245, 9000}, {7745, 35000},
      {13745, 55000}, {22495, 80000}, {31495, 100000}, {9.99, 333},
  };
  for (double t : {3500.0, 2000.0, 0.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("threshold " + std::to_string(t) + " tax " + std::to_string(c.value));
      // A tax of zero or less names no particular income, since the threshold and everything below
      // it are untaxed. The function answers 0 for it, not the threshold.
      double expected = c.value <= 0 ? 0 : t + c.expected;
      EXPECT_DOUBLE_EQ(IncomeForTax(c.value, t), expected);
    }
  }
}

// Whole amounts above the threshold are not changed by the rounding up in the forward direction,
// so the way back must land on the same income. The amounts cover the seven brackets of the table.
TEST(IncomeForTax, ReversesTheForwardTaxOnWholeAmounts) {
  for (double x : {1.0, 800.0, 1500.0, 2999.0, 4500.0, 12345.0, 35000.0, 60000.0, 90000.0}) {
    double tax = TaxOnIncome(3500 + x, 3500);
    // The tolerance is just over one fen, so a result that the rounding moved up by a single fen
    // still passes, but one that is two fen off does not.
    EXPECT_NEAR(IncomeForTax(tax, 3500), 3500 + x, 0.011) << x;
  }
}

// The current tables: the taxable amount as it is, the tax and the income to the nearest fen.
struct TableCases {
  TaxTable table;
  // Each deduction is combined with all the offsets of its table. Zero makes the offset itself the
  // income, and the amounts with a fraction, such as 7345.67, check that subtracting a decimal
  // deduction does not push an income across a bracket bound.
  std::vector<double> deductions;
  std::vector<TaxCase> forward;  // income as an offset from the deduction, tax
  std::vector<TaxCase> reverse;  // tax, income as an offset from the deduction (0 stays 0)
};

// Both tables are built once, on the first call, and the tests share them by constant reference.
// The forward lists bracket each bound from below and above: for the monthly table 2999.99 gives
// 89.9997, rounded to 90, and 3001 gives 3001 * 10% - 210 = 90.1. Small offsets pin down the
// rounding of the tax: 0.15 * 3% = 0.0045 becomes 0. The reverse lists do the same around the tax
// at each bound, where 0.01 gives 0.33 because the income goes to the nearest fen.
const std::vector<TableCases>& CurrentTables() {
  static const std::vector<TableCases> tables = {
      {TaxTable::Monthly2018,
       {5000, 0, 7345.67},
       {
           {0, 0},
           {0.01, 0},
           {0.15, 0},
           {0.5, 0.02},
           {0.85, 0.03},
           {1, 0.03},
           {2999, 89.97},
           {2999.99, 90},
           {3000, 90},
           {3000.01, 90},
           {3000.1, 90.01},
           {3001, 90.1},
           {11999, 989.9},
           {11999.99, 990},
           {12000, 990},
           {12000.01, 990},
           {12001, 990.2},
           {15000, 1590},
           {24999, 3589.8},
           {24999.99, 3590},
           {25000, 3590},
           {25000.01, 3590},
           {25001, 3590.25},
           {34999, 6089.75},
           {34999.99, 6090},
           {35000, 6090},
           {35000.01, 6090},
           {35001, 6090.3},
           {54999, 12089.7},
           {54999.99, 12090},
           {55000, 12090},
           {55000.01, 12090},
           {55001, 12090.35},
           {79999, 20839.65},
           {79999.99, 20840},
           {80000, 20840},
           {80000.01, 20840},
           {80001, 20840.45},
           {100000, 29840},
           {-0.01, 0},
           {-1, 0},
           {-100000, 0},
       },
       {
           {0, 0},
           {-0.01, 0},
           {-5, 0},
           {0.01, 0.33},
           {0.02, 0.67},
           {1, 33.33},
           {89, 2966.67},
           {89.99, 2999.67},
           {90, 3000},
           {90.01, 3000.1},
           {91, 3010},
           {989, 11990},
           {989.99, 11999.9},
           {990, 12000},
           {990.01, 12000.05},
           {991, 12005},
           {1590, 15000},
           {3589, 24995},
           {3589.99, 24999.95},
           {3590, 25000},
           {3590.01, 25000.04},
           {3591, 25004},
           {6089, 34996},
           {6089.99, 34999.96},
           {6090, 35000},
           {6090.01, 35000.03},
           {6091, 35003.33},
           {12089, 54996.67},
           {12089.99, 54999.97},
           {12090, 55000},
           {12090.01, 55000.03},
           {12091, 55002.86},
           {20839, 79997.14},
           {20839.99, 79999.97},
           {20840, 80000},
           {20840.01, 80000.02},
           {20841, 80002.22},
           {29840, 100000},
       }},
      {TaxTable::Cumulative2019,
       {60000, 0, 15000, 83456.78},
       {
           {0, 0},
           {0.01, 0},
           {0.15, 0},
           {0.5, 0.02},
           {0.85, 0.03},
           {1, 0.03},
           {35999, 1079.97},
           {35999.99, 1080},
           {36000, 1080},
           {36000.01, 1080},
           {36001, 1080.1},
           {40000, 1480},
           {143999, 11879.9},
           {143999.99, 11880},
           {144000, 11880},
           {144000.01, 11880},
           {144001, 11880.2},
           {299999, 43079.8},
           {299999.99, 43080},
           {300000, 43080},
           {300000.01, 43080},
           {300001, 43080.25},
           {419999, 73079.75},
           {419999.99, 73080},
           {420000, 73080},
           {420000.01, 73080},
           {420001, 73080.3},
           {659999, 145079.7},
           {659999.99, 145080},
           {660000, 145080},
           {660000.01, 145080},
           {660001, 145080.35},
           {959999, 250079.65},
           {959999.99, 250080},
           {960000, 250080},
           {960000.01, 250080},
           {960001, 250080.45},
           {-0.01, 0},
           {-1, 0},
           {-1000000, 0},
       },
       {
           {0, 0},
           {-0.01, 0},
           {-5, 0},
           {0.01, 0.33},
           {0.02, 0.67},
           {1, 33.33},
           {1079, 35966.67},
           {1079.99, 35999.67},
           {1080, 36000},
           {1080.01, 36000.1},
           {1081, 36010},
           {1480, 40000},
           {11879, 143990},
           {11879.99, 143999.9},
           {11880, 144000},
           {11880.01, 144000.05},
           {11881, 144005},
           {43079, 299995},
           {43079.99, 299999.95},
           {43080, 300000},
           {43080.01, 300000.04},
           {43081, 300004},
           {73079, 419996},
           {73079.99, 419999.96},
           {73080, 420000},
           {73080.01, 420000.03},
           {73081, 420003.33},
           {145079, 659996.67},
           {145079.99, 659999.97},
           {145080, 660000},
           {145080.01, 660000.03},
           {145081, 660002.86},
           {250079, 959997.14},
           {250079.99, 959999.97},
           {250080, 960000},
           {250080.01, 960000.02},
           {250081, 960002.22},
       }},
  };
  return tables;
}

// The traces name table, deduction and offset, because a failure inside three nested loops could
// not be placed otherwise. EXPECT_DOUBLE_EQ allows four units in the last place, far less than a
// fen at these sizes, so a wrong rounding step is still caught.
TEST(CurrentTables, ForwardAtEveryBracketBound) {
  for (const auto& t : CurrentTables()) {
    for (double d : t.deductions) {
      for (const auto& c : t.forward) {
        SCOPED_TRACE("table " + std::to_string(static_cast<int>(t.table)) + " deduction " +
                     std::to_string(d) + " offset " + std::to_string(c.value));
        EXPECT_DOUBLE_EQ(TaxOnIncome(d + c.value, d, t.table), c.expected);
      }
    }
  }
}

TEST(CurrentTables, ReverseAtEveryBracketBound) {
  for (const auto& t : CurrentTables()) {
    for (double d : t.deductions) {
      for (const auto& c : t.reverse) {
        SCOPED_TRACE("table " + std::to_string(static_cast<int>(t.table)) + " deduction " +
                     std::to_string(d) + " tax " + std::to_string(c.value));
        // Tax 90 with deduction 5000 expects 5000 + 3000 = 8000, but tax 0 or -5 expects 0 and not
        // 5000. The condition mirrors that break in the function.
        double expected = c.value <= 0 ? 0 : d + c.expected;
        EXPECT_DOUBLE_EQ(IncomeForTax(c.value, d, t.table), expected);
      }
    }
  }
}

// Whole calculations as a user would do them. In the first, 8000 - 5000 = 3000 is still taxed at
// 3%, giving 90; in the fourth, 100000 - 60000 = 40000 gives 40000 * 10% - 2520 = 1480.
TEST(CurrentTables, ExamplesOfTheirUse) {
  EXPECT_DOUBLE_EQ(TaxOnIncome(8000, 5000, TaxTable::Monthly2018), 90);
  EXPECT_DOUBLE_EQ(TaxOnIncome(20000, 5000, TaxTable::Monthly2018), 1590);
  EXPECT_DOUBLE_EQ(IncomeForTax(1590, 5000, TaxTable::Monthly2018), 20000);
  EXPECT_DOUBLE_EQ(TaxOnIncome(100000, 60000, TaxTable::Cumulative2019), 1480);
  EXPECT_DOUBLE_EQ(IncomeForTax(1480, 60000, TaxTable::Cumulative2019), 100000);
  // Three months of 20000 against three months' deductions: the cumulative tax to date.
  EXPECT_DOUBLE_EQ(TaxOnIncome(60000, 15000, TaxTable::Cumulative2019), 1980);
  // The same income by the three tables: only the 2011 table rounds the taxable amount up.
  EXPECT_DOUBLE_EQ(TaxOnIncome(5000.15, 5000, TaxTable::Monthly2011), 0.03);
  // The taxable 0.15 stays as it is here, and 0.15 * 3% = 0.0045 rounds to 0. The 2011 table above
  // turns the same 0.15 into a whole yuan and so takes 0.03.
  EXPECT_DOUBLE_EQ(TaxOnIncome(5000.15, 5000, TaxTable::Monthly2018), 0);
  EXPECT_DOUBLE_EQ(TaxOnIncome(5000.15, 5000, TaxTable::Cumulative2019), 0);
  // Calling without a table must mean the 2011 one. Callers that pass just an income and a
  // threshold depend on this default.
  EXPECT_DOUBLE_EQ(TaxOnIncome(5000.15, 5000), TaxOnIncome(5000.15, 5000, TaxTable::Monthly2011));
  // Decimal amounts that differ by a bound meet it exactly, whatever their binary forms.
  EXPECT_DOUBLE_EQ(TaxOnIncome(8000.1, 5000.1, TaxTable::Monthly2018), 90);
  EXPECT_DOUBLE_EQ(TaxOnIncome(36000.3 + 0.1, 0.4, TaxTable::Cumulative2019), 1080);
}

// The round trip holds because the income is off by half a fen at most. Even at the top rate of
// 45% that moves the tax by no more than 0.00225, less than the half fen it would take to round to
// a different tax.
TEST(CurrentTables, EveryTaxToTheFenComesBackFromItsIncome) {
  // Around every reverse bound, each tax in fen gives an income (to the fen) whose tax it is.
  const std::vector<std::pair<TaxTable, std::vector<double>>> bounds = {
      {TaxTable::Monthly2018, {0, 90, 990, 3590, 6090, 12090, 20840}},
      {TaxTable::Cumulative2019, {0, 1080, 11880, 43080, 73080, 145080, 250080}},
  };
  for (const auto& [table, reverseBounds] : bounds) {
    for (double bound : reverseBounds) {
      for (int fen = -300; fen <= 300; ++fen) {
        double tax = RoundTo15(bound + fen / 100.0);
        // Around bound 0 the steps from -300 to 0 fen give no positive tax. The reverse answers 0
        // for them, whose tax is 0 and not the negative amount started from, so they cannot make
        // the round trip.
        if (tax <= 0) continue;
        double income = IncomeForTax(tax, 5000, table);
        // Assertions that stop the test are used in this loop, because one wrong bracket constant
        // would otherwise print hundreds of failures for the same cause.
        ASSERT_DOUBLE_EQ(Round(income, 2), income) << tax;
        ASSERT_DOUBLE_EQ(TaxOnIncome(income, 5000, table), tax)
            << "table " << static_cast<int>(table) << " tax " << tax << " income " << income;
      }
    }
  }
}

// At this size the deduction and the fixed amount of the bracket are lost in the precision of a
// double. The result is therefore compared as a ratio: 0.45 of the income forward, 1 / 0.45 of the
// tax in reverse.
TEST(CurrentTables, HugeAmountsGiveFiniteResults) {
  for (TaxTable table : {TaxTable::Monthly2018, TaxTable::Cumulative2019}) {
    double tax = TaxOnIncome(5e306, 5000, table);
    EXPECT_TRUE(std::isfinite(tax));
    EXPECT_NEAR(tax / 5e306, 0.45, 1e-12);
    double income = IncomeForTax(5e306, 5000, table);
    EXPECT_TRUE(std::isfinite(income));
    EXPECT_NEAR(income / 5e306, 1 / 0.45, 1e-12);
  }
}

// ---------------------------------------------------------------- the window

class FrmGSTest : public ::testing::Test {
 protected:
  // The window system is attached before anything opens a window, and the workbook is created
  // before its active sheet is read. Tests start with that one sheet active and empty.
  FrmGSTest() {
    app.SetWindows(&ws);
    book = app.NewWorkbook();
    sheet = app.ActiveWorksheet();
  }
  // Creates the window through the same factory that the tool uses and hands it back loaded and
  // visible. Handle is the call that loads it, so the sheet a test wants as the source must be
  // active before Open is called.
  std::shared_ptr<frmGS> Open() {
    auto w = std::dynamic_pointer_cast<frmGS>(NewIncomeTaxWindow(app));
    EXPECT_TRUE(w);
    w->Handle();
    w->Show();
    return w;
  }
  // Writes a list of values down one column of the fixture's current sheet. The address must span
  // as many rows as there are values. Block counts rows and columns from 1, hence the shift of the
  // index. The values are written as they are, so a text such as "83,500" reaches the run as text.
  void Column(const std::string& address, std::vector<Value> values) {
    Range r = sheet->RangeAt(address);
    Block b(static_cast<int>(values.size()), 1);
    for (size_t i = 0; i < values.size(); ++i) b(static_cast<int>(i) + 1, 1) = values[i];
    r.SetValues(b, WriteMode::AsIs);
  }
  // Starts a run by the OK button. The window's default button is Cancel, so pressing Enter would
  // close the window instead.
  void Press(frmGS& w) { w.Get<CommandButton>("OKButton").Click(); }

  Application app;
  HeadlessWindowSystem ws;
  WorkbookPtr book;
  // Column writes through this pointer. A test that builds its own Application must point it at
  // that application's sheet first.
  WorksheetPtr sheet;
};

// Looks at the window straight after construction, without asking for its handle, so the places
// and captions checked are those set before loading. The last check confirms that nothing here has
// loaded it.
TEST_F(FrmGSTest, ControlsCaptionsAndPlaces) {
  auto w = std::make_shared<frmGS>(app);
  // The table row on top; the threshold line and everything below it keep their places relative
  // to one another, one row further down, and the window grows by that row.
  constexpr int row = 480;
  EXPECT_EQ(w->ClassName(), "frmGS");
  EXPECT_EQ(w->width, 5775);
  EXPECT_EQ(w->height, 2205 + row);
  EXPECT_TRUE(w->fixedBorder);
  EXPECT_FALSE(w->maxButton);
  EXPECT_EQ(w->startPosition, StartPosition::CenterScreen);
  EXPECT_EQ(w->defaultButton, "CancelButton");
  struct Expected {
    std::string name;
    ControlType type;
    std::string caption, container;
    int left, top, width, height;  // -1: not fixed
  };
  // The two option buttons lie in Frame1 and are placed relative to it. That is why their tops,
  // 240 and 720, do not include the added row while the frame's own top does.
  const std::vector<Expected> expected = {
      {"Label2", ControlType::Label, "税率表：", "", 240, 240, -1, -1},
      {"ComboBox1", ControlType::ComboBox, "", "", 2040, 120, 3360, 390},
      {"Label1", ControlType::Label, "个人所得税起征点：", "", 240, row + 240, -1, -1},
      {"TextBox1", ControlType::TextBox, "", "", 2040, row + 120, 1695, 390},
      {"Frame1", ControlType::Frame, "", "", 240, row + 600, 3495, 1335},
      {"OptionButton1", ControlType::OptionButton, "计算应交个人所得税(正算)", "Frame1", 240, 240,
       -1, -1},
      {"OptionButton2", ControlType::OptionButton, "计算应纳税所得额(反算)", "Frame1", 240, 720, -1,
       -1},
      {"OKButton", ControlType::CommandButton, "确 定", "", 4200, row + 720, 1200, 350},
      {"CancelButton", ControlType::CommandButton, "取 消", "", 4200, row + 1320, 1200, 350},
  };
  // Comparing the number first catches a control that the list does not name; the lookups by name
  // below would miss it. The order of the controls is not checked.
  ASSERT_EQ(w->Controls().size(), expected.size());
  for (const auto& e : expected) {
    SCOPED_TRACE(e.name);
    Control* c = w->FindControl(e.name);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Type(), e.type);
    EXPECT_EQ(c->caption, e.caption);
    EXPECT_EQ(c->container, e.container);
    EXPECT_EQ(c->left, e.left);
    EXPECT_EQ(c->top, e.top);
    if (e.width >= 0) {
      EXPECT_EQ(c->width, e.width);
    }
    if (e.height >= 0) {
      EXPECT_EQ(c->height, e.height);
    }
  }
  EXPECT_TRUE(w->Get<ComboBox>("ComboBox1").listOnly) << "a drop-down list, not editable";
  EXPECT_FALSE(w->Loaded());
}

// The order is the order in the drop-down list. The tests use the position as the list index: 0 is
// the 2011 table, 1 the 2018 one and 2 the cumulative one.
const std::vector<std::string> kEntries = {
    "2011版 月度（起征点3500）",
    "2018版 月度（减除费用5000）",
    "2019版 年度/累计预扣",
};

TEST_F(FrmGSTest, LoadSetsTheStartValues) {
  auto w = Open();
  EXPECT_EQ(w->caption, "个税计算工具");
  EXPECT_EQ(w->SourceSheet(), sheet);
  EXPECT_EQ(w->Get<ComboBox>("ComboBox1").Items(), kEntries);
  EXPECT_EQ(w->Get<ComboBox>("ComboBox1").ListIndex(), 0);
  EXPECT_EQ(w->ChosenTable(), TaxTable::Monthly2011);
  EXPECT_EQ(w->Get<Label>("Label1").caption, "个人所得税起征点：");
  EXPECT_EQ(w->Get<TextBox>("TextBox1").Text(), "3500");
  EXPECT_TRUE(w->Get<OptionButton>("OptionButton1").Value());
  EXPECT_FALSE(w->Get<OptionButton>("OptionButton2").Value());
}

TEST_F(FrmGSTest, ChoosingATableSetsTheDeductionAndNamesIt) {
  struct Case {
    int index;
    TaxTable table;
    std::string label, deduction;
  };
  // Each index differs from the one before it, starting from the 0 set on loading, so every step
  // is a real change of choice. The last step leaves entry 2 chosen, which the checks after the
  // loop rely on.
  const std::vector<Case> cases = {
      {1, TaxTable::Monthly2018, "减除费用：", "5000"},
      {2, TaxTable::Cumulative2019, "累计减除费用：", "60000"},
      {0, TaxTable::Monthly2011, "个人所得税起征点：", "3500"},
      {2, TaxTable::Cumulative2019, "累计减除费用：", "60000"},
  };
  auto w = Open();
  auto& tables = w->Get<ComboBox>("ComboBox1");
  auto& box = w->Get<TextBox>("TextBox1");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    box.UserType("1234");  // the user's own amount gives way to the table's
    ASSERT_TRUE(tables.SetListIndex(c.index));
    EXPECT_EQ(tables.Text(), kEntries[c.index]);
    EXPECT_EQ(w->ChosenTable(), c.table);
    EXPECT_EQ(w->Get<Label>("Label1").caption, c.label);
    EXPECT_EQ(box.Text(), c.deduction);
  }
  // Typing into the box afterwards keeps the table; the list takes nothing but its entries.
  box.UserType("75000");
  // Text that matches no entry is turned down, and so is clearing the list. After either one, the
  // choice and the deduction typed by the user must still stand.
  EXPECT_FALSE(tables.UserType("2020版"));
  EXPECT_FALSE(tables.UserType(""));
  EXPECT_EQ(tables.ListIndex(), 2);
  EXPECT_EQ(box.Text(), "75000");
  // The beginning of an entry is enough to choose it. This counts as a new choice, so the typed
  // 75000 is replaced by that table's 5000.
  EXPECT_TRUE(tables.UserType("2018"));  // completed to its entry
  EXPECT_EQ(w->ChosenTable(), TaxTable::Monthly2018);
  EXPECT_EQ(box.Text(), "5000");
}

TEST_F(FrmGSTest, CancelUnloadsAndTheNextOpeningStartsAfresh) {
  auto w = Open();
  // Table, amount and direction are all moved away from their start values, so anything carried
  // over into the next window would be seen.
  w->Get<ComboBox>("ComboBox1").SetListIndex(2);
  w->Get<TextBox>("TextBox1").SetText("5000");
  w->Get<OptionButton>("OptionButton2").SetValue(true);
  w->PressDefault();  // Enter presses Cancel
  EXPECT_TRUE(w->Unloaded());
  EXPECT_FALSE(w->Visible());
  auto again = Open();
  EXPECT_EQ(again->Get<ComboBox>("ComboBox1").ListIndex(), 0);
  EXPECT_EQ(again->Get<Label>("Label1").caption, "个人所得税起征点：");
  EXPECT_EQ(again->Get<TextBox>("TextBox1").Text(), "3500");
  EXPECT_TRUE(again->Get<OptionButton>("OptionButton1").Value());
}

// Loading needs a worksheet as the active sheet. On a chart sheet it throws, the window counts as
// unloaded, a second request throws again instead of returning a half-loaded window, and the
// window system is left holding no window.
TEST_F(FrmGSTest, WindowDoesNotLoadOnAChartSheet) {
  book->AddSheet("图表1", true)->Activate();
  auto w = std::make_shared<frmGS>(app);
  EXPECT_THROW(w->Handle(), HostError);
  EXPECT_TRUE(w->Unloaded());
  EXPECT_THROW(w->Handle(), HostError);
  EXPECT_TRUE(ws.Windows().empty());
}

// Amounts are computed whether they are numbers or number texts: "83,500" is read as 83500, and
// 80000 * 35% - 5505 = 22495. A boolean counts as a small number below the threshold and gives 0.
// Headings, other text, blanks and errors leave their result cell empty, so results stay level
// with their rows. The window stays open for a further run.
TEST_F(FrmGSTest, ForwardRunInsertsTheResultColumnRightOfTheSelection) {
  Column("B1:B9", {Value::Text("收入"), Value::Number(3500), Value::Number(5000), Value(),
                   Value::Text("abc"), Value::Text("83,500"), Value::Boolean(true),
                   Value::Error(ErrorCode::NA), Value::Text("")});
  sheet->Cells(1, 3).SetValue(Value::Text("原C列"));
  auto w = Open();
  sheet->RangeAt("B1:B9").Select();
  Press(*w);
  EXPECT_TRUE(ws.Messages().empty());
  const std::vector<Value> expected = {Value(),          Value::Number(0), Value::Number(45),
                                       Value(),          Value(),          Value::Number(22495),
                                       Value::Number(0), Value(),          Value()};
  for (int r = 1; r <= 9; ++r) EXPECT_EQ(sheet->Get(r, 3), expected[r - 1]) << "row " << r;
  EXPECT_EQ(sheet->Get(1, 4), Value::Text("原C列"));  // moved one column right
  EXPECT_EQ(sheet->Get(1, 2), Value::Text("收入"));   // the source is untouched
  EXPECT_FALSE(w->Unloaded());
  EXPECT_TRUE(w->Visible());
}

TEST_F(FrmGSTest, DatesAreNotComputedAndKeepTheirValue) {
  // A pay-date heading on top of the column, a date with a time, and a currency amount.
  Column("B1:B4",
         {Value::Date(45306), Value::Number(5000), Value::Date(45306.5), Value::Currency(5000)});
  auto w = Open();
  // The second pass inserts its own column next to the same selection and pushes the first results
  // to column D. Reading column C therefore always meets the newest run. In reverse, 5000 gives
  // (5000 + 1005) / 0.25 + 3500 = 27520.
  for (bool forward : {true, false}) {
    SCOPED_TRACE(forward ? "forward" : "reverse");
    w->Get<OptionButton>(forward ? "OptionButton1" : "OptionButton2").SetValue(true);
    sheet->RangeAt("B1:B4").Select();
    Press(*w);
    EXPECT_TRUE(ws.Messages().empty());
    const double amount = forward ? 45 : IncomeForTax(5000, 3500);
    const std::vector<Value> expected = {Value(), Value::Number(amount), Value(),
                                         Value::Number(amount)};
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(sheet->Get(r, 3), expected[r - 1]) << "row " << r;
    EXPECT_EQ(sheet->Get(1, 2), Value::Date(45306));
    EXPECT_EQ(sheet->Get(3, 2), Value::Date(45306.5));
  }
}

// Takes the limits tested on the functions through the whole path of a run, including a number
// written as text with an exponent.
TEST_F(FrmGSTest, IncomesNearTheTopOfTheNumberRangeGiveTheirTax) {
  Column("A1:A2", {Value::Number(5e306), Value::Text("1E+308")});
  auto w = Open();
  sheet->RangeAt("A1:A2").Select();
  Press(*w);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(2.25e306));
  EXPECT_EQ(sheet->Get(2, 2), Value::Number(4.5e307));
}

// The income is the taxable amount plus the typed 5000, not the 3500 set on loading: tax 45 gives
// 1500 + 5000 = 6500, and 22495 gives 80000 + 5000 = 85000. Tax 0 stays 0.
TEST_F(FrmGSTest, ReverseRunUsesTheTypedThreshold) {
  Column("A1:A4",
         {Value::Number(0), Value::Number(45), Value::Number(22495), Value::Number(44.99)});
  auto w = Open();
  w->Get<OptionButton>("OptionButton2").SetValue(true);
  EXPECT_FALSE(w->Get<OptionButton>("OptionButton1").Value());
  w->Get<TextBox>("TextBox1").SetText("5000");
  sheet->RangeAt("A1:A4").Select();
  Press(*w);
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(0));
  EXPECT_EQ(sheet->Get(2, 2), Value::Number(6500));
  EXPECT_EQ(sheet->Get(3, 2), Value::Number(85000));
  EXPECT_EQ(sheet->Get(4, 2), Value::Number(6499.67));
}

TEST_F(FrmGSTest, RunsByTheCurrentTables) {
  using V = Value;
  struct Case {
    int entry;
    bool reverse;
    std::string deduction;  // typed after choosing; empty: the table's own
    std::vector<Value> column, expected;
  };
  // The amounts fall on or next to bracket bounds. 7999.67 leaves 2999.67 after the deduction, and
  // 3% of it is 89.9901, shown as 89.99; the second case brings that 89.99 back to 7999.67. In the
  // last case tax 1480 means a taxable 40000, and with the typed 75000 the income is 115000.
  const std::vector<Case> cases = {
      {1,
       false,
       "",
       {V::Text("月收入"), V::Number(8000), V::Number(20000), V::Number(7999.67), V::Number(0),
        V::Number(-500), V(), V::Text("abc"), V::Text("20000"), V::Text(""), V::Number(85000.01)},
       {V(), V::Number(90), V::Number(1590), V::Number(89.99), V::Number(0), V::Number(0), V(), V(),
        V::Number(1590), V(), V::Number(20840)}},
      {1,
       true,
       "",
       {V::Text("税额"), V::Number(90), V::Number(1590), V::Number(89.99), V::Number(0),
        V::Number(-1), V(), V::Text("abc"), V::Text("1590"), V::Number(20840.01)},
       {V(), V::Number(8000), V::Number(20000), V::Number(7999.67), V::Number(0), V::Number(0), V(),
        V(), V::Number(20000), V::Number(85000.02)}},
      {2,
       false,
       "",
       {V::Text("累计收入"), V::Number(100000), V::Number(96000), V::Number(95999.99), V::Number(0),
        V::Number(-1), V(), V::Text("x"), V::Number(1020000)},
       {V(), V::Number(1480), V::Number(1080), V::Number(1080), V::Number(0), V::Number(0), V(),
        V(), V::Number(250080)}},
      {2,
       true,
       "75000",  // three months' deductions and 60000 of others
       {V::Number(1480), V::Number(1080), V::Number(0), V::Number(-2), V(), V::Text("税")},
       {V::Number(115000), V::Number(111000), V::Number(0), V::Number(0), V(), V()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("entry " + std::to_string(c.entry) + (c.reverse ? " reverse" : " forward"));
    // A run changes the sheet by inserting a column, so each case gets a new application and
    // workbook. The fixture's window system is shared, and a message from any case would therefore
    // show up in the check below.
    Application a;
    a.SetWindows(&ws);
    a.NewWorkbook();
    sheet = a.ActiveWorksheet();
    std::string address = "B1:B" + std::to_string(c.column.size());
    Column(address, c.column);
    auto w = std::make_shared<frmGS>(a);
    w->Handle();
    w->Get<ComboBox>("ComboBox1").SetListIndex(c.entry);
    if (c.reverse) w->Get<OptionButton>("OptionButton2").SetValue(true);
    // This has to come after the table is chosen, because choosing one writes its own deduction
    // into the box and would wipe out a typed amount.
    if (!c.deduction.empty()) w->Get<TextBox>("TextBox1").UserType(c.deduction);
    sheet->RangeAt(address).Select();
    Press(*w);
    EXPECT_TRUE(ws.Messages().empty());
    for (size_t r = 0; r < c.expected.size(); ++r) {
      int row = static_cast<int>(r) + 1;
      EXPECT_EQ(sheet->Get(row, 3), c.expected[r]) << "row " << row;
      EXPECT_EQ(sheet->Get(row, 2), c.column[r]) << "row " << row;
    }
  }
}

TEST_F(FrmGSTest, ThresholdTextReadsItsLeadingNumber) {
  struct Case {
    std::string text;
    double tax;  // of an income of 5000
  };
  // The number is read from the start of the text and ends at the first character that does not
  // fit; text without a number counts as 0. "4.5e3" is 4500, leaving 500 * 3% = 15, and "&HDAC" is
  // hexadecimal for 3500. With threshold 0 the whole 5000 is taxable: 5000 * 20% - 555 = 445.
  const std::vector<Case> cases = {
      {"", 445},  // threshold 0: X = 5000
      {"abc", 445}, {"3500元", 45}, {" 3500", 45}, {"4.5e3", 15}, {"&HDAC", 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Application a;
    a.SetWindows(&ws);
    a.NewWorkbook();
    auto s = a.ActiveWorksheet();
    s->Cells(1, 1).SetValue(Value::Number(5000));
    auto w = std::make_shared<frmGS>(a);
    w->Handle();
    // The text is set after Handle, since loading fills the box with 3500.
    w->Get<TextBox>("TextBox1").SetText(c.text);
    s->RangeAt("A1").Select();
    Press(*w);
    EXPECT_EQ(s->Get(1, 2), Value::Number(c.tax));
  }
}

// The number below the selected cell must not be picked up, although it would give a tax too. For
// 6000 the taxable 2500 gives 2500 * 10% - 105 = 145.
TEST_F(FrmGSTest, OneCellGivesOneResultCell) {
  sheet->Cells(3, 2).SetValue(Value::Number(6000));
  sheet->Cells(4, 2).SetValue(Value::Number(9000));
  auto w = Open();
  sheet->RangeAt("B3").Select();
  Press(*w);
  EXPECT_EQ(sheet->Get(3, 3), Value::Number(145));
  EXPECT_TRUE(sheet->Get(4, 3).IsEmpty());
}

// Selecting a whole column must not fill results down to the last row of the sheet. The text in E6
// makes the used range longer than the data; after the run it has moved to F6, and the used range
// still ends at row 6.
TEST_F(FrmGSTest, WholeColumnIsClippedToTheUsedRows) {
  Column("B2:B4", {Value::Number(4000), Value::Number(5000), Value::Number(6000)});
  sheet->Cells(6, 5).SetValue(Value::Text("底"));  // used range reaches row 6
  auto w = Open();
  sheet->RangeAt("B:B").Select();
  Press(*w);
  EXPECT_TRUE(sheet->Get(1, 3).IsEmpty());
  EXPECT_EQ(sheet->Get(2, 3), Value::Number(15));
  EXPECT_EQ(sheet->Get(4, 3), Value::Number(145));
  EXPECT_TRUE(sheet->Get(5, 3).IsEmpty());
  EXPECT_EQ(sheet->UsedRange().Address(), "$B$2:$F$6");
  EXPECT_EQ(sheet->Get(6, 6), Value::Text("底"));
}

// The selection stays on A1 after a run, so the next run inserts at column B again and moves the
// older results to the right. For 5000 the thresholds give 1500 * 3% = 45, 2000 * 10% - 105 = 95
// and 3000 * 10% - 105 = 195.
TEST_F(FrmGSTest, ThreeRunsInsertThreeColumnsNewestNextToTheSelection) {
  sheet->Cells(1, 1).SetValue(Value::Number(5000));
  auto w = Open();
  sheet->RangeAt("A1").Select();
  for (const char* threshold : {"3500", "3000", "2000"}) {
    w->Get<TextBox>("TextBox1").SetText(threshold);
    Press(*w);
  }
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(195));  // threshold 2000, newest
  EXPECT_EQ(sheet->Get(1, 3), Value::Number(95));
  EXPECT_EQ(sheet->Get(1, 4), Value::Number(45));
  EXPECT_EQ(sheet->Selection().Address(), "$A$1");
}

TEST_F(FrmGSTest, FilteredRowsAreShownAndComputedToo) {
  Column("A1:A4",
         {Value::Text("收入"), Value::Number(5000), Value::Number(6000), Value::Number(5000)});
  // The filter on 5000 hides row 3, which holds 6000. The run lifts the filter, and the 145 in
  // that row shows that it was computed along with the visible ones.
  sheet->SetAutoFilter(Rect{1, 1, 4, 1}, 1, "5000");
  ASSERT_TRUE(sheet->FilterMode());
  auto w = Open();
  sheet->RangeAt("A:A").Select();
  Press(*w);
  EXPECT_FALSE(sheet->FilterMode());
  EXPECT_EQ(sheet->Get(3, 2), Value::Number(145));
}

struct RefusalCase {
  std::string selection;  // empty: a picture is selected
  std::string message;    // empty: no message
};

TEST_F(FrmGSTest, RefusedSelectionsChangeNothing) {
  Column("A1:A3", {Value::Number(5000), Value::Number(6000), Value::Number(7000)});
  Column("B1:B3", {Value::Number(1), Value::Number(2), Value::Number(3)});
  // The first selection consists of two single columns, so it is the number of areas that is
  // refused there; the next two are one area with several columns. A selected picture ends the run
  // without a word.
  const std::vector<RefusalCase> cases = {
      {"A1:A3,B1:B3", "此功能只能对单个区域进行操作!"},
      {"A1:B3", "此功能只能对单个区域的单列数据进行操作!"},
      {"1:2", "此功能只能对单个区域的单列数据进行操作!"},
      {"", ""},
  };
  auto w = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
    // The window system collects messages across runs. Clearing them lets each case count its own.
    ws.ClearMessages();
    if (c.selection.empty()) {
      book->SetNonRangeSelection("Picture");
    } else {
      sheet->RangeAt(c.selection).Select();
    }
    Press(*w);
    if (c.message.empty()) {
      EXPECT_TRUE(ws.Messages().empty());
    } else {
      ASSERT_EQ(ws.Messages().size(), 1u);
      EXPECT_EQ(ws.Messages()[0].text, c.message);
      EXPECT_EQ(ws.Messages()[0].style, vbExclamation);
      EXPECT_EQ(ws.Messages()[0].title, "系统提示");
    }
    // An inserted column would widen the used range or move column B, so these two checks together
    // show that the refusal came before any change to the sheet.
    EXPECT_EQ(sheet->UsedRange().Address(), "$A$1:$B$3");
    EXPECT_EQ(sheet->Get(1, 2), Value::Number(1));
  }
}

TEST_F(FrmGSTest, HostFailuresAreShownByTheErrorFrame) {
  sheet->Cells(1, 1).SetValue(Value::Number(5000));
  sheet->Cells(1, 256).SetValue(Value::Text("最后一列"));
  auto w = Open();
  struct Case {
    std::function<void()> arrange;
    std::string part;  // of the description
  };
  // The cases build on one another and must keep their order. The first needs the text in the last
  // column, which an insertion would push off the sheet; the second removes it and selects that
  // column itself; the third protects the sheet, and nothing here lifts the protection again.
  const std::vector<Case> cases = {
      {[&] { sheet->RangeAt("A1").Select(); }, "移出工作表"},  // data in column IV
      {[&] {
         sheet->Cells(1, 256).SetValue(Value());
         sheet->RangeAt("IV1").Select();
       },
       ""},  // no column right of IV
      {[&] {
         sheet->RangeAt("A1").Select();
         sheet->Protect();
       },
       "保护"},
  };
  for (const auto& c : cases) {
    ws.ClearMessages();
    // The state is set up inside the loop, just before its own run. Arranging all the cases in
    // advance would leave the last selection and the protection in force for all of them.
    c.arrange();
    Press(*w);
    ASSERT_EQ(ws.Messages().size(), 1u);
    EXPECT_EQ(ws.Messages()[0].style, vbExclamation);
    EXPECT_EQ(ws.Messages()[0].title, "系统提示");
    EXPECT_NE(ws.Messages()[0].text.find(c.part), std::string::npos) << ws.Messages()[0].text;
    EXPECT_EQ(sheet->Get(1, 1), Value::Number(5000));
    EXPECT_TRUE(sheet->Get(1, 2).IsEmpty()) << "nothing inserted, nothing written";
    EXPECT_FALSE(w->Unloaded());
  }
}

// The source sheet is taken on loading, but the run follows the current selection. Results and the
// inserted column must appear on the second sheet, with the whole-column selection cut to that
// sheet's used rows, and the first sheet must stay as it was.
TEST_F(FrmGSTest, RunTakesTheSelectionsOwnSheetWhenAnotherSheetIsActive) {
  auto w = Open();  // SourceSheet = Sheet1
  sheet->Cells(1, 1).SetValue(Value::Text("不动"));
  auto other = book->Worksheets().Add();
  other->Cells(1, 1).SetValue(Value::Number(5000));
  other->Cells(2, 1).SetValue(Value::Number(6000));
  other->Cells(1, 2).SetValue(Value::Text("原B列"));
  other->RangeAt("A:A").Select();
  Press(*w);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(other->Get(1, 2), Value::Number(45));
  EXPECT_EQ(other->Get(2, 2), Value::Number(145));
  EXPECT_EQ(other->Get(1, 3), Value::Text("原B列"));
  EXPECT_EQ(sheet->UsedRange().Address(), "$A$1");
  EXPECT_EQ(sheet->Get(1, 1), Value::Text("不动"));
}

TEST_F(FrmGSTest, RunAfterTheSourceSheetWasDeletedStillWorksOnTheSelection) {
  auto other = book->Worksheets().Add();
  auto w = Open();  // SourceSheet = the new sheet
  // The window is still open and its source sheet is now gone. A run that went back to that sheet
  // would fail, so this one has to work from the selection alone.
  other->Delete();
  // The remaining sheet is made active before a cell on it is selected, so the run finds a valid
  // selection after the deletion.
  sheet->Activate();
  sheet->Cells(1, 1).SetValue(Value::Number(5000));
  sheet->RangeAt("A1").Select();
  Press(*w);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(45));
}

}  // namespace
}  // namespace sp::tools
