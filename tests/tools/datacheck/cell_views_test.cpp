// Worksheet::ReadBlockViews, the copy-free block read of the data check commands.

#include <gtest/gtest.h>

#include "host/workbook.h"
#include "tools/datacheck/row_text.h"

namespace sp {
namespace {

// ReadBlock serves as the reference: the same rectangle is read both ways and compared cell by
// cell, over several value kinds, gaps and cells outside the filled area.
TEST(ReadBlockViews, ShowsWhatReadBlockReadsRowsFirst) {
  Application app;
  app.NewWorkbook();
  WorksheetPtr s = app.ActiveWorksheet();
  Block b(3, 4);
  b(1, 1) = Value::Text("张三");
  b(1, 2) = Value::Number(-1.5);
  b(1, 4) = Value::Text("");
  b(2, 1) = Value::Date(45000.25);
  b(2, 2) = Value::Boolean(true);
  b(2, 3) = Value::Currency(3.14159);
  b(2, 4) = Value::Error(ErrorCode::NA);
  b(3, 3) = Value::Text("001");
  // The block starts at B2, so b(1, 1) lands in row 2, column 2 of the sheet.
  s->RangeAt("B2:E4").SetValues(b, WriteMode::AsIs);
  // The rectangle reaches past the filled rows and columns.
  Rect r{1, 1, 6, 7};
  CellView stale;
  stale.kind = ValueKind::Number;
  stale.number = 9;
  std::vector<CellView> views{stale};  // replaced, not appended
  s->ReadBlockViews(r, views);
  Block expected;
  s->ReadBlock(r, expected);
  ASSERT_EQ(views.size(), 6u * 7u);
  for (int i = 1; i <= 6; ++i)
    for (int j = 1; j <= 7; ++j)
      EXPECT_EQ(datacheck::ToValue(views[(i - 1) * 7 + (j - 1)]), expected(i, j)) << i << "," << j;
  // Views are stored row by row, 7 to a row, so index 1 * 7 + 1 = 8 is row 2, column 2, which is
  // B2.
  EXPECT_EQ(views[1 * 7 + 1].text(), "张三");
}

TEST(ReadBlockViews, RefusesWhatReadBlockRefuses) {
  Application app;
  WorkbookPtr book = app.NewWorkbook();
  WorksheetPtr s = app.ActiveWorksheet();
  std::vector<CellView> views;
  // One row past the last is already refused.
  EXPECT_THROW(s->ReadBlockViews(Rect{1, 1, kMaxRows + 1, 1}, views), HostError);
  WorksheetPtr chart = book->AddSheet("Chart1", true);
  // The rectangle itself is valid here, so the chart sheet alone causes the refusal.
  EXPECT_THROW(chart->ReadBlockViews(Rect{1, 1, 1, 1}, views), HostError);
}

}  // namespace
}  // namespace sp
