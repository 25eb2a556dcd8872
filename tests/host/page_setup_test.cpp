/*
 * Checks that print areas, title lines and page breaks keep to their lines when rows or columns
 * are inserted or deleted. The first test applies single displacements to a bare settings object;
 * the second goes through a sheet, which also tidies the breaks it is given.
 */
#include "host/page_setup.h"

#include <gtest/gtest.h>

#include "host/workbook.h"

namespace sp {
namespace {

using Axis = Displacement::Axis;

// A sheet's print settings with something of every kind that lies on lines.
PageSetup Placed() {
  // Two areas, so one can vanish while the other survives. A break carries the number of the line
  // it stands before: 10 lies between rows 9 and 10.
  PageSetup p;
  p.printArea = {Rect{1, 1, 20, 6}, Rect{30, 2, 40, 3}};
  p.titleRows = {2, 3};
  p.titleColumns = {1, 1};
  p.rowBreaks = {10, 25};
  p.columnBreaks = {4};
  return p;
}

TEST(PageSetup, PrintAreaTitlesAndBreaksMoveWithTheirLines) {
  struct Case {
    const char* name;
    Displacement d;
    std::vector<Rect> area;
    // An empty span, written {} in the table, means there are no title lines.
    LineSpan titleRows, titleColumns;
    std::vector<int> rowBreaks, columnBreaks;
  };
  // Deleting 9 rows from row 2 removes rows 2 to 10: the area ending at 20 now ends at 11, break
  // 25 becomes 16, and break 10 goes to row 2, where old row 11 now lies. In the last case row 10
  // moves by 65524 to 65534, which is kMaxRows - 2, while break 25 and the second area fall off
  // the sheet.
  const Case cases[] = {
      {"rows inserted above everything",
       Displacement::Insert(Axis::Rows, 1, 2),
       {Rect{3, 1, 22, 6}, Rect{32, 2, 42, 3}},
       {4, 5},
       {1, 1},
       {12, 27},
       {4}},
      {"rows inserted inside the titles and the area",
       Displacement::Insert(Axis::Rows, 3, 1),
       {Rect{1, 1, 21, 6}, Rect{31, 2, 41, 3}},
       {2, 4},
       {1, 1},
       {11, 26},
       {4}},
      {"rows inserted below everything",
       Displacement::Insert(Axis::Rows, 50, 5),
       Placed().printArea,
       {2, 3},
       {1, 1},
       {10, 25},
       {4}},
      {"rows deleted: the titles go, a deleted break falls to the next row",
       Displacement::Delete(Axis::Rows, 2, 9),
       {Rect{1, 1, 11, 6}, Rect{21, 2, 31, 3}},
       {},
       {1, 1},
       {2, 16},
       {4}},
      {"a whole area deleted goes",
       Displacement::Delete(Axis::Rows, 30, 11),
       {Rect{1, 1, 20, 6}},
       {2, 3},
       {1, 1},
       {10, 25},
       {4}},
      {"columns inserted move column breaks and titles only",
       Displacement::Insert(Axis::Columns, 1, 1),
       {Rect{1, 2, 20, 7}, Rect{30, 3, 40, 4}},
       {2, 3},
       {2, 2},
       {10, 25},
       {5}},
      {"columns deleted up to a break put it at the first column: dropped",
       Displacement::Delete(Axis::Columns, 1, 3),
       {Rect{1, 1, 20, 3}},
       {2, 3},
       {},
       {10, 25},
       {}},
      {"rows pushed off the sheet take their breaks and areas",
       Displacement::Insert(Axis::Rows, 5, kMaxRows - 12),
       {Rect{1, 1, kMaxRows, 6}},
       {2, 3},
       {1, 1},
       {kMaxRows - 2},
       {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The displacement changes the settings in place, so each case needs a fresh copy.
    PageSetup p = Placed();
    DisplacePageSetup(p, c.d);
    EXPECT_EQ(p.printArea, c.area);
    EXPECT_EQ(p.titleRows, c.titleRows);
    EXPECT_EQ(p.titleColumns, c.titleColumns);
    EXPECT_EQ(p.rowBreaks, c.rowBreaks);
    EXPECT_EQ(p.columnBreaks, c.columnBreaks);
  }
}

TEST(PageSetup, TheSheetKeepsItsSettingsAndMovesThemWithItsRows) {
  Application app;
  app.NewWorkbook();
  WorksheetPtr sheet = app.ActiveWorksheet();
  EXPECT_TRUE(sheet->PageSettings().IsDefault());
  PageSetup p = Placed();
  p.orientation = PageSetup::Orientation::Landscape;
  p.rowBreaks = {25, 1, 10, 10, kMaxRows + 1};  // unsorted, repeated, outside: cleaned up
  sheet->SetPageSettings(p);
  // Break 1 is dropped because no row lies before it, leaving 10 once and 25.
  EXPECT_EQ(sheet->PageSettings().rowBreaks, (std::vector<int>{10, 25}));
  EXPECT_EQ(sheet->PageSettings().orientation, PageSetup::Orientation::Landscape);
  sheet->InsertRows(1, 1);
  EXPECT_EQ(sheet->PageSettings().titleRows, (LineSpan{3, 4}));
  EXPECT_EQ(sheet->PageSettings().rowBreaks, (std::vector<int>{11, 26}));
  // Column 1 was the whole title span, so none remains, and the column break moves from 4 to 3.
  sheet->DeleteColumns(1, 1);
  EXPECT_TRUE(sheet->PageSettings().titleColumns.Empty());
  EXPECT_EQ(sheet->PageSettings().columnBreaks, (std::vector<int>{3}));
}

}  // namespace
}  // namespace sp
