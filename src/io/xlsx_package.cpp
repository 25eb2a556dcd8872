#include "io/xlsx_package.h"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <orcus/sax_parser.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>
#include <vector>

#include "host/style.h"

namespace sp::io {

namespace {

// ---------------------------------------------------------------- small XML documents

struct Element {
  std::string name;                          // local name, without a namespace prefix
  std::map<std::string, std::string> attrs;  // by local name
};

// Collects every element of a small XML document with its attributes.
class ElementCollector {
 public:
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void start_element(const orcus::sax::parser_element& e) {
    elements.push_back(Element{std::string(e.name), std::move(pending_)});
    pending_.clear();
  }
  void end_element(const orcus::sax::parser_element&) {}
  void characters(std::string_view, bool) {}
  void attribute(const orcus::sax::parser_attribute& a) {
    pending_[std::string(a.name)] = std::string(a.value);
  }
  void attribute(std::string_view, std::string_view) {}

  std::vector<Element> elements;

 private:
  std::map<std::string, std::string> pending_;
};

std::vector<Element> ParseElements(const std::vector<unsigned char>& xml) {
  ElementCollector collector;
  orcus::sax_parser<ElementCollector> parser(reinterpret_cast<const char*>(xml.data()), xml.size(),
                                             collector);
  parser.parse();
  return std::move(collector.elements);
}

// The folder of a part ("xl/" for "xl/workbook.xml").
std::string DirOf(std::string_view part) {
  size_t slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// A relationship target resolved against the folder of its source part.
std::string ResolveTarget(const std::string& baseDir, std::string_view target) {
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                : baseDir + std::string(target);
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string seg = joined.substr(start, slash - start);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    start = slash + 1;
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// The relationships part of a part: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml".
std::string RelsOf(std::string_view part) {
  size_t slash = part.rfind('/');
  std::string dir = slash == std::string_view::npos ? "" : std::string(part.substr(0, slash + 1));
  std::string file = std::string(slash == std::string_view::npos ? part : part.substr(slash + 1));
  return dir + "_rels/" + file + ".rels";
}

// ---------------------------------------------------------------- the zip container

std::uint16_t Get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t Get32(const unsigned char* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}
void Put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void Set16(std::string& s, size_t at, std::uint16_t v) {
  s[at] = static_cast<char>(v & 0xFF);
  s[at + 1] = static_cast<char>(v >> 8);
}
void Set32(std::string& s, size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

struct CentralEntry {
  size_t headerPos;  // of the central directory record
  size_t headerLen;
  std::string name;
  std::uint16_t flags;
  std::uint32_t compressedSize;
  std::uint32_t localOffset;
};

// The central directory of a plain (not zip64) archive; nullopt when it cannot be read.
std::optional<std::vector<CentralEntry>> ReadCentralDirectory(std::string_view zip) {
  const auto* data = reinterpret_cast<const unsigned char*>(zip.data());
  size_t n = zip.size();
  if (n < 22) return std::nullopt;
  size_t eocd = std::string_view::npos;
  size_t lowest = n > 22 + 65535 ? n - 22 - 65535 : 0;
  for (size_t i = n - 22 + 1; i-- > lowest;)
    if (Get32(data + i) == 0x06054b50) {
      eocd = i;
      break;
    }
  if (eocd == std::string_view::npos) return std::nullopt;
  std::uint16_t count = Get16(data + eocd + 10);
  std::uint32_t cdSize = Get32(data + eocd + 12), cdOffset = Get32(data + eocd + 16);
  if (cdOffset == 0xFFFFFFFF || count == 0xFFFF || cdOffset + std::uint64_t{cdSize} > eocd)
    return std::nullopt;
  std::vector<CentralEntry> entries;
  size_t pos = cdOffset;
  for (int i = 0; i < count; ++i) {
    if (pos + 46 > n || Get32(data + pos) != 0x02014b50) return std::nullopt;
    std::uint16_t nameLen = Get16(data + pos + 28), extraLen = Get16(data + pos + 30),
                  commentLen = Get16(data + pos + 32);
    CentralEntry e;
    e.headerPos = pos;
    e.headerLen = 46 + nameLen + extraLen + commentLen;
    if (pos + e.headerLen > n) return std::nullopt;
    e.name.assign(zip.substr(pos + 46, nameLen));
    e.flags = Get16(data + pos + 8);
    e.compressedSize = Get32(data + pos + 20);
    e.localOffset = Get32(data + pos + 42);
    if (e.compressedSize == 0xFFFFFFFF || e.localOffset == 0xFFFFFFFF) return std::nullopt;
    entries.push_back(std::move(e));
    pos += e.headerLen;
  }
  return entries;
}

// The bytes of an entry as stored: local header, name, extra field, data, data descriptor.
std::optional<std::string_view> StoredEntry(std::string_view zip, const CentralEntry& e) {
  const auto* data = reinterpret_cast<const unsigned char*>(zip.data());
  size_t pos = e.localOffset;
  if (pos + 30 > zip.size() || Get32(data + pos) != 0x04034b50) return std::nullopt;
  size_t end = pos + 30 + Get16(data + pos + 26) + Get16(data + pos + 28) + e.compressedSize;
  if (e.flags & 0x08) end += end + 4 <= zip.size() && Get32(data + end) == 0x08074b50 ? 16 : 12;
  if (end > zip.size()) return std::nullopt;
  return zip.substr(pos, end - pos);
}

// The relationships XML with absolute targets made relative to `baseDir`; nullopt if none.
std::optional<std::string> RelativeRels(std::string_view xml, const std::string& baseDir) {
  std::string out;
  bool changed = false;
  size_t pos = 0;
  while (true) {
    size_t at = xml.find("Target=", pos);
    if (at == std::string_view::npos || at + 8 >= xml.size()) break;
    char quote = xml[at + 7];
    size_t valueStart = at + 8;
    size_t valueEnd = xml.find(quote, valueStart);
    if ((quote != '"' && quote != '\'') || valueEnd == std::string_view::npos) break;
    out.append(xml.substr(pos, valueStart - pos));
    std::string_view target = xml.substr(valueStart, valueEnd - valueStart);
    if (!target.empty() && target.front() == '/') {
      std::string absolute(target.substr(1));
      if (absolute.rfind(baseDir, 0) == 0) {
        out += absolute.substr(baseDir.size());
      } else {
        for (char c : baseDir)
          if (c == '/') out += "../";
        out += absolute;
      }
      changed = true;
    } else {
      out.append(target);
    }
    pos = valueEnd;
  }
  if (!changed) return std::nullopt;
  out.append(xml.substr(pos));
  return out;
}

bool ReadEntry(const orcus::zip_archive& archive, std::string_view name,
               std::vector<unsigned char>& buf) {
  try {
    return archive.read_file_entry(name, buf);
  } catch (const std::exception&) {
    return false;
  }
}

// ---------------------------------------------------------------- worksheet cells

// Picks the cells liborcus 0.17 leaves out of a worksheet part.
class MissingCells {
 public:
  MissingCells(std::string_view sheet, const MissingCellSink& sink, const FilterBlankSink& blanks)
      : sheet_(sheet), sink_(sink), blanks_(blanks) {}

  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void attribute(const orcus::sax::parser_attribute& a) {
    if (a.name == "r")
      ref_.assign(a.value);
    else if (a.name == "t")
      typeAttr_.assign(a.value);
    else if (a.name == "s")
      styleAttr_.assign(a.value);
    else if (a.name == "colId")
      colIdAttr_.assign(a.value);
    else if (a.name == "blank")
      blankAttr_.assign(a.value);
  }
  void start_element(const orcus::sax::parser_element& e) {
    std::string_view name = e.name;
    if (name == "row") {
      row_ = ref_.empty() ? row_ + 1 : std::atoi(ref_.c_str()) - 1;
      col_ = -1;
    } else if (name == "c") {
      StartCell();
    } else if (name == "filterColumn") {
      filterColumn_ = colIdAttr_.empty() ? -1 : std::atoi(colIdAttr_.c_str());
    } else if (name == "filters") {
      if (filterColumn_ >= 0 && (blankAttr_ == "1" || blankAttr_ == "true") && blanks_)
        blanks_(sheet_, filterColumn_);
    } else if (inCell_) {
      if (name == "f")
        hasFormula_ = true;
      else if (name == "v")
        inV_ = true;
      else if (name == "rPh")
        inPhonetic_ = true;
      else if (name == "t" && !inPhonetic_)
        inT_ = true;
    }
    ref_.clear();
    typeAttr_.clear();
    styleAttr_.clear();
    colIdAttr_.clear();
    blankAttr_.clear();
  }
  void end_element(const orcus::sax::parser_element& e) {
    std::string_view name = e.name;
    if (name == "c")
      EndCell();
    else if (name == "v")
      inV_ = false;
    else if (name == "t")
      inT_ = false;
    else if (name == "rPh")
      inPhonetic_ = false;
  }
  void characters(std::string_view val, bool) {
    if (!inCell_) return;
    if (inV_)
      v_.append(val);
    else if (inT_)
      text_.append(val);
  }

 private:
  void StartCell() {
    inCell_ = true;
    hasFormula_ = inV_ = inT_ = inPhonetic_ = false;
    v_.clear();
    text_.clear();
    type_ = typeAttr_;
    xf_ = styleAttr_.empty() ? 0 : std::strtoul(styleAttr_.c_str(), nullptr, 10);
    const std::string& ref = ref_;
    if (ref.empty()) {
      ++col_;
      return;
    }
    int col = 0;
    size_t i = 0;
    for (; i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i])); ++i)
      col = std::min(col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1),
                     1 << 20);
    col_ = col - 1;
    if (i < ref.size()) row_ = std::atoi(ref.c_str() + i) - 1;
  }

  void EndCell() {
    inCell_ = false;
    if (row_ < 0 || col_ < 0) return;
    if (type_ == "inlineStr") {
      if (!text_.empty()) sink_(sheet_, row_, col_, Value::Text(UnescapeCellText(text_)), xf_);
    } else if (type_ == "e") {
      if (auto e = ParseErrorText(v_)) sink_(sheet_, row_, col_, Value::Error(*e), xf_);
    } else if (type_ == "b") {
      if (!v_.empty()) sink_(sheet_, row_, col_, Value::Boolean(v_ != "0"), xf_);
    } else if (type_ == "str" && !hasFormula_) {
      if (!v_.empty()) sink_(sheet_, row_, col_, Value::Text(UnescapeCellText(v_)), xf_);
    } else if (type_ == "d") {
      if (auto serial = IsoDateSerial(v_)) sink_(sheet_, row_, col_, Value::Date(*serial), xf_);
    }
  }

  // "2024-03-15", "2024-03-15T08:30:00" or "2024-03-15T08:30:00.5" as a date serial.
  static std::optional<double> IsoDateSerial(const std::string& s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double sec = 0;
    int n = std::sscanf(s.c_str(), "%d-%d-%dT%d:%d:%lf", &y, &mo, &d, &h, &mi, &sec);
    if (n < 3) return std::nullopt;
    auto serial = DateToSerial(y, mo, d);
    if (!serial) return std::nullopt;
    return *serial + (h * 3600.0 + mi * 60.0 + sec) / 86400.0;
  }

  std::string_view sheet_;
  const MissingCellSink& sink_;
  const FilterBlankSink& blanks_;
  // Attributes of the element being opened.
  std::string ref_, typeAttr_, styleAttr_, colIdAttr_, blankAttr_;
  int filterColumn_ = -1;
  int row_ = -1, col_ = -1;
  bool inCell_ = false, hasFormula_ = false, inV_ = false, inT_ = false, inPhonetic_ = false;
  std::string type_, v_, text_;
  size_t xf_ = 0;
};

bool Contains(const std::vector<unsigned char>& buf, std::string_view s) {
  return std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()).find(s) !=
         std::string_view::npos;
}

}  // namespace

std::optional<std::string> RelativizeTargets(std::string_view zip) {
  auto entries = ReadCentralDirectory(zip);
  if (!entries) return std::nullopt;
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  try {
    archive.load();
  } catch (const std::exception&) {
    return std::nullopt;
  }

  std::map<size_t, std::string> replaced;  // entry index -> new content
  for (size_t i = 0; i < entries->size(); ++i) {
    const std::string& name = (*entries)[i].name;
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".rels") != 0) continue;
    std::vector<unsigned char> buf;
    if (!ReadEntry(archive, name, buf)) continue;
    // "D/_rels/F.rels" describes "D/F"; its targets are relative to "D/".
    size_t relsDir = name.rfind("_rels/");
    std::string baseDir = relsDir == std::string::npos ? "" : name.substr(0, relsDir);
    auto fixed = RelativeRels(
        std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()), baseDir);
    if (fixed) replaced.emplace(i, std::move(*fixed));
  }
  if (replaced.empty()) return std::nullopt;

  std::string out;
  out.reserve(zip.size() + 1024);
  std::vector<std::uint32_t> offsets;
  for (size_t i = 0; i < entries->size(); ++i) {
    const CentralEntry& e = (*entries)[i];
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    auto it = replaced.find(i);
    if (it == replaced.end()) {
      auto stored = StoredEntry(zip, e);
      if (!stored) return std::nullopt;
      out.append(*stored);
      continue;
    }
    const std::string& content = it->second;
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                static_cast<uInt>(content.size())));
    Put32(out, 0x04034b50);
    Put16(out, 20);
    Put16(out, e.flags & ~0x08);
    Put16(out, 0);  // stored
    Put16(out, 0);
    Put16(out, 0x21);
    Put32(out, crc);
    Put32(out, static_cast<std::uint32_t>(content.size()));
    Put32(out, static_cast<std::uint32_t>(content.size()));
    Put16(out, static_cast<std::uint16_t>(e.name.size()));
    Put16(out, 0);
    out += e.name;
    out += content;
  }
  size_t cdStart = out.size();
  for (size_t i = 0; i < entries->size(); ++i) {
    const CentralEntry& e = (*entries)[i];
    auto it = replaced.find(i);
    if (it == replaced.end()) {
      std::string rec(zip.substr(e.headerPos, e.headerLen));
      Set32(rec, 42, offsets[i]);
      out += rec;
      continue;
    }
    const std::string& content = it->second;
    auto crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()),
                                                static_cast<uInt>(content.size())));
    std::string rec(zip.substr(e.headerPos, 46));
    Set16(rec, 8, e.flags & ~0x08);
    Set16(rec, 10, 0);
    Set32(rec, 16, crc);
    Set32(rec, 20, static_cast<std::uint32_t>(content.size()));
    Set32(rec, 24, static_cast<std::uint32_t>(content.size()));
    Set16(rec, 30, 0);  // no extra field
    Set16(rec, 32, 0);  // no comment
    Set32(rec, 42, offsets[i]);
    out += rec;
    out += e.name;
  }
  size_t cdSize = out.size() - cdStart;
  Put32(out, 0x06054b50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint16_t>(entries->size()));
  Put16(out, static_cast<std::uint16_t>(entries->size()));
  Put32(out, static_cast<std::uint32_t>(cdSize));
  Put32(out, static_cast<std::uint32_t>(cdStart));
  Put16(out, 0);
  return out;
}

namespace {

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The workbook part named by the package's relationships.
std::string WorkbookPart(const orcus::zip_archive& archive) {
  std::vector<unsigned char> buf;
  std::string workbookPart;
  if (ReadEntry(archive, "_rels/.rels", buf)) {
    for (const Element& e : ParseElements(buf)) {
      auto type = e.attrs.find("Type");
      auto target = e.attrs.find("Target");
      if (e.name == "Relationship" && type != e.attrs.end() && target != e.attrs.end() &&
          EndsWith(type->second, "/relationships/officeDocument")) {
        workbookPart = ResolveTarget("", target->second);
        break;
      }
    }
  }
  if (workbookPart.empty()) workbookPart = "xl/workbook.xml";
  return workbookPart;
}

// The sheets of the workbook in tab order.
std::vector<PackageSheet> ListSheets(const orcus::zip_archive& archive) {
  std::vector<unsigned char> buf;
  std::string workbookPart = WorkbookPart(archive);
  std::map<std::string, std::pair<std::string, bool>> targets;  // id -> part, chart sheet
  if (ReadEntry(archive, RelsOf(workbookPart), buf)) {
    for (const Element& e : ParseElements(buf)) {
      auto id = e.attrs.find("Id");
      auto target = e.attrs.find("Target");
      auto type = e.attrs.find("Type");
      if (e.name != "Relationship" || id == e.attrs.end() || target == e.attrs.end()) continue;
      bool chart = type != e.attrs.end() && EndsWith(type->second, "/chartsheet");
      targets[id->second] = {ResolveTarget(DirOf(workbookPart), target->second), chart};
    }
  }
  std::vector<PackageSheet> sheets;
  if (!ReadEntry(archive, workbookPart, buf)) return sheets;
  for (const Element& e : ParseElements(buf)) {
    if (e.name != "sheet" || !e.attrs.count("name") || !e.attrs.count("id")) continue;
    auto it = targets.find(e.attrs.at("id"));
    if (it == targets.end()) continue;
    auto sheetId = e.attrs.find("sheetId");
    int number = sheetId == e.attrs.end() ? 0 : std::atoi(sheetId->second.c_str());
    sheets.push_back(PackageSheet{e.attrs.at("name"), it->second.first, it->second.second, number});
  }
  return sheets;
}

}  // namespace

std::vector<PackageSheet> ListSheets(std::string_view zip) {
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  try {
    archive.load();
    return ListSheets(archive);
  } catch (const std::exception&) {
    return {};
  }
}

std::map<size_t, int> IndexedFillColors(std::string_view zip) {
  std::map<size_t, int> out;
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  try {
    archive.load();
    std::vector<unsigned char> buf;
    std::string workbookPart = WorkbookPart(archive);
    std::string stylesPart;
    if (ReadEntry(archive, RelsOf(workbookPart), buf)) {
      for (const Element& e : ParseElements(buf)) {
        auto type = e.attrs.find("Type");
        auto target = e.attrs.find("Target");
        if (e.name == "Relationship" && type != e.attrs.end() && target != e.attrs.end() &&
            EndsWith(type->second, "/styles"))
          stylesPart = ResolveTarget(DirOf(workbookPart), target->second);
      }
    }
    if (stylesPart.empty() || !ReadEntry(archive, stylesPart, buf)) return out;
    std::vector<Element> elements = ParseElements(buf);

    // The file's own palette, when it has one, replaces the standard one.
    std::vector<std::uint32_t> palette;
    bool inPalette = false;
    for (const Element& e : elements) {
      if (e.name == "indexedColors")
        inPalette = true;
      else if (e.name == "mruColors")
        inPalette = false;
      else if (inPalette && e.name == "rgbColor" && e.attrs.count("rgb"))
        palette.push_back(static_cast<std::uint32_t>(
            std::strtoul(e.attrs.at("rgb").c_str(), nullptr, 16) & 0xFFFFFF));
    }

    bool inFills = false;
    long fill = -1;
    std::string pattern;
    for (const Element& e : elements) {
      if (e.name == "fills") {
        inFills = true;
      } else if (!inFills) {
        continue;
      } else if (e.name == "borders" || e.name == "cellStyleXfs" || e.name == "cellXfs" ||
                 e.name == "dxfs") {
        break;
      } else if (e.name == "fill") {
        ++fill;
        pattern.clear();
      } else if (e.name == "patternFill") {
        auto it = e.attrs.find("patternType");
        pattern = it == e.attrs.end() ? "" : it->second;
      } else if (e.name == "fgColor" && pattern == "solid" && fill >= 0) {
        auto it = e.attrs.find("indexed");
        if (it == e.attrs.end()) continue;
        int n = std::atoi(it->second.c_str());
        int index = 0;
        if (!palette.empty()) {
          if (n >= 0 && n < static_cast<int>(palette.size())) index = PaletteIndexOf(palette[n]);
        } else if (n >= 8 && n <= 63) {
          index = n - 7;  // indexed 8..63 are ColorIndex 1..56
        } else if (n >= 0 && n <= 7) {
          index = n + 1;  // the eight old colours, black to cyan
        }
        if (index > 0) out[static_cast<size_t>(fill)] = index;
      }
    }
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

std::string UnescapeCellText(std::string_view text) {
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t at = text.find("_x", pos);
    if (at == std::string_view::npos || at + 7 > text.size()) break;
    bool hex = text[at + 6] == '_';
    for (size_t i = at + 2; hex && i < at + 6; ++i)
      hex = std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!hex) {
      out.append(text.substr(pos, at + 2 - pos));
      pos = at + 2;
      continue;
    }
    out.append(text.substr(pos, at - pos));
    auto code = static_cast<unsigned>(
        std::strtoul(std::string(text.substr(at + 2, 4)).c_str(), nullptr, 16));
    // UTF-8 of a code point below 0x10000.
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
    pos = at + 7;
  }
  if (pos == 0) return std::string(text);
  out.append(text.substr(pos));
  return out;
}

bool UsesDate1904(std::string_view zip) {
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  try {
    archive.load();
    std::vector<unsigned char> buf;
    if (!ReadEntry(archive, WorkbookPart(archive), buf)) return false;
    for (const Element& e : ParseElements(buf)) {
      if (e.name != "workbookPr") continue;
      auto it = e.attrs.find("date1904");
      return it != e.attrs.end() && (it->second == "1" || it->second == "true");
    }
  } catch (const std::exception&) {
  }
  return false;
}

std::optional<int> ActiveTab(std::string_view zip) {
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  try {
    archive.load();
    std::vector<unsigned char> buf;
    if (!ReadEntry(archive, WorkbookPart(archive), buf)) return std::nullopt;
    for (const Element& e : ParseElements(buf)) {
      if (e.name != "workbookView") continue;
      auto it = e.attrs.find("activeTab");
      if (it == e.attrs.end()) return std::nullopt;
      char* end = nullptr;
      long tab = std::strtol(it->second.c_str(), &end, 10);
      if (end == it->second.c_str() || *end != '\0' || tab < 0 || tab > 65535) return std::nullopt;
      return static_cast<int>(tab);
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void ReadMissingCells(std::string_view zip, const MissingCellSink& sink,
                      const FilterBlankSink& blanks) {
  orcus::zip_archive_stream_blob stream(reinterpret_cast<const std::uint8_t*>(zip.data()),
                                        zip.size());
  orcus::zip_archive archive(&stream);
  archive.load();
  std::vector<unsigned char> buf;
  for (const PackageSheet& sheet : ListSheets(archive)) {
    if (sheet.chart) continue;
    const std::string& name = sheet.name;
    const std::string& part = sheet.part;
    if (!ReadEntry(archive, part, buf)) continue;
    // Only parts with such cells are read again.
    bool missing = false;
    for (std::string_view marker :
         {"inlineStr", "t=\"e\"", "t='e'", "t=\"str\"", "t='str'", "t=\"d\"", "t='d'", "t=\"b\"",
          "t='b'", " blank=\"1\"", " blank='1'", " blank=\"true\"", " blank='true'"})
      if (Contains(buf, marker)) {
        missing = true;
        break;
      }
    if (!missing) continue;
    MissingCells handler(name, sink, blanks);
    orcus::sax_parser<MissingCells> parser(reinterpret_cast<const char*>(buf.data()), buf.size(),
                                           handler);
    parser.parse();
  }
}

}  // namespace sp::io
