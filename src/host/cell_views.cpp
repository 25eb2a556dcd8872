// Reading blocks of cells as views of the sheet's own values, without copying texts.

#include <algorithm>

#include "host/workbook.h"

namespace sp {

void Worksheet::ReadBlockViews(const Rect& r, std::vector<CellView>& out) const {
  CheckCells();
  if (!r.InSheet()) throw HostError("地址超出工作表范围（工作表最多 65536 行、256 列）。");
  out.assign(static_cast<size_t>(r.rows()) * r.cols(), CellView{});
  const size_t width = static_cast<size_t>(r.cols());
  const int lastCol = std::min(r.c2, static_cast<int>(cols_.size()));
  // Bands of rows, so that the part of `out` being filled stays in cache while the columns
  // are walked.
  constexpr int kBand = 256;
  for (int band = r.r1; band <= r.r2; band += kBand) {
    const int bandEnd = std::min(r.r2, band + kBand - 1);
    for (int c = r.c1; c <= lastCol; ++c) {
      const auto& column = cols_[c - 1];
      const int last = std::min(bandEnd, static_cast<int>(column.size()));
      CellView* at = out.data() + (c - r.c1);
      for (int row = band; row <= last; ++row) {
        const Slot& s = column[row - 1];
        if (s.kind == ValueKind::Empty) continue;
        CellView& v = at[(row - r.r1) * width];
        v.kind = s.kind;
        if (s.kind == ValueKind::Text) {
          std::string_view t = texts_.Get(s.text);
          v.chars = t.data();
          v.length = static_cast<std::uint32_t>(t.size());
        } else {
          v.number = s.num;
        }
      }
    }
  }
}

}  // namespace sp
