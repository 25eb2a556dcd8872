#pragma once
// Sheet geometry: rectangles, column letters and A1 addresses. Pure functions.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sp {

constexpr int kMaxRows = 65536;
constexpr int kMaxCols = 256;

// A rectangle of cells, 1-based and inclusive: rows r1..r2, columns c1..c2.
struct Rect {
  int r1 = 1, c1 = 1, r2 = 1, c2 = 1;
  int rows() const { return r2 - r1 + 1; }
  int cols() const { return c2 - c1 + 1; }
  long long count() const { return static_cast<long long>(rows()) * cols(); }
  bool Contains(int r, int c) const { return r >= r1 && r <= r2 && c >= c1 && c <= c2; }
  bool Contains(const Rect& o) const {
    return o.r1 >= r1 && o.r2 <= r2 && o.c1 >= c1 && o.c2 <= c2;
  }
  bool Intersects(const Rect& o) const {
    return o.r1 <= r2 && o.r2 >= r1 && o.c1 <= c2 && o.c2 >= c1;
  }
  bool WholeColumns() const { return r1 == 1 && r2 == kMaxRows; }
  bool WholeRows() const { return c1 == 1 && c2 == kMaxCols; }
  bool InSheet() const {
    return r1 >= 1 && c1 >= 1 && r2 <= kMaxRows && c2 <= kMaxCols && r1 <= r2 && c1 <= c2;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Builds a rectangle from two corners given in either order.
Rect RectFromCorners(int rowA, int colA, int rowB, int colB);

// "A".."IV" for 1..256 (letters continue past IV for larger numbers).
std::string ColumnLetters(int col);
// 1-based column number of letters such as "a", "IV"; nullopt when not letters or past IV.
std::optional<int> ColumnNumber(std::string_view letters);

// Absolute A1 address: $A$1:$C$10, $C$5, $A:$C (whole columns), $1:$5 (whole rows). A
// rectangle that is both (the whole sheet) is written as rows, $1:$65536.
std::string AbsoluteAddress(const Rect& r);
// Relative form: A1:C10, C5, A:C, 1:5.
std::string RelativeAddress(const Rect& r);
// Several areas joined by ",".
std::string AbsoluteAddress(const std::vector<Rect>& areas);

// Parses one area, relative or absolute, any letter case: "B2", "$B$2", "A1:C10", "C10:A1",
// "A:C", "$A:$C", "3:5", "$3:$5". Nullopt when malformed or outside the sheet.
std::optional<Rect> ParseArea(std::string_view text);
// Parses a comma-separated list of areas, in their order.
std::optional<std::vector<Rect>> ParseAreas(std::string_view text);

}  // namespace sp
