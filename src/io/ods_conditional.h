#pragma once
// The conditional formats of an .ods (LibreOffice's <calcext:conditional-formats>) as the
// host's rules: conditions on the cell's value or a formula, colour scales, data bars and
// dates, each condition's cell style giving the format it applies.

#include <optional>
#include <string_view>
#include <vector>

#include "host/conditional_format.h"
#include "host/geometry.h"
#include "host/style.h"

namespace sp::io {

// The areas of a target range address ("Sheet1.A1:Sheet1.A10 Sheet1.C1:Sheet1.C10"), cut to
// the host's sheet.
std::vector<Rect> OdsTargetAreas(std::string_view address);

// The rule of a condition's value ("&gt;500", "between(2,$C$10)", "formula-is($A1>=300)",
// "duplicate", "top-elements(5)", "begins-with(\"张\")"…), without areas or format; nullopt
// for a condition the host does not keep (or a formula it cannot read).
std::optional<ConditionalFormat> OdsConditionRule(std::string_view value);

// The rule of a date condition ("today", "last-7-days"…); nullopt for one not kept.
std::optional<ConditionalFormat> OdsDateRule(std::string_view date);

// A point of a colour scale or data bar ("minimum", "percentile" with "50"…); nullopt for a
// kind not kept.
std::optional<ScalePoint> OdsScalePoint(std::string_view type, std::string_view value);

// What a cell style applied by a condition changes: its font colour, fill, bold, italic,
// underline, strike and borders where they differ from the default style.
DifferentialFormat OdsDifferentialFormat(const Style& style);

}  // namespace sp::io
