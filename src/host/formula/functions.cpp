/*
 * Expands the function list into a constant table that serves two lookups. A name is found by
 * binary search, ignoring ASCII case, and gives an id; an id is the index of its own entry. Both
 * depend on the enum and the table coming from the same list, with the unknown entry at 0.
 */
#include "host/formula/functions.h"

#include <algorithm>
#include <array>

namespace sp::formula {
namespace {

constexpr FunctionInfo kFunctions[] = {{"", Fn::Unknown, 0, 255, 0},
#define SP_FORMULA_FN_INFO(name, lo, hi, flags) {#name, Fn::name, lo, hi, flags},
                                       SP_FORMULA_FUNCTIONS(SP_FORMULA_FN_INFO)
#undef SP_FORMULA_FN_INFO
};
// Checks the count only; a new name must also be put in alphabetical place, or the binary search
// can miss it.
static_assert(std::size(kFunctions) == static_cast<size_t>(Fn::Count));

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Compares a name in any case with an upper-case name.
int CompareUpper(std::string_view name, std::string_view upper) {
  size_t n = std::min(name.size(), upper.size());
  for (size_t i = 0; i < n; ++i) {
    char a = Upper(name[i]), b = upper[i];
    if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
  }
  return name.size() < upper.size() ? -1 : name.size() > upper.size() ? 1 : 0;
}

}  // namespace

Fn FindFunction(std::string_view name) {
  // The list is in alphabetical order after the Unknown entry.
  const FunctionInfo* first = kFunctions + 1;
  const FunctionInfo* last = kFunctions + std::size(kFunctions);
  const FunctionInfo* it = std::lower_bound(
      first, last, name,
      [](const FunctionInfo& f, std::string_view n) { return CompareUpper(n, f.name) > 0; });
  if (it != last && CompareUpper(name, it->name) == 0) return it->id;
  return Fn::Unknown;
}

const FunctionInfo& Info(Fn fn) {
  auto i = static_cast<size_t>(fn);
  // An id beyond the table gets the unknown entry.
  return kFunctions[i < std::size(kFunctions) ? i : 0];
}

}  // namespace sp::formula
