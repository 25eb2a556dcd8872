#include "tools/datacheck/row_text.h"

#include <gtest/gtest.h>

#include "common/keyed_table.h"

namespace sp::datacheck {
namespace {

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
    std::string out = "prefix";
    AppendTextForm(out, v);
    EXPECT_EQ(out, "prefix" + TextForm(v)) << TextForm(v);
  }
}

TEST(RowTexts, RecordKeyAndClearingTextPutTheSeparatorBeforeOrAfterEachCell) {
  Block row = OneRow({Value::Text("x"), Value::Number(1), Value()});
  std::string key = "stale";
  BuildRecordKey(key, row, 1);
  EXPECT_EQ(key, "♀x♀1♀");
  EXPECT_EQ(key, RecordKey(row, 1, 1, 3));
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
    for (const Value& v : cells) expected += TextForm(v) + "♀";
    EXPECT_EQ(clearing, expected);
  }
}

TEST(RowTexts, NumberAndTextOfTheSameDigitsGiveTheSameKey) {
  Block a = OneRow({Value::Number(100)});
  Block b = OneRow({Value::Text("100")});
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

TEST(Caseless, FoldsLetterCaseAndTheWidthOfLettersAndDigits) {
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
      {"＋", "+", false},  // only letters and digits lose their width
      {"　", " ", false},
      {"a♀B♀", "A♀b♀", true},
      {"", "", true},
      {"", "a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaselessEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(CaselessForm(c.a) == CaselessForm(c.b), c.equal) << c.a << " / " << c.b;
  }
}

TEST(Caseless, KeepsMalformedBytes) {
  std::string bad =
      "a\xFF"
      "B";
  EXPECT_EQ(CaselessForm(bad),
            "a\xFF"
            "b");
  EXPECT_FALSE(CaselessEqual("a\xFF", "a\xFE"));
}

}  // namespace
}  // namespace sp::datacheck
