/*
 * Translates the condition strings, target addresses, scale points and styles of an .ods into
 * pieces of the host's conditional formats; putting the pieces together is left to the caller.
 * OdsConditionRule does the main work: it tries plain keywords, then function-like forms split by
 * Arguments, then comparison operators, and answers nullopt when nothing fits. Formula operands
 * and scale values must pass Readable before they are kept, so text the host's parser refuses
 * drops the whole rule or point. Nothing is kept between calls except constant lookup tables.
 */
#include "io/ods_conditional.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>

#include "host/formula/formula.h"
#include "io/xlsx_extras.h"

namespace sp::io {

namespace {

using Type = ConditionalFormat::Type;
using Op = ConditionalFormat::Operator;

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// The arguments inside "name(…)", split at the top-level separators (',' or ';'); nullopt when
// `s` is not such a call.
std::optional<std::vector<std::string>> Arguments(std::string_view s, std::string_view name) {
  // The shortest match is "name()", so the size test must come before s[name.size()] is read. The
  // '(' test stops a longer word with the same beginning from matching.
  if (!s.starts_with(name) || s.size() < name.size() + 2 || s[name.size()] != '(' ||
      s.back() != ')')
    return std::nullopt;
  std::string_view inner = s.substr(name.size() + 1, s.size() - name.size() - 2);
  std::vector<std::string> out(1);
  int depth = 0;
  bool quoted = false;
  for (char c : inner) {
    // A doubled quote inside a text flips this twice and leaves it as it was, so separators after
    // it still belong to the text.
    if (c == '"') quoted = !quoted;
    if (!quoted) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if ((c == ',' || c == ';') && depth == 0) {
        out.emplace_back();
        continue;
      }
      // The file separates a function's arguments with ';', the host with ','.
      if (c == ';') c = ',';
    }
    // In formula-is(IF($A1;1;2)) the inner ';' sit at depth 1: they arrive here as ',' and the
    // single argument is IF($A1,1,2).
    out.back() += c;
  }
  for (std::string& a : out) a = std::string(Trim(a));
  return out;
}

// A formula the host reads (references without a sheet, functions it knows).
bool Readable(const std::string& text) {
  if (text.empty()) return false;
  // The trial parse gets a table of its own, so it adds nothing to one in use. The formula is read
  // as if it stood at row 1, column 1, and a result of 0 counts as refused.
  formula::FormulaTable table;
  return table.Parse(text, formula::CellPos{1, 1}) != 0;
}

// A quoted text argument ("\"张\"") as its text.
std::optional<std::string> Unquote(const std::string& arg) {
  if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < arg.size(); ++i) {
    out += arg[i];
    // A doubled quote gives one: the argument "a""b" becomes a"b. The i + 2 bound keeps the
    // closing quote from being taken for the second of a pair.
    if (arg[i] == '"' && i + 2 < arg.size() && arg[i + 1] == '"') ++i;
  }
  return out;
}

int Count(const std::string& arg) {
  // strtol gives 0 for text without a leading number, which the clamp raises to 1; 5000 comes down
  // to 1000.
  long n = std::strtol(arg.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp(n, 1L, 1000L));
}

}  // namespace

std::vector<Rect> OdsTargetAreas(std::string_view address) {
  // "Sheet1.A1:Sheet1.A10" becomes "A1:A10": what follows the last '.' of each end.
  std::string sqref;
  size_t start = 0;
  while (start < address.size()) {
    size_t end = address.find(' ', start);
    if (end == std::string_view::npos) end = address.size();
    std::string_view range = address.substr(start, end - start);
    start = end + 1;
    if (range.empty()) continue;
    std::string area;
    // Without a colon, substr(0, npos) is the whole range and the second part is empty, so
    // "Sheet1.$B$2" gives "B2".
    size_t colon = range.rfind(':');
    for (std::string_view part :
         {range.substr(0, colon),
          colon == std::string_view::npos ? std::string_view() : range.substr(colon + 1)}) {
      if (part.empty()) continue;
      size_t dot = part.rfind('.');
      if (dot != std::string_view::npos) part = part.substr(dot + 1);
      if (!area.empty()) area += ':';
      for (char c : part)
        if (c != '$') area += c;
    }
    if (!sqref.empty()) sqref += ' ';
    sqref += area;
  }
  return SqrefAreas(sqref);
}

std::optional<ConditionalFormat> OdsConditionRule(std::string_view value) {
  value = Trim(value);
  ConditionalFormat r;
  // Copies r as it stands, so a branch must set the other fields before it calls this.
  auto simple = [&](Type t) {
    r.type = t;
    return std::optional<ConditionalFormat>(r);
  };
  if (value == "duplicate") return simple(Type::Duplicate);
  if (value == "unique") return simple(Type::Unique);
  if (value == "is-error") return simple(Type::Errors);
  if (value == "is-no-error") return simple(Type::NoErrors);
  if (value == "above-average" || value == "above-equal-average" || value == "below-average" ||
      value == "below-equal-average") {
    r.below = value.starts_with("below");
    r.equalAverage = value.find("equal") != std::string_view::npos;
    return simple(Type::AboveAverage);
  }
  if (auto a = Arguments(value, "formula-is"); a && a->size() == 1) {
    if (!Readable((*a)[0])) return std::nullopt;
    r.formulas = *a;
    return simple(Type::Expression);
  }
  for (auto [name, op] : {std::pair{"between", Op::Between}, {"not-between", Op::NotBetween}}) {
    if (auto a = Arguments(value, name); a && a->size() == 2) {
      if (!Readable((*a)[0]) || !Readable((*a)[1])) return std::nullopt;
      r.op = op;
      r.formulas = *a;
      return simple(Type::CellIs);
    }
  }
  // The flags are bottom, then percent: "bottom-percent(10)" gives rank 10 with both set.
  static const std::pair<const char*, std::pair<bool, bool>> kTops[] = {
      {"top-elements", {false, false}},
      {"bottom-elements", {true, false}},
      {"top-percent", {false, true}},
      {"bottom-percent", {true, true}}};
  for (const auto& [name, how] : kTops) {
    if (auto a = Arguments(value, name); a && a->size() == 1) {
      r.rank = Count((*a)[0]);
      r.bottom = how.first;
      r.percent = how.second;
      return simple(Type::Top);
    }
  }
  static const std::pair<const char*, Type> kTexts[] = {
      {"begins-with", Type::BeginsWith},
      {"ends-with", Type::EndsWith},
      {"contains-text", Type::ContainsText},
      {"not-contains-text", Type::NotContainsText}};
  for (const auto& [name, type] : kTexts) {
    if (auto a = Arguments(value, name); a && a->size() == 1) {
      // Only a quoted literal is kept; a reference, as in begins-with($A$1), makes the whole
      // condition nullopt.
      auto text = Unquote((*a)[0]);
      if (!text) return std::nullopt;
      r.text = *text;
      return simple(type);
    }
  }
  // The two-character operators stand first because the first matching prefix decides: "<=5" tried
  // against "<" would leave the operand "=5".
  static const std::pair<std::string_view, Op> kOps[] = {
      {"<=", Op::LessOrEqual}, {">=", Op::GreaterOrEqual}, {"!=", Op::NotEqual},
      {"<", Op::Less},         {">", Op::Greater},         {"=", Op::Equal}};
  for (const auto& [prefix, op] : kOps) {
    if (!value.starts_with(prefix)) continue;
    std::string operand(Trim(value.substr(prefix.size())));
    if (!Readable(operand)) return std::nullopt;
    r.op = op;
    r.formulas = {operand};
    return simple(Type::CellIs);
  }
  return std::nullopt;
}

std::optional<ConditionalFormat> OdsDateRule(std::string_view date) {
  static const std::map<std::string_view, const char*> kPeriods = {
      {"today", "today"},           {"yesterday", "yesterday"},  {"tomorrow", "tomorrow"},
      {"last-7-days", "last7Days"}, {"this-week", "thisWeek"},   {"last-week", "lastWeek"},
      {"next-week", "nextWeek"},    {"this-month", "thisMonth"}, {"last-month", "lastMonth"},
      {"next-month", "nextMonth"}};
  auto it = kPeriods.find(Trim(date));
  if (it == kPeriods.end()) return std::nullopt;
  ConditionalFormat r;
  r.type = Type::TimePeriod;
  r.text = it->second;
  return r;
}

std::optional<ScalePoint> OdsScalePoint(std::string_view type, std::string_view value) {
  using K = ScalePoint::Kind;
  static const std::map<std::string_view, K> kKinds = {
      {"minimum", K::Min},      {"auto-minimum", K::Min},      {"maximum", K::Max},
      {"auto-maximum", K::Max}, {"percentile", K::Percentile}, {"percent", K::Percent},
      {"number", K::Number},    {"formula", K::Formula}};
  auto it = kKinds.find(type);
  if (it == kKinds.end()) return std::nullopt;
  ScalePoint p{it->second, {}};
  // Minimum and maximum ignore the value. The other kinds need one that parses, plain numbers
  // included: "percentile" with "50" keeps "50", while an empty value gives nullopt.
  if (p.kind != K::Min && p.kind != K::Max) {
    p.value = std::string(Trim(value));
    if (!Readable(p.value)) return std::nullopt;
  }
  return p;
}

// A flag that is off in the style stays at d's initial value and is not written as false. A direct
// fill colour wins over a palette index, and an index of 0 or less adds no fill. Font colour and
// borders are copied as they are.
DifferentialFormat OdsDifferentialFormat(const Style& s) {
  DifferentialFormat d;
  d.fontColor = s.fontColor;
  if (s.fillColor != kNoColor)
    d.fillColor = s.fillColor;
  else if (s.fillColorIndex > 0)
    d.fillColor = PaletteColor(s.fillColorIndex);
  if (s.bold) d.bold = true;
  if (s.italic) d.italic = true;
  if (s.strike) d.strike = true;
  if (s.underline != Underline::None) d.underline = s.underline;
  d.left = s.left;
  d.right = s.right;
  d.top = s.top;
  d.bottom = s.bottom;
  if (s.numberFormat != "General") d.numberFormat = s.numberFormat;
  return d;
}

}  // namespace sp::io
