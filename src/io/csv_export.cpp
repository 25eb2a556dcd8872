#include "io/csv_export.h"

#include "host/value.h"

namespace sp::io {

namespace {

void AppendField(std::string& out, const std::string& field) {
  bool quote = field.find_first_of(",\"\r\n") != std::string::npos ||
               (!field.empty() && (field.front() == ' ' || field.back() == ' '));
  if (!quote) {
    out += field;
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string CsvText(const Worksheet& sheet) {
  std::string out = "\xEF\xBB\xBF";
  auto bounds = sheet.FilledBounds();
  if (!bounds) return out;
  for (int r = 1; r <= bounds->r2; ++r) {
    for (int c = 1; c <= bounds->c2; ++c) {
      if (c > 1) out += ',';
      AppendField(out, TextForm(sheet.Get(r, c)));
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace sp::io
