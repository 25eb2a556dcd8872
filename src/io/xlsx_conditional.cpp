#include "io/xlsx_conditional.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <orcus/sax_parser.hpp>
#include <string>

#include "io/sax_attributes.h"
#include "io/xlsx_extras.h"
#include "io/xlsx_package.h"

namespace sp::io {

namespace {

// The most characters a rule's formula or text is read with (the file format allows 8,192).
constexpr size_t kMaxRuleText = 8192;

bool Flag(const std::string& v) { return v == "1" || v == "true"; }

// Attributes of the element being started, by local name; elements of other namespaces (an
// extension's <x14:cfRule>) come with a prefix and are not read.
struct SaxBase : SaxAttributes {
  std::uint32_t ColorAttrs(const ColorContext& colors) const {
    return ResolveColor(Take("rgb"), Take("indexed"), Take("theme"), Take("tint"), colors);
  }
};

// <dxfs><dxf><font>…</font><numFmt/><fill><patternFill><fgColor/><bgColor/></patternFill>
// </fill><border><left style="thin"><color/></left>…</border></dxf></dxfs>.
struct DxfReader : SaxBase {
  explicit DxfReader(const ColorContext& c) : colors(c) {}
  void start_element(const orcus::sax::parser_element& e) {
    ClearAttributes clear{*this};
    if (!e.ns.empty()) return;
    const std::string_view n = e.name;
    if (n == "dxfs") {
      inDxfs_ = true;
      return;
    }
    if (!inDxfs_) return;
    if (n == "dxf") {
      current_ = DifferentialFormat{};
      fg_ = bg_ = kNoColor;
      pattern_.reset();
      return;
    }
    if (!current_) return;
    DifferentialFormat& f = *current_;
    auto on = [&] {
      std::string v = Take("val");
      return v.empty() || Flag(v);
    };
    if (n == "font" || n == "fill" || n == "border") {
      part_ = std::string(n);
    } else if (part_ == "font") {
      if (n == "b") f.bold = on();
      if (n == "i") f.italic = on();
      if (n == "strike") f.strike = on();
      if (n == "u") {
        std::string v = Take("val");
        f.underline = v.empty() || v == "single" ? Underline::Single
                      : v == "double"            ? Underline::Double
                      : v == "singleAccounting"  ? Underline::SingleAccounting
                      : v == "doubleAccounting"  ? Underline::DoubleAccounting
                                                 : Underline::None;
      }
      if (n == "color") f.fontColor = ColorAttrs(colors);
    } else if (part_ == "fill") {
      if (n == "patternFill" && Has("patternType")) pattern_ = Take("patternType");
      if (n == "fgColor") fg_ = ColorAttrs(colors);
      if (n == "bgColor") bg_ = ColorAttrs(colors);
    } else if (part_ == "border") {
      side_ = n == "left" || n == "start"  ? &f.left
              : n == "right" || n == "end" ? &f.right
              : n == "top"                 ? &f.top
              : n == "bottom"              ? &f.bottom
              : n == "color"               ? side_
                                           : nullptr;
      if (n == "color" && side_)
        side_->color = ColorAttrs(colors);
      else if (side_)
        side_->line = BorderLineOf(Take("style"));
    } else if (n == "numFmt") {
      f.numberFormat = Take("formatCode");
    }
  }
  void end_element(const orcus::sax::parser_element& e) {
    if (!e.ns.empty()) return;
    if (e.name == "font" || e.name == "fill" || e.name == "border") {
      part_.clear();
      side_ = nullptr;
    } else if (e.name == "dxf" && current_) {
      // A differential fill shows its background colour (the pattern colour when it has none);
      // a patterned fill is kept as its background colour.
      if (!pattern_ || *pattern_ != "none") current_->fillColor = bg_ != kNoColor ? bg_ : fg_;
      formats.push_back(std::move(*current_));
      current_.reset();
    } else if (e.name == "dxfs") {
      inDxfs_ = false;
    }
  }
  void characters(std::string_view, bool) {}

  const ColorContext& colors;
  std::vector<DifferentialFormat> formats;

 private:
  bool inDxfs_ = false;
  std::optional<DifferentialFormat> current_;
  std::string part_;
  Border* side_ = nullptr;
  std::optional<std::string> pattern_;
  std::uint32_t fg_ = kNoColor, bg_ = kNoColor;
};

using Type = ConditionalFormat::Type;

std::optional<Type> TypeOf(const std::string& t) {
  static const std::map<std::string, Type> kTypes = {{"cellIs", Type::CellIs},
                                                     {"expression", Type::Expression},
                                                     {"colorScale", Type::ColorScale},
                                                     {"dataBar", Type::DataBar},
                                                     {"top10", Type::Top},
                                                     {"aboveAverage", Type::AboveAverage},
                                                     {"duplicateValues", Type::Duplicate},
                                                     {"uniqueValues", Type::Unique},
                                                     {"containsText", Type::ContainsText},
                                                     {"notContainsText", Type::NotContainsText},
                                                     {"beginsWith", Type::BeginsWith},
                                                     {"endsWith", Type::EndsWith},
                                                     {"containsBlanks", Type::Blanks},
                                                     {"notContainsBlanks", Type::NoBlanks},
                                                     {"containsErrors", Type::Errors},
                                                     {"notContainsErrors", Type::NoErrors},
                                                     {"timePeriod", Type::TimePeriod}};
  auto it = kTypes.find(t);
  if (it == kTypes.end()) return std::nullopt;
  return it->second;
}

ConditionalFormat::Operator OperatorOf(const std::string& o) {
  using O = ConditionalFormat::Operator;
  static const std::map<std::string, O> kOps = {{"between", O::Between},
                                                {"notBetween", O::NotBetween},
                                                {"notEqual", O::NotEqual},
                                                {"greaterThan", O::Greater},
                                                {"lessThan", O::Less},
                                                {"greaterThanOrEqual", O::GreaterOrEqual},
                                                {"lessThanOrEqual", O::LessOrEqual}};
  auto it = kOps.find(o);
  return it == kOps.end() ? O::Equal : it->second;
}

std::optional<ScalePoint::Kind> PointKindOf(const std::string& t) {
  using K = ScalePoint::Kind;
  static const std::map<std::string, K> kKinds = {
      {"min", K::Min},
      {"max", K::Max},
      {"num", K::Number},
      {"percent", K::Percent},
      {"percentile", K::Percentile},
      {"formula", K::Formula},
      // The automatic ends of newer data bars are read as the lowest and highest values.
      {"autoMin", K::Min},
      {"autoMax", K::Max}};
  auto it = kKinds.find(t);
  if (it == kKinds.end()) return std::nullopt;
  return it->second;
}

int IntOf(const std::string& v, int fallback, int lo, int hi) {
  if (v.empty()) return fallback;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 10);
  if (*end != '\0') return fallback;
  return static_cast<int>(std::clamp<long>(n, lo, hi));
}

// <conditionalFormatting sqref="A1:A10 C1:C10"><cfRule type="cellIs" priority="1"
// operator="greaterThan" dxfId="0"><formula>500</formula></cfRule>…</conditionalFormatting>.
struct RuleReader : SaxBase {
  RuleReader(const std::vector<DifferentialFormat>& f, const ColorContext& c)
      : formats(f), colors(c) {}
  void start_element(const orcus::sax::parser_element& e) {
    ClearAttributes clear{*this};
    if (!e.ns.empty()) return;
    const std::string_view n = e.name;
    if (n == "conditionalFormatting") {
      std::string sqref = Take("sqref");
      areas_ = SqrefAreas(sqref);
      // Formulas are written for the first area's first cell: without that area they would
      // point elsewhere.
      firstKept_ = !SqrefAreas(sqref.substr(0, sqref.find(' '))).empty();
    } else if (n == "cfRule") {
      current_.reset();
      auto type = TypeOf(Take("type"));
      if (!type || areas_.empty()) {
        ++leftOut;
        return;
      }
      ConditionalFormat r;
      r.areas = areas_;
      r.type = *type;
      r.op = OperatorOf(Take("operator"));
      r.priority = IntOf(Take("priority"), 1, 1, 1 << 30);
      r.stopIfTrue = Flag(Take("stopIfTrue"));
      r.rank = IntOf(Take("rank"), 10, 0, 1000);
      r.bottom = Flag(Take("bottom"));
      r.percent = Flag(Take("percent"));
      r.below = Has("aboveAverage") && !Flag(Take("aboveAverage"));
      r.equalAverage = Flag(Take("equalAverage"));
      r.stdDev = IntOf(Take("stdDev"), 0, 0, 3);
      r.text = r.type == Type::TimePeriod ? Take("timePeriod") : Take("text");
      if (r.text.size() > kMaxRuleText) r.text.resize(kMaxRuleText);
      std::string dxf = Take("dxfId");
      if (!dxf.empty()) {
        int id = IntOf(dxf, -1, -1, 1 << 30);
        if (id >= 0 && static_cast<size_t>(id) < formats.size()) r.format = formats[id];
      }
      current_ = std::move(r);
    } else if (!current_) {
      return;
    } else if (n == "formula") {
      current_->formulas.emplace_back();
      into_ = &current_->formulas.back();
    } else if (n == "cfvo") {
      auto kind = PointKindOf(Take("type"));
      // A point of a kind not known leaves the rule unread.
      if (!kind) {
        bad_ = true;
        return;
      }
      current_->points.push_back(ScalePoint{*kind, Take("val")});
    } else if (n == "color") {
      current_->colors.push_back(ColorAttrs(colors));
    } else if (n == "iconSet") {
      bad_ = true;
    }
  }
  void end_element(const orcus::sax::parser_element& e) {
    if (!e.ns.empty()) return;
    if (e.name == "formula") {
      into_ = nullptr;
    } else if (e.name == "cfRule" && current_) {
      bool placed = firstKept_ || current_->formulas.empty();
      if (!bad_ && placed && Complete(*current_))
        rules.push_back(std::move(*current_));
      else
        ++leftOut;
      current_.reset();
      bad_ = false;
      into_ = nullptr;
    } else if (e.name == "conditionalFormatting") {
      areas_.clear();
    }
  }
  void characters(std::string_view s, bool) {
    if (into_ && into_->size() + s.size() <= kMaxRuleText) into_->append(s);
  }

  // Whether a rule has what its kind needs.
  static bool Complete(const ConditionalFormat& r) {
    switch (r.type) {
      case Type::CellIs:
        return !r.formulas.empty();
      case Type::Expression:
        return r.formulas.size() == 1;
      case Type::ColorScale:
        return (r.points.size() == 2 || r.points.size() == 3) && r.colors.size() == r.points.size();
      case Type::DataBar:
        return r.points.size() == 2 && !r.colors.empty();
      default:
        return true;
    }
  }

  const std::vector<DifferentialFormat>& formats;
  const ColorContext& colors;
  std::vector<ConditionalFormat> rules;
  size_t leftOut = 0;  // rules not read

 private:
  std::vector<Rect> areas_;
  bool firstKept_ = true;
  std::optional<ConditionalFormat> current_;
  std::string* into_ = nullptr;
  bool bad_ = false;
};

template <class Reader>
void Parse(std::string_view xml, Reader& reader) {
  orcus::sax_parser<Reader> parser(xml.data(), xml.size(), reader);
  parser.parse();
}

// What follows the cells of a worksheet part; empty when it has no cells element.
std::string_view TailOf(const std::string& xml) {
  size_t from = xml.find("</sheetData>");
  if (from == std::string::npos) from = xml.find("<sheetData/>");
  if (from == std::string::npos) return {};
  from += 12;
  size_t to = xml.rfind("</worksheet>");
  if (to == std::string::npos || to < from) to = xml.size();
  return std::string_view(xml).substr(from, to - from);
}

}  // namespace

std::vector<DifferentialFormat> ReadDifferentialFormats(std::string_view stylesXml,
                                                        const ColorContext& colors) {
  DxfReader reader(colors);
  try {
    Parse(stylesXml, reader);
  } catch (const std::exception&) {
    // A damaged styles part: the formats read before the damage are kept.
  }
  return std::move(reader.formats);
}

std::vector<ConditionalFormat> ReadConditionalFormats(
    std::string_view sheetTail, const std::vector<DifferentialFormat>& formats,
    const ColorContext& colors, size_t* leftOut) {
  if (sheetTail.find("<conditionalFormatting") == std::string_view::npos) return {};
  std::string xml = "<tail>" + std::string(sheetTail) + "</tail>";
  RuleReader reader(formats, colors);
  try {
    Parse(xml, reader);
  } catch (const std::exception&) {
    // What was read before the damage is kept; the rest is counted as not read.
    ++reader.leftOut;
  }
  if (leftOut) *leftOut += reader.leftOut;
  return std::move(reader.rules);
}

bool HasUnkeptConditionalFormats(std::string_view tail) {
  if (tail.find("<iconSet") != std::string_view::npos) return true;
  // An extension's rules: those that only add to a data bar of the sheet's own rules lose that
  // little; any other kind is a rule the file keeps only there.
  for (size_t at = tail.find("<x14:cfRule"); at != std::string_view::npos;
       at = tail.find("<x14:cfRule", at + 1)) {
    std::string_view element = tail.substr(at, tail.find('>', at) - at);
    if (element.find("type=\"dataBar\"") == std::string_view::npos) return true;
  }
  return false;
}

ConditionalFormatReader::ConditionalFormatReader(XlsxPackage& package) : package_(package) {
  colors_.theme = package.ThemeColors();
  std::string styles = package.RelatedPart(package.WorkbookPart(), "/styles");
  const std::string* xml = styles.empty() ? nullptr : package.Xml(styles, true);
  if (!xml || xml->find("<dxf>") == std::string::npos) return;
  // The file's own palette comes after the formats in the part.
  if (size_t at = xml->find("<indexedColors"); at != std::string::npos) {
    size_t end = xml->find("</indexedColors>", at);
    if (end != std::string::npos) {
      std::string_view palette = std::string_view(*xml).substr(at, end - at);
      for (size_t p = palette.find("rgb=\""); p != std::string_view::npos;
           p = palette.find("rgb=\"", p + 5)) {
        std::string hex(palette.substr(p + 5, 8));
        colors_.palette.push_back(
            static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16) & 0xFFFFFF));
      }
    }
  }
  formats_ = ReadDifferentialFormats(*xml, colors_);
}

bool ConditionalFormatReader::Keep(const PackageSheet& sheet, Worksheet& ws) {
  if (sheet.part.empty() || sheet.kind != SheetKind::Worksheet) return true;
  const std::string* xml = package_.WithoutCells(sheet.part);
  if (!xml) return true;
  size_t leftOut = 0;
  for (ConditionalFormat& r : ReadConditionalFormats(TailOf(*xml), formats_, colors_, &leftOut))
    ws.AddConditionalFormat(std::move(r));
  return leftOut == 0;
}

}  // namespace sp::io
