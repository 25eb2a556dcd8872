#pragma once
// Per-cell styles: a small table of distinct styles that cells refer to by index.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sp {

constexpr int kColorIndexNone = -4142;  // no fill
// The longest number format a workbook file holds, in characters.
constexpr size_t kMaxNumberFormatChars = 255;

// The default 56-colour palette: ColorIndex 1..56 -> 0xRRGGBB.
std::uint32_t PaletteColor(int colorIndex);
// The palette index of an RGB colour, or nullopt-like 0 when it is not in the palette.
int PaletteIndexOf(std::uint32_t rgb);

struct Style {
  int fillColorIndex = kColorIndexNone;
  std::string numberFormat = "General";
  // Room for fonts, borders and alignment: they join equality and hashing when added.
  bool bold = false;
  bool operator==(const Style&) const = default;
};

class StyleTable {
 public:
  StyleTable() { Intern(Style{}); }
  // The index of an equal style, adding it when new. Index 0 is the default style.
  std::uint16_t Intern(const Style& s);
  const Style& Get(std::uint16_t index) const { return styles_[index]; }
  size_t size() const { return styles_.size(); }

 private:
  std::vector<Style> styles_;
  std::unordered_map<std::string, std::uint16_t> index_;
};

bool IsDateFormat(const std::string& numberFormat);

// The text a cell shows for a value under a number format (General, 0, 0.00, #,##0.00, 0%,
// 0.00%, dates, literal suffixes such as 0"元").
std::string DisplayText(const class Value& v, const std::string& numberFormat);

// Display width in character units: East Asian wide and full-width characters count 2.
int DisplayWidth(const std::string& utf8);

// Column widths that fit the cells (AutoFit). The display width of a text when it can pass
// `widest`; otherwise a value not above `widest`, found without measuring the text.
int TextWidthBeyond(std::string_view utf8, int widest);
// The display width of a value that is not a text, shown under a number format.
int ValueDisplayWidth(const class Value& v, const std::string& numberFormat);

// Number of Unicode characters in a UTF-8 text, and its first n characters.
size_t CharCount(const std::string& utf8);
std::string LeftChars(const std::string& utf8, size_t n);

}  // namespace sp
