#include "host/workbook.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "host/commandbars.h"

namespace sp {

namespace {

const char* kDeletedSheet = "该工作表已被删除，无法再使用。";
const char* kChartSheet = "图表工作表上没有单元格，此操作需要普通工作表。";
const char* kProtectedSheet = "工作表受保护，不能修改其中的单元格。请先撤销工作表保护。";
const char* kProtectedStructure = "工作簿结构受保护，不能添加、删除、移动或重命名工作表。";
const char* kOutside = "地址超出工作表范围（工作表最多 65536 行、256 列）。";

std::string AsciiLower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

void CheckRect(const Rect& r) {
  if (!r.InSheet()) throw HostError(kOutside);
}

}  // namespace

// ---------------------------------------------------------------- Range

Range::Range(WorksheetPtr sheet, std::vector<Rect> areas)
    : sheet_(std::move(sheet)), areas_(std::move(areas)) {
  if (!sheet_) throw HostError(kDeletedSheet);
  if (areas_.empty()) throw HostError("区域为空。");
  for (const Rect& r : areas_) CheckRect(r);
}

void Range::CheckAlive() const {
  if (sheet_->IsDeleted()) throw HostError(kDeletedSheet);
  if (sheet_->IsChart()) throw HostError(kChartSheet);
}

Worksheet& Range::Sheet() const {
  CheckAlive();
  return *sheet_;
}

Range Range::Areas(int index) const {
  CheckAlive();
  if (index < 1 || index > AreasCount()) throw HostError("区域序号超出范围。");
  return Range(sheet_, areas_[index - 1]);
}

std::string Range::Address() const {
  CheckAlive();
  return AbsoluteAddress(areas_);
}

long long Range::Count() const {
  long long n = 0;
  for (const Rect& r : areas_) n += r.count();
  return n;
}

Block Range::Values() const {
  CheckAlive();
  Block b;
  sheet_->ReadBlock(rect(), b);
  return b;
}

Value Range::CellValue() const {
  CheckAlive();
  return sheet_->Get(rect().r1, rect().c1);
}

void Range::SetValue(const Value& v, WriteMode mode) const {
  CheckAlive();
  for (const Rect& r : areas_) sheet_->FillRect(r, v, mode);
}

void Range::SetValues(const Block& values, WriteMode mode) const {
  CheckAlive();
  const Rect& r = rect();
  if (values.rows() == r.rows() && values.cols() == r.cols()) {
    sheet_->WriteBlock(r, values, mode);
    return;
  }
  Block fitted(r.rows(), r.cols());
  for (int i = 1; i <= r.rows(); ++i) {
    for (int j = 1; j <= r.cols(); ++j) {
      int si = values.rows() == 1 ? 1 : i;
      int sj = values.cols() == 1 ? 1 : j;
      if (si <= values.rows() && sj <= values.cols() && values.rows() > 0 && values.cols() > 0) {
        fitted(i, j) = values(si, sj);
      } else {
        fitted(i, j) = Value::Error(ErrorCode::NA);
      }
    }
  }
  sheet_->WriteBlock(r, fitted, mode);
}

Range Range::Cells(int row, int col) const {
  CheckAlive();
  int r = rect().r1 + row - 1, c = rect().c1 + col - 1;
  return Range(sheet_, Rect{r, c, r, c});
}

Range Range::End(int direction) const {
  CheckAlive();
  const Worksheet& s = *sheet_;
  int r = rect().r1, c = rect().c1;
  auto filled = [&](int row, int col) { return !s.Get(row, col).IsEmpty(); };
  if (direction == xlUp || direction == xlDown) {
    int step = direction == xlUp ? -1 : 1;
    int limit = direction == xlUp ? 1 : kMaxRows;
    if (r == limit) return Range(sheet_, Rect{r, c, r, c});
    if (filled(r, c) && filled(r + step, c)) {
      while (r != limit && filled(r + step, c)) r += step;
    } else {
      r += step;
      if (step < 0 && r > s.LastRowInColumn(c)) r = std::max(1, s.LastRowInColumn(c));
      while (r != limit && !filled(r, c)) r += step;
    }
  } else {
    int step = direction == xlToLeft ? -1 : 1;
    int limit = direction == xlToLeft ? 1 : kMaxCols;
    if (c == limit) return Range(sheet_, Rect{r, c, r, c});
    if (filled(r, c) && filled(r, c + step)) {
      while (c != limit && filled(r, c + step)) c += step;
    } else {
      c += step;
      while (c != limit && !filled(r, c)) c += step;
    }
  }
  return Range(sheet_, Rect{r, c, r, c});
}

Range Range::Offset(int rows, int cols) const {
  CheckAlive();
  Rect r = rect();
  r.r1 += rows, r.r2 += rows, r.c1 += cols, r.c2 += cols;
  return Range(sheet_, r);
}

Range Range::Resize(int rows, int cols) const {
  CheckAlive();
  Rect r = rect();
  if (rows < 0 || cols < 0 || (rows == 0 && cols == 0 && false)) throw HostError(kOutside);
  if (rows > 0) r.r2 = r.r1 + rows - 1;
  if (cols > 0) r.c2 = r.c1 + cols - 1;
  return Range(sheet_, r);
}

Range Range::CurrentRegion() const {
  CheckAlive();
  const Worksheet& s = *sheet_;
  Rect r{rect().r1, rect().c1, rect().r1, rect().c1};
  auto filled = [&](int row, int col) {
    return row >= 1 && row <= kMaxRows && col >= 1 && col <= kMaxCols && !s.Get(row, col).IsEmpty();
  };
  auto anyInRow = [&](int row, int c1, int c2) {
    for (int c = c1; c <= c2; ++c)
      if (filled(row, c)) return true;
    return false;
  };
  auto anyInCol = [&](int col, int r1, int r2) {
    for (int row = r1; row <= r2; ++row)
      if (filled(row, col)) return true;
    return false;
  };
  for (bool grew = true; grew;) {
    grew = false;
    while (r.r2 < kMaxRows && anyInRow(r.r2 + 1, r.c1 - 1, r.c2 + 1)) ++r.r2, grew = true;
    while (r.r1 > 1 && anyInRow(r.r1 - 1, r.c1 - 1, r.c2 + 1)) --r.r1, grew = true;
    while (r.c2 < kMaxCols && anyInCol(r.c2 + 1, r.r1 - 1, r.r2 + 1)) ++r.c2, grew = true;
    while (r.c1 > 1 && anyInCol(r.c1 - 1, r.r1 - 1, r.r2 + 1)) --r.c1, grew = true;
  }
  r.r1 = std::max(r.r1, 1);
  r.c1 = std::max(r.c1, 1);
  return Range(sheet_, r);
}

Range Range::EntireColumn() const {
  CheckAlive();
  std::vector<Rect> out;
  for (const Rect& r : areas_) out.push_back(Rect{1, r.c1, kMaxRows, r.c2});
  return Range(sheet_, out);
}

Range Range::EntireRow() const {
  CheckAlive();
  std::vector<Rect> out;
  for (const Rect& r : areas_) out.push_back(Rect{r.r1, 1, r.r2, kMaxCols});
  return Range(sheet_, out);
}

void Range::Insert(std::optional<int> shift) const {
  CheckAlive();
  Application* app = sheet_->Parent().App();
  const Rect& r = rect();
  if (app && app->Clipboard()) {
    const auto& clip = *app->Clipboard();
    auto src = clip.sheet.lock();
    if (!src || src->IsDeleted()) throw HostError("复制的区域已不存在。");
    if (!clip.rect.WholeRows()) throw HostError("只能插入复制的整行。");
    sheet_->InsertRows(r.r1, clip.rect.rows(), src.get(), clip.rect.r1);
    return;
  }
  if (r.WholeRows()) {
    sheet_->InsertRows(r.r1, r.rows());
  } else if (r.WholeColumns()) {
    sheet_->InsertColumns(r.c1, r.cols());
  } else if (!shift || *shift == xlDown) {
    sheet_->InsertCellsDown(r);
  } else {
    throw HostError("不支持的插入方式。");
  }
}

void Range::Copy() const {
  CheckAlive();
  Application* app = sheet_->Parent().App();
  if (app) app->SetClipboard(Application::Clip{sheet_, rect()});
}

void Range::Copy(const Range& destination) const {
  CheckAlive();
  destination.CheckAlive();
  const Rect& r = rect();
  if (!r.WholeRows()) throw HostError("只能复制整行到目标位置。");
  if (destination.sheet_ != sheet_) throw HostError("只能在同一工作表内复制整行。");
  sheet_->CopyRows(r.r1, r.r2, destination.rect().r1);
}

void Range::Select() const {
  CheckAlive();
  Workbook& book = sheet_->Parent();
  if (book.ActiveSheet() != sheet_) throw HostError("只能在活动工作表上选定单元格。");
  sheet_->selection_ = areas_;
  book.SetNonRangeSelection("");
  book.Notify(Change{ChangeKind::SelectionChanged, sheet_->Name(), rect(), 0});
}

void Range::ClearContents() const { SetValue(Value(), WriteMode::AsIs); }

void Range::Merge() const {
  CheckAlive();
  sheet_->AddMerge(rect());
}

int Range::InteriorColorIndex() const {
  return Sheet().CellStyle(rect().r1, rect().c1).fillColorIndex;
}

void Range::SetInteriorColorIndex(int colorIndex) const {
  CheckAlive();
  if (colorIndex != kColorIndexNone && (colorIndex < 1 || colorIndex > 56))
    throw HostError("颜色序号无效，应为 1 到 56。");
  for (const Rect& r : areas_)
    sheet_->SetStyleOf(r, [&](Style& s) { s.fillColorIndex = colorIndex; });
}

std::string Range::NumberFormat() const {
  return Sheet().CellStyle(rect().r1, rect().c1).numberFormat;
}

void Range::SetNumberFormatLocal(const std::string& format) const {
  CheckAlive();
  for (const Rect& r : areas_) sheet_->SetStyleOf(r, [&](Style& s) { s.numberFormat = format; });
}

void Range::AutoFit() const {
  CheckAlive();
  Worksheet& s = *sheet_;
  for (const Rect& r : areas_) {
    for (int c = r.c1; c <= r.c2; ++c) {
      int widest = 0;
      int last = s.LastRowInColumn(c);
      for (int row = 1; row <= last; ++row) {
        const Worksheet::Slot* slot = s.FindSlot(row, c);
        if (!slot || slot->kind == ValueKind::Empty) continue;
        if (slot->kind == ValueKind::Text) {
          // A text shows as itself, and a character is at most two columns wide, one when it
          // is ASCII: a text whose bound does not pass the widest entry so far cannot widen
          // the column.
          std::string_view t = s.texts_.Get(slot->text);
          if (static_cast<int>(t.size()) <= widest) continue;
          int bound = 0;
          for (int32_t i = 0, n = static_cast<int32_t>(t.size()); i < n;) {
            UChar32 ch;
            U8_NEXT(t.data(), i, n, ch);
            bound += ch >= 0x80 ? 2 : 1;  // a malformed sequence (ch < 0) counts one
          }
          if (bound <= widest) continue;
          widest = std::max(widest, DisplayWidth(std::string(t)));
          continue;
        }
        const std::string& format = s.CellStyle(row, c).numberFormat;
        if (slot->kind == ValueKind::Number && format == "General" &&
            slot->num == std::trunc(slot->num) && std::fabs(slot->num) < 1e15) {
          // A whole number in the general format shows as its digits.
          long long n = static_cast<long long>(slot->num);
          int width = n < 0 ? 2 : 1;
          for (n = n < 0 ? -n : n; n >= 10; n /= 10) ++width;
          widest = std::max(widest, width);
          continue;
        }
        Value v = s.SlotValue(*slot);
        widest = std::max(widest, DisplayWidth(DisplayText(v, format)));
      }
      s.SetColumnWidth(c, widest > 0 ? std::min(255.0, widest + 1.0) : -1.0);
    }
  }
}

// ---------------------------------------------------------------- Worksheet

Worksheet::Worksheet(Workbook* book, std::string name, bool chart)
    : book_(book), name_(std::move(name)), chart_(chart) {}

Worksheet::~Worksheet() = default;

Workbook& Worksheet::Parent() const {
  if (!book_) throw HostError(kDeletedSheet);
  return *book_;
}

void Worksheet::CheckCells() const {
  if (!book_) throw HostError(kDeletedSheet);
  if (chart_) throw HostError(kChartSheet);
}

void Worksheet::CheckWritable() const {
  CheckCells();
  if (protected_) throw HostError(kProtectedSheet);
}

void Worksheet::Before(const Change& c) { book_->NotifyBefore(this, c); }
void Worksheet::After(const Change& c) { book_->Notify(c); }

void Worksheet::SetName(const std::string& name) { Parent().RenameSheet(this, name); }
void Worksheet::Delete() { Parent().RemoveSheet(this); }
void Worksheet::Activate() { Parent().Activate(shared_from_this()); }

Range Worksheet::Cells(int row, int col) {
  CheckCells();
  return Range(shared_from_this(), Rect{row, col, row, col});
}

Range Worksheet::RangeAt(const std::string& address) {
  CheckCells();
  auto areas = ParseAreas(address);
  if (!areas) throw HostError("无效的单元格地址：“" + address + "”。");
  return Range(shared_from_this(), *areas);
}

Range Worksheet::RangeOf(const Range& a, const Range& b) {
  CheckCells();
  Rect ra = a.rect(), rb = b.rect();
  return Range(shared_from_this(), Rect{std::min(ra.r1, rb.r1), std::min(ra.c1, rb.c1),
                                        std::max(ra.r2, rb.r2), std::max(ra.c2, rb.c2)});
}

Range Worksheet::RangeOf(int r1, int c1, int r2, int c2) {
  CheckCells();
  return Range(shared_from_this(), RectFromCorners(r1, c1, r2, c2));
}

Range Worksheet::Rows(int row) {
  CheckCells();
  return Range(shared_from_this(), Rect{row, 1, row, kMaxCols});
}

Range Worksheet::Rows(const std::string& spec) {
  CheckCells();
  auto r = ParseArea(spec);
  if (!r || !r->WholeRows()) throw HostError("无效的行范围：“" + spec + "”。");
  return Range(shared_from_this(), *r);
}

Range Worksheet::UsedRange() {
  CheckCells();
  auto b = FilledBounds();
  return Range(shared_from_this(), b ? *b : Rect{});
}

Range Worksheet::Selection() {
  CheckCells();
  return Range(shared_from_this(), selection_);
}

bool Worksheet::FilterMode() const {
  CheckCells();
  if (!filter_) return false;
  for (const RowProps& p : rows_)
    if (p.hidden) return true;
  return false;
}

void Worksheet::ShowAllData() {
  CheckCells();
  if (!filter_) throw HostError("工作表没有筛选，无法显示全部数据。");
  Before(Change{ChangeKind::SheetFormat, name_, *filter_, 0});
  for (RowProps& p : rows_) p.hidden = false;
  After(Change{ChangeKind::SheetFormat, name_, *filter_, 0});
}

void Worksheet::SetAutoFilter(const Rect& range, int column, const std::string& text) {
  CheckWritable();
  CheckRect(range);
  Before(Change{ChangeKind::SheetFormat, name_, range, 0});
  filter_ = range;
  if (column >= range.c1 && column <= range.c2) {
    for (int r = range.r1 + 1; r <= range.r2; ++r) {
      bool keep = TextForm(Get(r, column)) == text;
      if (static_cast<int>(rows_.size()) < r) rows_.resize(r);
      rows_[r - 1].hidden = !keep;
    }
  }
  After(Change{ChangeKind::SheetFormat, name_, range, 0});
}

void Worksheet::Protect() {
  CheckCells();
  protected_ = true;
  After(Change{ChangeKind::SheetFormat, name_, {}, 0});
}

void Worksheet::Unprotect() {
  CheckCells();
  protected_ = false;
  After(Change{ChangeKind::SheetFormat, name_, {}, 0});
}

double Worksheet::ColumnWidth(int col) const {
  if (col >= 1 && col <= static_cast<int>(widths_.size()) && widths_[col - 1] >= 0)
    return widths_[col - 1];
  return kDefaultColumnWidth;
}

void Worksheet::SetColumnWidth(int col, double width) {
  CheckWritable();
  if (col < 1 || col > kMaxCols) throw HostError(kOutside);
  if (static_cast<int>(widths_.size()) < col) widths_.resize(col, -1);
  Before(Change{ChangeKind::SheetFormat, name_, Rect{1, col, kMaxRows, col}, 0});
  widths_[col - 1] = width;
  After(Change{ChangeKind::SheetFormat, name_, Rect{1, col, kMaxRows, col}, 0});
}

RowProps Worksheet::RowProperties(int row) const {
  if (row >= 1 && row <= static_cast<int>(rows_.size())) return rows_[row - 1];
  return {};
}

void Worksheet::SetRowHeight(int row, double height) {
  CheckWritable();
  if (row < 1 || row > kMaxRows) throw HostError(kOutside);
  if (static_cast<int>(rows_.size()) < row) rows_.resize(row);
  rows_[row - 1].height = height;
  After(Change{ChangeKind::SheetFormat, name_, Rect{row, 1, row, kMaxCols}, 0});
}

void Worksheet::SetRowHidden(int row, bool hidden) {
  CheckCells();
  if (row < 1 || row > kMaxRows) throw HostError(kOutside);
  if (static_cast<int>(rows_.size()) < row) rows_.resize(row);
  rows_[row - 1].hidden = hidden;
  After(Change{ChangeKind::SheetFormat, name_, Rect{row, 1, row, kMaxCols}, 0});
}

const Worksheet::Slot* Worksheet::FindSlot(int row, int col) const {
  if (col < 1 || col > static_cast<int>(cols_.size())) return nullptr;
  const auto& column = cols_[col - 1];
  if (row < 1 || row > static_cast<int>(column.size())) return nullptr;
  return &column[row - 1];
}

Worksheet::Slot& Worksheet::SlotAt(int row, int col) {
  if (static_cast<int>(cols_.size()) < col) cols_.resize(col);
  auto& column = cols_[col - 1];
  if (static_cast<int>(column.size()) < row) column.resize(row);
  return column[row - 1];
}

Value Worksheet::SlotValue(const Slot& s) const {
  switch (s.kind) {
    case ValueKind::Empty:
      return Value();
    case ValueKind::Number:
      return Value::Number(s.num);
    case ValueKind::Text:
      return Value::Text(std::string(texts_.Get(s.text)));
    case ValueKind::Boolean:
      return Value::Boolean(s.num != 0);
    case ValueKind::Date:
      return Value::Date(s.num);
    case ValueKind::Currency:
      return Value::Currency(s.num);
    case ValueKind::Error:
      return Value::Error(static_cast<ErrorCode>(static_cast<int>(s.num)));
  }
  return Value();
}

std::uint32_t Worksheet::AddText(const std::string& t) {
  try {
    return texts_.Add(t);
  } catch (const std::length_error&) {
    throw HostError("工作表中的文本太多，无法再写入。");
  }
}

void Worksheet::ReleaseText(Slot& s) {
  if (s.kind == ValueKind::Text) texts_.Release(s.text);
  s.text = 0;
}

// Packs the texts of the cells again once released ones take more room than the rest.
void Worksheet::PackTexts() {
  TextPool packed;
  for (auto& col : cols_)
    for (Slot& s : col)
      if (s.kind == ValueKind::Text && s.text != 0) s.text = packed.Add(texts_.Get(s.text));
  texts_.Swap(packed);
}

void Worksheet::StoreValue(Slot& s, const Value& v) {
  // The same text again (a cell restyled, a block written back) keeps its place.
  if (s.kind == ValueKind::Text && v.kind() == ValueKind::Text && s.text != 0 &&
      texts_.Get(s.text) == v.text())
    return;
  if (texts_.Wasteful()) PackTexts();
  ReleaseText(s);
  s.kind = v.kind();
  s.num = v.kind() == ValueKind::Text ? 0 : v.number();
  if (v.kind() == ValueKind::Text) s.text = AddText(v.text());
}

Value Worksheet::Get(int row, int col) const {
  const Slot* s = FindSlot(row, col);
  return s ? SlotValue(*s) : Value();
}

std::uint16_t Worksheet::StyleIndex(int row, int col) const {
  const Slot* s = FindSlot(row, col);
  return s ? s->style : 0;
}

const Style& Worksheet::CellStyle(int row, int col) const {
  return Parent().Styles().Get(StyleIndex(row, col));
}

void Worksheet::ReadBlock(const Rect& r, Block& out) const {
  CheckCells();
  CheckRect(r);
  out = Block(r.rows(), r.cols());
  int lastCol = std::min(r.c2, static_cast<int>(cols_.size()));
  // The texts of the block are made in one allocation.
  size_t texts = 0;
  for (int c = r.c1; c <= lastCol; ++c) {
    const auto& column = cols_[c - 1];
    int last = std::min(r.r2, static_cast<int>(column.size()));
    for (int row = r.r1; row <= last; ++row) texts += column[row - 1].kind == ValueKind::Text;
  }
  TextBatch batch(texts);
  // Bands of rows, so that the part of the block being filled stays in cache while the
  // columns are walked.
  constexpr int kBand = 512;
  for (int band = r.r1; band <= r.r2; band += kBand) {
    int bandEnd = std::min(r.r2, band + kBand - 1);
    for (int c = r.c1; c <= lastCol; ++c) {
      const auto& column = cols_[c - 1];
      int last = std::min(bandEnd, static_cast<int>(column.size()));
      for (int row = band; row <= last; ++row) {
        const Slot& s = column[row - 1];
        if (s.kind == ValueKind::Empty) continue;
        Value& v = out(row - r.r1 + 1, c - r.c1 + 1);
        if (s.kind == ValueKind::Number)
          v = Value::Number(s.num);
        else if (s.kind == ValueKind::Text)
          v = batch.Make(texts_.Get(s.text));
        else
          v = SlotValue(s);
      }
    }
  }
}

void Worksheet::WriteOne(int row, int col, const Value& v, WriteMode mode) {
  Slot& s = SlotAt(row, col);
  if (mode == WriteMode::Typed && v.kind() == ValueKind::Text) {
    Value typed = TypedInput(v);
    StoreValue(s, typed);
    if (typed.kind() == ValueKind::Date || typed.kind() == ValueKind::Number) {
      std::string fmt = TypedInputFormat(v.text());
      if (!fmt.empty() && book_->Styles().Get(s.style).numberFormat == "General") {
        Style st = book_->Styles().Get(s.style);
        st.numberFormat = fmt;
        s.style = book_->Styles().Intern(st);
      }
    }
    return;
  }
  StoreValue(s, v);
  if (v.kind() == ValueKind::Date && !IsDateFormat(book_->Styles().Get(s.style).numberFormat)) {
    Style st = book_->Styles().Get(s.style);
    st.numberFormat = "yyyy/m/d";
    s.style = book_->Styles().Intern(st);
  }
}

void Worksheet::WriteBlock(const Rect& r, const Block& values, WriteMode mode) {
  CheckWritable();
  CheckRect(r);
  if (values.rows() != r.rows() || values.cols() != r.cols())
    throw HostError("写入的数据大小与区域不符。");
  Change ch{ChangeKind::CellsChanged, name_, r, 0};
  Before(ch);
  // Grow each column once; empty values past its end need no slot.
  if (static_cast<int>(cols_.size()) < r.c2) cols_.resize(r.c2);
  for (int c = r.c1; c <= r.c2; ++c) {
    int lastFilled = 0;
    for (int row = r.r2; row >= r.r1; --row) {
      if (!values(row - r.r1 + 1, c - r.c1 + 1).IsEmpty()) {
        lastFilled = row;
        break;
      }
    }
    auto& column = cols_[c - 1];
    if (static_cast<int>(column.size()) < lastFilled) column.resize(lastFilled);
  }
  // Bands of rows, so that the part of the block being read stays in cache while the columns
  // are walked.
  constexpr int kBand = 512;
  for (int band = r.r1; band <= r.r2; band += kBand) {
    int bandEnd = std::min(r.r2, band + kBand - 1);
    for (int c = r.c1; c <= r.c2; ++c) {
      auto& column = cols_[c - 1];
      int end = std::min(bandEnd, static_cast<int>(column.size()));
      for (int row = band; row <= end; ++row) {
        const Value& v = values(row - r.r1 + 1, c - r.c1 + 1);
        if (v.kind() == ValueKind::Number) {
          Slot& s = column[row - 1];
          ReleaseText(s);
          s.kind = ValueKind::Number;
          s.num = v.number();
        } else if (v.kind() == ValueKind::Text &&
                   (mode == WriteMode::AsIs || TypedInputKeepsText(v.text()))) {
          StoreValue(column[row - 1], v);
        } else {
          WriteOne(row, c, v, mode);
        }
      }
    }
  }
  After(ch);
}

void Worksheet::FillRect(const Rect& r, const Value& v, WriteMode mode) {
  CheckWritable();
  CheckRect(r);
  Change ch{ChangeKind::CellsChanged, name_, r, 0};
  Before(ch);
  for (int c = r.c1; c <= r.c2; ++c) {
    int end = r.r2;
    if (v.IsEmpty()) {
      if (c > static_cast<int>(cols_.size())) break;
      end = std::min(end, static_cast<int>(cols_[c - 1].size()));
    }
    for (int row = r.r1; row <= end; ++row) WriteOne(row, c, v, mode);
  }
  After(ch);
}

void Worksheet::PutCell(int row, int col, const Value& v, std::uint16_t style) {
  CheckCells();
  if (row < 1 || row > kMaxRows || col < 1 || col > kMaxCols) throw HostError(kOutside);
  Slot& s = SlotAt(row, col);
  StoreValue(s, v);
  s.style = style;
}

void Worksheet::SetStyleOf(const Rect& r, const std::function<void(Style&)>& edit) {
  CheckWritable();
  CheckRect(r);
  Change ch{ChangeKind::CellsChanged, name_, r, 0};
  Before(ch);
  StyleTable& table = book_->Styles();
  std::unordered_map<std::uint16_t, std::uint16_t> mapped;
  // Neighbouring cells mostly share a style: the last conversion is kept at hand.
  std::uint16_t lastOld = 0, lastNew = 0;
  bool haveLast = false;
  auto convert = [&](std::uint16_t old) {
    if (haveLast && old == lastOld) return lastNew;
    std::uint16_t idx;
    auto it = mapped.find(old);
    if (it != mapped.end()) {
      idx = it->second;
    } else {
      Style s = table.Get(old);
      edit(s);
      idx = table.Intern(s);
      mapped.emplace(old, idx);
    }
    lastOld = old, lastNew = idx, haveLast = true;
    return idx;
  };
  bool toDefault = convert(0) == 0;
  for (int c = r.c1; c <= r.c2; ++c) {
    int end = r.r2;
    if (toDefault) {
      // Cells past a column's end already have the default style.
      if (c > static_cast<int>(cols_.size())) break;
      end = std::min(end, static_cast<int>(cols_[c - 1].size()));
    } else {
      SlotAt(end, c);
    }
    auto& column = cols_[c - 1];
    for (int row = r.r1; row <= end; ++row) column[row - 1].style = convert(column[row - 1].style);
  }
  After(ch);
}

void Worksheet::InsertRows(int row, int count, const Worksheet* source, int sourceRow) {
  CheckWritable();
  if (row < 1 || row > kMaxRows || count < 1) throw HostError(kOutside);
  // Nothing filled may be pushed off the bottom of the sheet.
  auto b = FilledBounds();
  if (b && b->r2 >= row && b->r2 + count > kMaxRows)
    throw HostError("无法插入行：插入后工作表末尾的数据将被移出工作表。");
  Change ch{ChangeKind::RowsInserted, name_, Rect{row, 1, row + count - 1, kMaxCols}, count};
  Before(ch);
  // Snapshot copied rows first: the source may be this sheet and shift.
  std::vector<std::vector<Slot>> copied;
  std::vector<std::string> copiedTexts;
  std::vector<RowProps> copiedRows;
  std::vector<Rect> copiedMerges;
  if (source) {
    size_t ncols = source->cols_.size();
    copied.resize(ncols);
    for (size_t c = 0; c < ncols; ++c) {
      const auto& col = source->cols_[c];
      for (int i = 0; i < count; ++i) {
        int sr = sourceRow + i;
        Slot s = sr <= static_cast<int>(col.size()) ? col[sr - 1] : Slot{};
        if (s.kind == ValueKind::Text) {
          copiedTexts.emplace_back(source->texts_.Get(s.text));
          s.text = static_cast<std::uint32_t>(copiedTexts.size() - 1);
        }
        copied[c].push_back(s);
      }
    }
    for (int i = 0; i < count; ++i) copiedRows.push_back(source->RowProperties(sourceRow + i));
    for (const Rect& m : source->merges_)
      if (m.r1 >= sourceRow && m.r2 < sourceRow + count) copiedMerges.push_back(m);
  }
  for (size_t c = 0; c < cols_.size(); ++c) {
    auto& col = cols_[c];
    if (static_cast<int>(col.size()) >= row) col.insert(col.begin() + (row - 1), count, Slot{});
  }
  if (static_cast<int>(rows_.size()) >= row)
    rows_.insert(rows_.begin() + (row - 1), count, RowProps{});
  for (Rect& m : merges_) {
    if (m.r1 >= row) {
      m.r1 += count, m.r2 += count;
    } else if (m.r2 >= row) {
      m.r2 += count;
    }
  }
  if (filter_) {
    if (filter_->r1 >= row) {
      filter_->r1 += count, filter_->r2 += count;
    } else if (filter_->r2 >= row) {
      filter_->r2 = std::min(kMaxRows, filter_->r2 + count);
    }
  }
  for (auto& col : cols_)
    if (static_cast<int>(col.size()) > kMaxRows) col.resize(kMaxRows);
  if (static_cast<int>(rows_.size()) > kMaxRows) rows_.resize(kMaxRows);
  if (source) {
    for (size_t c = 0; c < copied.size(); ++c) {
      for (int i = 0; i < count; ++i) {
        Slot s = copied[c][i];
        if (s.kind == ValueKind::Empty && s.style == 0) continue;
        Slot& d = SlotAt(row + i, static_cast<int>(c) + 1);
        d = s;
        if (s.kind == ValueKind::Text) d.text = AddText(copiedTexts[s.text]);
      }
    }
    for (int i = 0; i < count; ++i) {
      if (copiedRows[i].height >= 0 || copiedRows[i].hidden) {
        if (static_cast<int>(rows_.size()) < row + i) rows_.resize(row + i);
        rows_[row + i - 1] = copiedRows[i];
      }
    }
    for (Rect m : copiedMerges) {
      int shift = row - sourceRow;
      m.r1 += shift, m.r2 += shift;
      merges_.push_back(m);
    }
  }
  After(ch);
}

void Worksheet::InsertCellsDown(const Rect& r) {
  CheckWritable();
  CheckRect(r);
  int count = r.rows();
  for (int c = r.c1; c <= r.c2; ++c)
    if (LastRowInColumn(c) + count > kMaxRows && LastRowInColumn(c) >= r.r1)
      throw HostError("无法插入单元格：插入后工作表末尾的数据将被移出工作表。");
  Change ch{ChangeKind::CellsChanged, name_, Rect{r.r1, r.c1, kMaxRows, r.c2}, 0};
  Before(ch);
  for (int c = r.c1; c <= r.c2 && c <= static_cast<int>(cols_.size()); ++c) {
    auto& col = cols_[c - 1];
    if (static_cast<int>(col.size()) >= r.r1) col.insert(col.begin() + (r.r1 - 1), count, Slot{});
    if (static_cast<int>(col.size()) > kMaxRows) col.resize(kMaxRows);
  }
  After(ch);
}

void Worksheet::InsertColumns(int col, int count) {
  CheckWritable();
  if (col < 1 || col > kMaxCols || count < 1) throw HostError(kOutside);
  auto b = FilledBounds();
  if (b && b->c2 >= col && b->c2 + count > kMaxCols)
    throw HostError("无法插入列：插入后工作表最右边的数据将被移出工作表。");
  Change ch{ChangeKind::ColumnsInserted, name_, Rect{1, col, kMaxRows, col + count - 1}, count};
  Before(ch);
  if (static_cast<int>(cols_.size()) >= col)
    cols_.insert(cols_.begin() + (col - 1), count, std::vector<Slot>{});
  if (static_cast<int>(cols_.size()) > kMaxCols) cols_.resize(kMaxCols);
  if (static_cast<int>(widths_.size()) >= col)
    widths_.insert(widths_.begin() + (col - 1), count, -1);
  if (static_cast<int>(widths_.size()) > kMaxCols) widths_.resize(kMaxCols);
  for (Rect& m : merges_) {
    if (m.c1 >= col) {
      m.c1 += count, m.c2 += count;
    } else if (m.c2 >= col) {
      m.c2 += count;
    }
  }
  if (filter_) {
    if (filter_->c1 >= col) {
      filter_->c1 += count, filter_->c2 += count;
    } else if (filter_->c2 >= col) {
      filter_->c2 = std::min(kMaxCols, filter_->c2 + count);
    }
  }
  for (Rect& s : selection_)
    if (s.c1 >= col && !s.WholeRows()) s.c1 += count, s.c2 = std::min(kMaxCols, s.c2 + count);
  After(ch);
}

void Worksheet::CopyRows(int srcRow1, int srcRow2, int dstRow) {
  CheckWritable();
  int count = srcRow2 - srcRow1 + 1;
  if (srcRow1 < 1 || srcRow2 > kMaxRows || dstRow < 1 || dstRow + count - 1 > kMaxRows)
    throw HostError(kOutside);
  Change ch{ChangeKind::CellsChanged, name_, Rect{dstRow, 1, dstRow + count - 1, kMaxCols}, 0};
  Before(ch);
  for (size_t c = 0; c < cols_.size(); ++c) {
    std::vector<Value> vals;
    std::vector<std::uint16_t> styles;
    for (int i = 0; i < count; ++i) {
      vals.push_back(Get(srcRow1 + i, static_cast<int>(c) + 1));
      styles.push_back(StyleIndex(srcRow1 + i, static_cast<int>(c) + 1));
    }
    for (int i = 0; i < count; ++i) {
      if (vals[i].IsEmpty() && styles[i] == 0 && !FindSlot(dstRow + i, static_cast<int>(c) + 1))
        continue;
      Slot& s = SlotAt(dstRow + i, static_cast<int>(c) + 1);
      StoreValue(s, vals[i]);
      s.style = styles[i];
    }
  }
  std::vector<RowProps> props;
  for (int i = 0; i < count; ++i) props.push_back(RowProperties(srcRow1 + i));
  for (int i = 0; i < count; ++i) {
    if (static_cast<int>(rows_.size()) < dstRow + i) rows_.resize(dstRow + i);
    rows_[dstRow + i - 1] = props[i];
  }
  std::vector<Rect> add;
  for (const Rect& m : merges_)
    if (m.r1 >= srcRow1 && m.r2 <= srcRow2)
      add.push_back(Rect{m.r1 - srcRow1 + dstRow, m.c1, m.r2 - srcRow1 + dstRow, m.c2});
  for (const Rect& m : add) AddMerge(m);
  After(ch);
}

void Worksheet::ArrangeRows(const std::vector<int>& sourceRows) {
  CheckWritable();
  if (sourceRows.size() > static_cast<size_t>(kMaxRows))
    throw HostError("结果超出工作表的 65536 行，无法完成。");
  Change ch{ChangeKind::RowsArranged, name_, Rect{1, 1, kMaxRows, kMaxCols}, 0};
  Before(ch);
  int n = static_cast<int>(sourceRows.size());
  TextPool texts;
  for (auto& col : cols_) {
    std::vector<Slot> out;
    int last = 0;
    for (int i = n; i >= 1; --i) {
      int sr = sourceRows[i - 1];
      if (sr >= 1 && sr <= static_cast<int>(col.size()) &&
          (col[sr - 1].kind != ValueKind::Empty || col[sr - 1].style != 0)) {
        last = i;
        break;
      }
    }
    out.resize(last);
    for (int i = 1; i <= last; ++i) {
      int sr = sourceRows[i - 1];
      if (sr < 1 || sr > static_cast<int>(col.size())) continue;
      Slot s = col[sr - 1];
      if (s.kind == ValueKind::Text) {
        s.text = texts.Add(texts_.Get(s.text));
      }
      out[i - 1] = s;
    }
    col.swap(out);
  }
  texts_.Swap(texts);
  std::vector<RowProps> rows(n);
  for (int i = 0; i < n; ++i) rows[i] = RowProperties(sourceRows[i]);
  rows_.swap(rows);
  // A merge is carried wherever its whole run of rows was copied in order.
  std::vector<Rect> merges;
  if (!merges_.empty()) {
    std::unordered_map<int, std::vector<int>> where;
    for (int i = 0; i < n; ++i)
      if (sourceRows[i] > 0) where[sourceRows[i]].push_back(i + 1);
    for (const Rect& m : merges_) {
      auto it = where.find(m.r1);
      if (it == where.end()) continue;
      for (int d : it->second) {
        bool run = d + m.rows() - 1 <= n;
        for (int k = 1; run && k < m.rows(); ++k) run = sourceRows[d + k - 1] == m.r1 + k;
        if (run) merges.push_back(Rect{d, m.c1, d + m.rows() - 1, m.c2});
      }
    }
  }
  merges_.swap(merges);
  After(ch);
}

void Worksheet::AddMerge(const Rect& r) {
  CheckWritable();
  CheckRect(r);
  for (const Rect& m : merges_)
    if (m.Intersects(r)) {
      if (m == r) return;
      throw HostError("不能合并与已合并单元格重叠的区域。");
    }
  Before(Change{ChangeKind::SheetFormat, name_, r, 0});
  merges_.push_back(r);
  After(Change{ChangeKind::SheetFormat, name_, r, 0});
}

std::optional<Rect> Worksheet::FilledBounds() const {
  std::optional<Rect> b;
  for (int c = 1; c <= static_cast<int>(cols_.size()); ++c) {
    const auto& col = cols_[c - 1];
    int first = 0, last = 0;
    for (int r = 1; r <= static_cast<int>(col.size()); ++r)
      if (col[r - 1].kind != ValueKind::Empty || col[r - 1].style != 0) {
        first = r;
        break;
      }
    if (!first) continue;
    for (int r = static_cast<int>(col.size()); r >= first; --r)
      if (col[r - 1].kind != ValueKind::Empty || col[r - 1].style != 0) {
        last = r;
        break;
      }
    if (!b) {
      b = Rect{first, c, last, c};
    } else {
      b->r1 = std::min(b->r1, first);
      b->r2 = std::max(b->r2, last);
      b->c2 = c;
    }
  }
  return b;
}

int Worksheet::LastRowInColumn(int col) const {
  if (col < 1 || col > static_cast<int>(cols_.size())) return 0;
  const auto& column = cols_[col - 1];
  for (int r = static_cast<int>(column.size()); r >= 1; --r)
    if (column[r - 1].kind != ValueKind::Empty) return r;
  return 0;
}

int Worksheet::LastColumnInRow(int row) const {
  for (int c = static_cast<int>(cols_.size()); c >= 1; --c)
    if (!Get(row, c).IsEmpty()) return c;
  return 0;
}

size_t Worksheet::CellMemoryBytes() const {
  size_t n = 0;
  for (const auto& c : cols_) n += c.capacity() * sizeof(Slot);
  n += texts_.MemoryBytes();
  return n;
}

// ---------------------------------------------------------------- Workbook

int WorksheetCollection::Count() const {
  int n = 0;
  for (const auto& s : book_->Sheets()) n += !s->IsChart();
  return n;
}

WorksheetPtr WorksheetCollection::Item(int index) const {
  int n = 0;
  for (const auto& s : book_->Sheets())
    if (!s->IsChart() && ++n == index) return s;
  throw HostError("工作表序号 " + std::to_string(index) + " 超出范围。");
}

WorksheetPtr WorksheetCollection::Item(const std::string& name) const {
  auto s = book_->SheetByName(name);
  if (!s || s->IsChart()) throw HostError("找不到工作表“" + name + "”。");
  return s;
}

WorksheetPtr WorksheetCollection::Add(const WorksheetPtr& after) const {
  return book_->InsertWorksheetAfter(after ? after : book_->ActiveSheet());
}

Workbook::Workbook(Application* app, std::string name) : app_(app), name_(std::move(name)) {}

Workbook::~Workbook() {
  for (auto& s : sheets_) s->book_ = nullptr;
}

WorksheetPtr Workbook::SheetByName(const std::string& name) const {
  std::string key = AsciiLower(name);
  for (const auto& s : sheets_)
    if (AsciiLower(s->Name()) == key) return s;
  return nullptr;
}

namespace {

void ValidateSheetName(const std::string& name) {
  if (name.empty()) throw HostError("工作表名称不能为空。");
  if (CharCount(name) > 31) throw HostError("工作表名称“" + name + "”超过 31 个字符。");
  if (name.find_first_of("[]:*?/\\") != std::string::npos)
    throw HostError("工作表名称“" + name + "”含有不允许的字符（[ ] : * ? / \\）。");
  if (name.front() == '\'' || name.back() == '\'')
    throw HostError("工作表名称“" + name + "”不能以单引号开头或结尾。");
}

}  // namespace

std::string Workbook::NewSheetName() const {
  for (int n = 1;; ++n) {
    std::string name = "Sheet" + std::to_string(n);
    if (!SheetByName(name)) return name;
  }
}

WorksheetPtr Workbook::AddSheet(const std::string& name, bool chart, int position) {
  ValidateSheetName(name);
  if (SheetByName(name)) throw HostError("已有名为“" + name + "”的工作表。");
  auto s = std::make_shared<Worksheet>(this, name, chart);
  if (position < 0 || position > static_cast<int>(sheets_.size())) {
    sheets_.push_back(s);
  } else {
    sheets_.insert(sheets_.begin() + position, s);
  }
  if (!active_) active_ = s;
  Notify(Change{ChangeKind::SheetAdded, name, {}, 0});
  return s;
}

WorksheetPtr Workbook::InsertWorksheetAfter(const WorksheetPtr& after) {
  if (structureProtected_) throw HostError(kProtectedStructure);
  int pos = static_cast<int>(sheets_.size());
  if (after) {
    auto it = std::find(sheets_.begin(), sheets_.end(), after);
    if (it == sheets_.end()) throw HostError(kDeletedSheet);
    pos = static_cast<int>(it - sheets_.begin()) + 1;
  }
  NotifyBefore(nullptr, Change{ChangeKind::SheetAdded, "", {}, pos});
  auto s = AddSheet(NewSheetName(), false, pos);
  Activate(s);
  return s;
}

void Workbook::RemoveSheet(Worksheet* sheet) {
  if (structureProtected_) throw HostError(kProtectedStructure);
  auto it = std::find_if(sheets_.begin(), sheets_.end(),
                         [&](const WorksheetPtr& p) { return p.get() == sheet; });
  if (it == sheets_.end()) throw HostError(kDeletedSheet);
  if (sheets_.size() == 1) throw HostError("工作簿中至少要保留一张工作表，不能删除最后一张。");
  if (app_ && app_->DisplayAlerts() &&
      !app_->confirm("将永久删除工作表“" + sheet->Name() + "”。是否继续？"))
    return;
  NotifyBefore(sheet, Change{ChangeKind::SheetRemoved, sheet->Name(), {}, 0});
  WorksheetPtr keep = *it;
  size_t index = it - sheets_.begin();
  sheets_.erase(it);
  if (active_ == keep) {
    active_ = sheets_[std::min(index, sheets_.size() - 1)];
    nonRange_.clear();
  }
  if (app_ && app_->Clipboard()) {
    auto clip = app_->Clipboard()->sheet.lock();
    if (clip == keep) app_->SetClipboard(std::nullopt);
  }
  std::string name = keep->Name();
  keep->book_ = nullptr;
  Notify(Change{ChangeKind::SheetRemoved, name, {}, 0});
}

void Workbook::RenameSheet(Worksheet* sheet, const std::string& name) {
  if (structureProtected_) throw HostError(kProtectedStructure);
  ValidateSheetName(name);
  auto other = SheetByName(name);
  if (other && other.get() != sheet) throw HostError("已有名为“" + name + "”的工作表。");
  NotifyBefore(sheet, Change{ChangeKind::SheetRenamed, sheet->Name(), {}, 0});
  sheet->name_ = name;
  Notify(Change{ChangeKind::SheetRenamed, name, {}, 0});
}

void Workbook::Activate(const WorksheetPtr& sheet) {
  if (!sheet || sheet->IsDeleted() || &sheet->Parent() != this) throw HostError(kDeletedSheet);
  active_ = sheet;
  nonRange_.clear();
  if (app_) app_->ActivateBookOf(this);
  Notify(Change{ChangeKind::SheetActivated, sheet->Name(), {}, 0});
}

void Workbook::SetNonRangeSelection(std::string typeName) {
  nonRange_ = std::move(typeName);
  Notify(Change{ChangeKind::SelectionChanged, active_ ? active_->Name() : "", {}, 0});
}

int Workbook::Observe(Observer o) {
  observers_.emplace_back(nextObserver_, std::move(o));
  return nextObserver_++;
}

void Workbook::Unobserve(int id) {
  std::erase_if(observers_, [&](const auto& p) { return p.first == id; });
}

void Workbook::NotifyBefore(Worksheet* sheet, const Change& c) {
  if (recorder_) recorder_->BeforeChange(sheet, c);
}

void Workbook::Notify(const Change& c) {
  if (observers_.empty()) return;
  if (app_ && !app_->ScreenUpdating()) {
    held_ = true;
    return;
  }
  for (auto& [id, o] : observers_) o(c);
}

void Workbook::FlushHeld() {
  if (!held_) return;
  held_ = false;
  for (auto& [id, o] : observers_) o(Change{ChangeKind::Refresh, "", {}, 0});
}

// ---------------------------------------------------------------- Selection, Application

const Range& Selection::AsRange() const {
  if (!range_) throw HostError("当前选定的不是单元格区域。");
  return *range_;
}

Application::Application() : commandBars_(std::make_unique<CommandBars>()) {}
Application::~Application() {
  for (auto& b : books_) b->SetRecorder(nullptr);
}

WorkbookPtr Application::NewWorkbook() {
  auto book = std::make_shared<Workbook>(this, "工作簿" + std::to_string(++bookCounter_));
  book->AddSheet("Sheet1", false);
  AddWorkbook(book);
  return book;
}

void Application::AddWorkbook(const WorkbookPtr& book) {
  if (std::find(books_.begin(), books_.end(), book) == books_.end()) books_.push_back(book);
  active_ = book;
}

void Application::CloseWorkbook(const WorkbookPtr& book) {
  std::erase(books_, book);
  if (active_ == book) active_ = books_.empty() ? nullptr : books_.back();
}

WorkbookPtr Application::ActiveWorkbook() const { return active_; }

void Application::ActivateWorkbook(const WorkbookPtr& book) {
  if (book) active_ = book;
}

void Application::ActivateBookOf(const Workbook* book) {
  for (auto& b : books_)
    if (b.get() == book) active_ = b;
}

WorksheetPtr Application::ActiveSheet() const {
  if (!active_ || !active_->ActiveSheet()) throw HostError("没有打开的工作簿。");
  return active_->ActiveSheet();
}

WorksheetPtr Application::ActiveWorksheet() const {
  auto s = ActiveSheet();
  if (s->IsChart()) throw HostError(kChartSheet);
  return s;
}

Selection Application::GetSelection() const {
  auto sheet = ActiveSheet();
  if (!active_->NonRangeSelection().empty()) return Selection(active_->NonRangeSelection());
  if (sheet->IsChart()) return Selection(std::string("ChartArea"));
  return Selection(Range(sheet, sheet->selection()));
}

WorksheetCollection Application::Worksheets() const {
  if (!active_) throw HostError("没有打开的工作簿。");
  return active_->Worksheets();
}

Range Application::Union(const Range& a, const Range& b) const {
  if (a.SheetPtr() != b.SheetPtr()) throw HostError("不能合并不同工作表上的区域。");
  a.Sheet();
  std::vector<Rect> areas = a.AreaRects();
  areas.insert(areas.end(), b.AreaRects().begin(), b.AreaRects().end());
  return Range(a.SheetPtr(), areas);
}

Block Application::Transpose(const std::vector<Value>& list) const {
  Block b(static_cast<int>(list.size()), 1);
  for (size_t i = 0; i < list.size(); ++i) b(static_cast<int>(i) + 1, 1) = list[i];
  return b;
}

void Application::SetScreenUpdating(bool on) {
  bool was = screenUpdating_;
  screenUpdating_ = on;
  if (on && !was)
    for (auto& b : books_) b->FlushHeld();
}

void Application::SetCalculation(int mode) {
  if (mode != xlCalculationManual && mode != xlCalculationAutomatic &&
      mode != 2 /* semi-automatic */)
    throw HostError("无效的计算方式。");
  calculation_ = mode;
}

void Application::SetCutCopyMode(bool on) {
  if (!on) clipboard_.reset();
}

CommandBars& Application::GetCommandBars() { return *commandBars_; }

}  // namespace sp
