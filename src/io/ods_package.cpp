#include "io/ods_package.h"

#include <cstdint>
#include <cstdlib>
#include <orcus/sax_parser.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>
#include <vector>

namespace sp::io {

namespace {

// Walks the tables of content.xml, counting rows and columns with their repeats, and hands on
// the boolean cells and the text results of formulas.
class BooleanCells {
 public:
  BooleanCells(const OdsCellSink& sink) : sink_(sink) {}

  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void characters(std::string_view, bool) {}
  void attribute(const orcus::sax::parser_attribute& a) {
    if (a.name == "name")
      name_.assign(a.value);
    else if (a.name == "number-rows-repeated" || a.name == "number-columns-repeated")
      repeat_ = std::max(1L, std::strtol(std::string(a.value).c_str(), nullptr, 10));
    else if (a.name == "value-type")
      type_.assign(a.value);
    else if (a.name == "boolean-value")
      boolean_.assign(a.value);
    else if (a.name == "formula")
      formula_ = true;
    else if (a.name == "string-value" && a.ns == "office")
      text_.assign(a.value);
  }
  void start_element(const orcus::sax::parser_element& e) {
    std::string_view name = e.name;
    if (e.ns == "table" || e.ns.empty()) {
      if (name == "table") {
        sheet_ = name_;
        nextRow_ = 0;
      } else if (name == "table-row") {
        row_ = nextRow_;
        nextRow_ += repeat_;
        rowRepeat_ = repeat_;
        nextCol_ = 0;
      } else if (name == "table-cell" || name == "covered-table-cell") {
        long col = nextCol_;
        nextCol_ += repeat_;
        if (type_ == "boolean" && !boolean_.empty()) {
          bool b = boolean_ == "true";
          // A repeated cell stands for a block of equal cells; beyond the sheet they are
          // reported once, at the first place past it.
          for (long r = row_; r < row_ + rowRepeat_; ++r) {
            for (long c = col; c < col + repeat_; ++c) {
              sink_(sheet_, static_cast<int>(std::min(r, 1L << 30)),
                    static_cast<int>(std::min(c, 1L << 30)), Value::Boolean(b));
              if (c >= kMaxCols) break;
            }
            if (r >= kMaxRows) break;
          }
        } else if (formula_ && type_ == "string" && !text_.empty() && row_ < kMaxRows &&
                   col < kMaxCols) {
          sink_(sheet_, static_cast<int>(row_), static_cast<int>(col), Value::Text(text_));
        }
      }
    }
    name_.clear();
    type_.clear();
    boolean_.clear();
    text_.clear();
    formula_ = false;
    repeat_ = 1;
  }
  void end_element(const orcus::sax::parser_element&) {}

 private:
  const OdsCellSink& sink_;
  std::string sheet_, name_, type_, boolean_, text_;
  bool formula_ = false;
  long repeat_ = 1, rowRepeat_ = 1;
  long row_ = 0, nextRow_ = 0, nextCol_ = 0;
};

// Finds the first view setting "ActiveTable" of settings.xml.
class ActiveTableSetting {
 public:
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void attribute(const orcus::sax::parser_attribute& a) {
    if (a.name == "name") name_.assign(a.value);
  }
  void start_element(const orcus::sax::parser_element& e) {
    inItem_ = e.name == "config-item" && name_ == "ActiveTable" && !found;
    name_.clear();
  }
  void end_element(const orcus::sax::parser_element& e) {
    if (inItem_ && e.name == "config-item") found = true;
    inItem_ = false;
  }
  void characters(std::string_view s, bool) {
    if (inItem_) value.append(s);
  }

  bool found = false;
  std::string value;

 private:
  std::string name_;
  bool inItem_ = false;
};

}  // namespace

std::optional<std::string> OdsActiveTable(std::string_view zip) {
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  try {
    archive.load();
    std::vector<unsigned char> buf;
    if (!archive.read_file_entry("settings.xml", buf)) return std::nullopt;
    ActiveTableSetting handler;
    orcus::sax_parser<ActiveTableSetting> parser(reinterpret_cast<const char*>(buf.data()),
                                                 buf.size(), handler);
    parser.parse();
    if (handler.found && !handler.value.empty()) return handler.value;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void ReadOdsBooleans(std::string_view zip, const OdsCellSink& sink) {
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  archive.load();
  std::vector<unsigned char> buf;
  if (!archive.read_file_entry("content.xml", buf)) return;
  std::string_view xml(reinterpret_cast<const char*>(buf.data()), buf.size());
  if (xml.find("\"boolean\"") == std::string_view::npos &&
      xml.find("string-value=") == std::string_view::npos)
    return;
  BooleanCells handler(sink);
  orcus::sax_parser<BooleanCells> parser(xml.data(), xml.size(), handler);
  parser.parse();
}

}  // namespace sp::io
