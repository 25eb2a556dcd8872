/*
 * Checks that conditional format rules stay attached to their cells while rows and columns are
 * inserted or deleted. The first two tests hand a list of rules and one displacement straight to
 * DisplaceConditionalFormats, which changes the list in place, and compare the areas and formulas
 * left. The last goes through a worksheet, where inserting rows has to move the rule, undo has to
 * bring it back unchanged, and protection has to block a new one.
 */
#include "host/conditional_format.h"

#include <gtest/gtest.h>

#include "host/application.h"
#include "host/history.h"
#include "host/workbook.h"
#include "host/worksheet.h"

namespace sp {
namespace {

using Axis = Displacement::Axis;

// Areas are given as first row, first column, last row, last column. Relative references in the
// formulas are read from the first cell of the first area. The format stays unset.
ConditionalFormat Rule(std::vector<Rect> areas, std::vector<std::string> formulas) {
  ConditionalFormat r;
  r.areas = std::move(areas);
  r.type = ConditionalFormat::Type::Expression;
  r.formulas = std::move(formulas);
  return r;
}

// Areas move, grow and shrink with the lines; formulas keep pointing at the same cells, seen
// from where the rule's first cell is now.
TEST(ConditionalFormats, AreasAndFormulasFollowInsertedAndDeletedLines) {
  // A displacement is the axis, the first line affected and a count, negative for deletion. {Rows,
  // 2, -3} removes rows 2 to 4, so rows 1 to 10 shrink to 1 to 7 and $D$8 becomes $D$5, while B1
  // stays because the rule still starts in row 1. When the first area is deleted, the second
  // becomes the anchor: A5 is now A3, so $A1 turns into $A3.
  struct Case {
    const char* what;
    Displacement d;
    ConditionalFormat before;
    std::vector<Rect> areas;
    std::vector<std::string> formulas;
  } cases[] = {
      {"two rows inserted above",
       {Axis::Rows, 1, 2},
       Rule({{1, 1, 10, 1}, {1, 3, 10, 3}}, {"$A1>=300", "A1<$C$10"}),
       {{3, 1, 12, 1}, {3, 3, 12, 3}},
       {"$A3>=300", "A3<$C$12"}},
      {"a row inserted inside the areas",
       {Axis::Rows, 5, 1},
       Rule({{1, 1, 10, 1}}, {"SUM($A$1:$A$10)>A1"}),
       {{1, 1, 11, 1}},
       {"SUM($A$1:$A$11)>A1"}},
      {"rows deleted inside the area",
       {Axis::Rows, 2, -3},
       Rule({{1, 2, 10, 2}}, {"B1>$D$8"}),
       {{1, 2, 7, 2}},
       {"B1>$D$5"}},
      {"a column inserted before the area",
       {Axis::Columns, 1, 1},
       Rule({{2, 2, 5, 3}}, {"AND(B2>0,$E$1<>\"\")"}),
       {{2, 3, 5, 4}},
       {"AND(C2>0,$F$1<>\"\")"}},
      {"the first area deleted, the second kept",
       {Axis::Rows, 1, -2},
       Rule({{1, 1, 2, 1}, {5, 1, 6, 1}}, {"$A1>0"}),
       {{3, 1, 4, 1}},
       {"$A3>0"}},
      {"a formula this host does not read keeps its text",
       {Axis::Rows, 1, 1},
       Rule({{1, 1, 3, 1}}, {"A1>"}),
       {{2, 1, 4, 1}},
       {"A1>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ConditionalFormat> rules{c.before};
    DisplaceConditionalFormats(rules, c.d, "工资");
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].areas, c.areas);
    EXPECT_EQ(rules[0].formulas, c.formulas);
  }
}

TEST(ConditionalFormats, ARuleWhoseCellsAreAllDeletedGoes) {
  std::vector<ConditionalFormat> rules{Rule({{3, 1, 4, 2}}, {"A3>0"}),
                                       Rule({{8, 1, 9, 1}}, {"A8>0"})};
  // Rows 2 to 5 go, taking all of the first rule's rows 3 and 4; the second moves up four, from 8
  // and 9 to 4 and 5.
  DisplaceConditionalFormats(rules, {Axis::Rows, 2, -4}, "工资");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].areas, (std::vector<Rect>{{4, 1, 5, 1}}));
  EXPECT_EQ(rules[0].formulas, (std::vector<std::string>{"A4>0"}));
}

// A sheet keeps its rules through inserted rows and their undoing, and refuses a new one while
// protected.
TEST(ConditionalFormats, SheetsMoveTheirRulesAndUndoRestoresThem) {
  Application app;
  WorkbookPtr book = app.NewWorkbook();
  WorksheetPtr ws = app.ActiveWorksheet();
  ConditionalFormat r = Rule({{2, 1, 6, 1}}, {"$A2>5"});
  // The format is optional and must be set before its colour can be. With it, the comparison after
  // undo covers the format as well as the areas and formulas.
  r.format = DifferentialFormat{};
  r.format->fillColor = 0xFFC7CE;
  ws->AddConditionalFormat(r);
  book->EndHistory();
  // Starting the history afresh after the rule is added leaves the row insertion as what Undo
  // takes back, so the rule itself remains.
  book->StartHistory();
  ws->InsertRows(1, 3);
  ASSERT_EQ(ws->ConditionalFormats().size(), 1u);
  EXPECT_EQ(ws->ConditionalFormats()[0].areas, (std::vector<Rect>{{5, 1, 9, 1}}));
  EXPECT_EQ(ws->ConditionalFormats()[0].formulas, (std::vector<std::string>{"$A5>5"}));
  ASSERT_TRUE(book->GetHistory()->Undo());
  EXPECT_EQ(ws->ConditionalFormats(), (std::vector<ConditionalFormat>{r}));
  book->EndHistory();

  ws->Protect();
  EXPECT_THROW(ws->AddConditionalFormat(r), HostError);
  EXPECT_EQ(ws->ConditionalFormats().size(), 1u);
}

}  // namespace
}  // namespace sp
