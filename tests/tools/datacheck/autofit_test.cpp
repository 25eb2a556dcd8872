// Column fitting on the result sheets: the widest entry decides, texts measured in display
// columns (a Chinese character takes two).

#include <gtest/gtest.h>

#include <algorithm>

#include "host/style.h"
#include "host/workbook.h"

namespace sp {
namespace {

TEST(AutoFit, TakesTheWidestDisplayTextOfEachColumn) {
  Application app;
  app.NewWorkbook();
  WorksheetPtr s = app.ActiveWorksheet();
  const std::vector<Value> a = {Value::Text("abcdefgh"), Value::Text("张三丰"),
                                Value::Text("财务部门经理办公室"), Value::Text("x"),
                                Value::Text("ÄÖÜäöüß")};
  const std::vector<Value> b = {Value::Number(12345678901234.0), Value::Text("abc"),
                                Value::Number(0.125), Value::Boolean(true)};
  for (size_t i = 0; i < a.size(); ++i)
    s->Cells(static_cast<int>(i) + 1, 1).SetValue(a[i], WriteMode::AsIs);
  for (size_t i = 0; i < b.size(); ++i)
    s->Cells(static_cast<int>(i) + 1, 2).SetValue(b[i], WriteMode::AsIs);
  s->RangeAt("A1:B1").EntireColumn().AutoFit();
  auto widest = [](const std::vector<Value>& column) {
    int w = 0;
    for (const Value& v : column) w = std::max(w, DisplayWidth(DisplayText(v, "General")));
    return w;
  };
  EXPECT_EQ(s->ColumnWidth(1), widest(a) + 1.0);
  EXPECT_EQ(widest(a), 18);
  EXPECT_EQ(s->ColumnWidth(2), widest(b) + 1.0);
  EXPECT_EQ(s->ColumnWidth(3), kDefaultColumnWidth);
}

}  // namespace
}  // namespace sp
