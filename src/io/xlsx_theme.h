#pragma once
// The colours a workbook's styles give by theme (theme="4" tint="0.4") and by palette index
// (indexed="10"), resolved to the RGB colours the host keeps.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sp::io {

// The twelve colours of a theme part's colour scheme, numbered as styles refer to them:
// 0 light 1, 1 dark 1, 2 light 2, 3 dark 2, 4..9 accent 1..6, 10 hyperlink, 11 followed
// hyperlink. A colour the scheme lacks is taken from the default Office theme; a part that
// cannot be read gives the default theme.
std::vector<std::uint32_t> ReadThemeColors(std::string_view themeXml);

// The default Office theme's colours in the order above.
const std::vector<std::uint32_t>& DefaultThemeColors();

// A colour lightened (tint > 0) or darkened (tint < 0) by changing its HSL luminance: darkened
// to L * (1 + tint), lightened to L * (1 - tint) + tint. tint is clamped to -1..1.
std::uint32_t ApplyTint(std::uint32_t rgb, double tint);

// What a colour element of a styles part may refer to: the file's own palette (empty for the
// standard one) and the theme's colours.
struct ColorContext {
  std::vector<std::uint32_t> palette;
  std::vector<std::uint32_t> theme;
};

// A colour element's attributes resolved: rgb="FFRRGGBB", indexed="n" (the file's palette or
// the standard 64 colours), theme="n" with tint; kNoColor for auto="1", the system foreground
// and background (indexed 64 and 65) and what cannot be read.
std::uint32_t ResolveColor(std::string_view rgb, std::string_view indexed, std::string_view theme,
                           std::string_view tint, const ColorContext& context);

}  // namespace sp::io
