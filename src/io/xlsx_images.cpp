/*
 * Takes the pictures out of a sheet's drawing part and puts them on the host's Worksheet, with
 * sizes in pixels at 96 to the inch. DrawingReader turns the XML into Anchor records;
 * KeepSheetImages resolves each one's image through the drawing's relationships, works out place
 * and size, and adds it. Column widths and row heights come from the Worksheet, so they must be
 * set before the pictures are read. DrawingsRead gathers, over the sheets, which image parts were
 * kept and whether other shapes were met, and NameWhatDrawingsLose turns that into the list of
 * what is not kept.
 */
#include "io/xlsx_images.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <orcus/sax_parser.hpp>

namespace sp::io {

namespace {

// An inch has 914,400 EMU and here 96 pixels: 914400 / 96 = 9525.
constexpr double kEmuPerPixel = 9525;
// The most pictures kept of one sheet; a drawing with more is not read past them.
constexpr size_t kMaxPicturesPerSheet = 4000;

// A corner of a picture given by a cell (0-based) and offsets in EMU.
struct Corner {
  long long col = 0, colOff = 0, row = 0, rowOff = 0;
};

// One anchor of a drawing as written.
struct Anchor {
  enum class Kind { TwoCell, OneCell, Absolute } kind = Kind::TwoCell;
  // How a two-cell anchor follows the cells when they change; empty when the file does not say.
  std::string editAs;
  Corner from, to;
  long long x = 0, y = 0;    // an absolute anchor's position
  long long cx = 0, cy = 0;  // the anchor's own size (one-cell and absolute anchors)
  // The picture it holds, if one.
  bool picture = false;
  std::string name, description, embed;
  // Zero when the picture gives none; its size then comes from the anchor.
  long long picCx = 0, picCy = 0;  // the picture's own size (its transform)
};

// Text that starts with no number gives 0, and one too large gives the limit of long long, so
// callers must check the range themselves.
long long Number(std::string_view s) {
  std::string text(s);
  char* end = nullptr;
  long long n = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() ? 0 : n;
}

// Reads the anchors of a drawing part by the local names of its elements (the prefixes vary
// between programs). What an alternative content's fallback holds repeats its choice and is
// passed over; a picture inside a group is not taken out of it.
struct DrawingReader {
  // The parser calls these handlers on any document, so they must exist although nothing here
  // needs them.
  void doctype(const orcus::sax::doctype_declaration&) {}
  void start_declaration(std::string_view) {}
  void end_declaration(std::string_view) {}
  void attribute(std::string_view, std::string_view) {}
  // Called for each attribute before its element's start_element. Only the local name is kept, so
  // "r:embed" is found as "embed".
  void attribute(const orcus::sax::parser_attribute& a) {
    attrs_.emplace_back(std::string(a.name), std::string(a.value));
  }
  std::string Take(std::string_view name) const {
    for (const auto& [k, v] : attrs_)
      if (k == name) return v;
    return {};
  }
  bool Inside(std::string_view name) const {
    return std::find(stack_.begin(), stack_.end(), name) != stack_.end();
  }
  // The enclosing element, in both handlers: start_element pushes its own name last, and
  // end_element pops it first.
  std::string_view Parent() const {
    return stack_.empty() ? std::string_view() : std::string_view(stack_.back());
  }

  void start_element(const orcus::sax::parser_element& e) {
    // Empties the attributes on each way out, the early return included, so that none passes to
    // the next element.
    struct Clear {
      std::vector<std::pair<std::string, std::string>>& a;
      ~Clear() { a.clear(); }
    } clear{attrs_};
    std::string name(e.name);
    text_.clear();
    // skip_ is the depth inside a fallback: 1 at the fallback itself, one more for each element
    // within. Names still go on the stack, because end_element pops one every time.
    if (skip_ > 0 || name == "Fallback") {
      ++skip_;
      stack_.push_back(std::move(name));
      return;
    }
    if (name == "twoCellAnchor" || name == "oneCellAnchor" || name == "absoluteAnchor") {
      current_ = Anchor{};
      current_->kind = name == "twoCellAnchor"   ? Anchor::Kind::TwoCell
                       : name == "oneCellAnchor" ? Anchor::Kind::OneCell
                                                 : Anchor::Kind::Absolute;
      current_->editAs = Take("editAs");
      items_ = 0;
    } else if (current_) {
      // True for direct children of the anchor only. What lies deeper, such as the members of a
      // group, must not count as the anchor's object.
      const bool top = Parent() == "twoCellAnchor" || Parent() == "oneCellAnchor" ||
                       Parent() == "absoluteAnchor";
      if (top && (name == "pic" || name == "sp" || name == "grpSp" || name == "graphicFrame" ||
                  name == "cxnSp" || name == "contentPart")) {
        // Counts the anchor's objects; the end of the anchor needs exactly one to keep the
        // picture.
        ++items_;
        if (name == "pic") {
          current_->picture = true;
        } else if (name != "graphicFrame") {
          otherShapes = true;
        } else {
          // Whether a frame holds a chart is known only from the elements inside it, so the
          // decision waits for the frame's end.
          frame_ = true;
          frameIsChart_ = false;
        }
      } else if (name == "chart" && frame_) {
        frameIsChart_ = true;
      } else if (top && name == "ext") {
        current_->cx = Number(Take("cx"));
        current_->cy = Number(Take("cy"));
      } else if (top && name == "pos") {
        current_->x = Number(Take("x"));
        current_->y = Number(Take("y"));
      } else if (Parent() == "pic" || Inside("pic")) {
        if (name == "cNvPr" && Parent() == "nvPicPr") {
          current_->name = Take("name");
          current_->description = Take("descr");
        } else if (name == "blip") {
          current_->embed = Take("embed");
        } else if (name == "ext" && Parent() == "xfrm") {
          current_->picCx = Number(Take("cx"));
          current_->picCy = Number(Take("cy"));
        }
      }
    }
    stack_.push_back(std::move(name));
  }

  void end_element(const orcus::sax::parser_element& e) {
    std::string_view name = e.name;
    if (!stack_.empty()) stack_.pop_back();
    if (skip_ > 0) {
      --skip_;
      return;
    }
    if (!current_) return;
    // The name was popped above, so Parent() is the corner that holds this number.
    if (Parent() == "from" || Parent() == "to") {
      Corner& c = Parent() == "from" ? current_->from : current_->to;
      if (name == "col") c.col = Number(text_);
      if (name == "row") c.row = Number(text_);
      if (name == "colOff") c.colOff = Number(text_);
      if (name == "rowOff") c.rowOff = Number(text_);
    } else if (name == "graphicFrame" && frame_) {
      frame_ = false;
      if (!frameIsChart_) otherShapes = true;
    } else if (name == "twoCellAnchor" || name == "oneCellAnchor" || name == "absoluteAnchor") {
      // An anchor holds one object; one with more is not a picture kept alone.
      if (current_->picture && items_ == 1 && anchors.size() < kMaxPicturesPerSheet)
        anchors.push_back(std::move(*current_));
      else if (current_->picture)
        otherShapes = true;
      current_.reset();
    }
    // Text is cleared at each start and end, so a number never mixes with the white space around
    // it.
    text_.clear();
  }

  void characters(std::string_view s, bool) {
    // Enough for any number used here. A piece adds at most 64 bytes, and only while fewer than 64
    // are held, so long text cannot pile up.
    if (current_ && text_.size() < 64) text_.append(s.substr(0, 64));
  }

  std::vector<Anchor> anchors;
  bool otherShapes = false;

 private:
  std::vector<std::pair<std::string, std::string>> attrs_;
  std::vector<std::string> stack_;
  std::optional<Anchor> current_;
  int items_ = 0;
  int skip_ = 0;
  bool frame_ = false, frameIsChart_ = false;
  std::string text_;
};

// The readers below do not check bounds; the caller must know that the bytes exist. Going through
// unsigned char keeps a byte of 0x80 or more from spreading its sign: 00 00 01 2C gives 300.
std::uint32_t Be32(std::string_view b, size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8) |
         static_cast<unsigned char>(b[at + 3]);
}
std::uint32_t Be16(std::string_view b, size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) |
         static_cast<unsigned char>(b[at + 1]);
}
std::uint32_t Le16(std::string_view b, size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8) |
         static_cast<unsigned char>(b[at]);
}
// Signed, because a bitmap stored from the top down has a negative height.
std::int32_t Le32(std::string_view b, size_t at) {
  return static_cast<std::int32_t>(Le16(b, at) | (Le16(b, at + 2) << 16));
}

// Where (columns or rows) an absolute position in pixels falls: the line and the offset in it.
// A position past the last line is the last line's start.
template <class Size>
std::pair<int, double> LineAt(double pixels, int last, Size size) {
  int line = 1;
  // Takes whole lines off the position until the rest fits in one: with columns of 64 pixels, 150
  // leaves 86, then 22, so column 3 at offset 22. A hidden line has size 0 and is stepped over.
  while (line < last) {
    double s = size(line);
    if (pixels < s) break;
    pixels -= s;
    ++line;
  }
  if (line == last && pixels >= size(line)) pixels = 0;
  return {line, pixels};
}

}  // namespace

// Brings size and offsets into 0 to kMaxPicturePixels, with 0 for a value that is not finite. The
// offsets are taken from the image, so they must be set before the call.
void LimitPlacement(double width, double height, SheetImage& image) {
  auto limit = [](double v, double most) {
    return std::isfinite(v) ? std::clamp(v, 0.0, most) : 0;
  };
  image.width = limit(width, kMaxPicturePixels);
  image.height = limit(height, kMaxPicturePixels);
  image.dx = limit(image.dx, kMaxPicturePixels);
  image.dy = limit(image.dy, kMaxPicturePixels);
}

void PlaceOnPage(const Worksheet& ws, double x, double y, SheetImage& image) {
  // A position left of or above the sheet is moved to its edge.
  auto [col, dx] = LineAt(std::max(0.0, x), kMaxCols, [&](int c) { return ColumnPixels(ws, c); });
  auto [row, dy] = LineAt(std::max(0.0, y), kMaxRows, [&](int r) { return RowPixels(ws, r); });
  image.col = col, image.dx = dx, image.row = row, image.dy = dy;
}

double ColumnPixels(const Worksheet& ws, int col) {
  double w = ws.ColumnWidth(col);
  if (w <= 0) return 0;
  // The widths of a font whose digits are 7 pixels wide, with 5 pixels of margin.
  if (w < 1) return std::floor(w * 12 + 0.5);
  return std::floor(w * 7 + 0.5) + 5;
}

double RowPixels(const Worksheet& ws, int row) {
  RowProps p = ws.RowProperties(row);
  if (p.hidden) return 0;
  // A negative height means that the row has none of its own, and 15 points are used. Points
  // become pixels by 96 / 72 = 4 / 3: 15 gives 20.
  double h = p.height >= 0 ? p.height : 15;
  return std::floor(h * 4.0 / 3.0 + 0.5);
}

std::optional<SheetImage::Format> ImageFormatOf(std::string_view b) {
  using F = SheetImage::Format;
  // The least sizes cover the header fields that ImageSizeOf reads without a check: PNG up to byte
  // 23, GIF up to 9, BMP up to 25. The JPEG loop checks for itself.
  if (b.size() >= 24 && b.substr(0, 8) == "\x89PNG\r\n\x1a\n") return F::Png;
  if (b.size() >= 4 && b.substr(0, 3) == "\xff\xd8\xff") return F::Jpeg;
  if (b.size() >= 10 && (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a")) return F::Gif;
  if (b.size() >= 26 && b.substr(0, 2) == "BM") return F::Bmp;
  return std::nullopt;
}

std::optional<ImagePixels> ImageSizeOf(std::string_view b) {
  auto format = ImageFormatOf(b);
  if (!format) return std::nullopt;
  double width = 0, height = 0, xDpi = 96, yDpi = 96;
  switch (*format) {
    case SheetImage::Format::Png: {
      width = Be32(b, 16);
      height = Be32(b, 20);
      // The chunks after the header: a physical size in dots per metre sets the resolution.
      for (size_t at = 8; at + 12 <= b.size();) {
        std::uint32_t length = Be32(b, at);
        std::string_view type = b.substr(at + 4, 4);
        if (type == "pHYs" && length >= 9 && at + 17 <= b.size()) {
          // Unit 1 is the metre, and 0.0254 metres make an inch: 2835 dots per metre are about 72
          // per inch. Any other unit gives only a ratio and leaves 96.
          if (b[at + 16] == 1) {
            xDpi = Be32(b, at + 8) * 0.0254;
            yDpi = Be32(b, at + 12) * 0.0254;
          }
          break;
        }
        // The resolution has to come before the image data, so the walk can end there. A length
        // beyond the file ends it as well.
        if (type == "IDAT" || type == "IEND" || length > b.size()) break;
        // A chunk is its data plus 4 bytes each for length, type and checksum; the 13-byte header
        // chunk at 8 leads to 33.
        at += 12 + static_cast<size_t>(length);
      }
      break;
    }
    case SheetImage::Format::Jpeg: {
      for (size_t at = 2; at + 4 <= b.size();) {
        if (static_cast<unsigned char>(b[at]) != 0xff) break;
        unsigned marker = static_cast<unsigned char>(b[at + 1]);
        std::uint32_t length = Be16(b, at + 2);
        if (marker == 0xe0 && at + 18 <= b.size() &&
            b.substr(at + 4, 5) == std::string_view("JFIF\0", 5)) {
          unsigned units = static_cast<unsigned char>(b[at + 11]);
          double x = Be16(b, at + 12), y = Be16(b, at + 14);
          // Unit 1 is dots per inch and 2 dots per centimetre; with 0 the numbers are only a ratio
          // and 96 stays.
          if (units == 1) xDpi = x, yDpi = y;
          if (units == 2) xDpi = x * 2.54, yDpi = y * 2.54;
        }
        // The frame headers, which hold the size, are C0 to CF without C4, C8 and CC, which mark
        // other segments. Height comes before width in them.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
            marker != 0xcc) {
          if (at + 9 > b.size()) break;
          height = Be16(b, at + 5);
          width = Be16(b, at + 7);
          break;
        }
        // A segment's length counts its own two bytes, so less than 2 is no segment. Without a
        // frame header the size stays 0 and the result is nullopt.
        if (length < 2) break;
        at += 2 + length;
      }
      break;
    }
    case SheetImage::Format::Gif:
      width = Le16(b, 6);
      height = Le16(b, 8);
      break;
    case SheetImage::Format::Bmp:
      width = std::abs(static_cast<double>(Le32(b, 18)));
      height = std::abs(static_cast<double>(Le32(b, 22)));
      break;
  }
  if (xDpi <= 0) xDpi = 96;
  if (yDpi <= 0) yDpi = 96;
  if (width <= 0 || height <= 0) return std::nullopt;
  // Scaled from the image's resolution to 96 per inch: 600 pixels at 192 per inch give 300.
  return ImagePixels{width * 96 / xDpi, height * 96 / yDpi};
}

void KeepSheetImages(XlsxPackage& package, const PackageSheet& sheet, Worksheet& ws,
                     DrawingsRead& read) {
  if (sheet.part.empty() || sheet.kind != SheetKind::Worksheet) return;
  // A sheet has at most one drawing part; its pictures' images are the drawing's relations.
  std::string drawing = package.RelatedPart(sheet.part, "/drawing");
  if (drawing.empty()) return;
  const std::string* xml = package.Xml(drawing, false);
  if (!xml) return;
  DrawingReader reader;
  try {
    orcus::sax_parser<DrawingReader> parser(xml->data(), xml->size(), reader);
    parser.parse();
  } catch (const std::exception&) {
    // A damaged drawing: the pictures read before the damage are kept, the rest is named lost.
    reader.otherShapes = true;
  }
  // Added to what earlier sheets found, never reset, as the report covers the whole workbook.
  read.otherShapes |= reader.otherShapes;
  if (reader.anchors.empty()) return;
  std::map<std::string, std::string> media;
  try {
    media = package.RelatedParts(drawing);
  } catch (const std::exception&) {
    return;
  }
  // Pictures of this sheet that use the same image part share one copy of its bytes.
  std::map<std::string, std::shared_ptr<const std::string>> shared;
  for (const Anchor& a : reader.anchors) {
    auto part = media.find(a.embed);
    if (part == media.end()) continue;
    const std::string* bytes = package.PartBytes(part->second);
    if (!bytes) continue;
    auto format = ImageFormatOf(*bytes);
    // The size is not used here; an image whose size cannot be read is not kept. Pictures skipped
    // in this loop do not enter keptMedia, so their loss can be reported.
    if (!format || !ImageSizeOf(*bytes)) continue;
    SheetImage image;
    image.format = *format;
    image.name = a.name;
    image.description = a.description;
    auto px = [](long long emu) { return static_cast<double>(emu) / kEmuPerPixel; };
    auto colPx = [&](int c) { return ColumnPixels(ws, c); };
    auto rowPx = [&](int r) { return RowPixels(ws, r); };
    double width = px(a.picCx), height = px(a.picCy);
    if (a.kind == Anchor::Kind::Absolute) {
      image.placement = SheetImage::Placement::Fixed;
      PlaceOnPage(ws, px(a.x), px(a.y), image);
    } else {
      // Checked while still long long, so the casts to int below cannot lose anything.
      if (a.from.col < 0 || a.from.row < 0 || a.from.col >= kMaxCols || a.from.row >= kMaxRows)
        continue;
      image.col = static_cast<int>(a.from.col) + 1;
      image.row = static_cast<int>(a.from.row) + 1;
      image.dx = px(std::max(0LL, a.from.colOff));
      image.dy = px(std::max(0LL, a.from.rowOff));
      // A two-cell anchor that does not say otherwise moves and sizes with its cells.
      image.placement = a.kind == Anchor::Kind::OneCell || a.editAs == "oneCell"
                            ? SheetImage::Placement::Move
                        : a.editAs == "absolute" ? SheetImage::Placement::Fixed
                                                 : SheetImage::Placement::MoveAndSize;
    }
    if (width <= 0 || height <= 0) {
      if (a.kind == Anchor::Kind::TwoCell) {
        // The size the two corners span over the sheet's columns and rows.
        double w = -image.dx + px(a.to.colOff), h = -image.dy + px(a.to.rowOff);
        for (long long c = a.from.col; c < std::min<long long>(a.to.col, kMaxCols); ++c)
          w += colPx(static_cast<int>(c) + 1);
        for (long long r = a.from.row; r < std::min<long long>(a.to.row, kMaxRows); ++r)
          h += rowPx(static_cast<int>(r) + 1);
        width = w, height = h;
      } else {
        width = px(a.cx), height = px(a.cy);
      }
    }
    // A corner pair in the wrong order spans nothing and ends here.
    if (!(width > 0) || !(height > 0)) continue;
    LimitPlacement(width, height, image);
    auto& bytesOf = shared[part->second];
    if (!bytesOf) bytesOf = std::make_shared<const std::string>(*bytes);
    image.bytes = bytesOf;
    ws.AddImage(std::move(image));
    // Noted only once a picture using the part is on the sheet.
    read.keptMedia.insert(part->second);
  }
}

void NameWhatDrawingsLose(std::vector<std::string>& notKept, XlsxPackage& package,
                          const DrawingsRead& read) {
  // Stays true when the package has no media at all. The lowered name serves only to find the
  // folder; the lookup uses the name as the package spells it.
  bool everyImage = true;
  for (const std::string& name : package.PartNames()) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("/media/") != std::string::npos && !read.keptMedia.count(name))
      everyImage = false;
  }
  if (everyImage) std::erase(notKept, std::string("图片"));
  auto has = [&](const char* what) {
    return std::find(notKept.begin(), notKept.end(), what) != notKept.end();
  };
  if (read.otherShapes && !has("图形")) {
    // After what comes before it in the list's order.
    auto at = std::find_if(notKept.begin(), notKept.end(), [](const std::string& s) {
      return s != "图表" && s != "数据透视表" && s != "切片器" && s != "图片";
    });
    notKept.insert(at, "图形");
  }
}

}  // namespace sp::io
