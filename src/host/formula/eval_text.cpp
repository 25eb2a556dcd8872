// Text rules of the evaluator: characters, letter case, wildcards, and the number formats of
// TEXT and FIXED.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/formula/eval_internal.h"

namespace sp::formula {

namespace {

// Calls f(codePoint, byteStart, byteEnd) for each character; a malformed byte is a character
// of its own (code point U+FFFD).
template <class F>
void EachChar(std::string_view s, F&& f) {
  int32_t i = 0, n = static_cast<int32_t>(s.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s.data(), i, n, c);
    if (c < 0) c = 0xFFFD;
    f(c, static_cast<size_t>(start), static_cast<size_t>(i));
  }
}

// A code point with no UTF-8 form, such as a surrogate, adds nothing to out.
void AppendCodePoint(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(buf, n, 4, c, error);
  if (error) return;
  out.append(buf, static_cast<size_t>(n));
}

// Each character maps to exactly one, so u_toupper leaves ß as it is instead of giving SS. The
// byte length can still change, so the reserve is only a first guess.
std::string MapText(std::string_view s, UChar32 (*map)(UChar32)) {
  std::string out;
  out.reserve(s.size());
  EachChar(s, [&](UChar32 c, size_t b, size_t e) {
    if (c < 0x80) {
      // Relies on the map keeping ASCII within ASCII, since the result is cut to one byte.
      out += static_cast<char>(map(c));
    } else if (c == 0xFFFD && e - b == 1) {
      // A real U+FFFD takes three bytes, so a width of one marks a malformed byte, which is kept
      // as it was.
      out.append(s.substr(b, 1));
    } else {
      AppendCodePoint(out, map(c));
    }
  });
  return out;
}

UChar32 Fold(UChar32 c) { return u_foldCase(c, U_FOLD_CASE_DEFAULT); }

}  // namespace

// Equal texts can differ in byte length, as the Kelvin sign and k do, so comparing sizes first
// would give wrong answers.
bool TextEqualsIgnoreCase(std::string_view a, std::string_view b) {
  return CompareTextIgnoreCase(a, b) == 0;
}

// The order is that of folded code points, not of a language's collation, and a prefix comes
// before the longer text: "ab" against "ABC" gives -1. Both sides are folded while being read, so
// nothing is allocated and the first difference ends the work.
int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
  int32_t i = 0, j = 0, n = static_cast<int32_t>(a.size()), m = static_cast<int32_t>(b.size());
  while (i < n && j < m) {
    UChar32 x, y;
    U8_NEXT(a.data(), i, n, x);
    U8_NEXT(b.data(), j, m, y);
    x = Fold(x < 0 ? 0xFFFD : x);
    y = Fold(y < 0 ? 0xFFFD : y);
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < n) return 1;
  if (j < m) return -1;
  return 0;
}

namespace detail {

std::string FoldCase(std::string_view s) { return MapText(s, Fold); }
std::string UpperText(std::string_view s) { return MapText(s, u_toupper); }
std::string LowerText(std::string_view s) { return MapText(s, u_tolower); }

// Character k spans starts[k] to starts[k + 1], and the closing entry makes this hold for the last
// one too. "a中b" gives 0, 1, 4, 5; an empty text gives a single 0.
std::vector<size_t> CharStarts(std::string_view s) {
  std::vector<size_t> starts;
  EachChar(s, [&](UChar32, size_t b, size_t) { starts.push_back(b); });
  starts.push_back(s.size());
  return starts;
}

size_t CharCount(std::string_view s) {
  size_t n = 0;
  EachChar(s, [&](UChar32, size_t, size_t) { ++n; });
  return n;
}

// "~" counts as well, because a pattern like "a~*" has to go through WildcardMatch to lose its
// escape.
bool HasWildcards(std::string_view s) { return s.find_first_of("*?~") != std::string_view::npos; }

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  // Code points, folded; a pattern item is a character, "?" (any one) or "*" (any run).
  struct Item {
    UChar32 c;
    bool any, run;
  };
  std::vector<Item> p;
  bool quoted = false;
  EachChar(pattern, [&](UChar32 c, size_t, size_t) {
    // The character after "~" is literal, so "~*" is a star and "~~" a tilde.
    if (!quoted && c == '~') {
      quoted = true;
      return;
    }
    bool special = !quoted && (c == '*' || c == '?');
    p.push_back(Item{Fold(c), special && c == '?', special && c == '*'});
    quoted = false;
  });
  // A "~" at the very end has nothing to quote and stands for itself.
  if (quoted) p.push_back(Item{'~', false, false});
  std::vector<UChar32> t;
  EachChar(text, [&](UChar32 c, size_t, size_t) { t.push_back(Fold(c)); });
  // Greedy matching with one point to go back to (the last "*").
  size_t i = 0, j = 0, star = SIZE_MAX, mark = 0;
  while (j < t.size()) {
    // The run test matters: a "*" item also holds '*' in c and would otherwise be used up by a
    // star in the text.
    if (i < p.size() && !p[i].run && (p[i].any || p[i].c == t[j])) {
      ++i, ++j;
    } else if (i < p.size() && p[i].run) {
      // The run starts out empty; mark is the text position where the items after the star are
      // being tried.
      star = i++;
      mark = j;
    } else if (star != SIZE_MAX) {
      // Lets the last star take one more character and retries the items after it. With "a*b" on
      // "axbb", the first b matches too early, so mark moves on to the final b and the whole text
      // is covered.
      i = star + 1;
      j = ++mark;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i].run) ++i;
  return i == p.size();
}

// ---- number formats

namespace {

// Takes digits only: a sign would be counted as a digit and "-123" would become "-,123".
std::string GroupThousands(const std::string& digits) {
  std::string out;
  int n = static_cast<int>(digits.size());
  for (int i = 0; i < n; ++i) {
    out += digits[i];
    int left = n - 1 - i;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out;
}

// One section of a format, split into its parts.
struct Section {
  std::string text;  // the section as written
  bool date = false;
};

// There is at least one section, even for an empty format. Quotes and backslashes stay in the text
// because the later passes parse them again; here they only keep a ';' from splitting, so 0;"a;b"
// has two sections.
std::vector<std::string> SplitSections(std::string_view f) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '\\' && i + 1 < f.size()) {
      out.back() += c;
      out.back() += f[++i];
      continue;
    }
    if (!quoted && c == ';') {
      out.emplace_back();
      continue;
    }
    out.back() += c;
  }
  return out;
}

// Looks for a date or time letter outside quotes, escapes and brackets. A bracket counts only when
// it opens with h, m or s, so the d in [Red] does not turn a number format into a date.
bool IsDateSection(std::string_view s) {
  bool quoted = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c == '[') {
      size_t close = s.find(']', i);
      std::string_view in = s.substr(i + 1, close == std::string_view::npos ? 0 : close - i - 1);
      if (!in.empty() && (in[0] == 'h' || in[0] == 'H' || in[0] == 'm' || in[0] == 'M' ||
                          in[0] == 's' || in[0] == 'S'))
        return true;
      if (close == std::string_view::npos) break;
      i = close;
      continue;
    }
    char l = static_cast<char>(c | 0x20);
    if (l == 'y' || l == 'd' || l == 'h' || l == 's' || l == 'm' || l == 'e') return true;
    if (c == 'a' || c == 'A') {
      if (s.substr(i, 5) == "AM/PM" || s.substr(i, 5) == "am/pm" || s.substr(i, 3) == "aaa")
        return true;
    }
  }
  return false;
}

const char* const kMonthNames[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
const char* const kDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};
const char* const kChineseDays[] = {"日", "一", "二", "三", "四", "五", "六"};

// The width is a minimum: a longer number is printed in full.
std::string Pad(long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*ld", width, v);
  return buf;
}

std::string FormatDate(double serial, std::string_view s) {
  // This text is a marker that FormatText turns into an error value.
  if (serial < 0 || serial >= 2958466) return "#VALUE!";
  // Rounded to the second, so 0.9999999 is the next day.
  double whole = std::floor(serial);
  long secs = std::lround((serial - whole) * 86400.0);
  // The carry has to come before SerialToDate, or the date would lag a day behind a time rounded
  // up to midnight.
  if (secs >= 86400) whole += 1, secs -= 86400;
  DateParts p = SerialToDate(whole);
  // Serial 0 is shown as day 0 of January 1900, so a bare time such as 0.5 prints 0 for "d".
  if (whole == 0) p.year = 1900, p.month = 1, p.day = 0;
  long hour = secs / 3600, minute = secs / 60 % 60, second = secs % 60;
  int weekday = static_cast<int>(std::fmod(whole + 6, 7));  // 0: Sunday; serial 1 is a Sunday
  bool ampm =
      s.find("AM/PM") != std::string_view::npos || s.find("am/pm") != std::string_view::npos;
  std::string out;
  // Plain characters leave this set, so the ':' in "h:mm" does not hide the hour. In "yyyy-mm-dd
  // hh:mm" the first mm is therefore the month and the second the minutes.
  bool lastWasHour = false;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    // Counts the same letter in either case from i on. It reads i by reference, so it must be
    // called before i moves.
    auto run = [&](char ch) {
      size_t j = i;
      while (j < s.size() && (s[j] | 0x20) == ch) ++j;
      return j - i;
    };
    if (c == '"') {
      size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) close = s.size();
      out.append(s.substr(i + 1, close - i - 1));
      // An unclosed quote was taken to the end of the format, and i then passes the size and ends
      // the loop.
      i = close + 1;
      continue;
    }
    if (c == '\\' && i + 1 < s.size()) {
      out += s[i + 1];
      i += 2;
      continue;
    }
    if (c == '[') {
      size_t close = s.find(']', i);
      if (close == std::string_view::npos) break;
      std::string_view in = s.substr(i + 1, close - i - 1);
      // Bracketed hours and minutes count from serial 0 instead of wrapping: 1.5 gives 36 for [h]
      // and 2160 for [m].
      if (!in.empty() && (in[0] | 0x20) == 'h')
        out += Pad(static_cast<long>(whole) * 24 + hour, static_cast<int>(in.size()));
      else if (!in.empty() && (in[0] | 0x20) == 'm')
        out +=
            Pad((static_cast<long>(whole) * 24 + hour) * 60 + minute, static_cast<int>(in.size()));
      i = close + 1;
      continue;
    }
    char l = static_cast<char>(c | 0x20);
    if (l == 'y') {
      size_t n = run('y');
      out += n <= 2 ? Pad(p.year % 100, 2) : Pad(p.year, 4);
      i += n;
      lastWasHour = false;
    } else if (l == 'm' && (i + 2 >= s.size() || s.substr(i, 5) != "m/pm")) {
      size_t n = run('m');
      // Minutes after an hour or before seconds, else months.
      size_t k = i + n;
      while (k < s.size() && (s[k] == ':' || s[k] == ' ')) ++k;
      bool minutes = lastWasHour || (k < s.size() && (s[k] | 0x20) == 's');
      if (minutes) {
        out += Pad(minute, n >= 2 ? 2 : 1);
      } else if (n <= 2) {
        out += Pad(p.month, static_cast<int>(n));
      } else if (n == 3) {
        out += std::string(kMonthNames[p.month - 1]).substr(0, 3);
      } else {
        out += kMonthNames[p.month - 1];
      }
      i += n;
      lastWasHour = false;
    } else if (l == 'd') {
      size_t n = run('d');
      if (n <= 2)
        out += Pad(p.day, static_cast<int>(n));
      else if (n == 3)
        out += std::string(kDayNames[weekday]).substr(0, 3);
      else
        out += kDayNames[weekday];
      i += n;
      lastWasHour = false;
    } else if (l == 'h') {
      size_t n = run('h');
      long h = hour;
      // On the 12-hour clock both 0 and 12 print as 12, and 13 as 1. The marker usually follows
      // the hour, which is why ampm was searched for before the loop.
      if (ampm) h = h % 12 == 0 ? 12 : h % 12;
      out += Pad(h, n >= 2 ? 2 : 1);
      i += n;
      lastWasHour = true;
    } else if (l == 's') {
      size_t n = run('s');
      out += Pad(second, n >= 2 ? 2 : 1);
      i += n;
      lastWasHour = false;
    } else if (l == 'e') {
      out += Pad(p.year, 4);
      i += run('e');
    } else if (s.substr(i, 5) == "AM/PM" || s.substr(i, 5) == "am/pm") {
      out += hour < 12 ? "AM" : "PM";
      i += 5;
    } else if (s.substr(i, 4) == "aaaa") {
      // Tested before "aaa", which would also match the first three of these letters.
      out += std::string("星期") + kChineseDays[weekday];
      i += 4;
    } else if (s.substr(i, 3) == "aaa") {
      out += kChineseDays[weekday];
      i += 3;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// One pass sorts the section into literals and digit patterns, then the scaled absolute value is
// printed with printf and trimmed or padded to the patterns. With withSign false a negative value
// gets no minus, because its section shows the sign in its own way.
std::string FormatNumberSection(double x, std::string_view s, bool withSign) {
  // Literal text before, inside and after the digits; placeholders 0 # ?; "." "," "%" "E".
  std::string before, after, intPattern, fracPattern, expPattern;
  bool seenDigits = false, seenDot = false, seenExp = false, thousands = false, percent = false;
  int scale = 0;  // commas after the digits: thousands
  std::string* lit = &before;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) close = s.size();
      lit->append(s.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '\\' && i + 1 < s.size()) {
      *lit += s[++i];
    } else if (c == '[') {
      size_t close = s.find(']', i);
      i = close == std::string_view::npos ? s.size() : close;
    } else if (c == '_' || c == '*') {
      if (i + 1 < s.size()) ++i;
      // "_" stands for a gap as wide as the next character and gives one space; "*" and its fill
      // character give nothing.
      if (c == '_') *lit += ' ';
    } else if (c == '0' || c == '#' || c == '?') {
      if (seenExp)
        expPattern += c;
      else if (seenDot)
        fracPattern += c;
      else
        intPattern += c;
      seenDigits = true;
      lit = &after;
      // Commas counted so far turned out not to be at the end, so they no longer divide.
      scale = 0;
    } else if (c == '.' && !seenDot && !seenExp) {
      seenDot = true;
      seenDigits = true;
      lit = &after;
    } else if (c == ',' && seenDigits && !seenDot) {
      // A comma between digits groups thousands; commas at the end divide by 1000.
      if (i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '#' || s[i + 1] == '?'))
        thousands = true;
      else
        ++scale;
    } else if ((c == 'E' || c == 'e') && seenDigits && i + 1 < s.size() &&
               (s[i + 1] == '+' || s[i + 1] == '-')) {
      seenExp = true;
      ++i;
    } else if (c == '%') {
      percent = true;
      *lit += '%';
    } else {
      *lit += c;
    }
  }
  if (percent) x *= 100;
  // The value is scaled before it is rounded: 1234567 with "0,," becomes 1.234567 and prints as 1.
  for (int k = 0; k < scale; ++k) x /= 1000;
  bool negative = x < 0;
  x = std::fabs(x);
  std::string body;
  // A section without placeholders shows its literals and leaves the number out.
  if (!seenDigits) {
    body = "";
  } else if (seenExp) {
    int decimals = std::min(static_cast<int>(fracPattern.size()), 30);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.*E", decimals, x);
    std::string t = buf;
    size_t e = t.find('E');
    std::string mant = t.substr(0, e);
    int exp = std::atoi(t.c_str() + e + 1);
    body = mant + "E" + (exp < 0 ? "-" : "+") +
           Pad(std::abs(exp), std::max<int>(1, static_cast<int>(expPattern.size())));
  } else {
    // With at most 30 decimals even the largest double, which has 309 integer digits, fits in buf.
    if (fracPattern.size() > 30) fracPattern.resize(30);
    int decimals = static_cast<int>(fracPattern.size());
    double r = Round(x, decimals);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
    std::string t = buf;
    size_t dot = t.find('.');
    std::string ip = t.substr(0, dot), fp = dot == std::string::npos ? "" : t.substr(dot + 1);
    // Optional digits (#) at the end of the fraction drop their zeros.
    while (!fp.empty() && fp.size() > fracPattern.size()) fp.pop_back();
    // Works back from the last decimal and stops at a nonzero digit or a "0" placeholder. 2.5 with
    // "0.0##" is first "2.500", loses two zeros and ends as "2.5". A "?" leaves a space, so that
    // columns stay aligned.
    for (size_t k = fp.size(); k > 0; --k) {
      char pc = fracPattern[k - 1];
      if (fp[k - 1] != '0' || pc == '0') break;
      if (pc == '#') fp.pop_back();
      if (pc == '?') fp[k - 1] = ' ';
    }
    size_t minInt = std::count(intPattern.begin(), intPattern.end(), '0');
    // Without a "0" before the point, 0.5 prints as ".5" under "#.0".
    if (ip == "0" && minInt == 0) ip.clear();
    while (ip.size() < minInt) ip = "0" + ip;
    // Grouping comes after the padding so that added zeros are grouped too: 7 with "0,000" gives
    // "0,007".
    if (thousands) ip = GroupThousands(ip);
    body = ip;
    if (seenDot) body += "." + fp;
    // A value that rounds to zero loses its minus: -0.001 with "0.00" gives "0.00".
    if (negative && withSign && std::strspn(t.c_str(), "0.") == t.size()) negative = false;
  }
  // The minus goes ahead of the leading literal, so -5 with "$0" gives "-$5".
  return (negative && withSign ? "-" : "") + before + body + after;
}

}  // namespace

// Errors pass through, and a text that reads as a number is formatted as one. The sign of the
// number then picks the section, which goes to the general, text, date or number rules in that
// order.
Value FormatText(const Value& v, std::string_view format) {
  if (v.IsError()) return v;
  std::vector<std::string> sections = SplitSections(format);
  Value n = v;
  if (v.IsText()) {
    auto d = TextToNumber(v.text());
    if (!d) {
      // Texts go through a fourth section's "@", else stay as they are.
      if (sections.size() >= 4) {
        std::string out;
        const std::string& s = sections[3];
        for (size_t i = 0; i < s.size(); ++i) {
          if (s[i] == '@') {
            out += v.text();
          } else if (s[i] == '"') {
            size_t close = s.find('"', i + 1);
            if (close == std::string::npos) close = s.size();
            out += s.substr(i + 1, close - i - 1);
            i = close;
          } else {
            out += s[i];
          }
        }
        return Value::Text(out);
      }
      return v;
    }
    n = Value::Number(*d);
  } else if (v.kind() == ValueKind::Boolean) {
    return Value::Text(v.boolean() ? "TRUE" : "FALSE");
  }
  double x = n.number();
  std::string section = sections[0];
  bool withSign = true;
  // An empty second section is passed over, and the first then prints the minus. With
  // "#,##0;(#,##0)", -1234 takes the second and gives "(1,234)".
  if (x < 0 && sections.size() >= 2 && !sections[1].empty()) {
    section = sections[1];
    withSign = false;
  } else if (x == 0 && sections.size() >= 3) {
    // This section may be empty, which prints a zero as nothing.
    section = sections[2];
  }
  std::string trimmed = section;
  if (trimmed.empty() && sections.size() == 1) return Value::Text("");
  // Must come before the date test, which would take the "e" of General for a date letter.
  if (TextEqualsIgnoreCase(trimmed, "General") || trimmed == "G/通用格式")
    return Value::Text(FormatGeneralNumber(x));
  if (trimmed == "@") return ToText(n);
  if (IsDateSection(section)) {
    std::string t = FormatDate(x, section);
    if (t == "#VALUE!") return Value::Error(ErrorCode::Value);
    return Value::Text(t);
  }
  if (!withSign) x = std::fabs(x);
  return Value::Text(FormatNumberSection(x, section, withSign));
}

// The sign is read from the rounded value, so -0.001 at two decimals gives "0.00" and not "-0.00".
std::string FixedText(double x, int decimals, bool noCommas) {
  double r = Round(x, decimals);
  // A negative count still reaches Round, but printf would treat a negative precision as missing
  // and print six decimals.
  int shown = std::max(decimals, 0);
  char buf[400];
  // Printed without its sign because GroupThousands expects digits only.
  std::snprintf(buf, sizeof buf, "%.*f", shown, std::fabs(r));
  std::string t = buf;
  size_t dot = t.find('.');
  // Here fp keeps its point, so it can be appended as it stands or be empty.
  std::string ip = t.substr(0, dot), fp = dot == std::string::npos ? "" : t.substr(dot);
  if (!noCommas) ip = GroupThousands(ip);
  return (r < 0 ? "-" : "") + ip + fp;
}

}  // namespace detail
}  // namespace sp::formula
