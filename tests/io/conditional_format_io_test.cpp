// Theme colours of cell formats and conditional formats of .xlsx files, checked by openpyxl.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/window_system.h"
#include "io/ods_conditional.h"
#include "io/package.h"
#include "io/workbook_io.h"
#include "support/commands.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// Runs tests/io/conditional_helper.py with Debian's python3 (where openpyxl lives).
std::string Helper(const std::string& args) {
  // Standard error is folded into the returned text, so a Python traceback turns up in the
  // comparison or failure message instead of looking like an empty result. Callers put file paths
  // in single quotes because the whole string is one shell command.
  return test::CommandOutput(
      "/usr/bin/python3 '" SUANPAN_SOURCE_DIR "/tests/io/conditional_helper.py' " + args + " 2>&1");
}

using test::Lines;

class ConditionalFormatIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An exception here becomes a fatal failure of the setup, and googletest then skips the test
    // body, so no test runs with an empty dir_.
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
  // The expected lines come from the original file before the host touches it, so they do not
  // depend on the host's own reading of themes.
  const std::vector<std::string> want = Lines(Helper("theme-expect '" + original + "'"));
  // Must be fatal: want[5] and want[1] are indexed below. The message runs the helper again, so a
  // script error is printed in full.
  ASSERT_EQ(want.size(), 6u) << Helper("theme-expect '" + original + "'");
  // Palette index 10 is red; accent 2 darkened is not the accent itself.
  EXPECT_EQ(want[5], "A6 font FF0000");
  // Guards the helper itself: if it ignored the tint, A2 would be reported as plain C0504D, and a
  // host that made the same mistake would still pass.
  EXPECT_NE(want[1], "A2 fill C0504D");

  auto book = io::OpenWorkbook(app_, original);
  auto ws = book->Worksheets().Item("主题");
  // These two checks look at the reading alone. Without them a colour lost on opening would only
  // show up later, as a difference in the saved file.
  EXPECT_NE(ws->CellStyle(1, 1).fontColor, kNoColor);
  EXPECT_NE(ws->CellStyle(2, 1).fillColor, kNoColor);
  io::SaveWorkbook(*book, saved);
  EXPECT_EQ(Lines(Helper("theme-dump '" + saved + "'")), want);
}

TEST_F(ConditionalFormatIoTest, RulesOfEveryKindAreReadAndSavedAsTheyWere) {
  const std::string original = PathOf("rules.xlsx"), saved = PathOf("saved.xlsx");
  Helper("cf-make '" + original + "'");
  const std::string before = Helper("cf-dump '" + original + "'");
  // Comparing two dumps proves nothing if both are empty or both hold the same error text, so the
  // dump must first show its six rules.
  ASSERT_EQ(Lines(before).size(), 6u) << before;

  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, original, &notes);
  // An empty string from NotKept and an empty notes list both say that nothing in the file will be
  // lost. The streamed notes.front() is evaluated only when the check fails, which is when the
  // list has an element, so it never reads an empty vector.
  EXPECT_EQ(book->NotKept(), "");
  EXPECT_TRUE(notes.empty()) << notes.front();
  auto ws = book->Worksheets().Item("工资");
  ASSERT_EQ(ws->ConditionalFormats().size(), 6u);
  // The sheet's order is not the dump's order. The greaterThan rule is at index 0 here, while the
  // dump expected in the next test lists the between rule ahead of it.
  const ConditionalFormat& first = ws->ConditionalFormats()[0];
  EXPECT_EQ(first.type, ConditionalFormat::Type::CellIs);
  EXPECT_EQ(first.op, ConditionalFormat::Operator::Greater);
  // The format is optional, so its presence is asserted before it is dereferenced. Colours are
  // plain 0xRRGGBB numbers: 0xFFC7CE here is the fill FFC7CE of the dump.
  ASSERT_TRUE(first.format.has_value());
  EXPECT_EQ(first.format->fillColor, 0xFFC7CEu);
  EXPECT_EQ(first.format->fontColor, 0x9C0006u);
  EXPECT_EQ(first.format->bold, true);

  io::SaveWorkbook(*book, saved);
  // The whole text is compared, so a changed order, range, operator, formula or colour in any of
  // the six rules fails the test.
  EXPECT_EQ(Helper("cf-dump '" + saved + "'"), before);
}

TEST_F(ConditionalFormatIoTest, RulesMoveWithInsertedRowsAndColumns) {
  const std::string original = PathOf("rules.xlsx"), saved = PathOf("moved.xlsx");
  Helper("cf-make '" + original + "'");
  auto book = io::OpenWorkbook(app_, original);
  auto ws = book->Worksheets().Item("工资");
  // Areas and formulas have to shift together. A1:A10 becomes A3:A12, and the column insertion
  // leaves A alone but turns B into C and C into D. The bound $C$10 therefore ends as $D$12,
  // absolute or not, and $A1>=300 becomes $A3>=300.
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

// A real file with rules of every kind: what is not an icon set is saved as it was, theme
// colours as their RGB, the whole column cut to the host's rows.
TEST_F(ConditionalFormatIoTest, RulesOfARealFileSurviveASave) {
  const std::string original =
      SUANPAN_SOURCE_DIR "/tests/data/real/openpyxl__conditional-formatting.xlsx";
  const std::string saved = PathOf("saved.xlsx");
  // Not const, because the loop below rewrites lines in place. Later only its size is used.
  std::vector<std::string> before = Lines(Helper("cf-dump '" + original + "'"));
  ASSERT_GT(before.size(), 20u);
  std::vector<std::string> plain;
  size_t icons = 0, themed = 0;
  // Sorts the lines by what can be expected of them: icon sets disappear, theme and automatic
  // colours come back with different text, and the rest must return unchanged. The icon test comes
  // first, so an icon set line is never counted as themed.
  for (std::string& line : before) {
    if (line.find(" iconSet ") != std::string::npos) {
      ++icons;
    } else if (line.find("theme:") != std::string::npos ||
               line.find("auto:") != std::string::npos) {
      ++themed;
    } else {
      // The file names a whole column of 1048576 rows, but the host's sheet ends at row 65536, so
      // the expected text is cut the same way. The 11 is the length of "A1:A1048576".
      if (line.find("A1:A1048576") != std::string::npos)
        line.replace(line.find("A1:A1048576"), 11, "A1:A65536");
      plain.push_back(line);
    }
  }
  // If the file had no icon sets or no themed rules, the checks on them below would pass without
  // testing anything.
  ASSERT_GT(icons, 0u);
  ASSERT_GT(themed, 0u);

  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, original, &notes);
  EXPECT_EQ(book->NotKept(), "条件格式");
  io::SaveWorkbook(*book, saved);
  std::vector<std::string> after = Lines(Helper("cf-dump '" + saved + "'"));
  // Just the icon sets may go missing. Themed rules are not compared word for word, so this count
  // is what shows that none of them was dropped.
  EXPECT_EQ(after.size(), before.size() - icons);
  // Lines are searched for anywhere in the new dump rather than matched by position, since the
  // missing icon sets and the rewritten colours change which line stands where.
  for (const std::string& line : plain)
    EXPECT_NE(std::find(after.begin(), after.end(), line), after.end()) << line;
  for (const std::string& line : after) EXPECT_EQ(line.find("theme:"), std::string::npos) << line;
}

// An icon set is not kept: opening says so once, and the sheet's other rules are kept.
TEST_F(ConditionalFormatIoTest, IconSetsAreNamedAsNotKept) {
  const std::string original = PathOf("icons.xlsx"), saved = PathOf("saved.xlsx");
  Helper("cf-icons '" + original + "'");
  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, original, &notes);
  EXPECT_EQ(book->NotKept(), "条件格式");
  // One note for the file, and fatal on any other count because notes[0] is read next.
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find("条件格式"), std::string::npos) << notes[0];
  io::SaveWorkbook(*book, saved);
  // The cellIs rule on the same sheet must come through with its operator, formula and font, so
  // dropping the icon set may not take its neighbours along.
  EXPECT_EQ(Lines(Helper("cf-dump '" + saved + "'")),
            (std::vector<std::string>{"cf 图标 A1:A5 cellIs ; lessThan ; 3 ; font FF0000"}));
}

// A rule's formulas are written for the first cell of its first area; when that area lies past
// the host's columns the rule cannot be kept and opening says so. A rule without formulas keeps
// its other areas.
TEST_F(ConditionalFormatIoTest, RulesWrittenForACellPastTheSheetAreNamedAsNotKept) {
  const std::string original = PathOf("far.xlsx"), saved = PathOf("saved.xlsx");
  Helper("cf-far '" + original + "'");
  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, original, &notes);
  EXPECT_EQ(book->NotKept(), "条件格式");
  io::SaveWorkbook(*book, saved);
  // What remains is the duplicateValues rule, which has no formulas, with B1:B3 as its one area.
  // The rule written for the far cell leaves no line at all.
  EXPECT_EQ(Lines(Helper("cf-dump '" + saved + "'")),
            (std::vector<std::string>{"cf 远 B1:B3 duplicateValues ;  ;  ; font 0000FF"}));
}

// Feeds condition texts straight to the parser, without a file around them, and compares each
// field of the rule that comes back.
TEST(OdsConditions, ConditionTextsAsRules) {
  using T = ConditionalFormat::Type;
  using O = ConditionalFormat::Operator;
  // The defaults are the values a parsed rule is expected to have when its condition says nothing
  // about them, so a row spells out just what differs. A type of nullopt means that the text must
  // be refused.
  struct Case {
    const char* value;
    std::optional<T> type;
    O op = O::Equal;
    // Arguments are split at the outer semicolons only, and inner ones become commas:
    // not-between(1;SUM($B$1;$B$2)) gives the two formulas 1 and SUM($B$1,$B$2).
    std::vector<std::string> formulas = {};
    // Holds the operand of text conditions with its quoting undone: the doubled quote in
    // begins-with("张""三") comes back as a single one.
    std::string text = {};
    int rank = 10;
    // bottom-percent(15) sets both flags and rank 15, while top-elements(3) has the same type with
    // both flags false and rank 3.
    bool bottom = false, percent = false;
  } cases[] = {
      {"!=0", T::CellIs, O::NotEqual, {"0"}},
      {"<=$B$1", T::CellIs, O::LessOrEqual, {"$B$1"}},
      {"not-between(1;SUM($B$1;$B$2))", T::CellIs, O::NotBetween, {"1", "SUM($B$1,$B$2)"}},
      {"formula-is(AND($A1>1;$B1<>\"\"))", T::Expression, O::Equal, {"AND($A1>1,$B1<>\"\")"}},
      {"begins-with(\"张\"\"三\")", T::BeginsWith, O::Equal, {}, "张\"三"},
      {"bottom-percent(15)", T::Top, O::Equal, {}, {}, 15, true, true},
      {"top-elements(3)", T::Top, O::Equal, {}, {}, 3},
      {"unique", T::Unique},
      // A reference into a sheet by the file's own grammar, and kinds not known, are not kept.
      {"=$Sheet2.$A$1", std::nullopt},
      {"icon-set", std::nullopt},
      {"between(1)", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    auto rule = io::OdsConditionRule(c.value);
    // Fatal, because the lines below dereference both optionals. Once the two agree, a refused
    // text has nothing more to compare and the loop moves on.
    ASSERT_EQ(rule.has_value(), c.type.has_value());
    if (!rule) continue;
    EXPECT_EQ(rule->type, *c.type);
    EXPECT_EQ(rule->op, c.op);
    EXPECT_EQ(rule->formulas, c.formulas);
    EXPECT_EQ(rule->text, c.text);
    EXPECT_EQ(rule->rank, c.rank);
    EXPECT_EQ(rule->bottom, c.bottom);
    EXPECT_EQ(rule->percent, c.percent);
  }
}

// An .ods as LibreOffice writes it: cell styles in styles.xml, and at the end of a table the
// conditional formats whose conditions apply them.
std::string OdsWithRules(const std::string& rules) {
  const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
  const std::string ns =
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
      "office:version=\"1.3\"";
  // The two styles differ on purpose: Bad has a fill and a font colour but no weight, Good has a
  // bold font and no fill. A rule that picked up the wrong style, or parts of both, would show in
  // the dump.
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles " + ns +
      "><office:styles>"
      "<style:style style:name=\"Bad\" style:family=\"table-cell\">"
      "<style:table-cell-properties fo:background-color=\"#ffc7ce\"/>"
      "<style:text-properties fo:color=\"#9c0006\"/></style:style>"
      "<style:style style:name=\"Good\" style:family=\"table-cell\">"
      "<style:text-properties fo:color=\"#006100\" fo:font-weight=\"bold\"/></style:style>"
      "</office:styles></office:document-styles>";
  // Five rows of one number each, 1 to 5, which fill A1:A5, the range that the rules in these
  // tests are applied to.
  std::string rows;
  for (int r = 1; r <= 5; ++r)
    rows += "<table:table-row><table:table-cell office:value-type=\"float\" office:value=\"" +
            std::to_string(r) + "\"/></table:table-row>";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content " + ns +
      "><office:body><office:spreadsheet><table:table table:name=\"表\">" + rows +
      "<calcext:conditional-formats>" + rules +
      "</calcext:conditional-formats></table:table></office:spreadsheet></office:body>"
      "</office:document-content>";
  // The parts are handed over by address, so the strings must live until the call returns. The
  // mimetype entry stands first, where the OpenDocument packaging rules want it.
  return io::ZipParts({{"mimetype", &mimetype}, {"styles.xml", &styles}, {"content.xml", &content}},
                      6);
}

TEST_F(ConditionalFormatIoTest, OdsRulesAreReadWithTheirStylesColours) {
  const std::string path = PathOf("rules.ods"), saved = PathOf("saved.xlsx");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened below. The three formats hold two, one and two rules. One of them
  // writes between(2,4) with a comma, which must split into two formulas just as a semicolon does.
  std::ofstream(path, std::ios::binary) << OdsWithRules(
      "<calcext:conditional-format calcext:target-range-address=\"表.A1:表.A5 表.C1:表.C5\">"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"&gt;3\" "
      "calcext:base-cell-address=\"表.A1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Good\" "
      "calcext:value=\"formula-is($A1&gt;=2)\" calcext:base-cell-address=\"表.A1\"/>"
      "</calcext:conditional-format>"
      "<calcext:conditional-format calcext:target-range-address=\"表.A1:表.A5\">"
      "<calcext:color-scale>"
      "<calcext:color-scale-entry calcext:value=\"0\" calcext:type=\"minimum\" "
      "calcext:color=\"#f8696b\"/>"
      "<calcext:color-scale-entry calcext:value=\"50\" calcext:type=\"percentile\" "
      "calcext:color=\"#ffeb84\"/>"
      "<calcext:color-scale-entry calcext:value=\"0\" calcext:type=\"maximum\" "
      "calcext:color=\"#63be7b\"/></calcext:color-scale></calcext:conditional-format>"
      "<calcext:conditional-format calcext:target-range-address=\"表.A1:表.A5\">"
      "<calcext:condition calcext:apply-style-name=\"Good\" "
      "calcext:value=\"between(2,4)\" calcext:base-cell-address=\"表.A1\"/>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"duplicate\" "
      "calcext:base-cell-address=\"表.A1\"/></calcext:conditional-format>");
  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, path, &notes);
  EXPECT_TRUE(notes.empty()) << notes.front();
  auto ws = book->Worksheets().Item("表");
  ASSERT_EQ(ws->ConditionalFormats().size(), 5u);
  const ConditionalFormat& first = ws->ConditionalFormats()[0];
  // A Rect is first row, first column, last row, last column, so A1:A5 is {1, 1, 5, 1} and C1:C5
  // is {1, 3, 5, 3}. Both come from one address list separated by a space.
  EXPECT_EQ(first.areas, (std::vector<Rect>{{1, 1, 5, 1}, {1, 3, 5, 3}}));
  EXPECT_EQ(first.formulas, (std::vector<std::string>{"3"}));
  ASSERT_TRUE(first.format.has_value());
  EXPECT_EQ(first.format->fillColor, 0xFFC7CEu);
  EXPECT_EQ(first.format->fontColor, 0x9C0006u);

  io::SaveWorkbook(*book, saved);
  // The lines follow the dump's order, not the file's: the between rule of the third format stands
  // before the colour scale of the second. Both rules of the first format carry both areas.
  const std::vector<std::string> want = {
      "cf 表 A1:A5 C1:C5 cellIs ; greaterThan ; 3 ; font 9C0006 ; fill FFC7CE",
      "cf 表 A1:A5 C1:C5 expression ;  ; $A1>=2 ; font 006100 bold",
      "cf 表 A1:A5 cellIs ; between ; 2|4 ; font 006100 bold",
      "cf 表 A1:A5 colorScale ;  ;  ; scale min percentile/50.0 max F8696B FFEB84 63BE7B",
      "cf 表 A1:A5 duplicateValues ;  ;  ; font 9C0006 ; fill FFC7CE",
  };
  EXPECT_EQ(Lines(Helper("cf-dump '" + saved + "'")), want);
}

// An icon set is named as not kept; the format's other rules are kept.
TEST_F(ConditionalFormatIoTest, OdsIconSetsAreNamedAsNotKept) {
  const std::string path = PathOf("icons.ods");
  // The icon set comes first inside the format, so reading has to carry on past it to reach the
  // condition. That condition also has no base cell address and must still be accepted.
  std::ofstream(path, std::ios::binary) << OdsWithRules(
      "<calcext:conditional-format calcext:target-range-address=\"表.A1:表.A5\">"
      "<calcext:icon-set calcext:icon-set-type=\"3Arrows\">"
      "<calcext:formatting-entry calcext:value=\"0\" calcext:type=\"percent\"/>"
      "</calcext:icon-set>"
      "<calcext:condition calcext:apply-style-name=\"Bad\" calcext:value=\"&lt;2\"/>"
      "</calcext:conditional-format>");
  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, path, &notes);
  EXPECT_EQ(book->NotKept(), "条件格式");
  auto ws = book->Worksheets().Item("表");
  ASSERT_EQ(ws->ConditionalFormats().size(), 1u);
  EXPECT_EQ(ws->ConditionalFormats()[0].op, ConditionalFormat::Operator::Less);
}

}  // namespace
}  // namespace sp
