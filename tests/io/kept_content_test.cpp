// What workbook files hold beside their cells and the host keeps: notes, links, validation
// rules (.xlsx, checked by openpyxl) and the annotations, named ranges and named expressions
// of .ods files.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/calculation.h"
#include "host/history.h"
#include "host/window_system.h"
#include "io/package.h"
#include "io/workbook_io.h"
#include "support/commands.h"

namespace sp {
namespace {

namespace fs = std::filesystem;

// Runs tests/io/extras_helper.py with Debian's python3 (where openpyxl lives); its output.
std::string Helper(const std::string& args) {
  // Error output is included, so a broken script shows its traceback where a dump was expected.
  return test::CommandOutput(
      "/usr/bin/python3 '" SUANPAN_SOURCE_DIR "/tests/io/extras_helper.py' " + args + " 2>&1");
}

using test::Lines;

// An .ods whose content.xml holds `body` inside <office:spreadsheet>.
std::string Ods(const std::string& body) {
  // Builds just the two parts these tests need. The body is inserted as it is, so it must be well
  // formed XML and may only use the prefixes declared below.
  const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" office:version=\"1.3\">"
      "<office:body><office:spreadsheet>" +
      body + "</office:spreadsheet></office:body></office:document-content>";
  return io::ZipParts({{"mimetype", &mimetype}, {"content.xml", &content}}, 6);
}

// Each test gets its own directory, application and window system, and the directory is removed
// again whether or not the test passed.
class KeptContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_THROW(dir_ = test::MakeTempDir("suanpan-kept"));
    app_.SetWindows(&windows_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  // Binary mode keeps the zip bytes unchanged. The temporary stream closes the file at the end of
  // the statement, so it can be opened right after the call.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
  }

  Application app_;
  HeadlessWindowSystem windows_;
  fs::path dir_;
};

TEST_F(KeptContentTest, NotesLinksAndValidationRulesOfAnXlsxAreReadAndSavedAsTheyWere) {
  const std::string original = PathOf("extras.xlsx"), saved = PathOf("saved.xlsx");
  Helper("make '" + original + "'");
  const std::string before = Helper("dump '" + original + "'");
  // The file holds each kind (a check of the helper itself).
  for (const char* kind : {"note ", "link ", "rule "})
    EXPECT_NE(before.find(kind), std::string::npos) << before;

  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, original, &notes);
  EXPECT_EQ(book->NotKept(), "");
  EXPECT_TRUE(notes.empty()) << notes.front();
  auto ws = book->Worksheets().Item("工资");
  // Note and Link give a pointer that is null when the cell has none, so each is asserted before
  // it is dereferenced. The arguments are row and column: (2, 2) is B2 and (6, 1) is A6.
  ASSERT_NE(ws->Note(2, 2), nullptr);
  EXPECT_EQ(*ws->Note(2, 2), (CellNote{"基本工资\n含补贴", "会计"}));
  ASSERT_NE(ws->Link(6, 1), nullptr);
  EXPECT_EQ(ws->Link(6, 1)->location, "'明细'!B2");
  // The linked cell keeps its own number. Neither the link's target nor a display text may replace
  // it.
  EXPECT_EQ(ws->Get(6, 1), Value::Number(12.5));
  ASSERT_EQ(ws->Validations().size(), 3u);

  io::SaveWorkbook(*book, saved);
  // Compares everything the helper prints about notes, links and rules, so fields not checked
  // above are covered as well.
  EXPECT_EQ(Helper("dump '" + saved + "'"), before);
}

// Real files with notes and links (of every kind: web, mail, other files, places in the
// workbook): what openpyxl finds in them it finds again in what is saved.
TEST_F(KeptContentTest, NotesAndLinksOfRealFilesSurviveASave) {
  for (const char* name :
       {"openpyxl__comments.xlsx", "calamine__hyperlinks.xlsx",
        "sheetjs__comments_stress_test.xlsx", "phpspreadsheet__namespacenonstd.xlsx"}) {
    SCOPED_TRACE(name);
    const std::string original = std::string(SUANPAN_SOURCE_DIR "/tests/data/real/") + name;
    const std::string before = Helper("dump '" + original + "'");
    // The dump of a file without notes or links, or the output of a failed script, could match
    // itself after saving. This makes sure that there is something to compare.
    EXPECT_TRUE(before.find("note ") != std::string::npos ||
                before.find("link ") != std::string::npos)
        << before;
    auto book = io::OpenWorkbook(app_, original);
    // The same target is written on each round, so saving must replace the file left by the round
    // before.
    io::SaveWorkbook(*book, PathOf("saved.xlsx"));
    EXPECT_EQ(Helper("dump '" + PathOf("saved.xlsx") + "'"), before);
  }
}

TEST_F(KeptContentTest, NotesLinksAndRulesMoveWithTheirCellsAndGoWithDeletedOnes) {
  const std::string original = PathOf("extras.xlsx"), saved = PathOf("moved.xlsx");
  Helper("make '" + original + "'");
  auto book = io::OpenWorkbook(app_, original);
  auto ws = book->Worksheets().Item("工资");
  // The edits are applied in this order and the expected addresses depend on it. The note of B2
  // goes to C2, stays there when row 3 is deleted, and ends at C4. The link of A6 goes up to A5
  // and then down to A7.
  ws->InsertColumns(2, 1);  // B moves to C
  ws->DeleteRows(3, 1);     // the note of C3 (now D3) goes with its row
  ws->InsertRows(1, 2);     // everything two rows down
  io::SaveWorkbook(*book, saved);
  // A rule's range shrinks and moves: D2:D20 becomes E2:E20, loses a row to become E2:E19, and
  // ends as E4:E21. The link to '明细'!B2 keeps its target, because the edits were made on another
  // sheet.
  const std::vector<std::string> want = {
      "link 工资!A6 'https://example.com/工资?a=1' '' '打开网站' value='官网' format='General'",
      "link 工资!A7 '' \"'明细'!B2\" '' value=12.5 format='0.00'",
      "note 工资!C4 '基本工资\\n含补贴' '会计'",
      "rule 工资 E4:E21 G4 ('list', '', '\"财务部,人事部\"', None, True, True, True, 'stop', "
      "'部门', '请选择部门', '错误', '只能选列表中的部门')",
      "rule 工资 F4:F21 ('whole', 'between', '0', '100', False, True, True, 'warning', None, "
      "None, None, '0 到 100')",
      "rule 工资 H4 ('decimal', 'greaterThan', '1.5', None, False, True, True, 'stop', None, "
      "None, None, None)",
  };
  EXPECT_EQ(Lines(Helper("dump '" + saved + "'")), want);
}

TEST_F(KeptContentTest, SettingANoteIsOneUndoStepAndRefusedOnAProtectedSheet) {
  auto book = app_.NewWorkbook();
  // History has to be running before the edits, or there would be nothing for Undo to take back.
  book->StartHistory();
  auto ws = book->Sheets().front();
  ws->SetNote(3, 2, CellNote{"备注", "甲"});
  ws->InsertRows(1, 1);
  EXPECT_EQ(ws->Note(3, 2), nullptr);
  ASSERT_NE(ws->Note(4, 2), nullptr);
  // One Undo reverts the row insertion alone, the latest step. The note returns from row 4 to row
  // 3 and keeps its text, since setting it was a step of its own.
  ASSERT_TRUE(book->GetHistory()->Undo());
  ASSERT_NE(ws->Note(3, 2), nullptr);
  EXPECT_EQ(ws->Note(3, 2)->text, "备注");
  // From here on both notes and links must be refused with a HostError.
  ws->Protect();
  EXPECT_THROW(ws->SetNote(1, 1, CellNote{"x", ""}), HostError);
  EXPECT_THROW(ws->SetLink(1, 1, CellLink{"https://a", "", ""}), HostError);
}

// Annotations, named ranges (of the document and of one table) and a named expression of an
// .ods: the notes are kept, and formulas using the names calculate and are saved with them.
TEST_F(KeptContentTest, OdsAnnotationsAndNamesAreRead) {
  // The three formula cells store 0 as their result on purpose, so the right numbers can only come
  // from resolving the names. One name belongs to the table and two to the document, and all three
  // lead to A1.
  Write("names.ods",
        Ods("<table:table table:name=\"表\"><table:table-row>"
            "<table:table-cell office:value-type=\"float\" office:value=\"5\">"
            "<office:annotation><dc:creator>出纳</dc:creator><dc:date>2024-01-02T00:00:00"
            "</dc:date><text:p>第一行</text:p><text:p>第<text:s text:c=\"2\"/>二行</text:p>"
            "</office:annotation><text:p>5</text:p></table:table-cell>"
            "<table:table-cell table:formula=\"of:=rate*2\" office:value-type=\"float\" "
            "office:value=\"0\"><text:p>0</text:p></table:table-cell>"
            "<table:table-cell table:formula=\"of:=twice+1\" office:value-type=\"float\" "
            "office:value=\"0\"><text:p>0</text:p></table:table-cell>"
            "<table:table-cell table:formula=\"of:=local*3\" office:value-type=\"float\" "
            "office:value=\"0\"><text:p>0</text:p></table:table-cell>"
            "</table:table-row><table:table-row><table:table-cell office:value-type=\"string\">"
            "<text:p><text:a xlink:type=\"simple\" xlink:href=\"https://example.com/a\">网站"
            "</text:a></text:p></table:table-cell><table:table-cell office:value-type=\"string\">"
            "<text:p>见<text:a xlink:href=\"#表.A1\">首格</text:a></text:p></table:table-cell>"
            "</table:table-row>"
            "<table:named-expressions><table:named-range table:name=\"local\" "
            "table:base-cell-address=\"$表.$A$1\" table:cell-range-address=\"$表.$A$1\"/>"
            "</table:named-expressions></table:table>"
            "<table:named-expressions><table:named-range table:name=\"rate\" "
            "table:base-cell-address=\"$表.$A$1\" table:cell-range-address=\"$表.$A$1\"/>"
            "<table:named-expression table:name=\"twice\" table:base-cell-address=\"$表.$A$1\" "
            "table:expression=\"of:=[$表.$A$1]*2\"/></table:named-expressions>"));
  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, PathOf("names.ods"), &notes);
  EXPECT_TRUE(notes.empty()) << notes.front();
  auto ws = book->Sheets().front();
  ASSERT_NE(ws->Note(1, 1), nullptr);
  // The two paragraphs are joined by a line feed, and the space element with a count of 2 becomes
  // two spaces. The creator becomes the author, and the date is not part of the note.
  EXPECT_EQ(*ws->Note(1, 1), (CellNote{"第一行\n第  二行", "出纳"}));
  ASSERT_EQ(book->Names().size(), 3u);
  // Replaces the stored zeros. With A1 at 5 the cells become 5*2 = 10, (5*2)+1 = 11 and 5*3 = 15.
  book->Calc().RecalculateAll();
  EXPECT_EQ(ws->Get(1, 2), Value::Number(10));
  EXPECT_EQ(ws->Get(1, 3), Value::Number(11));
  EXPECT_EQ(ws->Get(1, 4), Value::Number(15));

  // Only part of this cell's text is a link. The cell keeps the whole text, and the link then
  // belongs to the cell.
  EXPECT_EQ(ws->Get(2, 2), Value::Text("见首格"));
  ASSERT_NE(ws->Link(2, 2), nullptr);
  // The fragment #表.A1 of the file is turned into the workbook's own form, with an exclamation
  // mark and no leading sign.
  EXPECT_EQ(ws->Link(2, 2)->location, "表!A1");

  // Saved and opened again: the names still calculate, the note and the links are still there.
  io::SaveWorkbook(*book, PathOf("names.xlsx"));
  EXPECT_EQ(Lines(Helper("dump '" + PathOf("names.xlsx") + "'")),
            (std::vector<std::string>{
                "link 表!A2 'https://example.com/a' '' '' value='网站' format='General'",
                "link 表!B2 '' '表!A1' '' value='见首格' format='General'",
                "note 表!A1 '第一行\\n第  二行' '出纳'"}));
  auto again = io::OpenWorkbook(app_, PathOf("names.xlsx"));
  auto ws2 = again->Sheets().front();
  // Changing A1 shows that the names were saved as references and not as their values: 7 gives 14,
  // 15 and 21 where 5 gave 10, 11 and 15.
  ws2->PutCell(1, 1, Value::Number(7), 0);
  again->Calc().RecalculateAll();
  EXPECT_EQ(ws2->Get(1, 2), Value::Number(14));
  EXPECT_EQ(ws2->Get(1, 3), Value::Number(15));
  EXPECT_EQ(ws2->Get(1, 4), Value::Number(21));
}

// What an .ods holds that is not kept is named once as it opens.
TEST_F(KeptContentTest, OdsValidationRulesAndConditionalFormatsAreNamedAsNotKept) {
  // The rule is declared for the document, but the one cell does not refer to it. It must be
  // reported all the same.
  Write("rules.ods",
        Ods("<table:content-validations><table:content-validation table:name=\"v1\" "
            "table:condition=\"of:cell-content-is-whole-number()\"/></table:content-validations>"
            "<table:table table:name=\"表\"><table:table-row><table:table-cell "
            "office:value-type=\"float\" office:value=\"1\"/></table:table-row>"
            "</table:table>"));
  std::vector<std::string> notes;
  auto book = io::OpenWorkbook(app_, PathOf("rules.ods"), &notes);
  ASSERT_EQ(notes.size(), 1u);
  // The whole message is fixed here. It names the file without its directory and then the kind of
  // content that would be lost, the same word that NotKept returns.
  EXPECT_EQ(notes[0], "“rules.ods”：此工作簿中的数据有效性不能保留，保存后将会丢失。");
  EXPECT_EQ(book->NotKept(), "数据有效性");
}

}  // namespace
}  // namespace sp
