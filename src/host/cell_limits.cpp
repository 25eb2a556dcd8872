#include "host/cell_limits.h"

#include "host/geometry.h"

namespace sp {

std::size_t OverlongTextChars(std::string_view text) {
  // A UTF-8 character takes at least one byte.
  if (text.size() <= kMaxCellTextChars) return 0;
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n > kMaxCellTextChars ? n : 0;
}

std::size_t OverlongStoredChars(const Value& v, bool typed) {
  if (!v.IsText() || v.text().size() <= kMaxCellTextChars) return 0;
  if (!typed) return OverlongTextChars(v.text());
  Value stored = TypedInput(v);
  return stored.IsText() ? OverlongTextChars(stored.text()) : 0;
}

std::string OverlongTextMessage(const std::string& sheet, int row, int col, std::size_t chars) {
  return "工作表“" + sheet + "”单元格 " + RelativeAddress(Rect{row, col, row, col}) + " 的文本有 " +
         std::to_string(chars) + " 个字符，超过了一个单元格最多能容纳的 " +
         std::to_string(kMaxCellTextChars) + " 个字符，无法写入。";
}

}  // namespace sp
