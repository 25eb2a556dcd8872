/*
 * Exercises the conversions between 1-based column numbers and letters and between rectangles and
 * address text, along with the size and overlap arithmetic of rectangles. The tables run in both
 * directions, so a form that prints correctly but does not parse back fails too. Text that names
 * no cell or area has to give an empty result.
 */
#include "host/geometry.h"

#include <gtest/gtest.h>

namespace sp {
namespace {

TEST(Columns, LettersAndNumbers) {
  struct Case {
    int n;
    const char* letters;
  } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {256, "IV"}};
  // Letters count in base 26 with digits 1 to 26: IV is 9*26 + 22 = 256, the last column, so IW
  // (257) below has no number.
  for (const auto& c : cases) {
    EXPECT_EQ(ColumnLetters(c.n), c.letters);
    EXPECT_EQ(ColumnNumber(c.letters), c.n);
  }
  EXPECT_EQ(ColumnNumber("iv"), 256);
  EXPECT_FALSE(ColumnNumber("IW"));
  EXPECT_FALSE(ColumnNumber(""));
  EXPECT_FALSE(ColumnNumber("A1"));
}

TEST(Address, AbsoluteForms) {
  struct Case {
    Rect r;
    const char* abs;
    const char* rel;
  } cases[] = {
      {{1, 1, 10, 3}, "$A$1:$C$10", "A1:C10"},
      {{5, 3, 5, 3}, "$C$5", "C5"},
      {{1, 1, kMaxRows, 3}, "$A:$C", "A:C"},
      {{1, 4, kMaxRows, 4}, "$D:$D", "D:D"},
      {{1, 1, 5, kMaxCols}, "$1:$5", "1:5"},
      {{4, 1, 4, kMaxCols}, "$4:$4", "4:4"},
      {{1, 1, kMaxRows, kMaxCols}, "$1:$65536", "1:65536"},
      {{2, 1, kMaxRows, 1}, "$A$2:$A$65536", "A2:A65536"},
  };
  // A full-height area prints as columns and a full-width one as rows; the whole sheet is both,
  // and the row form wins. A2:A65536 starts below row 1, so it keeps its cell corners.
  for (const auto& c : cases) {
    EXPECT_EQ(AbsoluteAddress(c.r), c.abs);
    EXPECT_EQ(RelativeAddress(c.r), c.rel);
    EXPECT_EQ(ParseArea(c.abs), c.r) << c.abs;
    EXPECT_EQ(ParseArea(c.rel), c.r) << c.rel;
  }
  EXPECT_EQ(AbsoluteAddress(std::vector<Rect>{{1, 1, 1, 5}, {4, 1, 4, 5}}), "$A$1:$E$1,$A$4:$E$4");
}

TEST(Address, ParsingAnyForm) {
  EXPECT_EQ(ParseArea("c10:a1"), (Rect{1, 1, 10, 3}));
  EXPECT_EQ(ParseArea("a65536"), (Rect{65536, 1, 65536, 1}));
  EXPECT_EQ(ParseArea("$B2"), (Rect{2, 2, 2, 2}));
  EXPECT_EQ(ParseArea("5:3"), (Rect{3, 1, 5, kMaxCols}));
  for (const char* bad : {"", "A", "1", "A0", "A65537", "IW1", "A1:", ":A1", "A1:B", "1:A",
                          "A1:B2:C3", "$$A1", "A$", "中1", "A1 B2"})
    EXPECT_FALSE(ParseArea(bad)) << bad;
  auto areas = ParseAreas("A1:B3,D1:E3");
  ASSERT_TRUE(areas);
  ASSERT_EQ(areas->size(), 2u);
  EXPECT_EQ((*areas)[1], (Rect{1, 4, 3, 5}));
  EXPECT_FALSE(ParseAreas("A1,,B2"));
}

TEST(RectTest, CornersInEitherOrder) {
  EXPECT_EQ(RectFromCorners(10, 3, 1, 1), (Rect{1, 1, 10, 3}));
  Rect r{2, 2, 4, 5};
  EXPECT_EQ(r.rows(), 3);
  EXPECT_EQ(r.cols(), 4);
  EXPECT_EQ(r.count(), 12);
  // Corners are inclusive: these two share just cell (4, 5), while the next rectangle starts at
  // row 5, one below r.
  EXPECT_TRUE(r.Intersects(Rect{4, 5, 9, 9}));
  EXPECT_FALSE(r.Intersects(Rect{5, 1, 9, 9}));
}

}  // namespace
}  // namespace sp
