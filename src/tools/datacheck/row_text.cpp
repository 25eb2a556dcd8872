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

}  // namespace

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

// The half-width and full-width forms block U+FF00..U+FFEF: for each letter or digit of
// width type wide or narrow, its ordinary form, case-folded; empty for the others.
constexpr UChar32 kWidthFirst = 0xFF00, kWidthLast = 0xFFEF;

const std::array<std::string, kWidthLast - kWidthFirst + 1>& WidthTable() {
  static const auto table = [] {
    std::array<std::string, kWidthLast - kWidthFirst + 1> t;
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
    if (U_FAILURE(err)) return t;
    for (UChar32 c = kWidthFirst; c <= kWidthLast; ++c) {
      if (!u_isalnum(c)) continue;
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
    return t;
  }();
  return table;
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
  for (int32_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      out += AsciiLower(static_cast<char>(s[i]));
      ++i;
      continue;
    }
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      out.append(text.data() + start, i - start);  // malformed bytes stay as they are
      continue;
    }
    if (c >= kWidthFirst && c <= kWidthLast) {
      const std::string& w = WidthTable()[c - kWidthFirst];
      if (!w.empty()) {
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
