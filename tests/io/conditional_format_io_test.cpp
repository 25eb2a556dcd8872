// Theme colours of cell formats and conditional formats of .xlsx files, checked by openpyxl.

#include <gtest/gtest.h>

#include <filesystem>

#include "host/window_system.h"
#include "io/workbook_io.h"
#include "support/commands.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// Runs tests/io/conditional_helper.py with Debian's python3 (where openpyxl lives).
std::string Helper(const std::string& args) {
  return test::CommandOutput(
      "/usr/bin/python3 '" SUANPAN_SOURCE_DIR "/tests/io/conditional_helper.py' " + args + " 2>&1");
}

using test::Lines;

class ConditionalFormatIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(dir_ = test::MakeTempDir("suanpan-conditional"));
    app_.SetWindows(&windows_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  Application app_;
  HeadlessWindowSystem windows_;
  fs::path dir_;
};

// Fonts, fills and borders coloured by theme (with tints) and by palette index are saved as the
// RGB colours they stand for, which the helper works out from the file's own theme.
TEST_F(ConditionalFormatIoTest, ThemeAndPaletteColoursAreSavedAsTheirRgb) {
  const std::string original = PathOf("theme.xlsx"), saved = PathOf("saved.xlsx");
  Helper("theme-make '" + original + "'");
  const std::vector<std::string> want = Lines(Helper("theme-expect '" + original + "'"));
  ASSERT_EQ(want.size(), 6u) << Helper("theme-expect '" + original + "'");
  // The theme's dark 1 is black, its accent 2 darkened is neither black nor the accent itself.
  EXPECT_EQ(want[3], "A4 font 000000");
  EXPECT_NE(want[1], "A2 fill C0504D");

  auto book = io::OpenWorkbook(app_, original);
  auto ws = book->Worksheets().Item("主题");
  EXPECT_NE(ws->CellStyle(1, 1).fontColor, kNoColor);
  EXPECT_NE(ws->CellStyle(2, 1).fillColor, kNoColor);
  io::SaveWorkbook(*book, saved);
  EXPECT_EQ(Lines(Helper("theme-dump '" + saved + "'")), want);
}

TEST_F(ConditionalFormatIoTest, RulesOfEveryKindAreReadAndSavedAsTheyWere) {
  const std::string original = PathOf("rules.xlsx"), saved = PathOf("saved.xlsx");
  Helper("cf-make '" + original + "'");
  const std::string before = Helper("cf-dump '" + original + "'");
  ASSERT_EQ(Lines(before).size(), 6u) << before;

  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, original, &notes);
  EXPECT_EQ(book->NotKept(), "");
  EXPECT_TRUE(notes.empty()) << notes.front();
  auto ws = book->Worksheets().Item("工资");
  ASSERT_EQ(ws->ConditionalFormats().size(), 6u);
  const ConditionalFormat& first = ws->ConditionalFormats()[0];
  EXPECT_EQ(first.type, ConditionalFormat::Type::CellIs);
  EXPECT_EQ(first.op, ConditionalFormat::Operator::Greater);
  ASSERT_TRUE(first.format.has_value());
  EXPECT_EQ(first.format->fillColor, 0xFFC7CEu);
  EXPECT_EQ(first.format->fontColor, 0x9C0006u);
  EXPECT_EQ(first.format->bold, true);

  io::SaveWorkbook(*book, saved);
  EXPECT_EQ(Helper("cf-dump '" + saved + "'"), before);
}

TEST_F(ConditionalFormatIoTest, RulesMoveWithInsertedRowsAndColumns) {
  const std::string original = PathOf("rules.xlsx"), saved = PathOf("moved.xlsx");
  Helper("cf-make '" + original + "'");
  auto book = io::OpenWorkbook(app_, original);
  auto ws = book->Worksheets().Item("工资");
  ws->InsertRows(1, 2);     // everything two rows down
  ws->InsertColumns(2, 1);  // B and C one column right
  io::SaveWorkbook(*book, saved);
  const std::vector<std::string> want = {
      "cf 工资 A3:A12 D3:D12 cellIs ; between ; 2|$D$12 ; font 006100 italic",
      "cf 工资 A3:A12 cellIs ; greaterThan ; 500 ; font 9C0006 bold ; fill FFC7CE",
      "cf 工资 A3:A12 dataBar ;  ;  ; bar min max 638EC6",
      "cf 工资 C3:C12 duplicateValues ;  ;  ; font FF0000",
      "cf 工资 C3:C12 expression ;  ; $A3>=300 ; stop ; fill C6EFCE",
      "cf 工资 D3:D12 colorScale ;  ;  ; scale min percentile/50.0 max F8696B FFEB84 "
      "63BE7B",
  };
  EXPECT_EQ(Lines(Helper("cf-dump '" + saved + "'")), want);
}

// An icon set is not kept: opening says so once, and the sheet's other rules are kept.
TEST_F(ConditionalFormatIoTest, IconSetsAreNamedAsNotKept) {
  const std::string original = PathOf("icons.xlsx"), saved = PathOf("saved.xlsx");
  Helper("cf-icons '" + original + "'");
  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, original, &notes);
  EXPECT_EQ(book->NotKept(), "条件格式");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("条件格式"), std::string::npos) << notes[0];
  io::SaveWorkbook(*book, saved);
  EXPECT_EQ(Lines(Helper("cf-dump '" + saved + "'")),
            (std::vector<std::string>{"cf 图标 A1:A5 cellIs ; lessThan ; 3 ; font FF0000"}));
}

}  // namespace
}  // namespace sp
