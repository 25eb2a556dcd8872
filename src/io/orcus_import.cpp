#include "io/orcus_import.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <orcus/config.hpp>
#include <orcus/exception.hpp>
#include <orcus/measurement.hpp>
#include <orcus/orcus_csv.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/spreadsheet/import_interface_view.hpp>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "host/formula/odf.h"
#include "io/number_formats.h"
#include "io/ods_reader.h"
#include "io/sheet_cells.h"
#include "io/xlsx_package.h"

namespace sp::io {

namespace {

namespace ss = orcus::spreadsheet;
namespace iface = orcus::spreadsheet::iface;

// The size reported to the filters: larger than our sheet, so that cells past our limits reach
// us and are reported instead of being dropped by the filter.
constexpr ss::row_t kReportedRows = 1048576;
constexpr ss::col_t kReportedCols = 16384;

bool InSheet(ss::row_t row, ss::col_t col) {
  return row >= 0 && row < kMaxRows && col >= 0 && col < kMaxCols;
}

// Makes a sheet name acceptable to a workbook: valid text, no control characters, no []:*?/\,
// no apostrophe at either end, at most 31 characters.
std::string CleanSheetName(std::string_view raw) {
  std::string name;
  for (char ch : ValidUtf8(raw)) {
    bool refused = static_cast<unsigned char>(ch) < 0x20 ||
                   std::string_view("[]:*?/\\").find(ch) != std::string_view::npos;
    name += refused ? '_' : ch;
  }
  for (const char* nonCharacter : {"\xEF\xBF\xBE", "\xEF\xBF\xBF"})
    for (size_t at = name.find(nonCharacter); at != std::string::npos; at = name.find(nonCharacter))
      name.replace(at, 3, "_");
  while (!name.empty() && name.front() == '\'') name.erase(0, 1);
  while (!name.empty() && name.back() == '\'') name.pop_back();
  if (CharCount(name) > 31) name = LeftChars(name, 31);
  return name;
}

// A clean sheet name that is also unique (case-insensitive) in the book.
std::string SheetNameFor(const Workbook& book, std::string_view raw) {
  std::string name = CleanSheetName(raw);
  if (name.empty()) name = book.NewSheetName();
  std::string candidate = name;
  for (int n = 2; book.SheetByName(candidate); ++n) {
    std::string suffix = "(" + std::to_string(n) + ")";
    candidate = LeftChars(name, 31 - suffix.size()) + suffix;
  }
  return candidate;
}

// A cell address such as "A1", "$B$2", "Sheet1!C3" or "Sheet1.C3" with no limit on size.
std::optional<ss::src_address_t> ParseCellRef(std::string_view s) {
  size_t sep = s.find_last_of("!.");
  if (sep != std::string_view::npos) s = s.substr(sep + 1);
  size_t i = 0;
  if (i < s.size() && s[i] == '$') ++i;
  long col = 0;
  size_t start = i;
  while (i < s.size() && std::isalpha(static_cast<unsigned char>(s[i]))) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(s[i])) - 'A' + 1);
    if (col > kReportedCols) return std::nullopt;
    ++i;
  }
  if (i == start) return std::nullopt;
  if (i < s.size() && s[i] == '$') ++i;
  long row = 0;
  start = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    row = row * 10 + (s[i] - '0');
    if (row > kReportedRows) return std::nullopt;
    ++i;
  }
  if (i == start || i != s.size() || row == 0) return std::nullopt;
  return ss::src_address_t{0, static_cast<ss::row_t>(row - 1), static_cast<ss::col_t>(col - 1)};
}

// Where the quoted part of a .csv field that opens at `open` closes: at the first quote after it
// that is not one of a doubled pair (a doubled quote is a quote of the text); npos when none
// does. Long walks are remembered by the quote they pass, so that a file of many stray quotes is
// still read in linear time.
class CsvQuoteCloser {
 public:
  explicit CsvQuoteCloser(std::string_view s) : s_(s) {}

  size_t Close(size_t open) {
    std::vector<size_t> passed;
    size_t p = open + 1, result = std::string_view::npos;
    for (;;) {
      size_t q = s_.find('"', p);
      if (q == std::string_view::npos) break;
      if (auto it = known_.find(q); it != known_.end()) {
        result = it->second;
        break;
      }
      if (q + 1 < s_.size() && s_[q + 1] == '"') {
        passed.push_back(q);
        p = q + 2;
        continue;
      }
      result = q;
      break;
    }
    if (passed.size() > 16 || result == std::string_view::npos)
      for (size_t q : passed) known_.emplace(q, result);
    return result;
  }

 private:
  std::string_view s_;
  std::unordered_map<size_t, size_t> known_;  // a quote reached in a walk -> where it closes
};

// A .csv text rewritten in the one form the reader takes: LF line ends, and a field quoted
// (its quotes doubled) when it was quoted or holds a quote, a comma or a line break. Fields are
// read as spreadsheet programs read them: a field that begins with a quote is quoted up to the
// closing quote, and what follows that quote up to the next comma or line end belongs to the
// field as it stands ("说明"后面 is 说明后面); a quote anywhere else is part of the text, and so
// is an opening quote that is never closed (its field then ends at the next comma or line end,
// so that no later line is swallowed). Line breaks inside a quoted part stay in the field as LF.
std::string CsvWithLineFeeds(std::string_view in) {
  std::string out;
  out.reserve(in.size() + in.size() / 16 + 16);
  CsvQuoteCloser closer(in);
  std::string field;
  const size_t n = in.size();
  size_t i = 0;
  while (i < n) {
    field.clear();
    bool quoted = false;
    if (in[i] == '"') {
      size_t close = closer.Close(i);
      if (close != std::string_view::npos) {
        quoted = true;
        for (size_t k = i + 1; k < close; ++k) {
          char c = in[k];
          if (c == '"') {
            ++k;  // the first of a doubled quote
          } else if (c == '\r') {
            if (k + 1 < close && in[k + 1] == '\n') ++k;
            c = '\n';
          }
          field += c;
        }
        i = close + 1;
      }
    }
    while (i < n && in[i] != ',' && in[i] != '\n' && in[i] != '\r') field += in[i++];

    if (quoted || field.find_first_of("\",\n") != std::string::npos) {
      out += '"';
      for (char c : field) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    } else {
      out += field;
    }
    if (i >= n) break;
    if (in[i] == ',') {
      out += ',';
      ++i;
      continue;
    }
    if (in[i] == '\r' && i + 1 < n && in[i + 1] == '\n') ++i;
    out += '\n';
    ++i;
  }
  return out;
}

class Importer;

// Texts of a file are valid Unicode in the host: bytes that are no UTF-8 are read as U+FFFD,
// and the texts so repaired are counted, to be told once.
class TextRepairs {
 public:
  std::string Clean(std::string_view s) {
    bool replaced = false;
    std::string out = ValidUtf8(s, &replaced);
    if (replaced) ++count_;
    return out;
  }
  Value Clean(Value v) {
    if (v.kind() != ValueKind::Text || IsValidUtf8(v.text())) return v;
    ++count_;
    return Value::Text(ValidUtf8(v.text()));
  }
  size_t Count() const { return count_; }

 private:
  size_t count_ = 0;
};

// ---------------------------------------------------------------- shared strings

class SharedStrings : public iface::import_shared_strings {
 public:
  explicit SharedStrings(TextRepairs& repairs) : repairs_(repairs) {}
  size_t append(std::string_view s) override {
    strings_.push_back(repairs_.Clean(unescape_ ? UnescapeCellText(s) : std::string(s)));
    return strings_.size() - 1;
  }
  // Whether texts carry the _xHHHH_ escapes of .xlsx files (an .ods text means what it says).
  void SetUnescape(bool on) { unescape_ = on; }
  size_t add(std::string_view s) override {
    for (; indexed_ < strings_.size(); ++indexed_) index_.emplace(strings_[indexed_], indexed_);
    auto it = index_.find(std::string(s));
    if (it != index_.end()) return it->second;
    size_t id = append(s);
    index_.emplace(strings_.back(), id);
    indexed_ = strings_.size();
    return id;
  }
  void set_segment_font(size_t) override {}
  void set_segment_bold(bool) override {}
  void set_segment_italic(bool) override {}
  void set_segment_font_name(std::string_view) override {}
  void set_segment_font_size(double) override {}
  void set_segment_font_color(ss::color_elem_t, ss::color_elem_t, ss::color_elem_t,
                              ss::color_elem_t) override {}
  void append_segment(std::string_view s) override { segments_ += s; }
  size_t commit_segments() override {
    size_t id = append(segments_);
    segments_.clear();
    return id;
  }

  const std::string* Get(size_t id) const { return id < strings_.size() ? &strings_[id] : nullptr; }
  // The texts of a file whose shared strings are read beside the filter.
  void Assign(std::vector<std::string> texts) {
    for (std::string& t : texts) t = repairs_.Clean(t);
    strings_ = std::move(texts);
  }

 private:
  TextRepairs& repairs_;
  std::vector<std::string> strings_;
  bool unescape_ = true;
  std::unordered_map<std::string, size_t> index_;
  size_t indexed_ = 0;
  std::string segments_;
};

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

// ---------------------------------------------------------------- sheets

class SheetImport;

class Properties : public iface::import_sheet_properties {
 public:
  explicit Properties(SheetImport& sheet) : sheet_(sheet) {}
  void set_column_width(ss::col_t col, double width, orcus::length_unit_t unit) override;
  void set_column_hidden(ss::col_t col, bool hidden) override;
  void set_row_height(ss::row_t row, double height, orcus::length_unit_t unit) override;
  void set_row_hidden(ss::row_t row, bool hidden) override;
  void set_merge_cell_range(const ss::range_t& range) override;

 private:
  SheetImport& sheet_;
};

class AutoFilter : public iface::import_auto_filter {
 public:
  explicit AutoFilter(SheetImport& sheet) : sheet_(sheet) {}
  void Reset() {
    range_.reset();
    criteria_.clear();
    column_ = FilterCriterion{};
  }
  void set_range(const ss::range_t& range) override { range_ = range; }
  // Columns count from the first column of the range.
  void set_column(ss::col_t col) override { column_.column = col; }
  void append_column_match_value(std::string_view value) override {
    column_.values.emplace_back(value);
  }
  void commit_column() override {
    if (!column_.values.empty()) criteria_.push_back(std::move(column_));
    column_ = FilterCriterion{};
  }
  void commit() override;

 private:
  SheetImport& sheet_;
  std::optional<ss::range_t> range_;
  std::vector<FilterCriterion> criteria_;
  FilterCriterion column_;
};

// A formula's cached result given as text: an error text is the error. An empty text is no
// value where the file cannot tell them apart (an array formula's cells, a document of the
// other format); a cell marked as a text result holding nothing has the empty text as its value.
Value ResultText(std::string_view value, bool emptyIsText = false) {
  if (value.empty()) return emptyIsText ? Value::Text(std::string()) : Value();
  auto e = ParseErrorText(value);
  return e ? Value::Error(*e) : Value::Text(std::string(value));
}

class FormulaCell : public iface::import_formula {
 public:
  explicit FormulaCell(SheetImport& sheet) : sheet_(sheet) {}
  void Reset() {
    row_ = col_ = -1;
    formula_.clear();
    shared_.reset();
    grammar_ = ss::formula_grammar_t::xlsx;
    result_ = Value();
  }
  void set_position(ss::row_t row, ss::col_t col) override { row_ = row, col_ = col; }
  void set_formula(ss::formula_grammar_t grammar, std::string_view formula) override {
    grammar_ = grammar;
    formula_ = formula;
  }
  void set_shared_formula_index(size_t index) override { shared_ = index; }
  // An .xlsx text carries the _xHHHH_ escapes of its format; an .ods text means what it says.
  void set_result_string(std::string_view value) override {
    result_ = grammar_ == ss::formula_grammar_t::ods ? ResultText(value)
                                                     : ResultText(UnescapeCellText(value), true);
  }
  // A formula saved without its computed value comes as NaN: the cell holds no value.
  void set_result_value(double value) override {
    result_ = std::isfinite(value) ? Value::Number(value) : Value();
  }
  void set_result_bool(bool value) override { result_ = Value::Boolean(value); }
  void set_result_empty() override { result_ = Value(); }
  void commit() override;

 private:
  SheetImport& sheet_;
  ss::row_t row_ = -1;
  ss::col_t col_ = -1;
  std::string formula_;
  std::optional<size_t> shared_;
  ss::formula_grammar_t grammar_ = ss::formula_grammar_t::xlsx;
  Value result_;
};

// An array formula: its block, its formula and the cached result of each of its cells.
class ArrayFormulaImport : public iface::import_array_formula {
 public:
  explicit ArrayFormulaImport(SheetImport& sheet) : sheet_(sheet) {}
  void Reset() {
    range_.reset();
    formula_.clear();
    grammar_ = ss::formula_grammar_t::xlsx;
    results_.clear();
  }
  void set_range(const ss::range_t& range) override { range_ = range; }
  void set_formula(ss::formula_grammar_t grammar, std::string_view formula) override {
    grammar_ = grammar;
    formula_ = formula;
  }
  void set_result_string(ss::row_t row, ss::col_t col, std::string_view value) override {
    results_.push_back({row, col, ResultText(value)});
  }
  void set_result_value(ss::row_t row, ss::col_t col, double value) override {
    if (std::isfinite(value)) results_.push_back({row, col, Value::Number(value)});
  }
  void set_result_bool(ss::row_t row, ss::col_t col, bool value) override {
    results_.push_back({row, col, Value::Boolean(value)});
  }
  void set_result_empty(ss::row_t, ss::col_t) override {}
  void commit() override;

 private:
  struct Result {
    ss::row_t row;
    ss::col_t col;
    Value value;
  };
  SheetImport& sheet_;
  std::optional<ss::range_t> range_;
  std::string formula_;
  ss::formula_grammar_t grammar_ = ss::formula_grammar_t::xlsx;
  std::vector<Result> results_;
};

// A defined name of the workbook or of one sheet.
class NamedExpression : public iface::import_named_expression {
 public:
  NamedExpression(Importer& owner, SheetImport* scope) : owner_(owner), scope_(scope) {}
  void set_base_position(const ss::src_address_t&) override {}
  void set_named_expression(std::string_view name, std::string_view expression) override {
    name_ = name;
    expression_ = expression;
    range_ = false;
  }
  void set_named_range(std::string_view name, std::string_view range) override {
    name_ = name;
    expression_ = range;
    range_ = true;
  }
  void commit() override;

 private:
  Importer& owner_;
  SheetImport* scope_;
  std::string name_, expression_;
  bool range_ = false;
};

class SheetView : public iface::import_sheet_view {
 public:
  explicit SheetView(SheetImport& sheet) : sheet_(sheet) {}
  void set_sheet_active() override;
  void set_split_pane(double, double, const ss::address_t&, ss::sheet_pane_t) override {}
  void set_frozen_pane(ss::col_t, ss::row_t, const ss::address_t&, ss::sheet_pane_t) override {}
  void set_selected_range(ss::sheet_pane_t, ss::range_t) override {}

 private:
  SheetImport& sheet_;
};

// Takes whatever a filter sends for a sheet that holds no cells here (a chart sheet).
class IgnoredSheet : public iface::import_sheet {
 public:
  void set_auto(ss::row_t, ss::col_t, std::string_view) override {}
  void set_string(ss::row_t, ss::col_t, ss::string_id_t) override {}
  void set_value(ss::row_t, ss::col_t, double) override {}
  void set_bool(ss::row_t, ss::col_t, bool) override {}
  void set_date_time(ss::row_t, ss::col_t, int, int, int, int, int, double) override {}
  void set_format(ss::row_t, ss::col_t, size_t) override {}
  void set_format(ss::row_t, ss::col_t, ss::row_t, ss::col_t, size_t) override {}
  void fill_down_cells(ss::row_t, ss::col_t, ss::row_t) override {}
  ss::range_size_t get_sheet_size() const override { return {kReportedRows, kReportedCols}; }
};

class Importer : public iface::import_factory,
                 public iface::import_global_settings,
                 public iface::import_reference_resolver {
 public:
  explicit Importer(Workbook& book) : book_(book), styles_(book.Styles()), names_(*this, nullptr) {}

  // import_factory
  iface::import_global_settings* get_global_settings() override { return this; }
  iface::import_shared_strings* get_shared_strings() override { return &strings_; }
  iface::import_styles* get_styles() override { return &styles_; }
  iface::import_reference_resolver* get_reference_resolver(ss::formula_ref_context_t) override {
    return this;
  }
  iface::import_named_expression* get_named_expression() override { return &names_; }
  iface::import_sheet* append_sheet(ss::sheet_t index, std::string_view name) override;
  iface::import_sheet* get_sheet(std::string_view name) override;
  iface::import_sheet* get_sheet(ss::sheet_t index) override;
  void finalize() override {}

  // import_global_settings
  void set_origin_date(int year, int month, int day) override {
    if (date1904_) return;
    // Serials count from 1899-12-30; a file counting from 1904-01-01 is 1462 days later.
    auto origin = DateToSerial(year, month, day);
    dateOffset_ = origin ? *origin : 0;
  }
  void UseDate1904() {
    dateOffset_ = *DateToSerial(1904, 1, 1);
    date1904_ = true;
  }
  void set_default_formula_grammar(ss::formula_grammar_t g) override { grammar_ = g; }
  ss::formula_grammar_t get_default_formula_grammar() const override { return grammar_; }
  void set_character_set(orcus::character_set_t) override {}

  // import_reference_resolver
  ss::src_address_t resolve_address(std::string_view address) override {
    auto a = ParseCellRef(address);
    if (!a) throw orcus::invalid_arg_error("bad address");
    return *a;
  }
  ss::src_range_t resolve_range(std::string_view range) override {
    size_t colon = range.find(':');
    auto first = ParseCellRef(range.substr(0, colon));
    auto last = colon == std::string_view::npos ? first : ParseCellRef(range.substr(colon + 1));
    if (!first || !last) throw orcus::invalid_arg_error("bad range");
    return ss::src_range_t{*first, *last};
  }

  Workbook& Book() { return book_; }
  Styles& StyleSheet() { return styles_; }
  const SharedStrings& Strings() const { return strings_; }
  TextRepairs& Repairs() { return repairs_; }
  SharedStrings& Strings() { return strings_; }
  // What a serial of the file adds to become one of ours under a date style: times of day and
  // durations count from no date.
  double DateOffset(std::uint16_t style) {
    return dateOffset_ == 0 || styles_.IsTimeStyle(style) ? 0 : dateOffset_;
  }
  void SetActive(int index) { active_ = index; }
  int Active() const { return active_; }

  // The first problem met; the filters are not interrupted, the caller reports it afterwards.
  void Fail(std::string reason) {
    if (!failure_) failure_ = std::move(reason);
  }
  const std::optional<std::string>& Failure() const { return failure_; }

  std::vector<std::unique_ptr<SheetImport>>& Sheets() { return sheets_; }

  // The formula of a file at a 0-based cell, in the table of the workbook: 0 when there is
  // none to keep. A formula in the file's own grammar that this host cannot read is kept as
  // written; one of another grammar that cannot be turned into ours is reported instead.
  formula::FormulaId ParseFormula(std::string_view text, ss::formula_grammar_t grammar, int row,
                                  int col, const std::string& sheet);
  // The .xlsx numbers of the sheets (sheetId), by which the filter hands formulas to sheets
  // once the sheets' cells have been read.
  void SetSheetNumbers(std::map<int, std::string> numbers) { numbers_ = std::move(numbers); }
  // A formula of the file at a 0-based cell that is not kept (its cell keeps its value).
  void LoseFormula(int row, int col, const std::string& sheet);
  // What the file holds that was not kept, for the open message.
  std::vector<std::string> Notes() const;
  // The sheets, by their names in the file, that are chart sheets.
  void SetChartSheets(std::set<std::string> names) { chartSheets_ = std::move(names); }
  SheetImport* ByOriginalName(std::string_view name) {
    auto it = byOriginalName_.find(std::string(name));
    return it == byOriginalName_.end() ? nullptr : it->second;
  }

 private:
  Workbook& book_;
  TextRepairs repairs_;  // before strings_, which holds it
  SharedStrings strings_{repairs_};
  Styles styles_;
  double dateOffset_ = 0;
  bool date1904_ = false;
  ss::formula_grammar_t grammar_ = ss::formula_grammar_t::xlsx;
  int active_ = -1;
  std::optional<std::string> failure_;
  std::vector<std::unique_ptr<SheetImport>> sheets_;  // worksheets
  std::vector<iface::import_sheet*> order_;           // every sheet in tab order
  std::map<std::string, SheetImport*> byOriginalName_;
  std::set<std::string> chartSheets_;
  IgnoredSheet chartSheet_;
  NamedExpression names_;
  std::map<int, std::string> numbers_;  // sheetId - 1 -> the sheet's name in the file
  bool readingCells_ = false;           // the filter has asked for a sheet by name
  int lostFormulas_ = 0;
  std::string firstLost_;  // where the first formula that could not be kept is
};

class SheetImport : public iface::import_sheet {
 public:
  SheetImport(Importer& owner, WorksheetPtr ws, int index)
      : owner_(owner),
        ws_(std::move(ws)),
        index_(index),
        props_(*this),
        filter_(*this),
        formula_(*this),
        arrayFormula_(*this),
        names_(owner, this),
        view_(*this) {}

  iface::import_sheet_view* get_sheet_view() override { return &view_; }
  iface::import_sheet_properties* get_sheet_properties() override { return &props_; }
  iface::import_auto_filter* get_auto_filter() override {
    filter_.Reset();
    return &filter_;
  }
  iface::import_formula* get_formula() override {
    formula_.Reset();
    return &formula_;
  }
  iface::import_array_formula* get_array_formula() override {
    arrayFormula_.Reset();
    return &arrayFormula_;
  }
  iface::import_named_expression* get_named_expression() override { return &names_; }

  // Formulas of the cells, shared formulas being given to later cells by their index.
  void PutFormula(ss::row_t row, ss::col_t col, std::string_view text,
                  ss::formula_grammar_t grammar, std::optional<size_t> shared) {
    if (!InSheet(row, col)) return;
    formula::FormulaTable& table = ws_->Parent().Formulas();
    formula::FormulaId id = 0;
    // The filter passes the white space between elements of a pretty-printed file as the text
    // of an empty formula element (a later cell of a shared formula).
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) text = {};
    if (!text.empty()) {
      id = owner_.ParseFormula(text, grammar, row, col, ws_->Name());
      if (shared) {
        if (auto old = shared_.find(*shared); old != shared_.end()) {
          if (old->second) table.Release(old->second);
          shared_.erase(old);
        }
        // A shared formula this host cannot read cannot be given to the other cells: they keep
        // their values, and the loss is reported.
        if (id && table.Get(id).Has(formula::kUnparsed)) {
          shared_[*shared] = 0;
        } else if (id) {
          table.Retain(id);
          shared_[*shared] = id;
        }
      }
    } else if (shared) {
      auto it = shared_.find(*shared);
      if (it == shared_.end() || !it->second) {
        owner_.LoseFormula(row, col, ws_->Name());
        return;
      }
      id = formula::PlaceAt(table, it->second, formula::CellPos{row + 1, col + 1});
    }
    if (id) ws_->AttachFormula(row + 1, col + 1, id);
  }
  // Releases what the sheet held on to while its formulas were read.
  void FinishFormulas() {
    for (auto& [index, id] : shared_)
      if (id) ws_->Parent().Formulas().Release(id);
    shared_.clear();
  }

  void set_auto(ss::row_t row, ss::col_t col, std::string_view raw) override {
    if (raw.empty()) return;
    const std::string clean = owner_.Repairs().Clean(raw);
    std::string_view s = clean;
    if (s.front() == '\'' || s.front() == '=') {
      PutValue(row, col, Value::Text(std::string(s)));
      return;
    }
    Value v = TypedInput(s);
    if (!CheckCell(row, col)) return;
    std::uint16_t style = ws_->StyleIndex(row + 1, col + 1);
    if (v.kind() == ValueKind::Number || v.kind() == ValueKind::Date)
      style = owner_.StyleSheet().WithFormatIfGeneral(style, TypedInputFormat(s));
    ws_->LoadCell(row + 1, col + 1, v, style);
  }
  void set_string(ss::row_t row, ss::col_t col, ss::string_id_t sindex) override {
    const std::string* s = owner_.Strings().Get(sindex);
    if (!s) {
      owner_.Fail("文件已损坏：单元格引用了不存在的共享文本。");
      return;
    }
    PutValue(row, col, Value::Text(*s));
  }
  void set_value(ss::row_t row, ss::col_t col, double value) override {
    PutValue(row, col, Value::Number(value));
  }
  void set_bool(ss::row_t row, ss::col_t col, bool value) override {
    PutValue(row, col, Value::Boolean(value));
  }
  void set_date_time(ss::row_t row, ss::col_t col, int year, int month, int day, int hour,
                     int minute, double second) override {
    double serial = 0;
    if (auto s = DateToSerial(year, month, day)) {
      serial = *s;
    } else if (year == 1899 && month == 12 && day >= 30) {
      serial = day - 30;  // a time of day alone
    } else {
      PutValue(row, col,
               Value::Text(std::to_string(year) + "-" + std::to_string(month) + "-" +
                           std::to_string(day)));
      return;
    }
    serial += (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    if (!CheckCell(row, col)) return;
    std::uint16_t style = ws_->StyleIndex(row + 1, col + 1);
    if (!owner_.StyleSheet().IsDateStyle(style))
      style = owner_.StyleSheet().WithFormatIfGeneral(
          style, serial == std::floor(serial) ? "yyyy/m/d" : "yyyy/m/d h:mm:ss");
    ws_->LoadCell(row + 1, col + 1, Value::Date(serial), style);
    dateCells_.insert(CellKey(row + 1, col + 1));
  }
  void set_format(ss::row_t row, ss::col_t col, size_t xf) override {
    if (!InSheet(row, col)) return;  // a format alone past the sheet's end is dropped
    // Styles may come after the sheets (they do in .xlsx): then formats wait for them.
    if (!owner_.StyleSheet().Ready()) {
      pending_.push_back(PendingFormat{row, col, row, col, static_cast<std::uint32_t>(xf)});
      return;
    }
    Restyle(row + 1, col + 1, owner_.StyleSheet().StyleOfXf(xf));
  }
  void set_format(ss::row_t row1, ss::col_t col1, ss::row_t row2, ss::col_t col2,
                  size_t xf) override {
    if (!owner_.StyleSheet().Ready()) {
      pending_.push_back(PendingFormat{row1, col1, row2, col2, static_cast<std::uint32_t>(xf)});
      return;
    }
    FormatRange(row1, col1, row2, col2, xf);
  }
  // Applies the formats that came before the styles.
  void ApplyPending() {
    for (const PendingFormat& p : pending_) {
      if (p.row1 == p.row2 && p.col1 == p.col2)
        Restyle(p.row1 + 1, p.col1 + 1, owner_.StyleSheet().StyleOfXf(p.xf));
      else
        FormatRange(p.row1, p.col1, p.row2, p.col2, p.xf);
    }
    pending_.clear();
    pending_.shrink_to_fit();
  }
  void fill_down_cells(ss::row_t row, ss::col_t col, ss::row_t size) override {
    if (!CheckCell(row, col) || !CheckCell(row + size, col)) return;
    Value v = ws_->Get(row + 1, col + 1);
    std::uint16_t style = ws_->StyleIndex(row + 1, col + 1);
    for (ss::row_t r = row + 1; r <= row + size; ++r) ws_->LoadCell(r + 1, col + 1, v, style);
  }
  ss::range_size_t get_sheet_size() const override { return {kReportedRows, kReportedCols}; }

  // A value at a 0-based position, a number becoming a date under a date format.
  void PutValue(ss::row_t row, ss::col_t col, Value v) {
    if (!CheckCell(row, col)) return;
    v = owner_.Repairs().Clean(std::move(v));
    std::uint16_t style = ws_->StyleIndex(row + 1, col + 1);
    if (v.kind() == ValueKind::Number && owner_.StyleSheet().IsDateStyle(style))
      v = Value::Date(v.number() + owner_.DateOffset(style));
    ws_->LoadCell(row + 1, col + 1, v, style);
  }

  // A value with the style of the cell format `xf` of the file.
  void PutStyled(ss::row_t row, ss::col_t col, Value v, size_t xf) {
    if (!CheckCell(row, col)) return;
    v = owner_.Repairs().Clean(std::move(v));
    Styles& st = owner_.StyleSheet();
    std::uint16_t style = st.StyleOfXf(xf);
    if (v.kind() == ValueKind::Date && !st.IsDateStyle(style))
      style = st.WithFormatIfGeneral(
          style, v.number() == std::floor(v.number()) ? "yyyy/m/d" : "yyyy/m/d h:mm:ss");
    ws_->LoadCell(row + 1, col + 1, v, style);
  }

  // A value read from the sheet's cells with the cell format `xf` of the file (0: the cell's
  // style stays), a number becoming a date under a date format.
  void PutFileValue(ss::row_t row, ss::col_t col, Value v, size_t xf) {
    if (!CheckCell(row, col)) return;
    v = owner_.Repairs().Clean(std::move(v));
    Styles& st = owner_.StyleSheet();
    std::uint16_t style = xf ? st.StyleOfXf(xf) : ws_->StyleIndex(row + 1, col + 1);
    if (v.kind() == ValueKind::Number && st.IsDateStyle(style))
      v = Value::Date(v.number() + owner_.DateOffset(style));
    ws_->LoadCell(row + 1, col + 1, v, style);
  }

  // Whether a 0-based position holding a value lies in the sheet; records the failure if not.
  bool CheckCell(ss::row_t row, ss::col_t col) {
    if (InSheet(row, col)) return true;
    // The cell as the file's program names it (columns by letters up to XFD).
    std::string where = col < 16384 ? ColumnLetters(static_cast<int>(col) + 1) +
                                          std::to_string(static_cast<long>(row) + 1)
                                    : "第 " + std::to_string(static_cast<long>(row) + 1) +
                                          " 行、第 " + std::to_string(col + 1) + " 列";
    owner_.Fail("工作表“" + ws_->Name() + "”的单元格 " + where + " 有数据，超出了每张工作表 " +
                std::to_string(kMaxRows) + " 行 × " + std::to_string(kMaxCols) + " 列的范围。");
    return false;
  }

  // The autofilter's criterion for `column` (counted from the filter's first column) also
  // keeps blank cells.
  void KeepBlanksInFilter(int column) {
    auto range = ws_->AutoFilterRange();
    if (!range || column < 0 || column >= range->cols()) return;
    std::vector<FilterCriterion> criteria = ws_->FilterCriteria();
    auto it = std::find_if(criteria.begin(), criteria.end(), [&](const FilterCriterion& c) {
      return c.column == range->c1 + column;
    });
    if (it == criteria.end()) {
      criteria.push_back(FilterCriterion{range->c1 + column, {}});
      it = criteria.end() - 1;
    }
    if (std::find(it->values.begin(), it->values.end(), "") == it->values.end())
      it->values.emplace_back();
    ws_->RestoreAutoFilter(*range, std::move(criteria));
  }

  Worksheet& Ws() { return *ws_; }
  Importer& Owner() { return owner_; }
  int Index() const { return index_; }
  std::vector<bool>& HiddenColumns() { return hiddenColumns_; }

 private:
  void FormatRange(ss::row_t row1, ss::col_t col1, ss::row_t row2, ss::col_t col2, size_t xf) {
    std::uint16_t style = owner_.StyleSheet().StyleOfXf(xf);
    int r1 = row1 + 1, c1 = col1 + 1;
    int r2 = std::min<int>(row2 + 1, kMaxRows), c2 = std::min<int>(col2 + 1, kMaxCols);
    if (r1 < 1 || c1 < 1 || r1 > r2 || c1 > c2) return;
    // A format over whole rows or columns (or reaching past the sheet) styles the cells that
    // hold values; a bounded block styles every cell of it.
    bool wide = row2 + 1 >= kMaxRows || col2 + 1 >= kMaxCols;
    if (wide) {
      if (style == 0) return;
      for (int c = c1; c <= c2; ++c) {
        int last = std::min(r2, ws_->LastRowInColumn(c));
        for (int r = r1; r <= last; ++r)
          if (!ws_->Get(r, c).IsEmpty()) Restyle(r, c, style);
      }
      return;
    }
    for (int c = c1; c <= c2; ++c)
      for (int r = r1; r <= r2; ++r) Restyle(r, c, style);
  }

  struct PendingFormat {
    ss::row_t row1;
    ss::col_t col1;
    ss::row_t row2;
    ss::col_t col2;
    std::uint32_t xf;
  };
  std::vector<PendingFormat> pending_;

  // Gives a 1-based cell a style, turning a number into a date or back as the style says.
  void Restyle(int row, int col, std::uint16_t style) {
    Value v = ws_->Get(row, col);
    Styles& st = owner_.StyleSheet();
    if (v.kind() == ValueKind::Number && st.IsDateStyle(style)) {
      v = Value::Date(v.number() + owner_.DateOffset(style));
    } else if (v.kind() == ValueKind::Date && !st.IsDateStyle(style)) {
      if (dateCells_.count(CellKey(row, col))) {
        // A date the file gives as a date stays one, shown as a date.
        style = st.WithFormatIfGeneral(
            style, v.number() == std::floor(v.number()) ? "yyyy/m/d" : "yyyy/m/d h:mm:ss");
      } else if (st.IsDateStyle(ws_->StyleIndex(row, col))) {
        // A number that an earlier format made a date.
        v = Value::Number(v.number() - owner_.DateOffset(ws_->StyleIndex(row, col)));
      }
    }
    ws_->LoadCell(row, col, v, style);
  }

  static std::uint64_t CellKey(int row, int col) {
    return (static_cast<std::uint64_t>(row) << 32) | static_cast<std::uint32_t>(col);
  }

  Importer& owner_;
  WorksheetPtr ws_;
  int index_;
  Properties props_;
  AutoFilter filter_;
  FormulaCell formula_;
  ArrayFormulaImport arrayFormula_;
  NamedExpression names_;
  std::map<size_t, formula::FormulaId> shared_;  // the first formula of each shared formula
  SheetView view_;
  std::vector<bool> hiddenColumns_;
  std::unordered_set<std::uint64_t> dateCells_;  // 1-based cells given as dates by the file
};

// Reads the cells of a worksheet part into its sheet (see sheet_cells.h): values by their
// type with the cell's format, formulas with their cached results, row heights and hidden rows.
class CellReader : public SheetCellHandler {
 public:
  explicit CellReader(SheetImport& sheet) : sheet_(sheet) {}

  void Row(const SheetRowInfo& r) override {
    if (r.row >= kReportedRows) return;
    auto row = static_cast<ss::row_t>(r.row);
    iface::import_sheet_properties& props = *sheet_.get_sheet_properties();
    if (r.height) props.set_row_height(row, *r.height, orcus::length_unit_t::point);
    props.set_row_hidden(row, r.hidden);
  }

  void Cell(const SheetCellInfo& c) override {
    auto row = static_cast<ss::row_t>(c.row);
    auto col = static_cast<ss::col_t>(c.col);
    Kind kind = Kind::Plain;
    if (c.hasFormula) {
      bool text = !c.formula.empty();
      if (c.formulaType == "shared" && c.sharedIndex)
        kind = Kind::Shared;
      else if (text && c.formulaType == "array")
        kind = Kind::Array;
      else if (text && c.formulaType != "dataTable")
        kind = Kind::Normal;
    }
    bool formula = kind != Kind::Plain;

    // The value, and whether it takes the style of the cell's format even when that is the
    // first one (texts, errors, booleans and dates are given with their format).
    Value v;
    bool withFormat = false;
    std::string_view t = c.type;
    if (t.empty() || t == "n") {
      if (!c.value.empty()) v = Number(c.value);
    } else if (t == "s") {
      if (!formula && !c.value.empty()) {
        const std::string* text = SharedText(c.value);
        if (!text) {
          sheet_.Owner().Fail("文件已损坏：单元格引用了不存在的共享文本。");
          return;
        }
        // Shared texts were made valid when they were read.
        if (sheet_.CheckCell(row, col)) PutShared(row, col, *text, c.xf);
        Formula(c, kind, row, col);
        return;
      }
    } else if (t == "str") {
      if (formula) {
        v = ResultText(UnescapeCellText(c.value), true);
      } else if (!c.value.empty()) {
        v = Value::Text(UnescapeCellText(c.value));
        withFormat = true;
      }
    } else if (t == "inlineStr") {
      if (!c.inlineText.empty()) v = Value::Text(UnescapeCellText(c.inlineText));
      withFormat = true;
    } else if (t == "b") {
      if (!c.value.empty()) v = Value::Boolean(c.value != "0");
      withFormat = true;
    } else if (t == "e") {
      if (auto e = ParseErrorText(c.value)) v = Value::Error(*e);
      withFormat = true;
    } else if (t == "d") {
      if (auto serial = IsoDateSerial(c.value)) v = Value::Date(*serial);
      withFormat = true;
    }
    if (v.IsEmpty() && (kind == Kind::Normal || kind == Kind::Shared)) {
      // A formula that is a bare error literal has that error as its value.
      std::string_view f = c.formula;
      if (!f.empty() && f.front() == '=') f.remove_prefix(1);
      if (auto e = ParseErrorText(f)) v = Value::Error(*e), withFormat = false;
    }
    if (!v.IsEmpty()) {
      if (withFormat)
        sheet_.PutStyled(row, col, std::move(v), c.xf);
      else
        sheet_.PutFileValue(row, col, std::move(v), c.xf);
    } else if (c.xf) {
      sheet_.set_format(row, col, c.xf);
    }
    Formula(c, kind, row, col);
  }

  // Sets the array formulas, once their blocks hold their values.
  void Finish() {
    for (const PendingArray& a : arrays_) {
      std::optional<ss::src_range_t> range;
      if (size_t colon = a.ref.find(':'); colon != std::string::npos) {
        auto first = ParseCellRef(std::string_view(a.ref).substr(0, colon));
        auto last = ParseCellRef(std::string_view(a.ref).substr(colon + 1));
        if (first && last) range = ss::src_range_t{*first, *last};
      } else if (auto one = ParseCellRef(a.ref)) {
        range = ss::src_range_t{*one, *one};
      }
      Rect block{-1, -1, -1, -1};
      if (range)
        block = Rect{range->first.row + 1, range->first.column + 1, range->last.row + 1,
                     range->last.column + 1};
      if (block.InSheet()) {
        formula::FormulaId id = sheet_.Owner().ParseFormula(
            a.text, ss::formula_grammar_t::xlsx, block.r1 - 1, block.c1 - 1, sheet_.Ws().Name());
        if (id) sheet_.Ws().SetArrayFormula(block, id);
      } else {
        sheet_.Owner().LoseFormula(a.row, a.col, sheet_.Ws().Name());
      }
    }
    arrays_.clear();
  }

 private:
  enum class Kind { Plain, Normal, Shared, Array };
  struct PendingArray {
    std::string ref, text;
    ss::row_t row;
    ss::col_t col;
  };

  void Formula(const SheetCellInfo& c, Kind kind, ss::row_t row, ss::col_t col) {
    if (kind == Kind::Normal) {
      sheet_.PutFormula(row, col, c.formula, ss::formula_grammar_t::xlsx, std::nullopt);
    } else if (kind == Kind::Shared) {
      sheet_.PutFormula(row, col, c.formula, ss::formula_grammar_t::xlsx,
                        static_cast<size_t>(*c.sharedIndex));
    } else if (kind == Kind::Array) {
      arrays_.push_back(PendingArray{std::string(c.formulaRef), std::string(c.formula), row, col});
    }
  }

  // A number as the file writes it; a text that is none reads as 0, as spreadsheet programs
  // read it.
  static Value Number(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
      s.remove_prefix(1);
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc() || end != s.data() + s.size())
      d = std::strtod(std::string(s).c_str(), nullptr);
    return std::isfinite(d) ? Value::Number(d) : Value();
  }

  // The shared text a cell names by its number, or nullptr.
  const std::string* SharedText(std::string_view s) {
    size_t n = 0;
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t')) ++i;
    size_t start = i;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      n = n * 10 + static_cast<size_t>(s[i] - '0');
      if (n > (size_t{1} << 40)) return nullptr;
    }
    if (i == start) return nullptr;
    return sheet_.Owner().Strings().Get(n);
  }

  void PutShared(ss::row_t row, ss::col_t col, const std::string& text, size_t xf) {
    Worksheet& ws = sheet_.Ws();
    std::uint16_t style =
        xf ? sheet_.Owner().StyleSheet().StyleOfXf(xf) : ws.StyleIndex(row + 1, col + 1);
    ws.LoadCell(row + 1, col + 1, Value::Text(text), style);
  }

  SheetImport& sheet_;
  std::vector<PendingArray> arrays_;
};

// Column widths in character units (the width of "0" in the default font, 7 pixels, plus 5
// pixels of padding) from .xlsx widths, which include the padding, and from other units.
double ColumnChars(double width, orcus::length_unit_t unit) {
  double pixels;
  if (unit == orcus::length_unit_t::xlsx_column_digit || unit == orcus::length_unit_t::unknown) {
    pixels = std::floor(width * 7.0 + 0.5);
  } else {
    double points = unit == orcus::length_unit_t::point
                        ? width
                        : orcus::convert(width, unit, orcus::length_unit_t::point);
    pixels = std::floor(points * 96.0 / 72.0 + 0.5);
  }
  // Below one character a column is 12 pixels per character, without padding.
  double chars = pixels <= 12.0 ? pixels / 12.0 : (pixels - 5.0) / 7.0;
  return std::max(0.0, std::round(chars * 100.0) / 100.0);
}

void Properties::set_column_width(ss::col_t col, double width, orcus::length_unit_t unit) {
  if (col < 0 || col >= kMaxCols || !(width >= 0)) return;
  double chars = std::min(255.0, ColumnChars(width, unit));
  sheet_.Ws().SetColumnWidth(col + 1, chars);
}

void Properties::set_column_hidden(ss::col_t col, bool hidden) {
  if (col < 0 || col >= kMaxCols) return;
  auto& h = sheet_.HiddenColumns();
  if (static_cast<int>(h.size()) <= col) h.resize(col + 1);
  h[col] = hidden;
}

void Properties::set_row_height(ss::row_t row, double height, orcus::length_unit_t unit) {
  if (row < 0 || row >= kMaxRows || !(height >= 0)) return;
  double points = unit == orcus::length_unit_t::point || unit == orcus::length_unit_t::unknown
                      ? height
                      : orcus::convert(height, unit, orcus::length_unit_t::point);
  sheet_.Ws().SetRowHeight(row + 1, std::min(409.0, points));
}

void Properties::set_row_hidden(ss::row_t row, bool hidden) {
  if (row < 0 || row >= kMaxRows) return;
  if (hidden || sheet_.Ws().RowProperties(row + 1).hidden)
    sheet_.Ws().SetRowHidden(row + 1, hidden);
}

void Properties::set_merge_cell_range(const ss::range_t& range) {
  Rect r{range.first.row + 1, range.first.column + 1, range.last.row + 1, range.last.column + 1};
  if (!r.InSheet() || r.count() < 2) return;
  try {
    sheet_.Ws().AddMerge(r);
  } catch (const HostError&) {
    // An overlapping merge in the file: the first one stays.
  }
}

void AutoFilter::commit() {
  if (!range_) return;
  Rect r{range_->first.row + 1, range_->first.column + 1,
         std::min<int>(range_->last.row + 1, kMaxRows),
         std::min<int>(range_->last.column + 1, kMaxCols)};
  if (r.InSheet()) {
    for (FilterCriterion& c : criteria_) c.column += r.c1;
    // The rows that the criteria hide come with the file's hidden rows.
    sheet_.Ws().RestoreAutoFilter(r, std::move(criteria_));
  }
  Reset();
}

void FormulaCell::commit() {
  if (row_ < 0 || col_ < 0) return;
  Value v = result_;
  if (v.IsEmpty()) {
    // A formula that is a bare error literal has that error as its value.
    std::string_view f = formula_;
    if (!f.empty() && f.front() == '=') f.remove_prefix(1);
    if (auto e = ParseErrorText(f)) v = Value::Error(*e);
  }
  if (!v.IsEmpty()) sheet_.PutValue(row_, col_, v);
  sheet_.PutFormula(row_, col_, formula_, grammar_, shared_);
  Reset();
}

void ArrayFormulaImport::commit() {
  if (!range_) return;
  const ss::range_t& r = *range_;
  for (const Result& result : results_)
    if (!result.value.IsEmpty())
      sheet_.PutValue(r.first.row + result.row, r.first.column + result.col, result.value);
  Rect block{r.first.row + 1, r.first.column + 1, r.last.row + 1, r.last.column + 1};
  if (block.InSheet()) {
    formula::FormulaId id = sheet_.Owner().ParseFormula(formula_, grammar_, r.first.row,
                                                        r.first.column, sheet_.Ws().Name());
    if (id) sheet_.Ws().SetArrayFormula(block, id);
  } else {
    sheet_.Owner().LoseFormula(r.first.row, r.first.column, sheet_.Ws().Name());
  }
  Reset();
}

void NamedExpression::commit() {
  if (name_.empty()) return;
  std::string text = expression_;
  ss::formula_grammar_t grammar = owner_.get_default_formula_grammar();
  if (range_ && grammar == ss::formula_grammar_t::ods) {
    auto a1 = formula::OdfRangeToA1(text);
    text = a1 ? *a1 : "";
    grammar = ss::formula_grammar_t::xlsx;
  }
  formula::FormulaId id = owner_.ParseFormula(text, grammar, 0, 0, "");
  if (id) owner_.Book().DefineName(name_, scope_ ? &scope_->Ws() : nullptr, id);
  name_.clear();
  expression_.clear();
}

formula::FormulaId Importer::ParseFormula(std::string_view text, ss::formula_grammar_t grammar,
                                          int row, int col, const std::string& sheet) {
  formula::FormulaTable& table = book_.Formulas();
  formula::CellPos at{row + 1, col + 1};
  bool own = grammar != ss::formula_grammar_t::ods;
  std::optional<std::string> a1;
  if (own) {
    if (!text.empty() && text.front() == '=') text.remove_prefix(1);
  } else {
    a1 = formula::OdfFormulaToA1(text);
    if (a1) text = *a1;
  }
  if (text.empty()) return 0;
  if (own || a1) {
    if (formula::FormulaId id = table.Parse(text, at)) return id;
    // Unreadable here but in the file's own grammar: kept as written, for the file to have it
    // back when it is saved.
    if (own) return table.Keep(text);
  }
  LoseFormula(row, col, sheet);
  return 0;
}

void Importer::LoseFormula(int row, int col, const std::string& sheet) {
  if (lostFormulas_++ == 0 && !sheet.empty())
    firstLost_ =
        "工作表“" + sheet + "”的 " + RelativeAddress(Rect{row + 1, col + 1, row + 1, col + 1});
}

std::vector<std::string> Importer::Notes() const {
  std::vector<std::string> notes;
  if (lostFormulas_ > 0) {
    std::string where = firstLost_.empty() ? "" : "（第一个在" + firstLost_ + "）";
    notes.push_back("有 " + std::to_string(lostFormulas_) + " 个公式无法读入" + where +
                    "，这些单元格只保留了文件中的计算结果，保存时公式将丢失。");
  }
  return notes;
}

void SheetView::set_sheet_active() { sheet_.Owner().SetActive(sheet_.Index()); }

iface::import_sheet* Importer::append_sheet(ss::sheet_t, std::string_view name) {
  std::string original(name);
  if (chartSheets_.count(original)) {
    // A chart sheet keeps its place among the tabs; nothing of it is read.
    book_.AddSheet(SheetNameFor(book_, name), true);
    order_.push_back(&chartSheet_);
    return &chartSheet_;
  }
  auto ws = book_.AddSheet(SheetNameFor(book_, name), false);
  sheets_.push_back(std::make_unique<SheetImport>(*this, ws, static_cast<int>(order_.size())));
  byOriginalName_.emplace(original, sheets_.back().get());
  order_.push_back(sheets_.back().get());
  return sheets_.back().get();
}

iface::import_sheet* Importer::get_sheet(std::string_view name) {
  readingCells_ = true;
  if (chartSheets_.count(std::string(name))) return &chartSheet_;
  return ByOriginalName(name);
}

iface::import_sheet* Importer::get_sheet(ss::sheet_t index) {
  // Once the cells are read, the .xlsx filter names sheets by their sheetId (less one), which
  // need not be their place among the tabs.
  if (readingCells_ && !numbers_.empty()) {
    auto it = numbers_.find(static_cast<int>(index));
    return it == numbers_.end() ? nullptr : get_sheet(it->second);
  }
  if (index < 0 || index >= static_cast<ss::sheet_t>(order_.size())) return nullptr;
  return order_[index];
}

}  // namespace

std::string LossNotice(const std::vector<std::string>& notKept) {
  if (notKept.empty()) return "";
  std::string list;
  for (size_t i = 0; i < notKept.size(); ++i) list += (i ? "、" : "") + notKept[i];
  return "此工作簿中的" + list + "不能保留，保存后将会丢失。";
}

ImportNotes ImportWorkbook(Workbook& book, std::string_view content, FileFormat format,
                           const std::string& csvSheetName, std::vector<std::string>* notes) {
  Importer importer(book);
  std::vector<std::string> notKept;  // what the file holds that the workbook does not keep
  std::vector<Style> xlsxFormats;    // the cell formats of an .xlsx, read beside the filter
  std::vector<std::function<void()>> protect;  // protection, applied once the sheets are read
  try {
    switch (format) {
      case FileFormat::Xlsx: {
        XlsxPackage package(content);
        std::set<std::string> charts;
        std::map<int, std::string> numbers;
        for (const PackageSheet& s : package.Sheets()) {
          if (s.kind != SheetKind::Worksheet) charts.insert(s.name);
          if (s.sheetId > 0) numbers[s.sheetId - 1] = s.name;
        }
        importer.SetChartSheets(std::move(charts));
        importer.SetSheetNumbers(std::move(numbers));
        // liborcus 0.17 does not pass the 1904 date system on.
        if (package.Date1904()) importer.UseDate1904();
        importer.StyleSheet().SetIndexedFills(package.IndexedFillColors());
        // Cell formats are read here whole (liborcus 0.17 passes no wrap, indent or rotation on).
        xlsxFormats = package.CellFormats();
        if (!xlsxFormats.empty()) importer.StyleSheet().SetResolvedFormats(&xlsxFormats);
        if (auto texts = package.SharedStrings()) importer.Strings().Assign(std::move(*texts));
        const std::string clean = package.FilterPackage();
        orcus::orcus_xlsx filter(&importer);
        filter.read_stream(clean);
        for (auto& sheet : importer.Sheets()) sheet->ApplyPending();
        // The workbook's own mark wins over a sheet's view marking itself selected.
        if (auto tab = package.ActiveTab()) importer.SetActive(*tab);
        for (const PackageSheet& p : package.Sheets()) {
          if (p.kind != SheetKind::Worksheet || p.part.empty()) continue;
          SheetImport* s = importer.ByOriginalName(p.name);
          const std::string* xml = s ? package.Xml(p.part, true) : nullptr;
          if (!xml) continue;
          auto span = package.CellSpan(p.part);
          if (!span) continue;
          bool reserved = false;
          if (auto dim = SheetDimension(*xml)) {
            // The dimension is a hint: never more cells than the part has room to write.
            size_t room = (span->contentEnd - span->contentBegin) / 10 + 1;
            long rows = std::min<long>(dim->first, kMaxRows);
            long cols = std::min<long>(dim->second, kMaxCols);
            reserved = rows > 0 && cols > 0 && static_cast<size_t>(rows * cols) <= room;
            if (reserved) s->Ws().ReserveCells(static_cast<int>(rows), static_cast<int>(cols));
          }
          CellReader reader(*s);
          ScanSheetData(*xml, *span, s->Ws().Name(), reader);
          reader.Finish();
          // What a wrong dimension reserved is given back.
          if (reserved) s->Ws().FitCells();
        }
        package.ReadFilterBlanks([&](std::string_view sheet, int column) {
          if (SheetImport* s = importer.ByOriginalName(sheet)) s->KeepBlanksInFilter(column);
        });
        for (const PackageSheet& p : package.Sheets()) {
          if (p.kind != SheetKind::Worksheet) continue;
          SheetImport* s = importer.ByOriginalName(p.name);
          if (!s) continue;
          if (p.state != SheetState::Visible)
            s->Ws().SetVisibility(p.state == SheetState::Hidden ? SheetVisibility::Hidden
                                                                : SheetVisibility::VeryHidden);
          SheetFeatures f = package.Features(p);
          if (f.frozenRow > 1 || f.frozenColumn > 1)
            s->Ws().FreezePanes(f.frozenRow, f.frozenColumn);
          if (f.isProtected)
            protect.push_back([ws = &s->Ws(), record = std::move(f.protection)]() mutable {
              ws->ProtectWithRecord(std::move(record));
            });
        }
        notKept = package.NotKept();
        if (auto macros = package.MacroProject())
          book.SetMacroProject(std::make_shared<const std::string>(std::move(*macros)));
        if (package.StructureProtected())
          protect.push_back([&book, record = package.StructureRecord()]() mutable {
            book.ProtectStructureWithRecord(std::move(record));
          });
        break;
      }
      case FileFormat::Ods: {
        Package package(content);
        OdsDocument doc;
        importer.StyleSheet().SetResolvedFormats(&doc.formats);
        importer.Strings().SetUnescape(false);
        ReadOds(package, importer, doc);
        for (auto& sheet : importer.Sheets()) sheet->ApplyPending();
        if (doc.activeTable)
          if (SheetImport* sheet = importer.ByOriginalName(*doc.activeTable))
            importer.SetActive(sheet->Index());
        auto& sheets = importer.Sheets();
        for (size_t i = 0; i < sheets.size(); ++i) {
          Worksheet& ws = sheets[i]->Ws();
          if (i < doc.hiddenTables.size() && doc.hiddenTables[i])
            ws.SetVisibility(SheetVisibility::Hidden);
          if (i < doc.protectedTables.size() && doc.protectedTables[i])
            protect.push_back([&ws] { ws.Protect(); });
        }
        for (const OdsDocument::Pane& p : doc.frozen)
          if (SheetImport* sheet = importer.ByOriginalName(p.table))
            sheet->Ws().FreezePanes(p.row, p.col);
        if (doc.structureProtected) protect.push_back([&book] { book.ProtectStructure(true); });
        if (doc.drawings > 0) notKept.emplace_back("图表和图形");
        if (doc.annotations > 0) notKept.emplace_back("批注");
        break;
      }
      case FileFormat::Csv: {
        orcus::orcus_csv filter(&importer);
        orcus::config conf(orcus::format_t::csv);
        conf.data = orcus::config::csv_config{0, false};
        filter.set_config(conf);
        const std::string text = CsvWithLineFeeds(content);
        filter.read_stream(text);
        // An empty file is an empty sheet.
        if (importer.Sheets().empty()) importer.append_sheet(0, "Sheet1");
        break;
      }
    }
  } catch (const ImportFailure&) {
    throw;
  } catch (const HostError& e) {
    throw ImportFailure{std::string("文件内容无效：") + e.what()};
  } catch (const std::bad_alloc&) {
    throw ImportFailure{"内存不足，无法读入该文件。"};
  } catch (const std::exception&) {
    if (importer.Failure()) throw ImportFailure{*importer.Failure()};
    throw ImportFailure{"文件已损坏或格式不正确，无法读取其中的工作簿。"};
  }
  if (importer.Failure()) throw ImportFailure{*importer.Failure()};
  if (book.Sheets().empty()) throw ImportFailure{"文件中没有任何工作表。"};
  for (auto& s : importer.Sheets()) {
    s->FinishFormulas();
    s->Ws().CellsLoaded();
  }
  if (notes) *notes = importer.Notes();

  for (auto& s : importer.Sheets()) {
    auto& hidden = s->HiddenColumns();
    for (size_t c = 0; c < hidden.size(); ++c)
      if (hidden[c]) s->Ws().SetColumnWidth(static_cast<int>(c) + 1, 0);
  }
  if (format == FileFormat::Csv && !csvSheetName.empty() && book.Sheets().size() == 1) {
    auto sheet = book.Sheets().front();
    std::string name = CleanSheetName(csvSheetName);
    if (!name.empty() && name != sheet->Name()) book.RenameSheet(sheet.get(), name);
  }
  int active = importer.Active();
  if (active >= 0 && active < static_cast<int>(book.Sheets().size()))
    book.Activate(book.Sheets()[active]);
  else
    book.Activate(book.Sheets().front());
  // Protection last: the sheets are finished first.
  for (auto& p : protect) p();
  return ImportNotes{importer.Repairs().Count(), LossNotice(notKept)};
}

}  // namespace sp::io
