// frmGS, the income tax window: the two tax functions, the window and its runs.

#include "tools/payroll/frm_gs.h"

#include <gtest/gtest.h>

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
  double expected;
};

TEST(TaxOnIncome, BracketEdgesForSeveralThresholds) {
  // Income T + offset gives the tax.
  const std::vector<TaxCase> cases = {
      {0, 0},         {0.01, 0.03},      {1, 0.03},        {333, 9.99},     {1499, 44.97},
      {1499.99, 45},  {1500, 45},        {1501, 45.1},     {4499, 344.9},   {4500, 345},
      {8999, 1244.8}, {9000, 1245},      {34999, 7744.75}, {35000, 7745},   {54999, 13744.7},
      {55000, 13745}, {79999, 22494.65}, {80000, 22495},   {100000, 31495}, {-0.01, 0},
      {-3500, 0},     {-100000, 0},
  };
  for (double t : {3500.0, 2000.0, 0.0, 4800.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("threshold " + std::to_string(t) + " offset " + std::to_string(c.value));
      EXPECT_DOUBLE_EQ(TaxOnIncome(t + c.value, t), c.expected);
    }
  }
}

TEST(TaxOnIncome, TaxableAmountIsRoundedUpToAWholeYuanFirst) {
  EXPECT_DOUBLE_EQ(TaxOnIncome(3500.5, 3500), 0.03);  // X = 1
  EXPECT_DOUBLE_EQ(TaxOnIncome(5000.2, 3500), 45.1);  // X = 1501
  EXPECT_DOUBLE_EQ(TaxOnIncome(3000, 3500.5), 0);     // below the threshold
  EXPECT_DOUBLE_EQ(TaxOnIncome(0.1 + 0.2, 0), 0.03);  // X = 1 however 0.3 is stored
  EXPECT_DOUBLE_EQ(TaxOnIncome(-200, 0), 0);          // a negative income
}

TEST(IncomeForTax, BracketEdgesForWholeThresholds) {
  const std::vector<TaxCase> cases = {
      {0, 0},         {-5, 0},        {-0.01, 0},      {0.01, 0.34}, {44.99, 1499.67},
      {45, 1500},     {344.9, 4499},  {345, 4500},     {1245, 9000}, {7745, 35000},
      {13745, 55000}, {22495, 80000}, {31495, 100000}, {9.99, 333},
  };
  for (double t : {3500.0, 2000.0, 0.0}) {
    for (const auto& c : cases) {
      SCOPED_TRACE("threshold " + std::to_string(t) + " tax " + std::to_string(c.value));
      double expected = c.value <= 0 ? 0 : t + c.expected;
      EXPECT_DOUBLE_EQ(IncomeForTax(c.value, t), expected);
    }
  }
}

TEST(IncomeForTax, ReversesTheForwardTaxOnWholeAmounts) {
  for (double x : {1.0, 800.0, 1500.0, 2999.0, 4500.0, 12345.0, 35000.0, 60000.0, 90000.0}) {
    double tax = TaxOnIncome(3500 + x, 3500);
    EXPECT_NEAR(IncomeForTax(tax, 3500), 3500 + x, 0.011) << x;
  }
}

// ---------------------------------------------------------------- the window

class FrmGSTest : public ::testing::Test {
 protected:
  FrmGSTest() {
    app.SetWindows(&ws);
    book = app.NewWorkbook();
    sheet = app.ActiveWorksheet();
  }
  std::shared_ptr<frmGS> Open() {
    auto w = std::dynamic_pointer_cast<frmGS>(NewIncomeTaxWindow(app));
    EXPECT_TRUE(w);
    w->Handle();
    w->Show();
    return w;
  }
  void Column(const std::string& address, std::vector<Value> values) {
    Range r = sheet->RangeAt(address);
    Block b(static_cast<int>(values.size()), 1);
    for (size_t i = 0; i < values.size(); ++i) b(static_cast<int>(i) + 1, 1) = values[i];
    r.SetValues(b, WriteMode::AsIs);
  }
  void Press(frmGS& w) { w.Get<CommandButton>("OKButton").Click(); }

  Application app;
  HeadlessWindowSystem ws;
  WorkbookPtr book;
  WorksheetPtr sheet;
};

TEST_F(FrmGSTest, ControlsCaptionsAndPlaces) {
  auto w = std::make_shared<frmGS>(app);
  EXPECT_EQ(w->ClassName(), "frmGS");
  EXPECT_EQ(w->width, 5775);
  EXPECT_EQ(w->height, 2205);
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
  const std::vector<Expected> expected = {
      {"Label1", ControlType::Label, "个人所得税起征点：", "", 240, 240, -1, -1},
      {"TextBox1", ControlType::TextBox, "", "", 2040, 120, 1695, 390},
      {"Frame1", ControlType::Frame, "", "", 240, 600, 3495, 1335},
      {"OptionButton1", ControlType::OptionButton, "计算应交个人所得税(正算)", "Frame1", 240, 240,
       -1, -1},
      {"OptionButton2", ControlType::OptionButton, "计算应纳税所得额(反算)", "Frame1", 240, 720, -1,
       -1},
      {"OKButton", ControlType::CommandButton, "确 定", "", 4200, 720, 1200, 350},
      {"CancelButton", ControlType::CommandButton, "取 消", "", 4200, 1320, 1200, 350},
  };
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
  EXPECT_FALSE(w->Loaded());
}

TEST_F(FrmGSTest, LoadSetsTheStartValues) {
  auto w = Open();
  EXPECT_EQ(w->caption, "个税计算工具");
  EXPECT_EQ(w->SourceSheet(), sheet);
  EXPECT_EQ(w->Get<TextBox>("TextBox1").Text(), "3500");
  EXPECT_TRUE(w->Get<OptionButton>("OptionButton1").Value());
  EXPECT_FALSE(w->Get<OptionButton>("OptionButton2").Value());
}

TEST_F(FrmGSTest, WindowDoesNotLoadOnAChartSheet) {
  book->AddSheet("图表1", true)->Activate();
  auto w = std::make_shared<frmGS>(app);
  EXPECT_THROW(w->Handle(), HostError);
  EXPECT_TRUE(w->Unloaded());
  EXPECT_THROW(w->Handle(), HostError);
  EXPECT_TRUE(ws.Windows().empty());
}

TEST_F(FrmGSTest, CancelUnloadsAndTheNextOpeningStartsAfresh) {
  auto w = Open();
  w->Get<TextBox>("TextBox1").SetText("5000");
  w->Get<OptionButton>("OptionButton2").SetValue(true);
  w->PressDefault();  // Enter presses Cancel
  EXPECT_TRUE(w->Unloaded());
  EXPECT_FALSE(w->Visible());
  auto again = Open();
  EXPECT_EQ(again->Get<TextBox>("TextBox1").Text(), "3500");
  EXPECT_TRUE(again->Get<OptionButton>("OptionButton1").Value());
}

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

TEST_F(FrmGSTest, ThresholdTextReadsItsLeadingNumber) {
  struct Case {
    std::string text;
    double tax;  // of an income of 5000
  };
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
    w->Get<TextBox>("TextBox1").SetText(c.text);
    s->RangeAt("A1").Select();
    Press(*w);
    EXPECT_EQ(s->Get(1, 2), Value::Number(c.tax));
  }
}

TEST_F(FrmGSTest, OneCellGivesOneResultCell) {
  sheet->Cells(3, 2).SetValue(Value::Number(6000));
  sheet->Cells(4, 2).SetValue(Value::Number(9000));
  auto w = Open();
  sheet->RangeAt("B3").Select();
  Press(*w);
  EXPECT_EQ(sheet->Get(3, 3), Value::Number(145));
  EXPECT_TRUE(sheet->Get(4, 3).IsEmpty());
}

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
  const std::vector<RefusalCase> cases = {
      {"A1:A3,B1:B3", "此功能只能对单个区域进行操作!"},
      {"A1:B3", "此功能只能对单个区域的单列数据进行操作!"},
      {"1:2", "此功能只能对单个区域的单列数据进行操作!"},
      {"", ""},
  };
  auto w = Open();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.selection);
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
  other->Delete();
  sheet->Activate();
  sheet->Cells(1, 1).SetValue(Value::Number(5000));
  sheet->RangeAt("A1").Select();
  Press(*w);
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(45));
}

}  // namespace
}  // namespace sp::tools
