/*
 * Drives the summary window in a headless host: a test writes a table, opens the window on the
 * active sheet, gives roles to the listed fields and presses OK. The outcome is read from the
 * result sheet, which a successful run replaces, and from the recorded messages. The first tests
 * cover the field list and the controls, the next ones summaries with one row per group, and the
 * last ones cross-tabs, which a column field selects. Refused runs must leave the earlier result
 * in place.
 */
#include "tools/summary/frm_hz.h"

#include <gtest/gtest.h>

#include "host/window_system.h"
#include "summary_test_util.h"
#include "tools/registry.h"

namespace sp::tools {
namespace {

using summary_test::E;
using summary_test::MakeBlock;
using summary_test::N;
using summary_test::T;
using summary_test::Texts;
using summary_test::TextsOf;

// A workbook with one sheet in a headless host, and helpers to drive the window.
struct SummaryEnv {
  SummaryEnv() {
    app.SetWindows(&ws);
    book = app.NewWorkbook();
    sheet = app.ActiveWorksheet();
  }

  // The target is sized from the block, so the rows can be placed at any cell. Values are written
  // as they are, which the test with the text 001 depends on.
  void Put(const WorksheetPtr& s, int row, int col, const std::vector<std::vector<Value>>& rows) {
    Block b = MakeBlock(rows);
    s->Cells(row, col).Resize(b.rows(), b.cols()).SetValues(b, WriteMode::AsIs);
  }
  void Put(int row, int col, const std::vector<std::vector<Value>>& rows) {
    Put(sheet, row, col, rows);
  }

  // The worked example of the grouped summary, with its header row in `hdr`.
  void PutGroupedExample(int hdr = 1) {
    // The two records of 一部 are separated by one of 二部, so a run has to gather equal keys that are
    // not adjacent. The sums are 100 + 30 = 130 and 50.
    Put(hdr, 1,
        {{T("部门"), T("项目"), T("金额"), T("备注")},
         {T("一部"), T("材料"), N(100), T("甲")},
         {T("二部"), T("人工"), N(50), T("乙")},
         {T("一部"), T("人工"), N(30), T("丙")}});
  }

  std::shared_ptr<frmHZ> Open() {
    auto w = std::dynamic_pointer_cast<frmHZ>(NewSummaryWindow(app));
    // ASSERT cannot be used in a function that returns a value, so a wrong window type is only
    // recorded here.
    EXPECT_NE(w, nullptr);
    // Loads the window, which takes the active sheet as its source. A test must therefore activate
    // the wanted sheet before calling this.
    w->Handle();
    return w;
  }

  // Selects a field and then chooses its role, as a user does.
  static void Give(frmHZ& w, int listRow, const std::string& role) {
    // The click comes first because a change in the role box is applied to the selected field. The
    // click itself also gives the field whatever role the box held before.
    w.Get<ListBox>("ListBox1").ClickRow(listRow);
    w.Get<ComboBox>("ComboBox2").UserType(role);
  }
  // Chooses a role and then clicks the field.
  static void ChooseThenClick(frmHZ& w, const std::string& role, int listRow) {
    // Changing the box first also changes the field that is still selected from before, so this
    // order can alter two rows of the list.
    w.Get<ComboBox>("ComboBox2").UserType(role);
    w.Get<ListBox>("ListBox1").ClickRow(listRow);
  }

  // Looked up by name on each call because a run deletes the old sheet and adds a new one. The
  // result is null when there is no such sheet.
  WorksheetPtr Result() const { return book->SheetByName(kSummarySheetName); }
  static Texts Cells(const WorksheetPtr& s, const std::string& address) {
    return TextsOf(s->RangeAt(address).Values());
  }
  // Leaves an earlier result sheet with a marker in A1.
  void PutOldResult() {
    WorksheetPtr old = book->Worksheets().Add(book->Worksheets().Item(book->Worksheets().Count()));
    old->SetName(kSummarySheetName);
    old->Cells(1, 1).SetValue(T("旧结果"));
    // The new sheet became active when it was added. Without this the window would open on the old
    // result instead of the data.
    sheet->Activate();
  }
  void ExpectOldResultKept() {
    ASSERT_NE(Result(), nullptr);
    EXPECT_EQ(Result()->Cells(1, 1).CellValue(), T("旧结果"));
  }
  std::vector<std::string> MessageTexts() const { return test::MessageTexts(ws); }

  Application app;
  HeadlessWindowSystem ws;
  WorkbookPtr book;
  WorksheetPtr sheet;
};

// Inheriting the environment lets tests call its helpers directly. The refusal test creates the
// environment itself, because it needs a new one for each case.
class SummaryWindowTest : public ::testing::Test, public SummaryEnv {};

// ------------------------------------------------------------------ the window

TEST_F(SummaryWindowTest, LoadListsTheFieldsOfRowOne) {
  // The gap in the third column must still be listed, since the field numbers have to match the
  // sheet's columns.
  Put(1, 1, {{T("部门"), N(2024), E(), T("金额")}});
  auto w = Open();
  EXPECT_EQ(w->caption, "Excel分类汇总");
  EXPECT_EQ(w->width, 6465);
  EXPECT_EQ(w->height, 3600);
  EXPECT_FALSE(w->maxButton);
  EXPECT_EQ(w->defaultButton, "CancelButton");
  EXPECT_EQ(w->SourceSheet(), sheet);
  EXPECT_EQ(w->SheetRowCount(), 65536);
  auto& list = w->Get<ListBox>("ListBox1");
  // The list columns are the field number, its heading, its role and the number of leading
  // characters.
  EXPECT_EQ(list.columnCount, 4);
  EXPECT_EQ(
      list.Rows(),
      (Texts{
          {"1", "部门", "", ""}, {"2", "2024", "", ""}, {"3", "", "", ""}, {"4", "金额", "", ""}}));
  EXPECT_EQ(list.ListIndex(), -1);
  ASSERT_EQ(w->FieldTable().size(), 4u);
  // The table keeps the heading as a number, while the list shows it as text.
  EXPECT_EQ(w->FieldTable()[1].fieldName, N(2024));
  auto& box1 = w->Get<ComboBox>("ComboBox1");
  EXPECT_EQ(box1.Text(), "1");
  EXPECT_EQ(box1.Items(),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(w->Get<ComboBox>("ComboBox2").Items(),
            (std::vector<std::string>{"分类字段", "求和", "计数", "最大值", "最小值", "平均值",
                                      "列字段", "显示字段", "显示小计", ""}));
  EXPECT_EQ(w->Get<ComboBox>("ComboBox2").Text(), "");
  EXPECT_FALSE(w->Get<TextBox>("TextBox2").enabled);
  EXPECT_EQ(w->Get<TextBox>("TextBox2").Text(), "");
  EXPECT_EQ(w->Get<CheckBox>("CheckBox2").Value(), 0);
  EXPECT_EQ(w->Get<CheckBox>("CheckBox2").caption, "是否显示明细数据");
}

TEST_F(SummaryWindowTest, ControlsHaveTheirCaptionsAndPlaces) {
  auto w = Open();
  struct Case {
    const char* name;
    const char* caption;
    int left, top, width, height;
    const char* container;
  } cases[] = {
      {"Label4", "字段列表：", 240, 120, -1, -1, ""},
      {"ListBox1", "", 120, 360, 3375, 3015, ""},
      {"Frame1", "", 3720, 240, 2535, 2655, ""},
      {"Label1", "标题行：", 240, 200, -1, -1, "Frame1"},
      {"ComboBox1", "", 240, 480, 1335, 345, "Frame1"},
      {"CheckBox2", "是否显示明细数据", 240, 960, 2055, 375, "Frame1"},
      {"Label2", "分类汇总设置：", 240, 1440, -1, -1, "Frame1"},
      {"ComboBox2", "", 240, 1680, 1695, 345, "Frame1"},
      {"Label3", "左边起第", 240, 2280, -1, -1, "Frame1"},
      {"TextBox2", "", 1080, 2160, 495, 345, "Frame1"},
      {"Label5", "个字符", 1680, 2280, -1, -1, "Frame1"},
      {"OKButton", "确 定", 3720, 3000, 1100, 350, ""},
      {"CancelButton", "取 消", 5160, 3000, 1100, 350, ""},
  };
  for (const Case& c : cases) {
    Control* control = w->FindControl(c.name);
    ASSERT_NE(control, nullptr) << c.name;
    EXPECT_EQ(control->caption, c.caption) << c.name;
    EXPECT_EQ(control->left, c.left) << c.name;
    EXPECT_EQ(control->top, c.top) << c.name;
    // A size of -1 marks a label whose width or height is not checked.
    if (c.width >= 0) {
      EXPECT_EQ(control->width, c.width) << c.name;
    }
    if (c.height >= 0) {
      EXPECT_EQ(control->height, c.height) << c.name;
    }
    EXPECT_EQ(control->container, c.container) << c.name;
  }
}

TEST_F(SummaryWindowTest, EmptyHeaderRowGivesOneEmptyField) {
  auto w = Open();
  // A row without headings counts as one column wide, so there is one field with an empty name and
  // not an empty list.
  EXPECT_EQ(w->Get<ListBox>("ListBox1").Rows(), (Texts{{"1", "", "", ""}}));
  ASSERT_EQ(w->FieldTable().size(), 1u);
  EXPECT_TRUE(w->FieldTable()[0].fieldName.IsEmpty());
}

TEST_F(SummaryWindowTest, HeaderRowReachingTheLastColumnListsAllColumns) {
  sheet->Cells(3, 1).SetValue(T("首"));
  // Column 256 is the sheet's last, so the search for the end of the header row has no free cell
  // to its right.
  sheet->Cells(3, 256).SetValue(T("末"));
  auto w = Open();
  w->Get<ComboBox>("ComboBox1").UserType("3");
  ASSERT_EQ(w->FieldTable().size(), 256u);
  // List positions count from 0: row 255 is field 256 and column 1 is the heading.
  EXPECT_EQ(w->Get<ListBox>("ListBox1").List(255, 1), "末");
}

TEST_F(SummaryWindowTest, TypingTwelveListsRowTwelve) {
  Put(12, 1, {{T("甲"), T("乙")}});
  auto w = Open();
  // The box offers only 1 to 10, but a typed row number outside the offered items is accepted too.
  w->Get<ComboBox>("ComboBox1").UserType("12");
  EXPECT_EQ(w->Get<ListBox>("ListBox1").Rows(), (Texts{{"1", "甲", "", ""}, {"2", "乙", "", ""}}));
  EXPECT_EQ(w->HeaderRow(), 12);
}

TEST_F(SummaryWindowTest, ANewHeaderRowClearsAllRoles) {
  Put(1, 1, {{T("a"), T("b")}, {T("c"), T("d")}});
  auto w = Open();
  // The count is entered before the grouping role is given, because it is stored at that moment.
  // This way the new header row has both a role and a count to clear.
  w->Get<TextBox>("TextBox2").SetText("2");
  Give(*w, 0, "分类字段");
  Give(*w, 1, "求和");
  w->Get<ComboBox>("ComboBox1").UserType("2");
  EXPECT_EQ(w->Get<ListBox>("ListBox1").Rows(), (Texts{{"1", "c", "", ""}, {"2", "d", "", ""}}));
  for (const auto& e : w->FieldTable()) {
    EXPECT_EQ(e.role, "");
    EXPECT_EQ(e.leftChars, "");
  }
}

TEST_F(SummaryWindowTest, HeaderTextThatIsNoRowNumberChangesNothing) {
  Put(1, 1, {{T("a"), T("b")}});
  auto w = Open();
  Give(*w, 1, "求和");
  const Texts before = w->Get<ListBox>("ListBox1").Rows();
  // A row number must be a whole number from 1 to 65536 with nothing after it. Other text leaves
  // the list and the roles alone and shows no message, since the user may still be typing.
  for (const char* text : {"abc", "0", "-1", "", "1.5", "65537", "1e300", "2 行"}) {
    w->Get<ComboBox>("ComboBox1").UserType(text);
    EXPECT_EQ(w->Get<ListBox>("ListBox1").Rows(), before) << text;
    EXPECT_EQ(w->FieldTable()[1].role, "求和") << text;
    EXPECT_FALSE(w->HeaderRow().has_value()) << text;
  }
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(SummaryWindowTest, RoleBoxEnablesTheCharacterCountForGroupingRoles) {
  auto w = Open();
  auto& box = w->Get<ComboBox>("ComboBox2");
  auto& count = w->Get<TextBox>("TextBox2");
  struct Case {
    const char* role;
    bool enabled;
  } cases[] = {
      {"分类字段", true}, {"求和", false}, {"分类字段X", true}, {"", false}, {"列字段", false}};
  for (const Case& c : cases) {
    box.SetText(c.role);
    EXPECT_EQ(count.enabled, c.enabled) << c.role;  // also with no field selected
  }
}

TEST_F(SummaryWindowTest, BothWaysOfGivingRolesGiveTheSameTable) {
  Put(1, 1, {{T("a"), T("b"), T("c")}});
  const Texts expected{{"1", "a", "求和", ""}, {"2", "b", "", ""}, {"3", "c", "求和", ""}};
  auto first = Open();  // choose the role, then click each field
  ChooseThenClick(*first, "求和", 0);
  // The box still holds 求和, so a click alone is enough to give field 3 the same role.
  first->Get<ListBox>("ListBox1").ClickRow(2);
  EXPECT_EQ(first->Get<ListBox>("ListBox1").Rows(), expected);
  auto second = Open();  // select each field, then choose its role
  Give(*second, 0, "求和");
  Give(*second, 2, "求和");
  EXPECT_EQ(second->Get<ListBox>("ListBox1").Rows(), expected);
}

TEST_F(SummaryWindowTest, ChoosingARoleChangesTheSelectedField) {
  Put(1, 1, {{T("a"), T("b"), T("c")}});
  auto w = Open();
  ChooseThenClick(*w, "分类字段", 0);
  ChooseThenClick(*w, "求和", 2);  // field 1 is still selected when the role box changes
  EXPECT_EQ(w->Get<ListBox>("ListBox1").Rows(),
            (Texts{{"1", "a", "求和", ""}, {"2", "b", "", ""}, {"3", "c", "求和", ""}}));
}

TEST_F(SummaryWindowTest, CountIsStoredOnlyWhenTheRoleIsGivenAgain) {
  Put(1, 1, {{T("a"), T("b")}});
  auto w = Open();
  auto& list = w->Get<ListBox>("ListBox1");
  Give(*w, 0, "分类字段");
  // Typing a count stores nothing by itself; the field's entry changes only when its role is
  // applied again.
  w->Get<TextBox>("TextBox2").UserType("3");
  EXPECT_EQ(w->FieldTable()[0].leftChars, "");
  EXPECT_EQ(list.List(0, 3), "");
  list.ClickRow(0);  // the role again, now with the count in the box
  EXPECT_EQ(w->FieldTable()[0].leftChars, "3");
  EXPECT_EQ(list.List(0, 3), "3");
  // A typed role that only begins with the grouping role stores no count.
  w->Get<ComboBox>("ComboBox2").SetText("分类字段X");
  // Storing needs the exact role name, unlike enabling the box, for which the beginning is enough.
  // The count stored before is therefore cleared.
  EXPECT_EQ(w->FieldTable()[0].role, "分类字段X");
  EXPECT_EQ(list.List(0, 3), "");
}

TEST_F(SummaryWindowTest, AnotherRoleClearsTheCount) {
  Put(1, 1, {{T("a"), T("b")}});
  auto w = Open();
  w->Get<ComboBox>("ComboBox2").SetText("分类字段");
  w->Get<TextBox>("TextBox2").UserType("2");
  w->Get<ListBox>("ListBox1").ClickRow(0);
  EXPECT_EQ(w->Get<ListBox>("ListBox1").List(0, 3), "2");
  // The text box still holds 2 here, but a role other than grouping must not take it over.
  w->Get<ComboBox>("ComboBox2").SetText("求和");  // the field is still selected
  EXPECT_EQ(w->Get<ListBox>("ListBox1").Rows()[0],
            (std::vector<std::string>{"1", "a", "求和", ""}));
  EXPECT_EQ(w->FieldTable()[0].leftChars, "");
  // Clicking with the empty role clears the role.
  ChooseThenClick(*w, "", 0);
  EXPECT_EQ(w->Get<ListBox>("ListBox1").Rows()[0], (std::vector<std::string>{"1", "a", "", ""}));
}

TEST_F(SummaryWindowTest, DetailBoxFollowsColumnFieldsOnClicks) {
  Put(1, 1, {{T("a"), T("b")}});
  auto w = Open();
  auto& detail = w->Get<CheckBox>("CheckBox2");
  // Set beforehand to show that disabling the box keeps its value, so the user's choice is there
  // again once no column field remains.
  detail.SetValue(1);
  ChooseThenClick(*w, "列字段", 1);
  EXPECT_FALSE(detail.enabled);
  EXPECT_EQ(detail.Value(), 1);  // the check mark stays
  // A role change through the role box does not update it ...
  w->Get<ComboBox>("ComboBox2").SetText("求和");
  EXPECT_EQ(w->FieldTable()[1].role, "求和");
  EXPECT_FALSE(detail.enabled);
  // ... the next click does.
  w->Get<ListBox>("ListBox1").ClickRow(0);
  EXPECT_TRUE(detail.enabled);
}

TEST_F(SummaryWindowTest, CancelUnloadsAndDropsTheState) {
  PutGroupedExample();
  auto w = Open();
  Give(*w, 0, "分类字段");
  w->Get<CommandButton>("CancelButton").Click();
  EXPECT_TRUE(w->Unloaded());
  EXPECT_TRUE(w->FieldTable().empty());
  EXPECT_EQ(w->SourceSheet(), nullptr);
  // Only the source sheet exists, so cancelling created no result.
  EXPECT_EQ(book->Sheets().size(), 1u);
}

TEST_F(SummaryWindowTest, EnterPressesCancel) {
  auto w = Open();
  w->PressDefault();
  EXPECT_TRUE(w->Unloaded());
}

TEST_F(SummaryWindowTest, ChartSheetActiveAtLoadListsNothingAndRunsRefuse) {
  book->AddSheet("图表1", true);
  book->Activate(book->SheetByName("图表1"));
  auto w = Open();
  // Loading must get by without a worksheet: the source is null and the list empty, and the
  // refusal comes with OK.
  EXPECT_EQ(w->SourceSheet(), nullptr);
  EXPECT_EQ(w->Get<ListBox>("ListBox1").ListCount(), 0);
  w->Get<CommandButton>("OKButton").Click();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("不是工作表"), std::string::npos);
  EXPECT_EQ(Result(), nullptr);
}

TEST_F(SummaryWindowTest, EachWindowKeepsItsOwnSheet) {
  Put(1, 1, {{T("甲表")}});
  auto first = Open();
  // The added sheet becomes active, so the second window opens on it while the first keeps the
  // sheet it loaded with.
  WorksheetPtr other = book->Worksheets().Add();
  other->Cells(1, 1).SetValue(T("乙表"));
  auto second = Open();
  EXPECT_EQ(first->SourceSheet(), sheet);
  EXPECT_EQ(second->SourceSheet(), other);
  EXPECT_EQ(first->Get<ListBox>("ListBox1").List(0, 1), "甲表");
  EXPECT_EQ(second->Get<ListBox>("ListBox1").List(0, 1), "乙表");
}

// ------------------------------------------------------------------ grouped summary runs

TEST_F(SummaryWindowTest, GroupedWorkedExampleWithAndWithoutDetail) {
  PutGroupedExample();
  auto w = Open();
  Give(*w, 0, "分类字段");
  Give(*w, 2, "求和");
  Give(*w, 3, "显示小计");
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  WorksheetPtr result = Result();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(book->Sheets().back(), result);
  EXPECT_EQ(app.ActiveSheet(), result);
  // Without detail there is one row per group, in order of first appearance. The column without a
  // role stays empty, and the subtotal column carries no label because there are no subtotal rows.
  EXPECT_EQ(Cells(result, "A1:D4"), (Texts{{"部门", "项目", "金额", "备注"},
                                           {"一部", "", "130", ""},
                                           {"二部", "", "50", ""},
                                           {"", "", "", ""}}));
  EXPECT_FALSE(w->Unloaded());

  w->Get<CheckBox>("CheckBox2").SetValue(1);
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  // The handle from the first run shows that its sheet was deleted and not reused.
  EXPECT_TRUE(result->IsDeleted());
  // With detail, a group's records are brought together and followed by its subtotal. The grand
  // total at the end adds the groups: 130 + 50 = 180.
  EXPECT_EQ(Cells(Result(), "A1:D8"), (Texts{{"部门", "项目", "金额", "备注"},
                                             {"一部", "材料", "100", "甲"},
                                             {"一部", "人工", "30", "丙"},
                                             {"一部", "", "130", "小计:"},
                                             {"二部", "人工", "50", "乙"},
                                             {"二部", "", "50", "小计:"},
                                             {"", "", "180", "合计:"},
                                             {"", "", "", ""}}));
  // The source and one result: a second run must not leave a further sheet behind.
  EXPECT_EQ(book->Worksheets().Count(), 2);
}

TEST_F(SummaryWindowTest, HeaderRowFiveFitsOnlyColumnA) {
  PutGroupedExample(5);
  auto w = Open();
  w->Get<ComboBox>("ComboBox1").UserType("5");
  Give(*w, 0, "分类字段");
  Give(*w, 2, "求和");
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  WorksheetPtr result = Result();
  ASSERT_NE(result, nullptr);
  // The result keeps the header at the source's row number, so the four rows above it stay empty.
  EXPECT_EQ(Cells(result, "A1:D4"), Texts(4, std::vector<std::string>(4, "")));
  EXPECT_EQ(
      Cells(result, "A5:D7"),
      (Texts{{"部门", "项目", "金额", "备注"}, {"一部", "", "130", ""}, {"二部", "", "50", ""}}));
  // Only column A is fitted to its contents here; the other columns must keep the default width.
  EXPECT_NE(result->ColumnWidth(1), kDefaultColumnWidth);
  for (int c = 2; c <= 4; ++c) EXPECT_EQ(result->ColumnWidth(c), kDefaultColumnWidth) << c;
}

TEST_F(SummaryWindowTest, RecordsBelowColumnAAndTheGroupingColumnsAreNotRead) {
  Put(1, 1,
      {{T("名"), T("组"), T("数")},
       {T("a"), T("x"), N(1)},
       {T("b"), T("x"), N(2)},
       {E(), T("y"), N(4)}});
  // The last row read comes from column A and the grouping columns. Column C reaches further down
  // but does not count, so 1000 must not show up as a group with an empty key.
  sheet->Cells(6, 3).SetValue(N(1000));  // only the value column reaches row 6
  auto w = Open();
  Give(*w, 1, "分类字段");
  Give(*w, 2, "求和");
  w->Get<CommandButton>("OKButton").Click();
  // Row 4 is read through the grouping column; row 6 is not.
  EXPECT_EQ(Cells(Result(), "A2:C4"), (Texts{{"", "x", "3"}, {"", "y", "4"}, {"", "", ""}}));
  // Rows 2 to 4 were read, three records without the header.
  EXPECT_EQ(w->DataBlock().rows(), 3);
}

TEST_F(SummaryWindowTest, TableDownToTheLastRowOfTheSheet) {
  sheet->Cells(1, 1).SetValue(T("组"));
  sheet->Cells(1, 2).SetValue(T("数"));
  // The records fill the sheet below its header, 65535 in all. The first count, 32768, no longer
  // fits a signed 16-bit integer.
  Block data(kMaxRows - 1, 2);
  for (int r = 1; r <= data.rows(); ++r) {
    data(r, 1) = T(r % 2 ? "单" : "双");
    data(r, 2) = N(1);
  }
  sheet->RangeOf(2, 1, kMaxRows, 2).SetValues(data);
  auto w = Open();
  Give(*w, 0, "分类字段");
  Give(*w, 1, "计数");
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_EQ(Cells(Result(), "A2:B3"), (Texts{{"单", "32768"}, {"双", "32767"}}));
}

TEST_F(SummaryWindowTest, DetailThatWouldRunPastTheSheetIsRefused) {
  sheet->Cells(1, 1).SetValue(T("组"));
  Block data(kMaxRows - 1, 1);
  // Three keys mean three subtotal rows. The header and the 65535 records already fill the sheet,
  // so no room is left for them.
  for (int r = 1; r <= data.rows(); ++r) data(r, 1) = N(r % 3);
  sheet->RangeOf(2, 1, kMaxRows, 1).SetValues(data);
  PutOldResult();
  auto w = Open();
  Give(*w, 0, "分类字段");
  w->Get<CheckBox>("CheckBox2").SetValue(1);
  w->Get<CommandButton>("OKButton").Click();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("超过了工作表"), std::string::npos);
  // The size has to be known before the old result is deleted; otherwise a refused run would lose
  // it.
  ExpectOldResultKept();
}

TEST_F(SummaryWindowTest, CopiedValuesKeepTheirKindOnTheResultSheet) {
  Put(1, 1, {{T("编号"), T("数")}, {T("001"), N(1)}, {T("001"), N(2)}});
  auto w = Open();
  Give(*w, 0, "分类字段");
  Give(*w, 1, "求和");
  w->Get<CheckBox>("CheckBox2").SetValue(1);
  w->Get<CommandButton>("OKButton").Click();
  WorksheetPtr result = Result();
  // Both ways of writing are checked, the copied records and the group key. Text 001 turned into a
  // number would lose its zeros.
  EXPECT_EQ(result->Cells(2, 1).CellValue(), T("001"));  // detail record
  EXPECT_EQ(result->Cells(4, 1).CellValue(), T("001"));  // subtotal key
  EXPECT_EQ(result->Cells(4, 2).CellValue(), N(3));
}

TEST_F(SummaryWindowTest, ErrorValueInAGroupingCellIsGroupedByItsText) {
  Put(1, 1, {{T("组"), T("数")}, {Value::Error(ErrorCode::NA), N(1)}, {T("a"), N(2)}});
  auto w = Open();
  Give(*w, 0, "分类字段");
  Give(*w, 1, "求和");
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  // The error does not stop the run: its text becomes an ordinary key, and the value beside it is
  // summed.
  EXPECT_EQ(Cells(Result(), "A2:B3"), (Texts{{"#N/A", "1"}, {"a", "2"}}));
}

TEST(SummaryRefusalTest, RefusalsLeaveEverySheetAsItWas) {
  struct Case {
    const char* name;
    std::function<void(SummaryEnv&, frmHZ&)> setup;
    const char* message;
  } cases[] = {
      {"negative count",
       [](SummaryEnv&, frmHZ& w) {
         // Set before the role is given, because only then is the count stored with the field. It
         // is refused at the run, not while it is entered.
         w.Get<TextBox>("TextBox2").SetText("-1");
         SummaryEnv::Give(w, 0, "分类字段");
       },
       "负数"},
      {"header row now wider",
       [](SummaryEnv& t, frmHZ& w) {
         SummaryEnv::Give(w, 0, "分类字段");
         // The list was read when the header had four columns. A heading in column 6 makes the
         // sheet wider than the list, so the roles no longer describe it.
         t.sheet->Cells(1, 6).SetValue(T("新列"));
       },
       "比字段列表中的4个字段多"},
      {"header box not a row number",
       [](SummaryEnv&, frmHZ& w) {
         SummaryEnv::Give(w, 0, "分类字段");
         // The list still shows the fields of the last valid row, but a run needs a valid number
         // in the box.
         w.Get<ComboBox>("ComboBox1").UserType("abc");
       },
       "标题行“abc”"},
      {"cross-tab without value field",
       [](SummaryEnv&, frmHZ& w) {
         SummaryEnv::Give(w, 0, "分类字段");
         SummaryEnv::Give(w, 1, "列字段");
         // A display field does not count as a value field, so this cross-tab has nothing to
         // calculate.
         SummaryEnv::Give(w, 2, "显示字段");
       },
       "至少一个汇总字段"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new environment per case keeps the messages and sheets of one refusal out of the next.
    SummaryEnv t;
    t.PutGroupedExample();
    t.PutOldResult();
    auto w = t.Open();
    c.setup(t, *w);
    w->Get<CommandButton>("OKButton").Click();
    std::vector<std::string> texts = t.MessageTexts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find(c.message), std::string::npos) << texts[0];
    t.ExpectOldResultKept();
    // The source and the old result: no half-built sheet may remain.
    EXPECT_EQ(t.book->Sheets().size(), 2u);
    EXPECT_EQ(t.app.ScreenUpdating(), true);
    EXPECT_EQ(t.app.Calculation(), xlCalculationAutomatic);
  }
}

TEST_F(SummaryWindowTest, NoRecordUnderTheHeaderRowGivesTheHeadingsOnly) {
  Put(1, 1, {{T("部门"), T("金额")}});
  // The second pass also asks for detail, which must add neither subtotal nor grand total when
  // there are no records.
  for (int detail : {0, 1}) {
    auto w = Open();
    Give(*w, 0, "分类字段");
    Give(*w, 1, "求和");
    w->Get<CheckBox>("CheckBox2").SetValue(detail);
    w->Get<CommandButton>("OKButton").Click();
    EXPECT_TRUE(ws.Messages().empty());
    EXPECT_EQ(Cells(Result(), "A1:B3"), (Texts{{"部门", "金额"}, {"", ""}, {"", ""}}));
  }
}

TEST_F(SummaryWindowTest, RunsOnTheSourceSheetAndShowsItsFilteredRows) {
  PutGroupedExample();
  sheet->SetAutoFilter(Rect{1, 1, 4, 4}, 1, "一部");
  ASSERT_TRUE(sheet->FilterMode());
  auto w = Open();
  Give(*w, 0, "分类字段");
  Give(*w, 2, "求和");
  // The run has to use the sheet taken at load and not the active one.
  book->Worksheets().Add()->Cells(1, 1).SetValue(T("别的表"));  // another sheet is active now
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_FALSE(sheet->FilterMode());
  // The group 二部 was hidden by the filter and must still be counted.
  EXPECT_EQ(Cells(Result(), "A2:C3"), (Texts{{"一部", "", "130"}, {"二部", "", "50"}}));
}

TEST_F(SummaryWindowTest, DataOnTheOldResultSheetItself) {
  WorksheetPtr old = book->Worksheets().Add();
  old->SetName(kSummarySheetName);
  // The source is itself the sheet that the run replaces, so its data must be read before the
  // deletion.
  Put(old, 1, 1, {{T("组"), T("数")}, {T("a"), N(1)}, {T("a"), N(2)}});
  auto w = Open();
  Give(*w, 0, "分类字段");
  Give(*w, 1, "求和");
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_TRUE(old->IsDeleted());
  EXPECT_EQ(Cells(Result(), "A1:B2"), (Texts{{"组", "数"}, {"a", "3"}}));
  // The window's sheet is gone: the next run says so and changes nothing.
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_EQ(MessageTexts().size(), 1u);
}

// ------------------------------------------------------------------ cross-tab runs

class CrossTabWindowTest : public SummaryWindowTest {
 protected:
  void PutCrossTabExample() {
    Put(1, 1,
        {{T("部门"), T("月份"), T("金额"), T("数量")},
         {T("一部"), T("1月"), N(100), N(2)},
         {T("二部"), T("1月"), N(50), N(1)},
         {T("一部"), T("2月"), N(30), N(5)}});
  }
  std::shared_ptr<frmHZ> OpenWithRoles() {
    auto w = Open();
    Give(*w, 0, "分类字段");
    Give(*w, 1, "列字段");
    Give(*w, 2, "求和");
    Give(*w, 3, "计数");
    return w;
  }
};

TEST_F(CrossTabWindowTest, WorkedExampleOnTheSheet) {
  PutCrossTabExample();
  auto w = OpenWithRoles();
  // The mark would add detail rows to a grouped summary; here it is set to show that the layout
  // stays the same.
  w->Get<CheckBox>("CheckBox2").SetValue(1);  // ignored by the cross-tab
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  WorksheetPtr result = Result();
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(book->Sheets().back(), result);
  // Each column key stands above the first of its two value columns, and the second row names
  // field and calculation. The count gives records and not the sum of the cells, so 数量 shows 1
  // where the source has 2 or 5. A combination without records stays empty and does not become 0.
  EXPECT_EQ(Cells(result, "A1:F5"),
            (Texts{{"部门", "1月", "", "2月", "", ""},
                   {"汇总方式=>", "金额 求和", "数量 计数", "金额 求和", "数量 计数", ""},
                   {"一部", "100", "1", "30", "1", ""},
                   {"二部", "50", "1", "", "", ""},
                   {"", "", "", "", "", ""}}));
  EXPECT_NE(result->ColumnWidth(2), kDefaultColumnWidth);
}

TEST_F(CrossTabWindowTest, ScreenUpdatingAndCalculationAreRestored) {
  PutCrossTabExample();
  auto w = OpenWithRoles();
  // The cases differ from the defaults to show that the run puts back the earlier settings and
  // does not simply switch both on.
  struct Case {
    bool screen;
    int calculation;
  } cases[] = {
      {true, xlCalculationAutomatic}, {true, xlCalculationManual}, {false, xlCalculationManual}};
  for (const Case& c : cases) {
    app.SetScreenUpdating(c.screen);
    app.SetCalculation(c.calculation);
    w->Get<CommandButton>("OKButton").Click();
    EXPECT_EQ(app.ScreenUpdating(), c.screen);
    EXPECT_EQ(app.Calculation(), c.calculation);
  }
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(CrossTabWindowTest, SettingsAreRestoredBeforeAFailureIsShown) {
  PutCrossTabExample();
  auto w = OpenWithRoles();
  app.SetCalculation(xlCalculationManual);
  // Both start with values the checks below reject, so the test fails if the handler is never
  // called.
  bool screenAtMessage = false;
  int calculationAtMessage = 0;
  // Reads the settings at the moment the message appears. Checking them only after the click would
  // not show whether they were restored before the user saw the box.
  ws.onMessage = [&](const HeadlessWindowSystem::Message&) {
    screenAtMessage = app.ScreenUpdating();
    calculationAtMessage = app.Calculation();
  };
  book->ProtectStructure(true);  // the result sheet cannot be added
  w->Get<CommandButton>("OKButton").Click();
  ASSERT_EQ(ws.Messages().size(), 1u);
  EXPECT_TRUE(screenAtMessage);
  EXPECT_EQ(calculationAtMessage, xlCalculationManual);
  EXPECT_EQ(app.Calculation(), xlCalculationManual);
}

TEST_F(CrossTabWindowTest, MoreThanAHundredColumnKeys) {
  sheet->Cells(1, 1).SetValue(T("部门"));
  sheet->Cells(1, 2).SetValue(T("项目"));
  sheet->Cells(1, 3).SetValue(T("金额"));
  sheet->Cells(1, 4).SetValue(T("数量"));
  auto fill = [&](int keys) {
    Block data(keys, 4);
    for (int i = 1; i <= keys; ++i) {
      data(i, 1) = T(i % 2 ? "一部" : "二部");
      data(i, 2) = Value::Text("项" + std::to_string(i));
      data(i, 3) = N(i);
      data(i, 4) = N(1);
    }
    sheet->RangeOf(2, 1, keys + 1, 4).SetValues(data);
  };
  fill(101);
  auto w = OpenWithRoles();
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  WorksheetPtr result = Result();
  ASSERT_NE(result, nullptr);
  // Column 1 holds the group, and key k takes columns 2k and 2k + 1, so key 101 starts at column
  // 202. Its record has an odd number and belongs to 一部, the first group, in row 3.
  EXPECT_EQ(result->Cells(1, 202).CellValue(), T("项101"));
  EXPECT_EQ(result->Cells(3, 202).CellValue(), N(101));

  // 128 keys need 1 + 2 x 128 = 257 columns: refused before the old result is deleted.
  fill(128);
  w->Get<CommandButton>("OKButton").Click();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_NE(MessageTexts()[0].find("257"), std::string::npos);
  // The first run's sheet must survive the refusal, so the width is checked before anything is
  // deleted.
  EXPECT_FALSE(result->IsDeleted());
  EXPECT_EQ(Result(), result);
  EXPECT_TRUE(app.ScreenUpdating());
  EXPECT_EQ(app.Calculation(), xlCalculationAutomatic);
}

TEST_F(CrossTabWindowTest, AveragesOnTheSheet) {
  Put(1, 1,
      {{T("组"), T("列"), T("值")},
       {T("空"), T("c"), N(10)},
       {T("空"), T("c"), E()},
       {T("空"), T("c"), N(20)},
       {T("文"), T("c"), N(10)},
       {T("文"), T("c"), T("x")},
       {T("文"), T("c"), N(20)}});
  auto w = Open();
  Give(*w, 0, "分类字段");
  Give(*w, 1, "列字段");
  Give(*w, 2, "平均值");
  w->Get<CommandButton>("OKButton").Click();
  // An empty cell counts as a record with no amount: 30 / 3 = 10. A text cell is left out of the
  // count: 30 / 2 = 15.
  EXPECT_EQ(Cells(Result(), "A1:B4"),
            (Texts{{"组", "c"}, {"汇总方式=>", "值 平均值"}, {"空", "10"}, {"文", "15"}}));
}

TEST_F(CrossTabWindowTest, TheMenuTagOpensThisWindow) {
  auto w = NewSummaryWindow(app);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->ClassName(), "frmHZ");
  // The factory only creates the window. Loading waits for Handle, so the active sheet is not
  // taken before then.
  EXPECT_FALSE(w->Loaded());
  // The first window is still held here, so a different pointer proves that a second one was
  // created.
  EXPECT_NE(NewSummaryWindow(app), w);
}

}  // namespace
}  // namespace sp::tools
