#include "host/displacement.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

using Axis = Displacement::Axis;

TEST(Displacement, WhereLinesLand) {
  struct Case {
    Displacement d;
    int line;
    std::optional<int> lands;
  } cases[] = {
      // Two rows inserted before row 5.
      {{Axis::Rows, 5, 2}, 4, 4},
      {{Axis::Rows, 5, 2}, 5, 7},
      {{Axis::Rows, 5, 2}, 100, 102},
      {{Axis::Rows, 5, 2}, kMaxRows - 2, kMaxRows},
      {{Axis::Rows, 5, 2}, kMaxRows - 1, std::nullopt},
      {{Axis::Rows, 5, 2}, kMaxRows, std::nullopt},
      // Rows 5 and 6 deleted.
      {{Axis::Rows, 5, -2}, 4, 4},
      {{Axis::Rows, 5, -2}, 5, std::nullopt},
      {{Axis::Rows, 5, -2}, 6, std::nullopt},
      {{Axis::Rows, 5, -2}, 7, 5},
      {{Axis::Rows, 5, -2}, kMaxRows, kMaxRows - 2},
      // One column inserted at A; column IV falls off.
      {{Axis::Columns, 1, 1}, 1, 2},
      {{Axis::Columns, 1, 1}, kMaxCols - 1, kMaxCols},
      {{Axis::Columns, 1, 1}, kMaxCols, std::nullopt},
      // Nothing moves.
      {{Axis::Columns, 3, 0}, 3, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.d.Line(c.line), c.lands)
        << "at " << c.d.at << " count " << c.d.count << " line " << c.line;
}

TEST(Displacement, RectanglesMoveGrowAndShrink) {
  struct Case {
    Displacement d;
    Rect r;
    std::optional<Rect> result;
  } cases[] = {
      // Inserting two rows at 5: wholly before, spanning, starting at and wholly after `at`.
      {{Axis::Rows, 5, 2}, {1, 1, 4, 3}, Rect{1, 1, 4, 3}},
      {{Axis::Rows, 5, 2}, {2, 1, 8, 3}, Rect{2, 1, 10, 3}},
      {{Axis::Rows, 5, 2}, {5, 1, 8, 3}, Rect{7, 1, 10, 3}},
      {{Axis::Rows, 5, 2}, {9, 2, 9, 2}, Rect{11, 2, 11, 2}},
      // The rows a rectangle loses at the end of the sheet; one pushed off entirely is gone.
      {{Axis::Rows, 5, 2}, {1, 1, kMaxRows, 1}, Rect{1, 1, kMaxRows, 1}},
      {{Axis::Rows, 5, 2}, {kMaxRows - 3, 1, kMaxRows, 1}, Rect{kMaxRows - 1, 1, kMaxRows, 1}},
      {{Axis::Rows, 5, 2}, {kMaxRows - 1, 1, kMaxRows, 1}, std::nullopt},
      // Deleting rows 5..7: before, overlapping the start, inside, overlapping the end, after,
      // and exactly the deleted rows.
      {{Axis::Rows, 5, -3}, {1, 1, 4, 1}, Rect{1, 1, 4, 1}},
      {{Axis::Rows, 5, -3}, {2, 1, 6, 1}, Rect{2, 1, 4, 1}},
      {{Axis::Rows, 5, -3}, {2, 1, 10, 1}, Rect{2, 1, 7, 1}},
      {{Axis::Rows, 5, -3}, {6, 1, 10, 1}, Rect{5, 1, 7, 1}},
      {{Axis::Rows, 5, -3}, {8, 1, 10, 1}, Rect{5, 1, 7, 1}},
      {{Axis::Rows, 5, -3}, {5, 1, 7, 1}, std::nullopt},
      {{Axis::Rows, 5, -3}, {6, 1, 6, 4}, std::nullopt},
      // Columns move columns only.
      {{Axis::Columns, 2, 1}, {3, 1, 9, 2}, Rect{3, 1, 9, 3}},
      {{Axis::Columns, 2, -1}, {3, 2, 9, 2}, std::nullopt},
      {{Axis::Columns, 1, -2}, {1, 1, 4, 5}, Rect{1, 1, 4, 3}},
  };
  for (const auto& c : cases) {
    auto got = c.d.Apply(c.r);
    EXPECT_EQ(got.has_value(), c.result.has_value()) << RelativeAddress(c.r);
    if (got && c.result) {
      EXPECT_EQ(*got, *c.result) << RelativeAddress(c.r);
    }
  }
}

TEST(Displacement, InverseUndoesTheLinesThatSurvive) {
  Displacement ins{Axis::Rows, 10, 4};
  for (int n : {1, 9, 10, 11, 500}) EXPECT_EQ(ins.Inverse().Line(*ins.Line(n)), n);
  Displacement del{Axis::Columns, 3, -2};
  EXPECT_EQ(del.Inverse(), (Displacement{Axis::Columns, 3, 2}));
  EXPECT_EQ(del.Inverse().Line(*del.Line(7)), 7);
  EXPECT_TRUE(del.Deletes(3));
  EXPECT_TRUE(del.Deletes(4));
  EXPECT_FALSE(del.Deletes(5));
}

}  // namespace
}  // namespace sp
