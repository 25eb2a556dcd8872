#pragma once
// The character rules of formula text shared by the parser and the printer: what may stand in
// a name or an unquoted sheet name, and what reads as a cell, a column or a row.

#include <cstdint>
#include <optional>
#include <string_view>

#include "host/formula/formula.h"

namespace sp::formula {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsFormulaSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decodes the UTF-8 character at s[i]: its code point and length; length 0 when invalid.
int DecodeUtf8(std::string_view s, size_t i, char32_t& cp);
// The offset of the first byte that is not valid UTF-8, if any.
std::optional<size_t> InvalidUtf8At(std::string_view s);
// Characters (code points) of valid UTF-8 text.
size_t CountChars(std::string_view s);

// Whether a character past ASCII may stand in a name: letters and ideographs, not the
// punctuation a Chinese keyboard types (full-width brackets, commas, spaces...).
bool IsNameCodePoint(char32_t cp);

// Whether s[i] begins a name: an ASCII letter, "_", "\" or a name character past ASCII.
bool IsRunStart(std::string_view s, size_t i);
// Whether s[i] may continue a run: name characters, digits, ".", "?" and "$".
bool IsRunChar(std::string_view s, size_t i);
// The end of the run that begins at i.
size_t RunEnd(std::string_view s, size_t i);

// Whether `s` equals the upper-case `upper` in any ASCII letter case.
bool EqualsUpper(std::string_view s, std::string_view upper);
// TRUE or FALSE in any letter case.
std::optional<bool> BooleanWord(std::string_view run);

// A defined name or function name: begins with a run start, has no "$".
bool IsName(std::string_view run);
// A sheet name that may be written without quotes: a name without "?" or "\".
bool IsUnquotedSheet(std::string_view run);
// A sheet name (quoted form): not empty, none of \ / ? * [ ] :.
bool IsSheetName(std::string_view name);

// "$A$1", "B7": a cell written in A1 form. A cell of the 16,384 × 1,048,576 sheet of later
// programs still reads as a cell (so it is not taken for a name), with inGrid false when it lies
// outside this host's 256 × 65,536 sheet.
struct CellText {
  bool absCol = false, absRow = false;
  int col = 0, row = 0;
  bool inGrid = false;
};
std::optional<CellText> AsCell(std::string_view run);

// "$A" or "7": one end of whole columns or whole rows.
struct LineText {
  bool abs = false;
  int number = 0;
  bool inGrid = false;
};
std::optional<LineText> AsColumn(std::string_view run);
std::optional<LineText> AsRow(std::string_view run);

// Sets the flags that follow from a formula's references.
void FinishFlags(Formula& f);

}  // namespace sp::formula
