#pragma once
// The cell formats of a file as liborcus hands them over, turned into entries of a workbook's
// style table. Internal to the io library.

#include <cstdint>
#include <map>
#include <optional>
#include <orcus/spreadsheet/import_interface.hpp>
#include <string>
#include <vector>

#include "host/style.h"
#include "io/number_formats.h"

namespace sp::io::import_detail {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

// ---------------------------------------------------------------- styles

// Gathers fonts (bold only), fills, number formats and cell formats (xf); turns each cell
// format into an entry of the workbook's style table when a cell first uses it.
class Styles : public iface::import_styles {
 public:
  explicit Styles(StyleTable& table) : table_(table) {}

  // font
  void set_font_count(size_t) override {}
  void set_font_bold(bool b) override { fontBold_ = b; }
  void set_font_italic(bool) override {}
  void set_font_name(std::string_view) override {}
  void set_font_size(double) override {}
  void set_font_underline(ss::underline_t) override {}
  void set_font_underline_width(ss::underline_width_t) override {}
  void set_font_underline_mode(ss::underline_mode_t) override {}
  void set_font_underline_type(ss::underline_type_t) override {}
  void set_font_underline_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                                ss::color_elem_t) override {}
  void set_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                      ss::color_elem_t) override {}
  void set_strikethrough_style(ss::strikethrough_style_t) override {}
  void set_strikethrough_type(ss::strikethrough_type_t) override {}
  void set_strikethrough_width(ss::strikethrough_width_t) override {}
  void set_strikethrough_text(ss::strikethrough_text_t) override {}
  size_t commit_font() override {
    fonts_.push_back(fontBold_);
    fontBold_ = false;
    return fonts_.size() - 1;
  }

  // fill
  void set_fill_count(size_t) override {}
  void set_fill_pattern_type(ss::fill_pattern_t fp) override { fillPattern_ = fp; }
  void set_fill_fg_color(ss::color_elem_t, ss::color_elem_t r, ss::color_elem_t g,
                         ss::color_elem_t b) override {
    fillColor_ = (std::uint32_t{r} << 16) | (std::uint32_t{g} << 8) | b;
  }
  void set_fill_bg_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                         ss::color_elem_t) override {}
  size_t commit_fill() override {
    int index = kColorIndexNone;
    if (fillPattern_ == ss::fill_pattern_t::solid && fillColor_) {
      // Colours outside the palette have no ColorIndex here; such a fill is dropped.
      int p = PaletteIndexOf(*fillColor_);
      if (p > 0) index = p;
    } else if (auto it = indexedFills_.find(fills_.size()); it != indexedFills_.end()) {
      index = it->second;
    }
    fills_.push_back(index);
    fillPattern_ = ss::fill_pattern_t::none;
    fillColor_.reset();
    return fills_.size() - 1;
  }

  // border
  void set_border_count(size_t) override {}
  void set_border_style(ss::border_direction_t, ss::border_style_t) override {}
  void set_border_color(ss::border_direction_t, ss::color_elem_t, ss::color_elem_t,
                        ss::color_elem_t, ss::color_elem_t) override {}
  void set_border_width(ss::border_direction_t, double, orcus::length_unit_t) override {}
  size_t commit_border() override { return borders_++; }

  // cell protection
  void set_cell_hidden(bool) override {}
  void set_cell_locked(bool) override {}
  void set_cell_print_content(bool) override {}
  void set_cell_formula_hidden(bool) override {}
  size_t commit_cell_protection() override { return protections_++; }

  // number format
  void set_number_format_count(size_t) override {}
  void set_number_format_identifier(size_t id) override { numFmtId_ = id; }
  void set_number_format_code(std::string_view s) override { numFmtCode_ = s; }
  size_t commit_number_format() override {
    size_t id = numFmtId_ ? *numFmtId_ : nextNumFmt_;
    numFmts_[id] = numFmtCode_;
    nextNumFmt_ = std::max(nextNumFmt_, id + 1);
    numFmtId_.reset();
    numFmtCode_.clear();
    return id;
  }

  // cell formats
  void set_cell_xf_count(size_t) override {}
  void set_cell_style_xf_count(size_t) override {}
  void set_dxf_count(size_t) override {}
  void set_xf_font(size_t index) override { xf_.font = index; }
  void set_xf_fill(size_t index) override { xf_.fill = index; }
  void set_xf_border(size_t) override {}
  void set_xf_protection(size_t) override {}
  void set_xf_number_format(size_t index) override { xf_.numFmt = index; }
  void set_xf_style_xf(size_t) override {}
  void set_xf_apply_alignment(bool) override {}
  void set_xf_horizontal_alignment(ss::hor_alignment_t) override {}
  void set_xf_vertical_alignment(ss::ver_alignment_t) override {}
  size_t commit_cell_xf() override {
    xfs_.push_back(xf_);
    xf_ = Xf{};
    return xfs_.size() - 1;
  }
  size_t commit_cell_style_xf() override {
    xf_ = Xf{};
    return styleXfs_++;
  }
  size_t commit_dxf() override {
    xf_ = Xf{};
    return dxfs_++;
  }

  // named cell styles
  void set_cell_style_count(size_t) override {}
  void set_cell_style_name(std::string_view) override {}
  void set_cell_style_xf(size_t) override {}
  void set_cell_style_builtin(size_t) override {}
  void set_cell_style_parent_name(std::string_view) override {}
  size_t commit_cell_style() override { return cellStyles_++; }

  // Fills whose colour the file gives by palette index, read beside the filter.
  void SetIndexedFills(std::map<size_t, int> fills) { indexedFills_ = std::move(fills); }

  // Whether cell formats have been read.
  bool Ready() const { return !xfs_.empty() || resolved_; }

  // Cell formats resolved beside the filter into host styles, by index; the vector may grow
  // while cells are read.
  void SetResolvedFormats(const std::vector<Style>* formats) { resolved_ = formats; }

  // The style table index of a cell format (0 for an unknown one).
  std::uint16_t StyleOfXf(size_t xf) {
    if (resolved_) {
      if (xf >= resolved_->size()) return 0;
      if (xfStyles_.size() < resolved_->size()) xfStyles_.resize(resolved_->size(), -1);
      if (xfStyles_[xf] < 0) xfStyles_[xf] = table_.Intern((*resolved_)[xf]);
      return static_cast<std::uint16_t>(xfStyles_[xf]);
    }
    if (xf >= xfs_.size()) return 0;
    if (xfStyles_.size() < xfs_.size()) xfStyles_.resize(xfs_.size(), -1);
    if (xfStyles_[xf] < 0) xfStyles_[xf] = table_.Intern(Resolve(xfs_[xf]));
    return static_cast<std::uint16_t>(xfStyles_[xf]);
  }

  // Whether a style of the table shows dates (cached per index).
  bool IsDateStyle(std::uint16_t style) {
    if (style >= dateStyles_.size()) dateStyles_.resize(table_.size(), -1);
    if (dateStyles_[style] < 0) {
      const std::string& f = table_.Get(style).numberFormat;
      dateStyles_[style] = !IsDateFormat(f) ? 0 : IsTimeOnlyFormat(f) ? 2 : 1;
    }
    return dateStyles_[style] != 0;
  }
  // Whether a date style shows a time of day or a duration only.
  bool IsTimeStyle(std::uint16_t style) { return IsDateStyle(style) && dateStyles_[style] == 2; }

  // `style` with the number format `format` when it still has the General one.
  std::uint16_t WithFormatIfGeneral(std::uint16_t style, const std::string& format) {
    const Style& s = table_.Get(style);
    if (format.empty() || s.numberFormat != "General") return style;
    Style copy = s;
    copy.numberFormat = format;
    return table_.Intern(copy);
  }

 private:
  struct Xf {
    size_t font = 0, fill = 0, numFmt = 0;
  };

  Style Resolve(const Xf& xf) const {
    Style s;
    if (xf.font < fonts_.size()) s.bold = fonts_[xf.font];
    if (xf.fill < fills_.size()) s.fillColorIndex = fills_[xf.fill];
    auto it = numFmts_.find(xf.numFmt);
    std::string code = it != numFmts_.end() ? it->second : BuiltinNumberFormat(xf.numFmt);
    if (!code.empty()) s.numberFormat = code;
    return s;
  }

  StyleTable& table_;
  bool fontBold_ = false;
  std::vector<bool> fonts_;
  ss::fill_pattern_t fillPattern_ = ss::fill_pattern_t::none;
  std::optional<std::uint32_t> fillColor_;
  std::vector<int> fills_;
  std::map<size_t, int> indexedFills_;
  size_t borders_ = 0, protections_ = 0, styleXfs_ = 0, dxfs_ = 0, cellStyles_ = 0;
  std::optional<size_t> numFmtId_;
  std::string numFmtCode_;
  size_t nextNumFmt_ = 164;
  std::map<size_t, std::string> numFmts_;
  Xf xf_;
  std::vector<Xf> xfs_;
  const std::vector<Style>* resolved_ = nullptr;
  std::vector<int> xfStyles_;
  std::vector<signed char> dateStyles_;
};

}  // namespace sp::io::import_detail
