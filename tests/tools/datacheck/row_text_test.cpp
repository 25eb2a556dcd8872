/*
 * Checks how cells and rows are turned into strings or folded forms for comparison. AppendTextForm
 * gives the text of one cell, and the record key and clearing text join such texts with a
 * separator. Those joined forms can coincide for different rows when a cell contains the
 * separator, whereas the row identity and CaselessRow keep the cell borders apart. The first of
 * these two compares exactly, the second ignores letter case and width. Expected results come from
 * the host's text form, the shared RecordKey or a table of row pairs.
 */
#include "tools/datacheck/row_text.h"

#include <gtest/gtest.h>

#include "common/keyed_table.h"

namespace sp::datacheck {
namespace {

// Rows and columns of a Block count from 1, which is why the builders in these tests are asked for
// row 1.
Block OneRow(std::initializer_list<Value> values) {
  Block b(1, static_cast<int>(values.size()));
  int c = 1;
  for (const Value& v : values) b(1, c++) = v;
  return b;
}

TEST(AppendTextForm, AgreesWithTheHostTextForm) {
  const Value cases[] = {
      Value(),
      Value::Number(0),
      Value::Number(-0.0),
      Value::Number(1),
      Value::Number(-42),
      Value::Number(100),
      Value::Number(0.5),
      Value::Number(0.1 + 0.2),
      Value::Number(123456.789),
      Value::Number(999999999999999),
      Value::Number(-999999999999999),
      Value::Number(1e15),
      Value::Number(1e20),
      Value::Number(1e-7),
      Value::Currency(12.5),
      Value::Currency(3),
      Value::Text(""),
      Value::Text(" 001 "),
      Value::Text("甲乙"),
      Value::Boolean(true),
      Value::Boolean(false),
      Value::Date(45000),
      Value::Date(45000.25),
      Value::Error(ErrorCode::NA),
      Value::Error(ErrorCode::Div0),
  };
  for (const Value& v : cases) {
    // The existing content must survive, because this function appends. The Build functions below
    // replace their target instead.
    std::string out = "prefix";
    AppendTextForm(out, v);
    EXPECT_EQ(out, "prefix" + TextForm(v)) << TextForm(v);
  }
}

TEST(RowTexts, RecordKeyAndClearingTextPutTheSeparatorBeforeOrAfterEachCell) {
  Block row = OneRow({Value::Text("x"), Value::Number(1), Value()});
  // The old content must vanish. One string can then be reused from row to row, as it is again for
  // the clearing text below.
  std::string key = "stale";
  BuildRecordKey(key, row, 1);
  EXPECT_EQ(key, "♀x♀1♀");
  EXPECT_EQ(key, RecordKey(row, 1, 1, 3));
  // The same three cells now give "x♀", "1♀" and "♀". The empty cell still adds its separator, so
  // the number of cells shows in the result.
  BuildClearingText(key, row, 1);
  EXPECT_EQ(key, "x♀1♀♀");
}

TEST(RowTexts, EveryKindOfCellGivesTheSharedRecordKey) {
  // Rows of texts and numbers only, and rows with other kinds, are built in two ways.
  const std::vector<std::vector<Value>> rows = {
      {Value::Text("张三"), Value::Number(12.5), Value(), Value::Number(-3)},
      {Value(), Value(), Value(), Value()},
      {Value::Number(1e20), Value::Number(1.0 / 3), Value::Text(""), Value::Currency(9.99)},
      {Value::Date(45000.5), Value::Boolean(false), Value::Error(ErrorCode::Ref), Value()},
      {Value::Text("a♀b"), Value::Number(0), Value::Boolean(true), Value::Text(" ")},
  };
  for (const auto& cells : rows) {
    Block b(1, static_cast<int>(cells.size()));
    for (size_t j = 0; j < cells.size(); ++j) b(1, static_cast<int>(j) + 1) = cells[j];
    std::string key, clearing, expected;
    BuildRecordKey(key, b, 1);
    EXPECT_EQ(key, RecordKey(cells));
    BuildClearingText(clearing, b, 1);
    // The expected text is put together from the host's text forms, independently of the builder.
    // Four empty cells, for example, give four separators and nothing else.
    for (const Value& v : cells) expected += TextForm(v) + "♀";
    EXPECT_EQ(clearing, expected);
  }
}

TEST(RowTexts, NumberAndTextOfTheSameDigitsGiveTheSameKey) {
  Block a = OneRow({Value::Number(100)});
  Block b = OneRow({Value::Text("100")});
  // "100.0" is compared as written and not read as a number, so it differs from 100, whose text
  // form is "100".
  Block c = OneRow({Value::Text("100.0")});
  std::string ka, kb, kc;
  BuildRecordKey(ka, a, 1);
  BuildRecordKey(kb, b, 1);
  BuildRecordKey(kc, c, 1);
  EXPECT_EQ(ka, kb);
  EXPECT_NE(ka, kc);
}

TEST(RowTexts, EmptyRowsAreThoseWithOnlyEmptyCellsOrEmptyTexts) {
  EXPECT_TRUE(IsEmptyRow(OneRow({Value(), Value::Text("")}), 1));
  // A space, a zero, FALSE and an error value are all content. The test is on what the cell holds,
  // not on whether it looks blank or counts as false.
  EXPECT_FALSE(IsEmptyRow(OneRow({Value(), Value::Text(" ")}), 1));
  EXPECT_FALSE(IsEmptyRow(OneRow({Value(), Value::Number(0)}), 1));
  EXPECT_FALSE(IsEmptyRow(OneRow({Value::Boolean(false)}), 1));
  EXPECT_FALSE(IsEmptyRow(OneRow({Value::Error(ErrorCode::NA)}), 1));
}

struct CaselessCase {
  const char* a;
  const char* b;
  bool equal;
};

TEST(Caseless, FoldsLetterCaseAndEveryFullWidthHalfWidthPair) {
  // A half-width katakana and the sound mark after it join when a voiced letter exists: "ｶﾞ"
  // equals "ガ" but not "カ゛". After "ﾝ", a space or a Latin letter there is nothing to join, so the
  // mark remains a character of its own and only loses its width.
  const CaselessCase cases[] = {
      {"Abc", "abc", true},
      {"ABC", "abc", true},
      {"abc ", "abc", false},  // spaces count
      {"Straße", "STRASSE", true},
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},
      {"ÄÖÜ", "äöü", true},
      {"ＡＢＣ", "abc", true},  // full-width letters
      {"ａｂｃ１２３", "ABC123", true},
      {"２０２４年", "2024年", true},
      {"ｱｲｳ", "アイウ", true},  // half-width katakana
      {"张三", "张三", true},
      {"张三", "李四", false},
      {"＋", "+", true},  // punctuation and signs lose their width too
      {"（甲）", "(甲)", true},
      {"１，２", "1,2", true},
      {"？！：；", "?!:;", true},
      {"　", " ", true},  // the ideographic space
      {"张　三", "张 三", true},
      {"￥100", "¥100", true},
      {"｡｢ｱ｣､･", "。「ア」、・", true},  // half-width katakana punctuation
      {"ｶﾞｷﾞﾊﾟ", "ガギパ", true},        // voiced marks join their katakana
      {"ｶﾞ", "カ゛", false},
      {"ﾞ", "゛", true},  // a sound mark on its own
      {"aﾞ", "a゛", true},
      {"ｶ ﾞ", "ガ", false},
      {"ﾝﾞ", "ン゛", true},  // no voiced form: the mark stays a mark
      {"ﾡ", "ㄱ", true},     // half-width hangul
      {"①", "1", false},     // nothing else is folded
      {"㎏", "kg", false},
      {"ｶ", "か", false},
      {"a♀B♀", "A♀b♀", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaselessEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // Comparing directly and comparing the folded forms must give the same answer, or code using
    // one would disagree with code using the other.
    EXPECT_EQ(CaselessForm(c.a) == CaselessForm(c.b), c.equal) << c.a << " / " << c.b;
  }
}

// Shared by the exact and the caseless test. Whether `same` is true therefore depends on the rule
// of the test that holds the pair.
struct RowPair {
  const char* name;
  std::vector<Value> a, b;
  bool same;
};

Block RowOf(const std::vector<Value>& cells) {
  Block b(1, static_cast<int>(cells.size()));
  for (size_t j = 0; j < cells.size(); ++j) b(1, static_cast<int>(j) + 1) = cells[j];
  return b;
}

TEST(RowIdentity, RowsAreTheSameExactlyWhenTheirCellsAreOneByOne) {
  // With a text longer than 255 bytes, moving the single "y" across the cell border must still
  // change the identity.
  const std::string longText(300, 'x');
  const RowPair pairs[] = {
      {"separator inside a cell",
       {Value::Text("a♀b"), Value::Text("c")},
       {Value::Text("a"), Value::Text("b♀c")},
       false},
      {"separator before an empty cell",
       {Value::Text("a♀"), Value()},
       {Value::Text("a"), Value::Text("♀")},
       false},
      {"empty cells move", {Value::Text("ab"), Value()}, {Value(), Value::Text("ab")}, false},
      {"text split differently",
       {Value::Text("ab"), Value::Text("c")},
       {Value::Text("a"), Value::Text("bc")},
       false},
      {"number and text of the same digits",
       {Value::Number(1), Value::Text("x")},
       {Value::Text("1"), Value::Text("x")},
       true},
      {"empty cell and empty text",
       {Value(), Value::Number(2)},
       {Value::Text(""), Value::Number(2)},
       true},
      {"letter case counts", {Value::Text("A")}, {Value::Text("a")}, false},
      {"dates and booleans",
       {Value::Date(45000), Value::Boolean(true)},
       {Value::Date(45000), Value::Boolean(true)},
       true},
      {"a date and its text form",
       {Value::Date(45000), Value::Boolean(true)},
       {Value::Text(TextForm(Value::Date(45000))), Value::Text("TRUE")},
       true},
      {"a date then a text split differently",
       {Value::Date(45000), Value::Text("1")},
       {Value::Text(TextForm(Value::Date(45000)) + "1"), Value()},
       false},
      {"long texts",
       {Value::Text(longText), Value::Text("y")},
       {Value::Text(longText + "y"), Value()},
       false},
      {"long texts equal",
       {Value::Text(longText), Value::Text("y")},
       {Value::Text(longText), Value::Text("y")},
       true},
      {"error values", {Value::Error(ErrorCode::NA)}, {Value::Error(ErrorCode::NA)}, true},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    Block a = RowOf(p.a), b = RowOf(p.b);
    std::string ka = "stale", kb;
    // The identity depends on the text form of each cell and on where each cell ends. Number 1 and
    // text "1" agree, while ("ab", "c") and ("a", "bc") differ although both join to "abc".
    BuildRowIdentity(ka, a, 1);
    BuildRowIdentity(kb, b, 1);
    EXPECT_EQ(ka == kb, p.same);
    // Views of a sheet's cells give the same identity as the block.
    Application app;
    app.NewWorkbook();
    WorksheetPtr s = app.ActiveWorksheet();
    s->WriteBlock(Rect{1, 1, 1, a.cols()}, a, WriteMode::AsIs);
    std::vector<CellView> views;
    s->ReadBlockViews(Rect{1, 1, 1, a.cols()}, views);
    std::string kv;
    BuildRowIdentity(kv, views.data(), a.cols());
    // Both overloads must give identical bytes, so that an identity built from views can be looked
    // up among those built from blocks.
    EXPECT_EQ(kv, ka);
  }
}

TEST(CaselessRow, RowsCompareCellByCellIgnoringCaseAndWidth) {
  // The number 1e20 has the text form "1E+20" and matches the text "1e+20" only because the letter
  // case is folded after the number is turned into text.
  const RowPair pairs[] = {
      {"separator inside a cell",
       {Value::Text("a♀"), Value::Text("b")},
       {Value::Text("a"), Value::Text("♀b")},
       false},
      {"letter case and width",
       {Value::Text("ＡＢ"), Value::Text("c")},
       {Value::Text("ab"), Value::Text("C")},
       true},
      {"number and text", {Value::Number(1e20), Value()}, {Value::Text("1e+20"), Value()}, true},
      {"empty cells move", {Value::Text("ab"), Value()}, {Value(), Value::Text("ab")}, false},
      {"dates", {Value::Date(45000.5)}, {Value::Date(45000.5)}, true},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.name);
    CaselessRow ra, rb;
    // The block is a temporary that is gone after this statement, while `ra` is compared later. A
    // CaselessRow must therefore hold its own data and not refer to the cells.
    BuildCaselessRow(ra, RowOf(p.a), 1);
    BuildCaselessRow(rb, RowOf(p.b), 1);
    EXPECT_EQ(ra == rb, p.same);
  }
}

TEST(Caseless, KeepsMalformedBytes) {
  // The literal is split because B is a hexadecimal digit and would otherwise be read as part of
  // the \xFF escape.
  std::string bad =
      "a\xFF"
      "B";
  // The byte that is not valid UTF-8 passes through unchanged, and folding carries on after it,
  // turning B into b.
  EXPECT_EQ(CaselessForm(bad),
            "a\xFF"
            "b");
  // Two different malformed bytes stay different. Replacing both with one substitute character
  // would make these texts equal.
  EXPECT_FALSE(CaselessEqual("a\xFF", "a\xFE"));
}

}  // namespace
}  // namespace sp::datacheck
