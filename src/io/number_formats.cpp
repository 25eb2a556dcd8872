/*
 * Maps built-in number format ids to format codes, and tells time-only formats from dates by
 * scanning a code's characters. The two functions keep no state and don't call each other, but
 * codes of the first suit the second: id 20 gives "h:mm", which counts as time only, id 22
 * "yyyy/m/d h:mm", which doesn't. Styles asks the table only for ids without a committed code of
 * their own.
 */
#include "io/number_formats.h"

namespace sp::io {

std::string BuiltinNumberFormat(size_t id) {
  switch (id) {
    case 0:
      return "General";
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 5:
      return "\"¥\"#,##0;\"¥\"\\-#,##0";
    case 6:
      return "\"¥\"#,##0;[Red]\"¥\"\\-#,##0";
    case 7:
      return "\"¥\"#,##0.00;\"¥\"\\-#,##0.00";
    case 8:
      return "\"¥\"#,##0.00;[Red]\"¥\"\\-#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?"
             "?/?"
             "?";
    // The short date of the zh-CN locale.
    case 14:
      return "yyyy/m/d";
    case 15:
      return "d-mmm-yy";
    case 16:
      return "d-mmm";
    case 17:
      return "mmm-yy";
    case 18:
      return "h:mm AM/PM";
    case 19:
      return "h:mm:ss AM/PM";
    case 20:
      return "h:mm";
    case 21:
      return "h:mm:ss";
    case 22:
      return "yyyy/m/d h:mm";
    case 27:
    case 36:
    case 50:
    case 57:
      return "yyyy\"年\"m\"月\"";
    case 28:
    case 29:
    case 51:
    case 53:
    case 54:
    case 58:
      return "m\"月\"d\"日\"";
    case 30:
      return "m-d-yy";
    case 31:
    case 52:
      return "yyyy\"年\"m\"月\"d\"日\"";
    case 32:
    case 55:
      return "h\"时\"mm\"分\"";
    case 33:
    case 56:
      return "h\"时\"mm\"分\"ss\"秒\"";
    case 34:
      return "上午/下午h\"时\"mm\"分\"";
    case 35:
      return "上午/下午h\"时\"mm\"分\"ss\"秒\"";
    case 37:
      return "#,##0 ;(#,##0)";
    case 38:
      return "#,##0 ;[Red](#,##0)";
    case 39:
      return "#,##0.00;(#,##0.00)";
    case 40:
      return "#,##0.00;[Red](#,##0.00)";
    case 45:
      return "mm:ss";
    case 46:
      return "[h]:mm:ss";
    case 47:
      return "mm:ss.0";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      // Ids such as 23 or 41 end here; Styles::Resolve then leaves the style's default number
      // format in place.
      return "";
  }
}

// A y, d, e or g outside quotes, escapes and brackets settles the answer as false at once, so
// "General" fails on its G. Otherwise one h or s is enough for true.
bool IsTimeOnlyFormat(const std::string& f) {
  bool time = false;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"') {
      size_t close = f.find('"', i + 1);
      if (close == std::string::npos) break;
      i = close;
      continue;
    }
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '[') {
      // [h], [mm] and [ss] are elapsed time; [Red], [$-804] and the like say nothing.
      size_t close = f.find(']', i);
      if (close == std::string::npos) break;
      // f[i + 1] exists because a ']' was found after i; | 0x20 lowers ASCII letters, so [H]
      // counts like [h].
      char first = static_cast<char>(f[i + 1] | 0x20);
      if (close > i + 1 && (first == 'h' || first == 'm' || first == 's')) time = true;
      i = close;
      continue;
    }
    char l = static_cast<char>(c | 0x20);
    if (l == 'y' || l == 'd' || l == 'e' || l == 'g') return false;
    if (l == 'h' || l == 's') time = true;
  }
  // "m" alone is a month; with h or s it is minutes.
  return time;
}

}  // namespace sp::io
