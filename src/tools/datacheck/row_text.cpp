#include "tools/datacheck/row_text.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "common/keyed_table.h"

namespace sp::datacheck {

namespace {

constexpr size_t kNumberRoom = kGeneralNumberRoom;

// Writes the general form of a number at p; returns the end.
char* WriteNumber(char* p, double d) { return WriteGeneralNumber(p, d); }

// Uniform access to the cells of a Block row and of a row of views.
ValueKind KindOf(const Value& v) { return v.kind(); }
ValueKind KindOf(const CellView& v) { return v.kind; }
std::string_view TextOf(const Value& v) { return v.text(); }
std::string_view TextOf(const CellView& v) { return v.text(); }
double NumberOf(const Value& v) { return v.number(); }
double NumberOf(const CellView& v) { return v.number; }
const Value& AsValue(const Value& v) { return v; }
Value AsValue(const CellView& v) { return ToValue(v); }

template <class Cell>
bool IsFiniteNumber(const Cell& v) {
  return (KindOf(v) == ValueKind::Number || KindOf(v) == ValueKind::Currency) &&
         std::isfinite(NumberOf(v));
}

// Builds a row text straight into the buffer when every cell is empty, a text or a finite
// number; returns false otherwise. `before` puts the separator before each cell, otherwise
// after it.
template <class Cell>
bool BuildRowTextFast(std::string& out, const Cell* cells, int n, bool before) {
  size_t need = 0;
  for (int j = 0; j < n; ++j) {
    const Cell& v = cells[j];
    if (KindOf(v) == ValueKind::Text) {
      need += TextOf(v).size();
    } else if (IsFiniteNumber(v)) {
      need += kNumberRoom;
    } else if (KindOf(v) != ValueKind::Empty) {
      return false;
    }
  }
  need += static_cast<size_t>(n) * kRecordSeparator.size();
  out.resize(need);
  char* p = out.data();
  auto separator = [&p] {
    std::memcpy(p, kRecordSeparator.data(), kRecordSeparator.size());
    p += kRecordSeparator.size();
  };
  for (int j = 0; j < n; ++j) {
    const Cell& v = cells[j];
    if (before) separator();
    if (KindOf(v) == ValueKind::Text) {
      std::string_view t = TextOf(v);
      if (!t.empty()) std::memcpy(p, t.data(), t.size());
      p += t.size();
    } else if (KindOf(v) != ValueKind::Empty) {
      p = WriteNumber(p, NumberOf(v));
    }
    if (!before) separator();
  }
  out.resize(static_cast<size_t>(p - out.data()));
  return true;
}

template <class Cell>
void BuildRowText(std::string& out, const Cell* cells, int n, bool before) {
  if (BuildRowTextFast(out, cells, n, before)) return;
  out.clear();
  for (int j = 0; j < n; ++j) {
    if (before) out += kRecordSeparator;
    AppendTextForm(out, AsValue(cells[j]));
    if (!before) out += kRecordSeparator;
  }
}

// Room for a length written by PutLength (a 32-bit length, seven bits a byte).
constexpr size_t kLengthRoom = 5;

// Writes a length at p, seven bits a byte, low bits first, the high bit set on every byte but
// the last; returns the end.
char* PutLength(char* p, size_t n) {
  while (n >= 0x80) {
    *p++ = static_cast<char>((n & 0x7F) | 0x80);
    n >>= 7;
  }
  *p++ = static_cast<char>(n);
  return p;
}

template <class Cell>
void BuildIdentity(std::string& out, const Cell* cells, int n) {
  size_t need = 0;
  bool plain = true;  // every cell empty, a text or a finite number
  for (int j = 0; j < n && plain; ++j) {
    const Cell& v = cells[j];
    if (KindOf(v) == ValueKind::Text) {
      need += kLengthRoom + TextOf(v).size();
    } else if (IsFiniteNumber(v)) {
      need += 1 + kNumberRoom;
    } else if (KindOf(v) == ValueKind::Empty) {
      need += 1;
    } else {
      plain = false;
    }
  }
  if (plain) {
    out.resize(need);
    char* p = out.data();
    for (int j = 0; j < n; ++j) {
      const Cell& v = cells[j];
      if (KindOf(v) == ValueKind::Text) {
        std::string_view t = TextOf(v);
        p = PutLength(p, t.size());
        if (!t.empty()) std::memcpy(p, t.data(), t.size());
        p += t.size();
      } else if (KindOf(v) == ValueKind::Empty) {
        *p++ = 0;
      } else {
        char* digits = p + 1;  // a number's text is shorter than 128 characters
        char* end = WriteNumber(digits, NumberOf(v));
        *p = static_cast<char>(end - digits);
        p = end;
      }
    }
    out.resize(static_cast<size_t>(p - out.data()));
    return;
  }
  out.clear();
  std::string form;
  for (int j = 0; j < n; ++j) {
    form.clear();
    AppendTextForm(form, AsValue(cells[j]));
    char length[kLengthRoom];
    out.append(length, PutLength(length, form.size()));
    out += form;
  }
}

template <class Cell>
void BuildCaseless(CaselessRow& out, const Cell* cells, int n) {
  out.text.clear();
  out.ends.clear();
  for (int j = 0; j < n; ++j) {
    const Cell& v = cells[j];
    if (KindOf(v) == ValueKind::Text) {
      AppendCaselessForm(out.text, TextOf(v));
    } else if (IsFiniteNumber(v)) {
      char buf[kNumberRoom];
      AppendCaselessForm(out.text, std::string_view(buf, WriteNumber(buf, NumberOf(v)) - buf));
    } else if (KindOf(v) != ValueKind::Empty) {
      AppendCaselessForm(out.text, TextForm(AsValue(v)));
    }
    out.ends.push_back(static_cast<std::uint32_t>(out.text.size()));
  }
}

}  // namespace

void BuildRowIdentity(std::string& out, const Block& block, int row) {
  BuildIdentity(out, &block(row, 1), block.cols());
}
void BuildRowIdentity(std::string& out, const CellView* cells, int count) {
  BuildIdentity(out, cells, count);
}

void BuildCaselessRow(CaselessRow& out, const Block& block, int row) {
  BuildCaseless(out, &block(row, 1), block.cols());
}
void BuildCaselessRow(CaselessRow& out, const CellView* cells, int count) {
  BuildCaseless(out, cells, count);
}

Value ToValue(const CellView& cell) {
  switch (cell.kind) {
    case ValueKind::Empty:
      return Value();
    case ValueKind::Number:
      return Value::Number(cell.number);
    case ValueKind::Text:
      return Value::Text(std::string(cell.text()));
    case ValueKind::Boolean:
      return Value::Boolean(cell.number != 0);
    case ValueKind::Date:
      return Value::Date(cell.number);
    case ValueKind::Currency:
      return Value::Currency(cell.number);
    case ValueKind::Error:
      return Value::Error(static_cast<ErrorCode>(static_cast<int>(cell.number)));
  }
  return Value();
}

void AppendTextForm(std::string& out, const Value& v) {
  if (v.kind() == ValueKind::Text) {
    out += v.text();
  } else if (IsFiniteNumber(v)) {
    char buf[kNumberRoom];
    out.append(buf, WriteNumber(buf, v.number()));
  } else if (v.kind() != ValueKind::Empty) {
    out += TextForm(v);
  }
}

void BuildRecordKey(std::string& out, const Block& block, int row) {
  BuildRowText(out, &block(row, 1), block.cols(), true);
}
void BuildRecordKey(std::string& out, const CellView* cells, int count) {
  BuildRowText(out, cells, count, true);
}

void BuildClearingText(std::string& out, const Block& block, int row) {
  BuildRowText(out, &block(row, 1), block.cols(), false);
}
void BuildClearingText(std::string& out, const CellView* cells, int count) {
  BuildRowText(out, cells, count, false);
}

bool IsEmptyCell(const Value& v) {
  return v.kind() == ValueKind::Empty || (v.kind() == ValueKind::Text && v.text().empty());
}

bool IsEmptyRow(const Block& block, int row) {
  for (int c = 1; c <= block.cols(); ++c)
    if (!IsEmptyCell(block(row, c))) return false;
  return true;
}

namespace {

void AppendUtf8(std::string& out, const UChar* s, int32_t n) {
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U16_NEXT(s, i, n, c);
    char buf[4];
    int32_t k = 0;
    UBool bad = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(buf), k, 4, c, bad);
    if (!bad) out.append(buf, k);
  }
}

// Full case folding of one code point, appended as UTF-8.
void AppendFolded(std::string& out, UChar32 c) {
  UChar src[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(src, n, c);
  UChar dst[8];
  UErrorCode err = U_ZERO_ERROR;
  int32_t m = u_strFoldCase(dst, 8, src, n, U_FOLD_CASE_DEFAULT, &err);
  if (U_FAILURE(err)) {
    AppendUtf8(out, src, n);
    return;
  }
  AppendUtf8(out, dst, m);
}

// The half-width and full-width forms block U+FF00..U+FFEF: for each character of width type
// wide or narrow (letters, digits, punctuation, signs, katakana, hangul), its ordinary
// counterpart, case-folded; empty for the others.
constexpr UChar32 kWidthFirst = 0xFF00, kWidthLast = 0xFFEF;
constexpr UChar32 kIdeographicSpace = 0x3000;
// The half-width voiced and semi-voiced sound marks, and their full-width spacing forms.
constexpr UChar32 kHalfVoiced = 0xFF9E, kHalfSemiVoiced = 0xFF9F;
constexpr UChar32 kVoiced = 0x309B, kSemiVoiced = 0x309C;
// Their combining forms, which a katakana before them takes in.
constexpr UChar32 kCombiningVoiced = 0x3099, kCombiningSemiVoiced = 0x309A;
// Half-width katakana that a sound mark may follow.
constexpr UChar32 kHalfKanaFirst = 0xFF66, kHalfKanaLast = 0xFF9D;

const std::array<std::string, kWidthLast - kWidthFirst + 1>& WidthTable() {
  static const auto table = [] {
    std::array<std::string, kWidthLast - kWidthFirst + 1> t;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
    if (U_FAILURE(err)) return t;
    for (UChar32 c = kWidthFirst; c <= kWidthLast; ++c) {
      int type = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE);
      if (type != U_DT_WIDE && type != U_DT_NARROW) continue;
      UChar buf[8];
      UErrorCode e = U_ZERO_ERROR;
      int32_t n = unorm2_getRawDecomposition(nfkd, c, buf, 8, &e);
      if (U_FAILURE(e) || n <= 0) continue;
      std::string folded;
      for (int32_t i = 0; i < n;) {
        UChar32 d;
        U16_NEXT(buf, i, n, d);
        AppendFolded(folded, d);
      }
      t[c - kWidthFirst] = folded;
    }
    // A sound mark on its own is the spacing mark (the combining one is taken in by a
    // katakana before it, see AppendCaselessForm).
    t[kHalfVoiced - kWidthFirst].clear();
    AppendFolded(t[kHalfVoiced - kWidthFirst], kVoiced);
    t[kHalfSemiVoiced - kWidthFirst].clear();
    AppendFolded(t[kHalfSemiVoiced - kWidthFirst], kSemiVoiced);
    return t;
  }();
  return table;
}

// The voiced or semi-voiced katakana of `kana` with the combining mark, or a negative value.
UChar32 ComposeKana(UChar32 kana, UChar32 mark) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&err);
  if (U_FAILURE(err)) return -1;
  return unorm2_composePair(nfc, kana, mark);
}

bool IsAscii(std::string_view s) {
  for (char ch : s)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

char AsciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch + 32) : ch; }

}  // namespace

void AppendCaselessForm(std::string& out, std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  // The last half-width katakana and where its full-width form begins in `out`, while it is
  // the last character appended.
  UChar32 kana = -1;
  size_t kanaAt = 0;
  for (int32_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      out += AsciiLower(static_cast<char>(s[i]));
      ++i;
      kana = -1;
      continue;
    }
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    UChar32 previousKana = kana;
    kana = -1;
    if (c < 0) {
      out.append(text.data() + start, i - start);  // malformed bytes stay as they are
      continue;
    }
    if (c == kIdeographicSpace) {
      out += ' ';
      continue;
    }
    if (c >= kWidthFirst && c <= kWidthLast) {
      const std::string& w = WidthTable()[c - kWidthFirst];
      if (!w.empty()) {
        if ((c == kHalfVoiced || c == kHalfSemiVoiced) && previousKana >= 0) {
          // ｶﾞ is ガ: the katakana before the mark becomes the voiced one.
          UChar32 voiced =
              ComposeKana(previousKana, c == kHalfVoiced ? kCombiningVoiced : kCombiningSemiVoiced);
          if (voiced > 0) {
            out.resize(kanaAt);
            AppendFolded(out, voiced);
            continue;
          }
        }
        if (c >= kHalfKanaFirst && c <= kHalfKanaLast) {
          kanaAt = out.size();
          int32_t k = 0;
          U8_NEXT(w.data(), k, static_cast<int32_t>(w.size()), kana);
        }
        out += w;
        continue;
      }
    }
    if (u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED)) {
      AppendFolded(out, c);
    } else {
      out.append(text.data() + start, i - start);
    }
  }
}

std::string CaselessForm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendCaselessForm(out, text);
  return out;
}

bool CaselessEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
  }
  return CaselessForm(a) == CaselessForm(b);
}

}  // namespace sp::datacheck
