#pragma once
// Checks an XML part of a workbook before a parser that trusts its input reads it, and repairs
// what real files get wrong: parts written in UTF-16, character references to characters that
// do not exist, element names with a namespace prefix where readers expect none, the strict
// namespaces of the 2008 file format, and phonetic guides beside the visible text.

#include <string>
#include <string_view>

namespace sp::io {

// How deep elements may nest; no workbook part comes near it.
constexpr int kMaxXmlDepth = 256;

constexpr std::string_view kSpreadsheetNs =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/package/2006/relationships";

struct XmlRepairOptions {
  // Elements of this namespace (when not empty) lose their prefix: <x:c> becomes <c>.
  std::string_view unprefix;
  // Phonetic guide runs (<rPh>…</rPh>) are left out: only the visible text stays.
  bool dropPhonetic = false;
  // The content of the element of this name (found as FindElement finds it: a worksheet's
  // <sheetData>, a shared-strings part's <sst>) is passed over as it is: it is read by a reader
  // of sheet_cells.h, which makes its own checks, and no other parser is given it. The rest of
  // the part is checked and repaired as usual.
  std::string_view leaveContentOf;
};

// Makes `xml` UTF-8 (UTF-16 with a byte-order mark or a declaration is converted) with line
// feeds for line ends, and checks and repairs it as above, in place. A character reference to no
// character (a surrogate, U+FFFE, U+FFFF, beyond U+10FFFF, NUL) becomes U+FFFD. Raises
// ImportFailure naming `part` when the part nests deeper than kMaxXmlDepth or is cut off inside
// markup. Returns whether anything was changed.
bool RepairXml(std::string& xml, std::string_view part, const XmlRepairOptions& options);

// The namespaces of the strict file format given as the transitional ones that readers know
// ("http://purl.oclc.org/ooxml/spreadsheetml/main" is
// "http://schemas.openxmlformats.org/spreadsheetml/2006/main"); other texts unchanged.
std::string TransitionalNamespace(std::string_view uri);

}  // namespace sp::io
