#include "session/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "host/controls.h"
#include "host/history.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

TEST(SessionTest, TypedEntryIsOneStepAndSavingKeepsTheHistory) {
  Session s;
  ASSERT_NE(s.Headless(), nullptr);
  EXPECT_FALSE(s.Undo());
  WorkbookPtr book = s.NewWorkbook();
  WorksheetPtr sheet = book->ActiveSheet();
  s.Type(sheet->RangeAt("A1"), "2024-3-5");
  s.Type(sheet->RangeAt("A2"), "12%");
  EXPECT_EQ(sheet->Get(1, 1).kind(), ValueKind::Date);
  EXPECT_NE(sheet->CellStyle(1, 1).numberFormat, "General");
  // The value and its number format go back together.
  ASSERT_TRUE(s.Undo());
  EXPECT_TRUE(sheet->Get(2, 1).IsEmpty());
  EXPECT_EQ(sheet->CellStyle(2, 1).numberFormat, "General");

  fs::path file =
      fs::temp_directory_path() / ("session_test_" + std::to_string(::getpid()) + ".xlsx");
  s.SaveWorkbook(*book, file.string());
  ASSERT_NE(book->GetHistory(), nullptr);
  EXPECT_EQ(book->GetHistory()->UndoCount(), 1);
  ASSERT_TRUE(s.Redo());
  EXPECT_EQ(TextForm(sheet->Get(2, 1)), TextForm(Value::Number(0.12)));
  ASSERT_TRUE(s.Undo());
  ASSERT_TRUE(s.Undo());
  EXPECT_TRUE(sheet->Get(1, 1).IsEmpty());
  EXPECT_FALSE(s.Undo());

  // An opened workbook starts with nothing to undo; closing it ends its history.
  WorkbookPtr opened = s.OpenWorkbook(file.string());
  EXPECT_EQ(s.App().ActiveWorkbook(), opened);
  ASSERT_NE(opened->GetHistory(), nullptr);
  EXPECT_FALSE(opened->GetHistory()->CanUndo());
  EXPECT_EQ(opened->ActiveSheet()->Get(1, 1).kind(), ValueKind::Date);
  s.CloseWorkbook(opened);
  EXPECT_EQ(opened->GetHistory(), nullptr);
  fs::remove(file);
}

TEST(SessionTest, TypedFormulasAreFormulasCalculatedAndUndoneAsOneStep) {
  Session s;
  WorkbookPtr book = s.NewWorkbook();
  WorksheetPtr sheet = book->ActiveSheet();
  s.Type(sheet->RangeAt("A1"), "5");
  s.Type(sheet->RangeAt("A2"), "7");
  // Into two cells at once: the references move with each cell.
  s.Type(sheet->RangeAt("B1:B2"), "=A1*2");
  EXPECT_EQ(sheet->FormulaText(2, 2), "=A2*2");
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(10));
  EXPECT_EQ(sheet->Get(2, 2), Value::Number(14));
  s.Type(sheet->RangeAt("A1"), "6");
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(12));
  // A text that only starts with "=" when quoted, and a formula that cannot be read.
  s.Type(sheet->RangeAt("C1"), "'=A1");
  EXPECT_EQ(sheet->Get(1, 3), Value::Text("=A1"));
  EXPECT_EQ(sheet->FormulaText(1, 3), "");
  EXPECT_THROW(s.Type(sheet->RangeAt("C2"), "=A1+"), HostError);
  EXPECT_TRUE(sheet->Get(2, 3).IsEmpty());
  ASSERT_TRUE(s.Undo());  // the quoted text
  ASSERT_TRUE(s.Undo());  // A1 back to 5
  EXPECT_EQ(sheet->Get(1, 2), Value::Number(10));
  ASSERT_TRUE(s.Undo());  // both formulas at once
  EXPECT_EQ(sheet->FormulaText(1, 2), "");
  EXPECT_TRUE(sheet->Get(2, 2).IsEmpty());
}

TEST(SessionTest, SavingOverAFileWhoseContentIsLostAsksFirst) {
  fs::path dir = fs::temp_directory_path() / ("session_loss_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::path file = dir / "图表.xlsx";
  fs::copy_file(fs::path(SUANPAN_SOURCE_DIR) / "tests/data/chart_and_pivot.xlsx", file);
  const auto size = fs::file_size(file);
  Session s;
  WorkbookPtr book = s.OpenWorkbook(file.string());
  s.Headless()->ClearMessages();
  // Another name loses nothing of the file: no question.
  EXPECT_EQ(Session::LossQuestion(*book, (dir / "其他.xlsx").string()), "");
  // The same file, also named through a dot folder: the question, answered 否 by the headless
  // window system, and nothing is written.
  const std::string question =
      "“图表."
      "xlsx”：此工作簿中的图表、数据透视表不能保留，保存后将会丢失。是否仍要保存并替换原文件？";
  EXPECT_EQ(Session::LossQuestion(*book, (dir / "." / "图表.xlsx").string()), question);
  EXPECT_FALSE(s.SaveWorkbook(*book, file.string()));
  ASSERT_EQ(s.Headless()->Messages().size(), 1u);
  EXPECT_EQ(s.Headless()->Messages()[0].text, question);
  EXPECT_EQ(s.Headless()->Messages()[0].style, vbYesNo + vbQuestion);
  EXPECT_EQ(fs::file_size(file), size);
  // Saved elsewhere without a question.
  EXPECT_TRUE(s.SaveWorkbook(*book, (dir / "其他.xlsx").string()));
  EXPECT_EQ(s.Headless()->Messages().size(), 1u);
  // A workbook without lost content asks nothing over its own file.
  WorkbookPtr plain = s.OpenWorkbook((dir / "其他.xlsx").string());
  EXPECT_EQ(Session::LossQuestion(*plain, (dir / "其他.xlsx").string()), "");
  fs::remove_all(dir);
}

TEST(SessionTest, ASessionOnAFrontEndsApplicationUsesItsWindowSystem) {
  Application app;
  HeadlessWindowSystem ws("宿主");
  {
    Session s(app, ws);
    EXPECT_EQ(app.Windows(), &ws);
    EXPECT_EQ(&s.App(), &app);
    EXPECT_EQ(s.Headless(), nullptr);
  }
  EXPECT_EQ(app.Windows(), nullptr);
}

TEST(ControlVisitTest, ValueTextOfEveryKind) {
  TextBox t("t");
  t.SetText("文字");
  CheckBox c("c");
  c.SetValue(1);
  OptionButton o("o");
  o.SetValue(true);
  SpinButton sb("sb");
  sb.SetMax(10);
  sb.SetValue(7);
  ComboBox cb("cb");
  cb.AddItem("甲");
  cb.SetListIndex(0);
  Label l("l");
  l.caption = "标签";
  CommandButton b("b");
  b.caption = "确定";
  struct Row {
    Control* control;
    const char* text;
  } rows[] = {{&t, "文字"}, {&c, "1"},    {&o, "True"}, {&sb, "7"},
              {&cb, "甲"},  {&l, "标签"}, {&b, "确定"}};
  for (const Row& r : rows) EXPECT_EQ(ValueText(*r.control), r.text);
}

}  // namespace
}  // namespace sp
