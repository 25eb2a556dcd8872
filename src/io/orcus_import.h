#pragma once
// Reading .xlsx, .ods and .csv through liborcus's import interface straight into a Workbook.

#include <string>
#include <string_view>
#include <vector>

#include "host/workbook.h"

namespace sp::io {

enum class FileFormat { Xlsx, Ods, Csv };

// Why a file could not be read, in Chinese, without the file name.
struct ImportFailure {
  std::string reason;
};

// What reading a file repaired, to be told to the user once.
struct ImportNotes {
  size_t repairedTexts = 0;  // texts holding bytes that are no UTF-8, read with U+FFFD
};

// Fills `book`, a new workbook with no sheets that no application holds yet, from the content
// of a file. `csvSheetName` names the sheet of a .csv file. Raises ImportFailure; `book` is
// then to be thrown away. `notes` (when given) receives what of the file could not be kept,
// one message each.
ImportNotes ImportWorkbook(Workbook& book, std::string_view content, FileFormat format,
                           const std::string& csvSheetName,
                           std::vector<std::string>* notes = nullptr);

}  // namespace sp::io
