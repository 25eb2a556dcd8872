#include "host/geometry.h"

#include <algorithm>
#include <cctype>

namespace sp {

Rect RectFromCorners(int rowA, int colA, int rowB, int colB) {
  return Rect{std::min(rowA, rowB), std::min(colA, colB), std::max(rowA, rowB),
              std::max(colA, colB)};
}

std::string ColumnLetters(int col) {
  std::string s;
  while (col > 0) {
    int rem = (col - 1) % 26;
    s.insert(s.begin(), static_cast<char>('A' + rem));
    col = (col - 1) / 26;
  }
  return s;
}

std::optional<int> ColumnNumber(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return std::nullopt;
  int n = 0;
  for (char ch : letters) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (c < 'A' || c > 'Z') return std::nullopt;
    n = n * 26 + (c - 'A' + 1);
  }
  if (n > kMaxCols) return std::nullopt;
  return n;
}

namespace {

std::string Cell(int r, int c, bool abs) {
  std::string d = abs ? "$" : "";
  return d + ColumnLetters(c) + d + std::to_string(r);
}

std::string Address(const Rect& r, bool abs) {
  std::string d = abs ? "$" : "";
  if (r.WholeRows()) return d + std::to_string(r.r1) + ":" + d + std::to_string(r.r2);
  if (r.WholeColumns()) return d + ColumnLetters(r.c1) + ":" + d + ColumnLetters(r.c2);
  if (r.r1 == r.r2 && r.c1 == r.c2) return Cell(r.r1, r.c1, abs);
  return Cell(r.r1, r.c1, abs) + ":" + Cell(r.r2, r.c2, abs);
}

// One end of an area: a cell ("$B$2"), a column ("$B") or a row ("$2").
struct End {
  std::optional<int> row, col;
};

std::optional<End> ParseEnd(std::string_view s) {
  End e;
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  size_t ls = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) ++i;
  if (i > ls) {
    e.col = ColumnNumber(s.substr(ls, i - ls));
    if (!e.col) return std::nullopt;
  }
  if (i < s.size() && s[i] == '$') {
    if (!e.col) return std::nullopt;  // "$$2"
    ++i;
  }
  size_t ds = i;
  long n = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && i - ds < 7)
    n = n * 10 + (s[i++] - '0');
  if (i != s.size()) return std::nullopt;
  if (i > ds) {
    if (n < 1 || n > kMaxRows) return std::nullopt;
    e.row = static_cast<int>(n);
  }
  if (!e.row && !e.col) return std::nullopt;
  return e;
}

}  // namespace

std::string AbsoluteAddress(const Rect& r) { return Address(r, true); }
std::string RelativeAddress(const Rect& r) { return Address(r, false); }

std::string AbsoluteAddress(const std::vector<Rect>& areas) {
  std::string s;
  for (const Rect& r : areas) {
    if (!s.empty()) s += ',';
    s += AbsoluteAddress(r);
  }
  return s;
}

std::optional<Rect> ParseArea(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t colon = text.find(':');
  auto a = ParseEnd(text.substr(0, colon));
  if (!a) return std::nullopt;
  if (colon == std::string_view::npos) {
    if (!a->row || !a->col) return std::nullopt;
    return Rect{*a->row, *a->col, *a->row, *a->col};
  }
  auto b = ParseEnd(text.substr(colon + 1));
  if (!b) return std::nullopt;
  bool cellA = a->row && a->col, cellB = b->row && b->col;
  if (cellA && cellB) return RectFromCorners(*a->row, *a->col, *b->row, *b->col);
  if (!a->row && !b->row && a->col && b->col) return RectFromCorners(1, *a->col, kMaxRows, *b->col);
  if (!a->col && !b->col && a->row && b->row) return RectFromCorners(*a->row, 1, *b->row, kMaxCols);
  return std::nullopt;
}

std::optional<std::vector<Rect>> ParseAreas(std::string_view text) {
  std::vector<Rect> out;
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    auto r =
        ParseArea(text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
    if (!r) return std::nullopt;
    out.push_back(*r);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace sp
