#pragma once
// Formulas of OpenDocument spreadsheets (.ods) in the A1 grammar of this host:
// "of:=SUM([.A1:.B3];[$'Other sheet'.C1])" reads "SUM(A1:B3,'Other sheet'!C1)".

#include <optional>
#include <string>
#include <string_view>

namespace sp::formula {

// The A1 text (without "=") of an OpenDocument formula, with or without its "of:" or "msoxl:"
// prefix and its "="; nullopt when it holds what the A1 grammar cannot say (a reference into
// another file, an unbalanced bracket or quote).
std::optional<std::string> OdfFormulaToA1(std::string_view formula);

// The A1 text of an OpenDocument cell range address as named ranges give it
// ("$Sheet1.$A$1:.$B$3"); nullopt when it is not one.
std::optional<std::string> OdfRangeToA1(std::string_view range);

}  // namespace sp::formula
