#pragma once
// Reading .xlsx, .ods and .csv through liborcus's import interface straight into a Workbook.

#include <string>
#include <string_view>
#include <vector>

#include "host/workbook.h"
#include "io/package.h"

namespace sp::io {

enum class FileFormat { Xlsx, Ods, Csv };

// Fills `book`, a new workbook with no sheets that no application holds yet, from the content
// of a file. `csvSheetName` names the sheet of a .csv file. Raises ImportFailure; `book` is
// then to be thrown away.
// `notKept`, when given, receives what the file holds that the workbook does not keep (see
// LossNotice).
void ImportWorkbook(Workbook& book, std::string_view content, FileFormat format,
                    const std::string& csvSheetName, std::vector<std::string>* notKept = nullptr);

// The one message that says what of a file will not be saved, or "" when nothing is lost.
std::string LossNotice(const std::vector<std::string>& notKept);

}  // namespace sp::io
