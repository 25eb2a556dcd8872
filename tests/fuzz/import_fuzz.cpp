// Fuzz target of the workbook importer: .xlsx, .ods and .csv content as files hold it.
//
// Seeds: small files of tests/data/real (sources and licences in its README.md), zips rewritten
// uncompressed so that changed bytes reach the XML.
//
// Input: the bytes of a file. A zip whose directory names "content.xml" is read as .ods, any
// other zip as .xlsx, anything else as .csv text. Properties: nothing crashes, hangs, reads out
// of bounds or spends memory without bound; a refusal is an ImportFailure with one line of
// text; a workbook read has at least one sheet, and each sheet's filled cells lie on the sheet;
// it saves as .xlsx (or is refused with one line of text), and the saved file reads back with
// the same sheets. With SUANPAN_FUZZ_SAVED_DIR set, each saved file is kept there (named by a
// hash of the input) for a check by another reader (tests/fuzz/check_saved.py).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "host/application.h"
#include "host/workbook.h"
#include "io/orcus_import.h"
#include "io/package.h"
#include "io/xlsx_export.h"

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

// Where the workbook read from `bytes` is saved.
std::string SavePath(std::string_view bytes) {
  if (const char* dir = std::getenv("SUANPAN_FUZZ_SAVED_DIR")) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.xlsx", static_cast<unsigned long long>(h));
    return (std::filesystem::path(dir) / name).string();
  }
  return (std::filesystem::temp_directory_path() /
          ("suanpan-import-fuzz-" + std::to_string(::getpid()) + ".xlsx"))
      .string();
}

// Saves `book` and reads the saved file back: it must read, with the same sheets.
void SaveAndReadBack(const sp::Workbook& book, std::string_view input) {
  const std::string path = SavePath(input);
  try {
    sp::io::ExportXlsx(book, path);
  } catch (const sp::io::ExportFailure& f) {
    std::filesystem::remove(path);
    if (f.reason.empty() || f.reason.find('\n') != std::string::npos)
      Fail("a refused save says why in one line", f.reason);
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!std::getenv("SUANPAN_FUZZ_SAVED_DIR")) std::filesystem::remove(path);
  sp::Application app;
  auto again = std::make_shared<sp::Workbook>(&app, "saved.xlsx");
  try {
    sp::io::ImportWorkbook(*again, saved, sp::io::FileFormat::Xlsx, "saved");
  } catch (const sp::io::ImportFailure& f) {
    Fail("a saved workbook does not read back", f.reason);
  }
  size_t worksheets = 0;
  for (const auto& sheet : book.Sheets()) worksheets += sheet->IsChart() ? 0 : 1;
  size_t read = 0;
  for (const auto& sheet : again->Sheets()) read += sheet->IsChart() ? 0 : 1;
  if (read != worksheets) Fail("a saved workbook reads back with other sheets");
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
  SaveAndReadBack(*book, bytes);
  return 0;
}
