/*
 * Turns each picture of the document into a SheetImage on its table's sheet, or counts it as lost.
 * A picture's table and size are checked first, then its first usable image part is looked up in
 * the package, and last its position is set and the bytes attached. Pictures from one part share a
 * single copy of the bytes within a call.
 */
#include "io/ods_images.h"

#include <map>
#include <memory>
#include <string>

#include "io/xlsx_images.h"

namespace sp::io {

int KeepOdsPictures(Package& package, const OdsDocument& doc,
                    const std::vector<Worksheet*>& sheets) {
  int lost = 0;
  std::map<std::string, std::shared_ptr<const std::string>> shared;
  // A point is 1/72 inch and a pixel 1/96, so 72 points become 96 pixels.
  constexpr double kPixelsPerPoint = 4.0 / 3.0;
  for (const OdsDocument::Picture& p : doc.pictures) {
    // !(x > 0) also turns away a NaN size, which x <= 0 would let through.
    if (p.table >= sheets.size() || !sheets[p.table] || !(p.width > 0) || !(p.height > 0)) {
      ++lost;
      continue;
    }
    // The first image of the frame that the host keeps (others are alternatives of it).
    const std::string* bytes = nullptr;
    std::string name;
    for (const std::string& href : p.images) {
      std::string_view path = href;
      if (path.substr(0, 2) == "./") path.remove_prefix(2);
      const std::string* b = nullptr;
      try {
        b = package.Part(path);
      } catch (const ImportFailure&) {
        b = nullptr;  // a damaged image: not kept, the rest of the file is
      }
      if (b && ImageFormatOf(*b) && ImageSizeOf(*b)) {
        bytes = b;
        // Stored without "./", so both spellings of a path find the same entry in shared.
        name = std::string(path);
        break;
      }
    }
    if (!bytes) {
      ++lost;
      continue;
    }
    Worksheet& ws = *sheets[p.table];
    SheetImage image;
    image.format = *ImageFormatOf(*bytes);
    image.name = p.name;
    image.description = p.description;
    if (p.row > 0 && p.col > 0) {
      image.row = p.row, image.col = p.col;
      image.dx = p.x * kPixelsPerPoint;
      image.dy = p.y * kPixelsPerPoint;
      image.placement = p.sized ? SheetImage::Placement::MoveAndSize : SheetImage::Placement::Move;
    } else {
      image.placement = SheetImage::Placement::Fixed;
      PlaceOnPage(ws, p.x * kPixelsPerPoint, p.y * kPixelsPerPoint, image);
    }
    LimitPlacement(p.width * kPixelsPerPoint, p.height * kPixelsPerPoint, image);
    auto& kept = shared[name];
    if (!kept) kept = std::make_shared<const std::string>(*bytes);
    image.bytes = kept;
    ws.AddImage(std::move(image));
  }
  return lost;
}

}  // namespace sp::io
