// Fuzz target of the workbook importer: .xlsx, .ods and .csv content as files hold it.
//
// Seeds: small files of tests/data/real (sources and licences in its README.md), zips rewritten
// uncompressed so that changed bytes reach the XML.
//
// Input: the bytes of a file. A zip whose directory names "content.xml" is read as .ods, any
// other zip as .xlsx, anything else as .csv text. Properties: nothing crashes, hangs, reads out
// of bounds or spends memory without bound; a refusal is an ImportFailure with one line of
// text; a workbook read has at least one sheet, and each sheet's filled cells lie on the sheet.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/application.h"
#include "host/workbook.h"
#include "io/orcus_import.h"
#include "io/package.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "%s\n  [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
  std::abort();
}

sp::io::FileFormat FormatOf(std::string_view bytes) {
  if (bytes.substr(0, 2) != "PK") return sp::io::FileFormat::Csv;
  return bytes.find("content.xml") != std::string_view::npos ? sp::io::FileFormat::Ods
                                                             : sp::io::FileFormat::Xlsx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  sp::Application app;
  auto book = std::make_shared<sp::Workbook>(&app, "fuzz.xlsx");
  try {
    sp::io::ImportWorkbook(*book, bytes, FormatOf(bytes), "fuzz");
  } catch (const sp::io::ImportFailure& f) {
    if (f.reason.empty() || f.reason.find('\n') != std::string::npos)
      Fail("a refusal is one line of text", f.reason);
    return 0;
  }
  if (book->Sheets().empty()) Fail("a workbook read has no sheet");
  for (const auto& sheet : book->Sheets()) {
    if (sheet->IsChart()) continue;
    if (auto b = sheet->FilledBounds())
      if (b->r1 < 1 || b->c1 < 1 || b->r2 > sp::kMaxRows || b->c2 > sp::kMaxCols)
        Fail("cells lie outside the sheet", sheet->Name());
  }
  return 0;
}
