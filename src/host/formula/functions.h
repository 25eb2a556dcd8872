#pragma once
// The worksheet functions the host knows by name. A formula keeps a function's name as the
// user wrote it; a call of a name that is not here still parses and is kept, and its id is
// Fn::Unknown.

#include <cstdint>
#include <string_view>

namespace sp::formula {

// Flags of a function.
enum FunctionFlags : std::uint8_t {
  kVolatile = 1,   // recalculated every time
  kRefResult = 2,  // may give a reference rather than a value
};

// name, fewest arguments, most arguments, flags
#define SP_FORMULA_FUNCTIONS(X)             \
  X(ABS, 1, 1, 0)                           \
  X(AND, 1, 255, 0)                         \
  X(AVERAGE, 1, 255, 0)                     \
  X(AVERAGEIF, 2, 3, 0)                     \
  X(CEILING, 2, 2, 0)                       \
  X(CHOOSE, 2, 255, kRefResult)             \
  X(COLUMN, 0, 1, 0)                        \
  X(COLUMNS, 1, 1, 0)                       \
  X(CONCATENATE, 1, 255, 0)                 \
  X(COUNT, 1, 255, 0)                       \
  X(COUNTA, 1, 255, 0)                      \
  X(COUNTBLANK, 1, 1, 0)                    \
  X(COUNTIF, 2, 2, 0)                       \
  X(COUNTIFS, 2, 254, 0)                    \
  X(DATE, 3, 3, 0)                          \
  X(DATEDIF, 3, 3, 0)                       \
  X(DAY, 1, 1, 0)                           \
  X(EDATE, 2, 2, 0)                         \
  X(EOMONTH, 2, 2, 0)                       \
  X(EXACT, 2, 2, 0)                         \
  X(FALSE, 0, 0, 0)                         \
  X(FIND, 2, 3, 0)                          \
  X(FIXED, 1, 3, 0)                         \
  X(FLOOR, 2, 2, 0)                         \
  X(HLOOKUP, 3, 4, 0)                       \
  X(IF, 1, 3, kRefResult)                   \
  X(IFERROR, 2, 2, 0)                       \
  X(INDEX, 2, 4, kRefResult)                \
  X(INDIRECT, 1, 2, kVolatile | kRefResult) \
  X(INT, 1, 1, 0)                           \
  X(ISBLANK, 1, 1, 0)                       \
  X(ISERROR, 1, 1, 0)                       \
  X(ISNA, 1, 1, 0)                          \
  X(ISNUMBER, 1, 1, 0)                      \
  X(ISTEXT, 1, 1, 0)                        \
  X(LARGE, 2, 2, 0)                         \
  X(LEFT, 1, 2, 0)                          \
  X(LEN, 1, 1, 0)                           \
  X(LOOKUP, 2, 3, 0)                        \
  X(LOWER, 1, 1, 0)                         \
  X(MATCH, 2, 3, 0)                         \
  X(MAX, 1, 255, 0)                         \
  X(MID, 3, 3, 0)                           \
  X(MIN, 1, 255, 0)                         \
  X(MOD, 2, 2, 0)                           \
  X(MONTH, 1, 1, 0)                         \
  X(NA, 0, 0, 0)                            \
  X(NETWORKDAYS, 2, 3, 0)                   \
  X(NOT, 1, 1, 0)                           \
  X(NOW, 0, 0, kVolatile)                   \
  X(OFFSET, 3, 5, kVolatile | kRefResult)   \
  X(OR, 1, 255, 0)                          \
  X(POWER, 2, 2, 0)                         \
  X(RANK, 2, 3, 0)                          \
  X(REPLACE, 4, 4, 0)                       \
  X(REPT, 2, 2, 0)                          \
  X(RIGHT, 1, 2, 0)                         \
  X(ROUND, 2, 2, 0)                         \
  X(ROUNDDOWN, 2, 2, 0)                     \
  X(ROUNDUP, 2, 2, 0)                       \
  X(ROW, 0, 1, 0)                           \
  X(ROWS, 1, 1, 0)                          \
  X(SEARCH, 2, 3, 0)                        \
  X(SIGN, 1, 1, 0)                          \
  X(SMALL, 2, 2, 0)                         \
  X(SQRT, 1, 1, 0)                          \
  X(SUBSTITUTE, 3, 4, 0)                    \
  X(SUBTOTAL, 2, 255, 0)                    \
  X(SUM, 1, 255, 0)                         \
  X(SUMIF, 2, 3, 0)                         \
  X(SUMIFS, 3, 255, 0)                      \
  X(SUMPRODUCT, 1, 255, 0)                  \
  X(TEXT, 2, 2, 0)                          \
  X(TODAY, 0, 0, kVolatile)                 \
  X(TRIM, 1, 1, 0)                          \
  X(TRUE, 0, 0, 0)                          \
  X(TRUNC, 1, 2, 0)                         \
  X(UPPER, 1, 1, 0)                         \
  X(VALUE, 1, 1, 0)                         \
  X(VLOOKUP, 3, 4, 0)                       \
  X(WEEKDAY, 1, 2, 0)                       \
  X(YEAR, 1, 1, 0)

enum class Fn : std::uint16_t {
  Unknown = 0,
#define SP_FORMULA_FN_ENUM(name, lo, hi, flags) name,
  SP_FORMULA_FUNCTIONS(SP_FORMULA_FN_ENUM)
#undef SP_FORMULA_FN_ENUM
      Count
};

struct FunctionInfo {
  std::string_view name;  // upper case
  Fn id;
  std::uint8_t minArgs, maxArgs;
  std::uint8_t flags;
};

// The function of a name in any letter case; Fn::Unknown when the host does not know it.
Fn FindFunction(std::string_view name);
// What the host knows of a function; Fn::Unknown gives an entry with an empty name.
const FunctionInfo& Info(Fn fn);

}  // namespace sp::formula
