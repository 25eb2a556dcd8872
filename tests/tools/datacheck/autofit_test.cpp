// Column fitting on the result sheets: the widest entry decides, texts measured in display
// columns (a Chinese character takes two).

#include <gtest/gtest.h>

#include <algorithm>

#include "host/style.h"
#include "host/workbook.h"

namespace sp {
namespace {

// Columns 1, 2, 4 and 5 get mixed values, column 3 stays empty, and one AutoFit covers all five.
// Each filled column must end one unit wider than its widest display text.
TEST(AutoFit, TakesTheWidestDisplayTextOfEachColumn) {
  Application app;
  app.NewWorkbook();
  WorksheetPtr s = app.ActiveWorksheet();
  const std::vector<Value> a = {Value::Text("abcdefgh"), Value::Text("张三丰"),
                                Value::Text("财务部门经理办公室"), Value::Text("x"),
                                Value::Text("ÄÖÜäöüß")};
  const std::vector<Value> b = {Value::Number(12345678901234.0), Value::Text("abc"),
                                Value::Number(0.125), Value::Boolean(true)};
  // Malformed UTF-8 counts one column a byte; whole numbers their digits and sign.
  const std::vector<Value> c = {Value::Text("\xE0\x80\x80\xE0\x80\x80\x80"), Value::Text("张三"),
                                Value::Number(-123456)};
  const std::vector<Value> d = {Value::Number(7), Value::Number(-42), Value::Number(1e15),
                                Value::Number(-0.5)};
  for (size_t i = 0; i < a.size(); ++i)
    s->Cells(static_cast<int>(i) + 1, 1).SetValue(a[i], WriteMode::AsIs);
  for (size_t i = 0; i < b.size(); ++i)
    s->Cells(static_cast<int>(i) + 1, 2).SetValue(b[i], WriteMode::AsIs);
  for (size_t i = 0; i < c.size(); ++i)
    s->Cells(static_cast<int>(i) + 1, 4).SetValue(c[i], WriteMode::AsIs);
  for (size_t i = 0; i < d.size(); ++i)
    s->Cells(static_cast<int>(i) + 1, 5).SetValue(d[i], WriteMode::AsIs);
  s->RangeAt("A1:E1").EntireColumn().AutoFit();
  // Works out the expected width from DisplayText and DisplayWidth; the literal checks on a, c and
  // d below keep this helper itself honest.
  auto widest = [](const std::vector<Value>& column) {
    int w = 0;
    for (const Value& v : column) w = std::max(w, DisplayWidth(DisplayText(v, "General")));
    return w;
  };
  EXPECT_EQ(s->ColumnWidth(1), widest(a) + 1.0);
  // The nine Chinese characters of the third entry take 2 columns each, 18 in all.
  EXPECT_EQ(widest(a), 18);
  EXPECT_EQ(s->ColumnWidth(2), widest(b) + 1.0);
  // An empty column keeps the default width although it was part of the fitted range.
  EXPECT_EQ(s->ColumnWidth(3), kDefaultColumnWidth);
  EXPECT_EQ(s->ColumnWidth(4), widest(c) + 1.0);
  // Two entries tie here: the malformed text has 7 bytes, and -123456 has six digits and a sign.
  EXPECT_EQ(widest(c), 7);
  EXPECT_EQ(s->ColumnWidth(5), widest(d) + 1.0);
  // 1E+15 takes 5 columns, against 4 for -0.5.
  EXPECT_EQ(widest(d), 5);
}

// Whatever the widest entry so far, a text that is wider gives its own width and one that is
// not gives no more than that: malformed and cut-off sequences, surrogates and overlong forms
// among well-formed Chinese, Japanese, Korean and other characters.
TEST(AutoFit, MeasuresATextWhenItCanBeWiderThanTheWidestSoFar) {
  const std::vector<std::string> texts = {"张三丰",
                                          "abc张",
                                          "ｶﾀｶﾅ",
                                          "한국어",
                                          "\xEF\xBC\xA1",
                                          "\xE5\xBC",
                                          "张\xE5",
                                          "\xED\xA0\x80\xED\xB0\x80",
                                          "\xE0\x80\x80",
                                          "\xE0\xA0\x80",
                                          "\xE1\x80\x41",
                                          "\xE1\x41\x80",
                                          "\xF0\x9F\x98\x80",
                                          "\xC3\xA4\xC3",
                                          "\x80\x80\x80张",
                                          "éèê",
                                          "\xEE\x80\x80",
                                          "\xEF\xBF\xBD\xEF",
                                          ""};
  for (const std::string& t : texts) {
    const int width = DisplayWidth(t);
    for (int widest = 0; widest <= 12; ++widest) {
      int got = TextWidthBeyond(t, widest);
      if (width > widest) {
        EXPECT_EQ(got, width) << t << " after " << widest;
      } else {
        EXPECT_LE(got, widest) << t << " after " << widest;
      }
    }
  }
}

}  // namespace
}  // namespace sp
