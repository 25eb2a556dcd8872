#include "io/xlsx_theme.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <orcus/sax_parser.hpp>

#include "host/style.h"

namespace sp::io {

namespace {

// The scheme's elements in the order styles number them.
constexpr std::string_view kSlots[] = {"lt1",     "dk1",     "lt2",     "dk2",
                                       "accent1", "accent2", "accent3", "accent4",
                                       "accent5", "accent6", "hlink",   "folHlink"};

std::optional<std::uint32_t> Hex(std::string_view text) {
  if (text.size() < 6) return std::nullopt;
  std::string digits(text.substr(text.size() - 6));
  char* end = nullptr;
  unsigned long v = std::strtoul(digits.c_str(), &end, 16);
  if (*end != '\0') return std::nullopt;
  return static_cast<std::uint32_t>(v & 0xFFFFFF);
}

// Reads <a:clrScheme><a:dk1><a:sysClr lastClr="000000"/></a:dk1>…<a:lt2><a:srgbClr
// val="EEECE1"/></a:lt2>…; only the first colour scheme counts (the part's own).
struct SchemeReader {
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void attribute(std::string_view, std::string_view) {}
  void attribute(const orcus::sax::parser_attribute& a) {
    if (a.name == "val") val_ = a.value;
    if (a.name == "lastClr") last_ = a.value;
  }
  void characters(std::string_view, bool) {}
  void start_element(const orcus::sax::parser_element& e) {
    std::string val = std::move(val_), last = std::move(last_);
    val_.clear();
    last_.clear();
    if (done_) return;
    if (e.name == "clrScheme") {
      inScheme_ = true;
      return;
    }
    if (!inScheme_) return;
    if (slot_ < 0) {
      for (int i = 0; i < 12; ++i)
        if (e.name == kSlots[i]) slot_ = i;
      return;
    }
    std::optional<std::uint32_t> color;
    if (e.name == "srgbClr") {
      color = Hex(val);
    } else if (e.name == "sysClr") {
      color = Hex(last);
      if (!color) color = val == "window" ? 0xFFFFFFu : 0x000000u;
    }
    if (color) colors[static_cast<size_t>(slot_)] = *color;
  }
  void end_element(const orcus::sax::parser_element& e) {
    if (e.name == "clrScheme" && inScheme_) {
      inScheme_ = false;
      done_ = true;
    } else if (slot_ >= 0 && e.name == kSlots[slot_]) {
      slot_ = -1;
    }
  }

  std::vector<std::uint32_t> colors = DefaultThemeColors();

 private:
  std::string val_, last_;
  bool inScheme_ = false, done_ = false;
  int slot_ = -1;
};

double Hue(double p, double q, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0 / 6) return p + (q - p) * 6 * t;
  if (t < 0.5) return q;
  if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
  return p;
}

}  // namespace

const std::vector<std::uint32_t>& DefaultThemeColors() {
  static const std::vector<std::uint32_t> colors = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D,
                                                    0x4F81BD, 0xC0504D, 0x9BBB59, 0x8064A2,
                                                    0x4BACC6, 0xF79646, 0x0000FF, 0x800080};
  return colors;
}

std::vector<std::uint32_t> ReadThemeColors(std::string_view themeXml) {
  SchemeReader reader;
  try {
    orcus::sax_parser<SchemeReader> parser(themeXml.data(), themeXml.size(), reader);
    parser.parse();
  } catch (const std::exception&) {
    // A damaged theme: the colours read before the damage, the default ones for the rest.
  }
  return reader.colors;
}

std::uint32_t ApplyTint(std::uint32_t rgb, double tint) {
  if (!std::isfinite(tint) || tint == 0) return rgb;
  tint = std::clamp(tint, -1.0, 1.0);
  double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0,
         b = (rgb & 0xFF) / 255.0;
  double hi = std::max({r, g, b}), lo = std::min({r, g, b});
  double l = (hi + lo) / 2, h = 0, s = 0;
  if (hi != lo) {
    double d = hi - lo;
    s = l > 0.5 ? d / (2 - hi - lo) : d / (hi + lo);
    if (hi == r)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (hi == g)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h /= 6;
  }
  l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
  l = std::clamp(l, 0.0, 1.0);
  if (s == 0) {
    r = g = b = l;
  } else {
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    double p = 2 * l - q;
    r = Hue(p, q, h + 1.0 / 3);
    g = Hue(p, q, h);
    b = Hue(p, q, h - 1.0 / 3);
  }
  auto byte = [](double v) {
    return static_cast<std::uint32_t>(std::clamp(std::lround(v * 255), 0L, 255L));
  };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

std::uint32_t ResolveColor(std::string_view rgb, std::string_view indexed, std::string_view theme,
                           std::string_view tint, const ColorContext& context) {
  std::uint32_t color = kNoColor;
  if (auto v = Hex(rgb); v && rgb.size() >= 6) {
    color = *v;
  } else if (!indexed.empty()) {
    int n = std::atoi(std::string(indexed).c_str());
    if (!context.palette.empty()) {
      if (n >= 0 && n < static_cast<int>(context.palette.size())) color = context.palette[n];
    } else if (n >= 8 && n <= 63) {
      color = PaletteColor(n - 7);  // indexed 8..63 are ColorIndex 1..56
    } else if (n >= 0 && n <= 7) {
      color = PaletteColor(n + 1);  // the eight old colours, black to cyan
    }
  } else if (!theme.empty()) {
    char* end = nullptr;
    std::string digits(theme);
    long n = std::strtol(digits.c_str(), &end, 10);
    const auto& colors = context.theme.empty() ? DefaultThemeColors() : context.theme;
    if (*end == '\0' && n >= 0 && n < static_cast<long>(colors.size()))
      color = colors[static_cast<size_t>(n)];
  }
  if (color != kNoColor && !tint.empty())
    color = ApplyTint(color, std::strtod(std::string(tint).c_str(), nullptr));
  return color;
}

}  // namespace sp::io
