/*
 * Drives the lookup window without a screen and reads back the sheet that a run writes. A test
 * fills the key sheet and the searched sheet, opens a window, chooses a sheet, gives fields their
 * roles, selects the keys and starts the run. The order matters: choosing a sheet or a usable
 * header row rebuilds the field list and clears the roles, so roles come afterwards. A successful
 * run leaves the result sheet active, so the key sheet must be activated again before new keys are
 * selected. Fields and roles belong to the window, while the sheets are looked up in the workbook
 * active at the run.
 */
#include "tools/lookup/frm_find_d.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/blocks.h"
#include "tools/registry.h"

namespace sp::tools {
namespace {

Value N(double d) { return Value::Number(d); }
Value T(const std::string& s) { return Value::Text(s); }
// A default-built Value stands for an empty cell in the source and expected blocks.
const Value E;

Block Rows(const std::vector<std::vector<Value>>& rows) { return test::BlockOf(rows); }

// Reads one list column as strings; col counts from 0. In the field list, column 0 is the field
// number, 1 its name and 2 its role.
std::vector<std::string> Column(const ListBox& list, int col) {
  std::vector<std::string> out;
  for (int r = 0; r < list.ListCount(); ++r) out.push_back(list.List(r, col));
  return out;
}

using Strings = std::vector<std::string>;

// A workbook with the key sheet "Sheet1" (active) and the searched sheet "数据":
//   姓名 部门 工资 编号
//   张三 财务 5000 001 (text)
//   李四 销售 6000 002
//   张三 销售 7000 003
//   王五 财务 8000 004
class FindDTest : public ::testing::Test {
 protected:
  // Ends with the key sheet active, because a window loads the header of the active sheet and
  // Select() works on that sheet too.
  void SetUp() override {
    app.SetWindows(&ws);
    book = app.NewWorkbook();
    keys = app.ActiveWorksheet();
    data = book->AddSheet("数据", false);
    Put(data, "A1:D5",
        Rows({{T("姓名"), T("部门"), T("工资"), T("编号")},
              {T("张三"), T("财务"), N(5000), T("001")},
              {T("李四"), T("销售"), N(6000), T("002")},
              {T("张三"), T("销售"), N(7000), T("003")},
              {T("王五"), T("财务"), N(8000), T("004")}}));
    keys->Activate();
  }

  // The AsIs mode stores texts unparsed, so 001 stays a text and does not become the number 1.
  static void Put(const WorksheetPtr& sheet, const std::string& address, const Block& b) {
    sheet->RangeAt(address).SetValues(b, WriteMode::AsIs);
  }

  // Handle() loads the window and can throw. The sheet list is filled here, so sheets that a test
  // wants to choose must be in the workbook before this call.
  std::shared_ptr<frmFindD> Open() {
    auto w = std::make_shared<frmFindD>(app);
    w->Handle();
    return w;
  }

  static ListBox& Fields(frmFindD& w) { return w.Get<ListBox>("ListBox1"); }
  static ComboBox& RoleBox(frmFindD& w) { return w.Get<ComboBox>("ComboBox2"); }

  // Chooses a role in the role box with no field selected, then clicks the field (1-based).
  static void GiveRole(frmFindD& w, int field, const std::string& role) {
    // While a field is selected, a change in the role box goes straight to that field. Dropping
    // the selection first keeps the previous field from taking the new role.
    Fields(w).SetListIndex(-1);
    RoleBox(w).SetText(role);
    // Fields are numbered from 1 like the sheet's columns, list rows from 0.
    Fields(w).ClickRow(field - 1);
  }

  static void ChooseSheet(frmFindD& w, const std::string& name) {
    auto& list = w.Get<ListBox>("lstFile");
    for (int r = 0; r < list.ListCount(); ++r)
      if (list.List(r, 0) == name) return list.ClickRow(r);
    // FAIL() leaves only this helper, so the calling test goes on with the sheet it had before.
    FAIL() << "no sheet " << name;
  }

  // Searched sheet 数据, 姓名 condition 1, 工资 and 编号 results.
  std::shared_ptr<frmFindD> OpenOnNames() {
    auto w = Open();
    ChooseSheet(*w, "数据");
    GiveRole(*w, 1, "查找条件1");
    GiveRole(*w, 3, "显示结果");
    GiveRole(*w, 4, "显示结果");
    return w;
  }

  // Works on whichever sheet is active at the moment, not on the key sheet as such.
  void Select(const std::string& address) { app.ActiveWorksheet()->RangeAt(address).Select(); }

  // Looks in the first workbook only and gives a null pointer when there is no such sheet. The
  // tests use that to show that a run wrote nothing.
  WorksheetPtr ResultSheet() const { return book->SheetByName("【字典查询结果】"); }

  Block Cells(const WorksheetPtr& sheet, const std::string& address) {
    return sheet->RangeAt(address).Values();
  }

  void ExpectBlock(const Block& actual, const Block& expected) {
    // The sizes must agree before the loop, because it indexes both blocks by the size of the
    // actual one. ASSERT_EQ ends the helper on a mismatch.
    ASSERT_EQ(actual.rows(), expected.rows());
    ASSERT_EQ(actual.cols(), expected.cols());
    for (int r = 1; r <= actual.rows(); ++r)
      for (int c = 1; c <= actual.cols(); ++c)
        EXPECT_EQ(actual(r, c), expected(r, c))
            << "cell " << r << "," << c << " is " << TextForm(actual(r, c));
  }

  Strings MessageTexts() const { return test::MessageTexts(ws); }

  Application app;
  HeadlessWindowSystem ws;
  WorkbookPtr book;
  WorksheetPtr keys, data;
};

// ---------------------------------------------------------------- the window

TEST_F(FindDTest, ControlsCaptionsAndPlaces) {
  auto w = NewLookupWindow(app);
  ASSERT_TRUE(w);
  w->Handle();
  EXPECT_EQ(w->ClassName(), "frmFindD");
  EXPECT_EQ(w->caption, "多条件数据查询工具");
  EXPECT_EQ(w->width, 7545);
  EXPECT_EQ(w->height, 3705);
  EXPECT_FALSE(w->maxButton);
  EXPECT_EQ(w->startPosition, StartPosition::CenterOwner);
  EXPECT_EQ(w->defaultButton, "CancelButton");
  // A width or height of -1 means that the size is not checked, as for four of the labels.
  struct Place {
    const char* name;
    ControlType type;
    const char* caption;
    int left, top, width, height;
  } places[] = {
      {"Label1", ControlType::Label, "标题行：", 240, 360, -1, -1},
      {"ComboBox1", ControlType::ComboBox, "", 1080, 240, 1335, 375},
      {"Label2", ControlType::Label, "查询条件设置：", 2840, 360, -1, -1},
      {"ComboBox2", ControlType::ComboBox, "", 4200, 240, 1695, 375},
      {"Label3", ControlType::Label, "查找范围（工作表）：", 360, 840, -1, -1},
      {"lstFile", ControlType::ListBox, "", 360, 1080, 2295, 2535},
      {"Label4", ControlType::Label, "工作表对应的字段列表：", 2760, 840, -1, -1},
      {"ListBox1", ControlType::ListBox, "", 2880, 1080, 3015, 2535},
      {"Label5", ControlType::Label,
       "注意: 查询条件1-5是对应于你所选取的查找数据在被查找工作表中对应的位置,一定要选取正确,"
       "否则查询结果不正确!",
       6000, 1080, 1335, 2535},
      {"OKButton", ControlType::CommandButton, "确 定", 6120, 240, 1200, 350},
      {"CancelButton", ControlType::CommandButton, "取 消", 6120, 720, 1200, 350},
  };
  // The loop below looks up only the listed names, so this count is what catches an extra control.
  EXPECT_EQ(w->Controls().size(), std::size(places));
  for (const Place& p : places) {
    SCOPED_TRACE(p.name);
    Control* c = w->FindControl(p.name);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Type(), p.type);
    EXPECT_EQ(c->caption, p.caption);
    EXPECT_EQ(c->left, p.left);
    EXPECT_EQ(c->top, p.top);
    if (p.width >= 0) {
      EXPECT_EQ(c->width, p.width);
    }
    if (p.height >= 0) {
      EXPECT_EQ(c->height, p.height);
    }
  }
  auto& hint = w->Get<Label>("Label5");
  EXPECT_EQ(hint.foreColor, 0x0000FFu);
  EXPECT_EQ(hint.font.name, "宋体");
  EXPECT_EQ(hint.font.size, 12);
  auto& fields = w->Get<ListBox>("ListBox1");
  EXPECT_EQ(fields.columnCount, 3);
  EXPECT_EQ(fields.columnWidths, "35;70;20");
  EXPECT_EQ(w->Get<ListBox>("lstFile").columnCount, 1);
}

TEST_F(FindDTest, LoadListsSheetsRowsRolesAndTheActiveSheetsFields) {
  book->AddSheet("图表", true);
  book->AddSheet("末表", false);
  // The middle header is a number on purpose: the list has to show it as the text 12, while the
  // field table has to keep the number for the heading of the result.
  Put(keys, "A1:C1", Rows({{T("甲"), N(12), T("丙")}}));
  auto w = Open();
  EXPECT_EQ(w->SheetRowCount(), 65536);
  auto& sheets = w->Get<ListBox>("lstFile");
  EXPECT_EQ(Column(sheets, 0), (Strings{"Sheet1", "数据", "末表"}));  // no chart sheet
  EXPECT_EQ(sheets.ListIndex(), -1);
  auto& rows = w->Get<ComboBox>("ComboBox1");
  EXPECT_EQ(rows.Items(), (Strings{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(rows.Text(), "1");
  EXPECT_EQ(RoleBox(*w).Items(), (Strings{"查找条件1", "查找条件2", "查找条件3", "查找条件4",
                                          "查找条件5", "显示结果", ""}));
  EXPECT_EQ(RoleBox(*w).Text(), "");
  // Row 1 of the active sheet, although no sheet is chosen.
  EXPECT_EQ(Column(Fields(*w), 0), (Strings{"1", "2", "3"}));
  EXPECT_EQ(Column(Fields(*w), 1), (Strings{"甲", "12", "丙"}));
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"", "", ""}));
  ASSERT_EQ(w->FieldTable().size(), 3u);
  EXPECT_EQ(w->FieldTable()[1].fieldName, N(12));  // the header cell keeps its kind
  EXPECT_EQ(w->FieldTable()[2].columnNo, 3);
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(FindDTest, LoadFailsWhenAChartSheetIsActive) {
  book->AddSheet("图表", true)->Activate();
  auto w = std::make_shared<frmFindD>(app);
  // Loading reads header cells, which a chart sheet does not have. The error comes out of Handle()
  // to the caller.
  EXPECT_THROW(w->Handle(), HostError);
}

TEST_F(FindDTest, FieldListFollowsTheSheetAndTheHeaderRow) {
  // Written before the window opens, but read only when 12 is typed: changing the row text
  // rebuilds the list from the chosen sheet.
  Put(data, "A12:B12", Rows({{T("第十二行"), N(2)}}));
  auto w = Open();
  // An empty header row: one entry, column 1 with no name.
  EXPECT_EQ(Column(Fields(*w), 0), Strings{"1"});
  EXPECT_EQ(Column(Fields(*w), 1), Strings{""});

  ChooseSheet(*w, "数据");
  EXPECT_EQ(Column(Fields(*w), 1), (Strings{"姓名", "部门", "工资", "编号"}));
  // No field stays selected after a rebuild, so a later change in the role box cannot hit a field
  // by accident.
  EXPECT_EQ(Fields(*w).ListIndex(), -1);

  // 12 is not offered but can be typed.
  w->Get<ComboBox>("ComboBox1").UserType("12");
  EXPECT_EQ(w->Get<ComboBox>("ComboBox1").Text(), "12");
  EXPECT_EQ(Column(Fields(*w), 1), (Strings{"第十二行", "2"}));

  // Rows past 32767 are rows like any other.
  Put(data, "C40000", Rows({{T("远")}}));
  w->Get<ComboBox>("ComboBox1").UserType("40000");
  // The list runs from column 1 to the last filled header cell, so C40000 alone gives three
  // entries, the first two without a name.
  EXPECT_EQ(Column(Fields(*w), 1), (Strings{"", "", "远"}));

  // A header cell in the last column counts.
  Put(data, "IV2", Rows({{T("最后")}}));
  w->Get<ComboBox>("ComboBox1").UserType("2");
  // IV is column 256 (9 × 26 + 22), the last one of the sheet, and its entry stands in list row
  // 255.
  EXPECT_EQ(Fields(*w).ListCount(), 256);
  EXPECT_EQ(Fields(*w).List(255, 1), "最后");
}

TEST_F(FindDTest, UnusableHeaderRowOrVanishedSheetKeepsTheFieldsAndRoles) {
  book->AddSheet("临时", false);
  auto w = Open();
  ChooseSheet(*w, "数据");
  GiveRole(*w, 1, "查找条件1");
  GiveRole(*w, 3, "显示结果");
  const Strings roles{"查找条件1", "", "显示结果", ""};
  // No number, one below the first row, one past the last row, and nothing at all: none of them
  // names a row, so the list and its roles must survive.
  for (const char* text : {"abc", "0", "65537", ""}) {
    SCOPED_TRACE(text);
    w->Get<ComboBox>("ComboBox1").SetText(text);
    EXPECT_EQ(Column(Fields(*w), 1), (Strings{"姓名", "部门", "工资", "编号"}));
    EXPECT_EQ(Column(Fields(*w), 2), roles);
  }
  w->Get<ComboBox>("ComboBox1").SetText("1");  // a usable row rebuilds and clears the roles
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"", "", "", ""}));
  GiveRole(*w, 2, "显示结果");
  // The window filled its sheet list on loading, so the deleted sheet is still offered. Choosing
  // it finds no sheet and leaves the fields of 数据 in place without a message.
  book->SheetByName("临时")->Delete();
  ChooseSheet(*w, "临时");
  EXPECT_EQ(Column(Fields(*w), 1), (Strings{"姓名", "部门", "工资", "编号"}));
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"", "显示结果", "", ""}));
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(FindDTest, NewSheetOrHeaderRowClearsRoles) {
  auto w = OpenOnNames();
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"查找条件1", "", "显示结果", "显示结果"}));
  w->Get<ComboBox>("ComboBox1").SetText("2");
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"", "", "", ""}));
  // The role is held twice, in the list's third column and in the field table that the caller can
  // read, so both must be cleared together.
  for (const auto& f : w->FieldTable()) EXPECT_EQ(f.role, "");
  w->Get<ComboBox>("ComboBox1").SetText("1");
  GiveRole(*w, 2, "查找条件1");
  ChooseSheet(*w, "数据");  // even the same sheet again
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"", "", "", ""}));
}

TEST_F(FindDTest, AssigningRoles) {
  auto w = Open();
  ChooseSheet(*w, "数据");
  // Role first, then fields: the second holder of a condition number is refused.
  GiveRole(*w, 1, "查找条件2");
  // The role box still holds 查找条件2, so this click tries to give the number to a second field,
  // which stays without a role.
  Fields(*w).ClickRow(1);
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"查找条件2", "", "", ""}));
  // Field first: its holder clicked again keeps it, another number replaces it.
  Fields(*w).ClickRow(0);
  EXPECT_EQ(w->FieldTable()[0].role, "查找条件2");
  // Field 1 is still selected, so the change replaces its role at once and sets 查找条件2 free for
  // another field.
  RoleBox(*w).SetText("查找条件1");
  EXPECT_EQ(w->FieldTable()[0].role, "查找条件1");
  // A second field clicked while the box holds a taken number is refused.
  Fields(*w).ClickRow(2);
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"查找条件1", "", "", ""}));
  // Field first, then role.
  Fields(*w).SetListIndex(-1);
  // With the box empty, the next click only selects field 2 and gives it no role. The number set
  // after that then goes to it.
  RoleBox(*w).SetText("");
  Fields(*w).ClickRow(1);
  RoleBox(*w).SetText("查找条件2");
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"查找条件1", "查找条件2", "", ""}));
  // "显示结果" may be held by several fields.
  GiveRole(*w, 3, "显示结果");
  // The box still holds 显示结果 from the call above, so a plain click is enough to give it to a
  // second field.
  Fields(*w).ClickRow(3);
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"查找条件1", "查找条件2", "显示结果", "显示结果"}));
  // The empty entry clears a role; a typed text is stored as it is.
  GiveRole(*w, 1, "");
  GiveRole(*w, 4, "备注");
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"", "查找条件2", "显示结果", "备注"}));
  EXPECT_EQ(w->FieldTable()[3].role, "备注");
  // With no field selected nothing changes.
  Fields(*w).SetListIndex(-1);
  RoleBox(*w).SetText("查找条件3");
  EXPECT_EQ(Column(Fields(*w), 2), (Strings{"", "查找条件2", "显示结果", "备注"}));
  // A role moves once its holder gave it up.
  GiveRole(*w, 2, "显示结果");
  // 查找条件2 is free only because field 2 became a result field in the line before. With these two
  // calls swapped, field 1 would be refused.
  GiveRole(*w, 1, "查找条件2");
  EXPECT_EQ(w->FieldTable()[0].role, "查找条件2");
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(FindDTest, CancelUnloadsAndDropsTheState) {
  auto w = OpenOnNames();
  w->PressDefault();  // Enter presses Cancel
  EXPECT_TRUE(w->Unloaded());
  // Unloading empties the window's own state, while the object itself lives on through the shared
  // pointer and can still be asked.
  EXPECT_TRUE(w->FieldTable().empty());
  EXPECT_EQ(w->SheetRowCount(), 0);
  EXPECT_EQ(book->Sheets().size(), 2u);
  auto w2 = Open();
  w2->Get<CommandButton>("CancelButton").Click();
  EXPECT_TRUE(w2->Unloaded());
}

// Both windows are open on the same sheet, so state shared between them would show as a role of
// one turning up in the other.
TEST_F(FindDTest, TwoWindowsKeepTheirOwnState) {
  auto a = OpenOnNames();
  auto b = Open();
  ChooseSheet(*b, "数据");
  GiveRole(*b, 2, "查找条件1");
  EXPECT_EQ(a->FieldTable()[0].role, "查找条件1");
  EXPECT_EQ(a->FieldTable()[1].role, "");
  EXPECT_EQ(b->FieldTable()[0].role, "");
}

// ---------------------------------------------------------------- the run

TEST_F(FindDTest, LookupWritesTheResultSheet) {
  // The keys are in another order than the records, and the result follows the keys. 赵六 has no
  // record but still gets a row, with empty result cells.
  Put(keys, "A1:A4", Rows({{T("张三")}, {T("王五")}, {T("赵六")}, {T("李四")}}));
  auto w = OpenOnNames();
  Select("A1:A4");
  // Goes through the button to cover its wiring; most later tests call RunLookup() directly.
  w->Get<CommandButton>("OKButton").Click();
  EXPECT_TRUE(ws.Messages().empty());
  auto result = ResultSheet();
  ASSERT_TRUE(result);
  EXPECT_EQ(app.ActiveSheet(), result);
  EXPECT_EQ(book->Sheets().back(), result);
  // 张三 has two records, so the values are joined with ♀ into the text 5000♀7000. 王五 has one, and
  // 8000 stays a number. The empty column D shows that nothing is written beyond the result
  // fields.
  ExpectBlock(Cells(result, "A1:D5"), Rows({{T("姓名"), T("工资"), T("编号"), E},
                                            {T("张三"), T("5000♀7000"), T("001♀003"), E},
                                            {T("王五"), N(8000), T("004"), E},
                                            {T("赵六"), E, E, E},
                                            {T("李四"), N(6000), T("002"), E}}));
  EXPECT_GT(result->ColumnWidth(2), kDefaultColumnWidth);  // fitted to 5000♀7000
  // The window stays open with its settings.
  EXPECT_FALSE(w->Unloaded());
  EXPECT_EQ(w->FieldTable()[0].role, "查找条件1");
}

TEST_F(FindDTest, CopiedKeysAndHeadingsKeepTheirKind) {
  // Overwrites only columns A and B of the first three rows. The number 2024 serves as a heading,
  // and the keys 001 and 1 must not meet.
  Put(data, "A1:B3", Rows({{N(2024), T("值")}, {T("001"), T("007")}, {N(1), T("1")}}));
  Put(keys, "A1:A3", Rows({{T("001")}, {Value::Currency(1)}, {Value::Date(45296)}}));
  auto w = Open();
  ChooseSheet(*w, "数据");
  GiveRole(*w, 1, "查找条件1");
  GiveRole(*w, 2, "显示结果");
  Select("A1:A3");
  w->RunLookup();
  auto result = ResultSheet();
  ASSERT_TRUE(result);
  // The currency 1 finds the record whose key is the number 1, yet column A keeps the currency.
  // The key cell is copied, and only the comparison goes by text.
  ExpectBlock(Cells(result, "A1:B4"), Rows({{N(2024), T("值")},
                                            {T("001"), T("007")},
                                            {Value::Currency(1), T("1")},
                                            {Value::Date(45296), E}}));
}

TEST_F(FindDTest, TwoConditionsAndAResultLeftOfThem) {
  Put(keys, "B2:C5",
      Rows({{T("张三"), T("销售")}, {T("张三"), T("财务")}, {E, T("销售")}, {T("李四"), E}}));
  auto w = Open();
  ChooseSheet(*w, "数据");
  // Key columns go with condition numbers, not with the order of the fields on the sheet. The
  // first selected column is compared with 工资 and the second with 部门, and the result puts the
  // conditions before the result field in the same way.
  GiveRole(*w, 2, "查找条件2");
  GiveRole(*w, 3, "查找条件1");  // 工资 is condition 1: keys are (工资, 部门)
  GiveRole(*w, 1, "显示结果");
  Select("B2:C5");
  w->RunLookup();
  ASSERT_TRUE(MessageTexts().empty());
  // Nothing matches the names: condition 1 is 工资.
  ExpectBlock(Cells(ResultSheet(), "A1:C2"),
              Rows({{T("工资"), T("部门"), T("姓名")}, {T("张三"), T("销售"), E}}));

  // Now the first column holds amounts. The text 5000 finds the number 5000 and is still copied as
  // a text.
  Put(keys, "B2:C3", Rows({{N(7000), T("销售")}, {T("5000"), T("财务")}}));
  keys->Activate();
  Select("B2:C3");
  w->RunLookup();
  ExpectBlock(Cells(ResultSheet(), "A2:C3"),
              Rows({{N(7000), T("销售"), T("张三")}, {T("5000"), T("财务"), T("张三")}}));
}

TEST_F(FindDTest, EmptyFirstConditionMatchesNothingFromTheSelectedSide) {
  Put(data, "A6:C6", Rows({{E, T("b"), T("空名")}}));
  // The first key has an empty 姓名, so it is not looked up, but it keeps its row in the result with
  // the given b. The next key is then matched as usual.
  Put(keys, "A1:B2", Rows({{E, T("b")}, {T("王五"), T("财务")}}));
  auto w = Open();
  ChooseSheet(*w, "数据");
  GiveRole(*w, 1, "查找条件1");
  GiveRole(*w, 2, "查找条件2");
  GiveRole(*w, 4, "显示结果");
  Select("A1:B2");
  w->RunLookup();
  ExpectBlock(Cells(ResultSheet(), "A2:C3"),
              Rows({{E, T("b"), E}, {T("王五"), T("财务"), T("004")}}));
}

TEST_F(FindDTest, HeaderRowThree) {
  // An empty 5 × 4 block wipes the records from SetUp(), which would otherwise stay around the new
  // ones.
  Put(data, "A1:D5", Block(5, 4));
  // Rows 1 and 2 lie above the header and must not be indexed. If they were, 张三 would give 忽略
  // joined with 1 and not the plain number 1.
  Put(data, "A1:B5",
      Rows({{T("张三"), T("忽略")},
            {T("备注"), T("忽略")},
            {T("名"), T("额")},
            {T("张三"), N(1)},
            {T("李四"), N(2)}}));
  Put(keys, "A1:A3", Rows({{T("张三")}, {T("名")}, {T("李四")}}));
  auto w = Open();
  // Set before the sheet is chosen; the header row stays in force, so choosing 数据 reads its row 3.
  w->Get<ComboBox>("ComboBox1").SetText("3");
  ChooseSheet(*w, "数据");
  EXPECT_EQ(Column(Fields(*w), 1), (Strings{"名", "额"}));
  GiveRole(*w, 1, "查找条件1");
  GiveRole(*w, 2, "显示结果");
  Select("A1:A3");
  w->RunLookup();
  // The key 名 equals the heading in row 3 and finds nothing, because the records start one row
  // below the header.
  ExpectBlock(Cells(ResultSheet(), "A1:B4"),
              Rows({{T("名"), T("额")}, {T("张三"), N(1)}, {T("名"), E}, {T("李四"), N(2)}}));
}

TEST_F(FindDTest, NoDataRowsIndexesNothing) {
  auto empty = book->AddSheet("空表", false);
  Put(empty, "A1:B1", Rows({{T("名"), T("额")}}));
  // The key equals the heading of a sheet without records. Were the empty range below row 1 turned
  // into rows 1 to 2, the header would be found as a record and give 额.
  Put(keys, "A1", Rows({{T("名")}}));
  auto w = Open();
  ChooseSheet(*w, "空表");
  GiveRole(*w, 1, "查找条件1");
  GiveRole(*w, 2, "显示结果");
  Select("A1");
  w->RunLookup();
  ASSERT_TRUE(MessageTexts().empty());
  ExpectBlock(Cells(ResultSheet(), "A1:B2"), Rows({{T("名"), T("额")}, {T("名"), E}}));
}

TEST_F(FindDTest, OneDataRowAndAFieldWhoseHeaderWasCleared) {
  auto one = book->AddSheet("单行", false);
  Put(one, "A1:B2", Rows({{T("名"), T("额")}, {T("甲"), N(3)}}));
  Put(keys, "A1", Rows({{T("甲")}}));
  auto w = Open();
  ChooseSheet(*w, "单行");
  GiveRole(*w, 1, "查找条件1");
  GiveRole(*w, 2, "显示结果");
  one->RangeAt("B1").ClearContents();  // the header is now a single cell
  Select("A1");
  w->RunLookup();
  ASSERT_TRUE(MessageTexts().empty());
  // 额 still heads the column because headings come from the field table filled when the sheet was
  // chosen. Column B is also still read, although the header row now ends at column A.
  ExpectBlock(Cells(ResultSheet(), "A1:B2"), Rows({{T("名"), T("额")}, {T("甲"), N(3)}}));
}

TEST_F(FindDTest, KeysOnTheSearchedSheetWithTheirHeadingRow) {
  auto w = OpenOnNames();
  data->Activate();
  // The selection takes in the heading 姓名, which counts as a key like the others. It gets a row of
  // its own without results, since the header is not among the records.
  Select("A1:A3");
  w->RunLookup();
  ExpectBlock(Cells(ResultSheet(), "A2:C4"), Rows({{T("姓名"), E, E},
                                                   {T("张三"), T("5000♀7000"), T("001♀003")},
                                                   {T("李四"), N(6000), T("002")}}));
}

TEST_F(FindDTest, ErrorValuesTakeTheirTextForm) {
  Put(data, "C3", Rows({{Value::Error(ErrorCode::NA)}}));
  // Row 4 is the second record of 张三, so the error is joined into a text in place of 7000. The
  // error in row 3 belongs to 李四, who is not asked for.
  Put(data, "C4", Rows({{Value::Error(ErrorCode::Div0)}}));
  Put(keys, "A1:A2", Rows({{T("张三")}, {Value::Error(ErrorCode::Ref)}}));
  auto w = OpenOnNames();
  Select("A1:A2");
  w->RunLookup();
  ASSERT_TRUE(MessageTexts().empty());
  // The error used as a key finds nothing and is copied as an error value, not as its text.
  ExpectBlock(Cells(ResultSheet(), "A2:C3"), Rows({{T("张三"), T("5000♀#DIV/0!"), T("001♀003")},
                                                   {Value::Error(ErrorCode::Ref), E, E}}));
}

TEST_F(FindDTest, SilentStops) {
  Put(keys, "A1", Rows({{T("张三")}}));
  Select("A1");
  auto none = Open();  // no sheet chosen
  GiveRole(*none, 1, "查找条件1");
  GiveRole(*none, 3, "显示结果");
  none->RunLookup();
  // This window has no condition either, yet it stays silent, while a result field without a
  // condition is refused with a message in the next test. The lack of a result field is therefore
  // noticed first.
  auto noRoles = Open();
  ChooseSheet(*noRoles, "数据");
  noRoles->RunLookup();
  auto noResult = Open();
  ChooseSheet(*noResult, "数据");
  GiveRole(*noResult, 1, "查找条件1");
  noResult->RunLookup();
  EXPECT_TRUE(ws.Messages().empty());
  EXPECT_FALSE(ResultSheet());
}

TEST_F(FindDTest, RefusedSettingsAndSelections) {
  // The roles are pairs of a field number counted from 1 and its role, given in that order before
  // the selection is made.
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> roles;
    std::string selection;
    std::string message;
  } cases[] = {
      {"three columns for two conditions",
       {{1, "查找条件1"}, {2, "查找条件2"}, {3, "显示结果"}},
       "A1:C2",
       "你选取的范围和查询条件的设置不符!"},
      {"no condition", {{3, "显示结果"}}, "A1", "你选取的范围和查询条件的设置不符!"},
      {"conditions 2 and 3 without 1",
       {{1, "查找条件2"}, {2, "查找条件3"}, {3, "显示结果"}},
       "A1:B2",
       "你设置的查询条件不连续，请重新选取!"},
      {"conditions 1 and 3",
       {{1, "查找条件1"}, {2, "查找条件3"}, {3, "显示结果"}},
       "A1:B2",
       "你设置的查询条件不连续，请重新选取!"},
      {"two areas",
       {{1, "查找条件1"}, {3, "显示结果"}},
       "A1:A2,C1:C2",
       "此功能只能对单个区域进行操作!"},
      {"whole columns", {{1, "查找条件1"}, {3, "显示结果"}}, "A:A", "请选取准确的单元格范围!"},
      {"whole rows",
       {{1, "查找条件1"}, {3, "显示结果"}},
       "2:2",
       "你选取的范围和查询条件的设置不符!"},
      {"a header row that is no row",
       {{1, "查找条件1"}, {3, "显示结果"}},
       "A1",
       "标题行“abc”不是有效的行号（应为 1 到 65536 之间的整数）。"},
  };
  // Gives the selections filled cells, so that a refusal comes from the settings or the shape of
  // the selection. The case 2:2 spans 256 columns against one condition and gets the column count
  // message, while A:A has the right count and fails on being a whole column.
  Put(keys, "A1:C2", Rows({{T("张三"), T("财务"), E}, {T("李四"), T("销售"), E}}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.ClearMessages();
    auto w = Open();
    ChooseSheet(*w, "数据");
    for (const auto& [field, role] : c.roles) GiveRole(*w, field, role);
    // Typed only after the roles, which works because an unusable row text leaves the field list
    // and the roles alone. The run then meets a complete setup with nothing wrong but the row.
    if (c.message.starts_with("标题行")) w->Get<ComboBox>("ComboBox1").SetText("abc");
    Select(c.selection);
    w->RunLookup();
    EXPECT_EQ(MessageTexts(), Strings{c.message});
    EXPECT_FALSE(ResultSheet());
  }
}

TEST_F(FindDTest, FailuresShowTheirDescription) {
  Put(keys, "A1", Rows({{T("张三")}}));
  auto w = OpenOnNames();
  // Makes something other than cells the current selection. The run has to turn the error into a
  // message and leave the window usable for the second attempt.
  book->SetNonRangeSelection("Picture");
  w->RunLookup();
  book->SetNonRangeSelection("");
  Select("A1");
  // The window still names 数据 as its sheet. The run looks it up again by name, so the deletion
  // shows here and not as a read from a dead sheet.
  data->Delete();
  w->RunLookup();
  EXPECT_EQ(MessageTexts(), (Strings{"当前选定的不是单元格区域。", "找不到工作表“数据”。"}));
  EXPECT_FALSE(ResultSheet());
}

TEST_F(FindDTest, ProtectedWorkbookStructureEndsTheRunBeforeAnyWrite) {
  // The first run leaves 6000 for 李四. The second asks for 王五, who would give 8000, so B2 tells
  // whether the refused run wrote anything.
  Put(keys, "A1", Rows({{T("李四")}}));
  auto w = OpenOnNames();
  Select("A1");
  w->RunLookup();
  ASSERT_TRUE(ResultSheet());
  book->ProtectStructure(true);
  keys->Activate();
  Put(keys, "A1", Rows({{T("王五")}}));
  Select("A1");
  w->RunLookup();
  EXPECT_EQ(MessageTexts().size(), 1u);
  // The old result stays as it was.
  ASSERT_TRUE(ResultSheet());
  EXPECT_EQ(ResultSheet()->RangeAt("B2").CellValue(), N(6000));
  // Alerts must be on after a run that failed, or later prompts of the application would stay
  // hidden.
  EXPECT_TRUE(app.DisplayAlerts());
}

TEST_F(FindDTest, FilteredRowsAreShownAgain) {
  // Filters for 财务, which hides the 销售 record of 李四, the one the run has to find.
  data->SetAutoFilter(Rect{1, 1, 5, 4}, 2, "财务");
  keys->SetAutoFilter(Rect{1, 1, 3, 1}, 1, "x");
  Put(keys, "A1:A3", Rows({{T("x")}, {T("李四")}, {T("x")}}));
  // Applied again because the key texts were written after the first filter. Row 2 with 李四 does
  // not match x, so the key itself is also in a filtered row.
  keys->SetAutoFilter(Rect{1, 1, 3, 1}, 1, "x");
  ASSERT_TRUE(data->FilterMode());
  ASSERT_TRUE(keys->FilterMode());
  auto w = OpenOnNames();
  Select("A2");
  w->RunLookup();
  EXPECT_FALSE(data->FilterMode());
  EXPECT_FALSE(keys->FilterMode());
  ExpectBlock(Cells(ResultSheet(), "A2:C2"), Rows({{T("李四"), N(6000), T("002")}}));
}

TEST_F(FindDTest, RunningTwiceReplacesTheResultSheet) {
  Put(keys, "A1", Rows({{T("李四")}}));
  auto w = OpenOnNames();
  Select("A1");
  w->RunLookup();
  // Added behind the first result, so the old sheet is no longer last and the new one has to be
  // placed at the end.
  book->AddSheet("之后", false);
  keys->Activate();
  Put(keys, "A1", Rows({{T("王五")}}));
  Select("A1");
  w->RunLookup();
  int count = 0;
  for (const auto& s : book->Sheets()) count += s->Name() == "【字典查询结果】";
  EXPECT_EQ(count, 1);
  EXPECT_EQ(book->Sheets().back(), ResultSheet());
  EXPECT_EQ(ResultSheet()->RangeAt("B2").CellValue(), N(8000));
  EXPECT_TRUE(ws.Messages().empty());
}

TEST_F(FindDTest, AJoinedResultLongerThanACellHoldsStopsTheRunNamingItsKey) {
  // 5,000 more records of 张三 whose 编号 join to 35,007 characters; 李四 stays short.
  const int count = 5000;
  Block many(count, 4);
  for (int r = 1; r <= count; ++r) {
    many(r, 1) = T("张三");
    many(r, 4) = T("123456");
  }
  data->RangeOf(6, 1, 5 + count, 4).SetValues(many, WriteMode::AsIs);
  Put(keys, "A1", Rows({{T("李四")}}));
  auto w = OpenOnNames();
  Select("A1");
  w->RunLookup();
  ASSERT_TRUE(ResultSheet());
  // Holds the sheet pointers themselves, so the comparison below notices a sheet that was deleted
  // and made anew under the same name.
  const auto before = book->Sheets();

  Put(keys, "A1:A2", Rows({{T("李四")}, {T("张三")}}));
  keys->Activate();
  Select("A1:A2");
  w->RunLookup();
  ASSERT_EQ(ws.Messages().size(), 1u);
  EXPECT_EQ(ws.Messages()[0].style, vbExclamation);
  const std::string& text = ws.Messages()[0].text;
  EXPECT_NE(text.find("“张三”"), std::string::npos) << text;
  EXPECT_NE(text.find("“编号”"), std::string::npos) << text;
  EXPECT_NE(text.find("35007"), std::string::npos) << text;
  EXPECT_NE(text.find("32767"), std::string::npos) << text;
  // Nothing changed: the earlier result sheet is still there as it was.
  EXPECT_EQ(book->Sheets(), before);
  // 李四 comes first among the keys and would fit, but the length is checked before the old sheet is
  // touched. Row 3 is empty because the earlier run had only one key.
  ExpectBlock(Cells(ResultSheet(), "A2:C3"), Rows({{T("李四"), N(6000), T("002")}, {E, E, E}}));
}

TEST_F(FindDTest, TheSearchedSheetCanBeTheOldResultSheet) {
  Put(keys, "A1:A2", Rows({{T("张三")}, {T("李四")}}));
  auto w = OpenOnNames();
  Select("A1:A2");
  w->RunLookup();
  // A new window lists the result sheet; look up in it.
  auto again = Open();
  ChooseSheet(*again, "【字典查询结果】");
  GiveRole(*again, 1, "查找条件1");
  // On the result sheet the columns are 姓名, 工资, 编号, so 编号 is field 3 here and not 4.
  GiveRole(*again, 3, "显示结果");
  // Row 1 holds the headings and row 2 张三, so A3 is 李四. Keys and records both come from the sheet
  // about to be replaced, so both must be read before it is deleted.
  ResultSheet()->RangeAt("A3").Select();
  again->RunLookup();
  ASSERT_TRUE(MessageTexts().empty());
  ExpectBlock(Cells(ResultSheet(), "A1:B2"), Rows({{T("姓名"), T("编号")}, {T("李四"), T("002")}}));
}

TEST_F(FindDTest, AnotherWorkbookActive) {
  auto w = OpenOnNames();
  // The new workbook becomes the active one, while the window keeps the fields it read from the
  // first.
  auto other = app.NewWorkbook();
  auto otherData = other->AddSheet("数据", false);
  // The headings differ but the columns line up. The fields are read by column number, so 工资 takes
  // its value from column 3 and 编号 from column 4.
  Put(otherData, "A1:D2",
      Rows({{T("名"), T("x"), T("额"), T("号")}, {T("张三"), E, N(1), T("别处")}}));
  auto otherKeys = other->Worksheets().Item(1);
  otherKeys->Activate();
  Put(otherKeys, "A1", Rows({{T("张三")}}));
  Select("A1");
  w->RunLookup();
  ASSERT_TRUE(MessageTexts().empty());
  // The result belongs to the workbook that is active at the run, so the first one gets no sheet.
  EXPECT_FALSE(ResultSheet());
  auto result = other->SheetByName("【字典查询结果】");
  ASSERT_TRUE(result);
  // Headings come from the field list built on the first workbook.
  ExpectBlock(Cells(result, "A1:C2"),
              Rows({{T("姓名"), T("工资"), T("编号")}, {T("张三"), N(1), T("别处")}}));

  auto third = app.NewWorkbook();
  Select("A1");
  w->RunLookup();
  // The new workbook has no 数据, and the run does not fall back on the workbook in which the sheet
  // was chosen.
  EXPECT_EQ(MessageTexts(), Strings{"找不到工作表“数据”。"});
}

TEST_F(FindDTest, TablesLongerThanSixteenBitCounters) {
  // Above 32767, the largest signed 16-bit number, and below the 65536 rows of a sheet.
  const int records = 40000;
  auto big = book->AddSheet("大表", false);
  Block table(records + 1, 2);
  table(1, 1) = T("编号");
  table(1, 2) = T("值");
  for (int r = 2; r <= records + 1; ++r) {
    // Table row r holds the number r - 1, because row 1 is the header.
    table(r, 1) = N(r - 1);
    table(r, 2) = T("v" + std::to_string(r - 1));
  }
  Put(big, "A1:B40001", table);
  Block wanted(records, 1);
  // The keys run backwards, from 40000 in row 1 to 1 in row 40000, so a result copied by position
  // and not looked up would show.
  for (int r = 1; r <= records; ++r) wanted(r, 1) = N(records + 1 - r);
  Put(keys, "A1:A40000", wanted);
  auto w = Open();
  ChooseSheet(*w, "大表");
  GiveRole(*w, 1, "查找条件1");
  GiveRole(*w, 2, "显示结果");
  Select("A1:A40000");
  w->RunLookup();
  ASSERT_TRUE(MessageTexts().empty());
  auto result = ResultSheet();
  // Below the heading, key row r lands in result row r + 1: the first key, 40000, in row 2 and the
  // last key, 1, in row 40001.
  EXPECT_EQ(result->RangeAt("B2").CellValue(), T("v40000"));
  EXPECT_EQ(result->RangeAt("B40001").CellValue(), T("v1"));
  EXPECT_EQ(result->RangeAt("A40001").CellValue(), N(1));
}

}  // namespace
}  // namespace sp::tools
