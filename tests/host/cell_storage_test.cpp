// How cells are held: values sharing their text between copies, and the packed texts of a
// sheet (long texts, many chunks, packing after overwrites).

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "host/text_pool.h"
#include "host/workbook.h"

namespace sp {
namespace {

TEST(ValueCopies, CopiesMovesAndAssignmentsKeepTheirOwnValue) {
  Value a = Value::Text("工资表");
  Value b = a;  // shares the text
  EXPECT_EQ(b, a);
  EXPECT_EQ(&a.text(), &b.text());
  b = Value::Number(3);
  EXPECT_EQ(a.text(), "工资表");
  EXPECT_EQ(b.number(), 3);

  Value c = std::move(a);
  EXPECT_EQ(c.text(), "工资表");
  a = c;  // a moved-from value can be assigned again
  EXPECT_EQ(a, c);
  a = a;  // self-assignment
  EXPECT_EQ(a.text(), "工资表");
  a = std::move(c);
  EXPECT_EQ(a.text(), "工资表");

  EXPECT_EQ(Value::Text("x").number(), 0);
  EXPECT_EQ(Value::Number(2).text(), "");
  EXPECT_NE(Value::Text("1"), Value::Number(1));
  EXPECT_EQ(sizeof(Value), 16u);
}

TEST(ValueCopies, TypedInputOfATextThatStaysTextSharesIt) {
  Value name = Value::Text("张三");
  Value typed = TypedInput(name);
  EXPECT_EQ(typed, name);
  EXPECT_EQ(&typed.text(), &name.text());
  // Yuan signs and blanks (the ideographic space too) before a number still make a number.
  EXPECT_EQ(TypedInput(Value::Text("\xE3\x80\x80￥88")), Value::Number(88));
  EXPECT_EQ(TypedInput(Value::Text(" ¥5")), Value::Number(5));
  EXPECT_EQ(TypedInput(Value::Text("\xE3\x80\x80张三")), Value::Text("\xE3\x80\x80张三"));
}

TEST(TextPool, HoldsEmptyShortAndLongTextsAcrossChunks) {
  TextPool pool;
  std::string longText(TextPool::kChunk + 100, 'x');
  std::uint32_t empty = pool.Add("");
  std::uint32_t shortOne = pool.Add("张三");
  std::uint32_t longOne = pool.Add(longText);
  std::uint32_t after = pool.Add("李四");
  EXPECT_NE(empty, 0u);
  EXPECT_EQ(pool.Get(empty), "");
  EXPECT_EQ(pool.Get(shortOne), "张三");
  EXPECT_EQ(pool.Get(longOne), longText);
  EXPECT_EQ(pool.Get(after), "李四");
  EXPECT_EQ(pool.Get(0), "");
  std::vector<std::uint32_t> places;
  for (int i = 0; i < 100000; ++i) places.push_back(pool.Add("文本" + std::to_string(i)));
  for (int i = 0; i < 100000; i += 997) EXPECT_EQ(pool.Get(places[i]), "文本" + std::to_string(i));
}

TEST(SheetTexts, OverwrittenTextsArePackedAwayAndOthersSurvive) {
  Application app;
  app.NewWorkbook();
  auto sheet = app.ActiveWorksheet();
  const int rows = 20000;
  Block keep(rows, 1), churn(rows, 1);
  for (int r = 1; r <= rows; ++r) keep(r, 1) = Value::Text("保留" + std::to_string(r));
  sheet->RangeOf(1, 1, rows, 1).SetValues(keep, WriteMode::AsIs);
  size_t first = 0;
  for (int round = 0; round < 30; ++round) {
    for (int r = 1; r <= rows; ++r)
      churn(r, 1) = Value::Text("轮" + std::to_string(round) + "行" + std::to_string(r) +
                                std::string(40, 'z'));
    sheet->RangeOf(1, 2, rows, 2).SetValues(churn, WriteMode::AsIs);
    if (round == 0) first = sheet->CellMemoryBytes();
  }
  // Released texts do not pile up: packing keeps the store within a few times its first size.
  EXPECT_LT(sheet->CellMemoryBytes(), first * 3);
  EXPECT_EQ(sheet->Get(1, 1), Value::Text("保留1"));
  EXPECT_EQ(sheet->Get(rows, 1), Value::Text("保留" + std::to_string(rows)));
  EXPECT_EQ(sheet->Get(7, 2), Value::Text("轮29行7" + std::string(40, 'z')));
  // Rows inserted and rearranged keep their texts.
  sheet->InsertRows(2, 3, sheet.get(), 1);
  EXPECT_EQ(sheet->Get(2, 1), Value::Text("保留1"));
  EXPECT_EQ(sheet->Get(5, 1), Value::Text("保留2"));
  sheet->ArrangeRows({5, 0, 1});
  EXPECT_EQ(sheet->Get(1, 1), Value::Text("保留2"));
  EXPECT_TRUE(sheet->Get(2, 1).IsEmpty());
  EXPECT_EQ(sheet->Get(3, 1), Value::Text("保留1"));
}

}  // namespace
}  // namespace sp
