#include "host/formula/adjust.h"

#include <algorithm>

namespace sp::formula {
namespace {

using Axis = Displacement::Axis;

int Part(std::int32_t value, bool absolute, int base) { return absolute ? value : base + value; }
std::int32_t Store(int number, bool absolute, int base) {
  return absolute ? number : number - base;
}

// Moves the lines lo..hi (written in either order as a..b) by the displacement; false when
// all of them are deleted or pushed off. Lines covering the whole sheet stay whole.
bool MoveSpan(int& a, int& b, const Displacement& d) {
  int lo = std::min(a, b), hi = std::max(a, b);
  if (lo == 1 && hi == d.LastLine()) return true;
  Rect r = d.axis == Axis::Rows ? Rect{lo, 1, hi, 1} : Rect{1, lo, 1, hi};
  auto moved = d.Apply(r);
  if (!moved) return false;
  int newLo = d.axis == Axis::Rows ? moved->r1 : moved->c1;
  int newHi = d.axis == Axis::Rows ? moved->r2 : moved->c2;
  if (a <= b)
    a = newLo, b = newHi;
  else
    a = newHi, b = newLo;
  return true;
}

// Moves the reference from the formula's cell `from` to its cell `to`, the cells it points to
// displaced by `d` when given; false when they are gone.
bool MoveRef(Ref& r, CellPos from, CellPos to, const Displacement* d) {
  bool ar1 = r.flags & kAbsRow1, ac1 = r.flags & kAbsCol1;
  bool ar2 = r.flags & kAbsRow2, ac2 = r.flags & kAbsCol2;
  Ref own = r;
  own.sheetForm = SheetForm::Own;
  if (!Resolve(own, from)) return false;
  int ra = Part(r.r1, ar1, from.row), ca = Part(r.c1, ac1, from.col);
  int rb = Part(r.r2, ar2, from.row), cb = Part(r.c2, ac2, from.col);
  bool rows = d && d->axis == Axis::Rows, cols = d && d->axis == Axis::Columns;
  switch (r.kind) {
    case RefKind::Cell: {
      if (rows || cols) {
        auto l = d->Line(rows ? ra : ca);
        if (!l) return false;
        (rows ? ra : ca) = *l;
      }
      r.r1 = Store(ra, ar1, to.row);
      r.c1 = Store(ca, ac1, to.col);
      return true;
    }
    case RefKind::Area:
      if (rows && !MoveSpan(ra, rb, *d)) return false;
      if (cols && !MoveSpan(ca, cb, *d)) return false;
      r.r1 = Store(ra, ar1, to.row);
      r.c1 = Store(ca, ac1, to.col);
      r.r2 = Store(rb, ar2, to.row);
      r.c2 = Store(cb, ac2, to.col);
      return true;
    case RefKind::Columns:
      if (cols && !MoveSpan(ca, cb, *d)) return false;
      r.c1 = Store(ca, ac1, to.col);
      r.c2 = Store(cb, ac2, to.col);
      return true;
    case RefKind::Rows:
      if (rows && !MoveSpan(ra, rb, *d)) return false;
      r.r1 = Store(ra, ar1, to.row);
      r.r2 = Store(rb, ar2, to.row);
      return true;
    case RefKind::Name:
    case RefKind::Invalid:
      return true;
  }
  return true;
}

}  // namespace

void Invalidate(Ref& ref) {
  ref.kind = RefKind::Invalid;
  ref.r1 = ref.c1 = ref.r2 = ref.c2 = 0;
  ref.name = 0;
  ref.flags &= kQuotedSheet;
  if (ref.sheetForm == SheetForm::Deleted || ref.sheetForm == SheetForm::Own) {
    ref.sheetForm = SheetForm::Own;
    ref.flags = 0;
  }
}

Adjuster::Adjuster(FormulaTable& table, StructureEdit edit)
    : table_(table), edit_(std::move(edit)) {}

void Adjuster::QuoteAsNeeded(Ref& r) const {
  bool quote = SheetNeedsQuotes(table_.Name(r.sheet1)) ||
               (r.sheetForm == SheetForm::Span && SheetNeedsQuotes(table_.Name(r.sheet2)));
  if (quote)
    r.flags |= kQuotedSheet;
  else
    r.flags &= static_cast<std::uint8_t>(~kQuotedSheet);
}

bool Adjuster::Matches(NameId sheet, const std::string& name) {
  if (sheet >= matches_.size()) matches_.resize(table_.NameCount(), -1);
  signed char& m = matches_[sheet];
  if (m < 0) m = SameSheetName(table_.Name(sheet), name) ? 1 : 0;
  return m == 1;
}

FormulaId Adjuster::Adjust(FormulaId id, CellPos at, bool onEditedSheet) {
  const Formula& f = table_.Get(id);
  bool changed = false;
  if (f.Has(kHasRefs)) {
    if (std::holds_alternative<LinesMoved>(edit_)) {
      if (onEditedSheet || f.Has(kHasSheetRefs)) {
        refs_ = f.refs;
        changed = MoveLines(refs_, at, onEditedSheet);
      }
    } else if (f.Has(kHasSheetRefs)) {
      refs_ = f.refs;
      changed = std::holds_alternative<SheetRenamed>(edit_) ? Rename(refs_) : DeleteSheet(refs_);
    }
  }
  if (!changed) {
    table_.Retain(id);
    return id;
  }
  return table_.WithRefs(id, refs_);
}

bool Adjuster::MoveLines(std::vector<Ref>& refs, CellPos from, bool onEditedSheet) {
  const auto& edit = std::get<LinesMoved>(edit_);
  const Displacement& d = edit.displacement;
  CellPos to = from;
  if (onEditedSheet) {
    int& line = d.axis == Axis::Rows ? to.row : to.col;
    auto moved = d.Line(line);
    if (!moved) return false;  // the cell itself is deleted
    line = *moved;
  }
  bool changed = false;
  for (Ref& r : refs) {
    if (r.kind == RefKind::Name || r.kind == RefKind::Invalid) continue;
    bool targets = false;
    if (r.sheetForm == SheetForm::Own)
      targets = onEditedSheet;
    else if (r.sheetForm == SheetForm::Single)
      targets = Matches(r.sheet1, edit.sheet);
    if (!targets && from == to) continue;
    Ref before = r;
    if (!MoveRef(r, from, to, targets ? &d : nullptr)) Invalidate(r);
    changed |= !(r == before);
  }
  return changed;
}

bool Adjuster::Rename(std::vector<Ref>& refs) {
  const auto& edit = std::get<SheetRenamed>(edit_);
  NameId to = 0;
  bool changed = false;
  for (Ref& r : refs) {
    bool first = (r.sheetForm == SheetForm::Single || r.sheetForm == SheetForm::Span) &&
                 Matches(r.sheet1, edit.from);
    bool last = r.sheetForm == SheetForm::Span && Matches(r.sheet2, edit.from);
    if (!first && !last) continue;
    if (to == 0) to = table_.InternName(edit.to);
    if (first) r.sheet1 = to;
    if (last) r.sheet2 = to;
    QuoteAsNeeded(r);
    changed = true;
  }
  return changed;
}

bool Adjuster::DeleteSheet(std::vector<Ref>& refs) {
  const auto& edit = std::get<SheetDeleted>(edit_);
  auto position = [&](NameId sheet) -> std::optional<size_t> {
    for (size_t i = 0; i < edit.order.size(); ++i)
      if (SameSheetName(edit.order[i], table_.Name(sheet))) return i;
    return std::nullopt;
  };
  auto gone = [](Ref& r) {
    if (r.kind == RefKind::Name || r.kind == RefKind::Invalid) {
      r.sheetForm = SheetForm::Own;
      Invalidate(r);
    } else {
      r.sheetForm = SheetForm::Deleted;
    }
    r.sheet1 = r.sheet2 = 0;
    r.flags &= static_cast<std::uint8_t>(~kQuotedSheet);
  };
  bool changed = false;
  for (Ref& r : refs) {
    if (r.sheetForm == SheetForm::Single) {
      if (!Matches(r.sheet1, edit.sheet)) continue;
      gone(r);
      changed = true;
    } else if (r.sheetForm == SheetForm::Span) {
      bool first = Matches(r.sheet1, edit.sheet), last = Matches(r.sheet2, edit.sheet);
      if (!first && !last) continue;
      changed = true;
      auto i = position(r.sheet1), j = position(r.sheet2);
      if ((first && last) || !i || !j || *i == *j) {
        gone(r);
        continue;
      }
      // The end on the deleted sheet moves one sheet towards the other end.
      if (first) *i = *i < *j ? *i + 1 : *i - 1;
      if (last) *j = *j < *i ? *j + 1 : *j - 1;
      r.sheet1 = table_.InternName(edit.order[*i]);
      r.sheet2 = table_.InternName(edit.order[*j]);
      if (*i == *j) {
        r.sheetForm = SheetForm::Single;
        r.sheet2 = 0;
      }
      QuoteAsNeeded(r);
    }
  }
  return changed;
}

FormulaId PlaceAt(FormulaTable& table, FormulaId id, CellPos to) {
  const Formula& f = table.Get(id);
  bool fits = true;
  for (const Ref& r : f.refs) {
    if (r.kind == RefKind::Name || r.kind == RefKind::Invalid) continue;
    Ref own = r;
    own.sheetForm = SheetForm::Own;
    if (!Resolve(own, to)) fits = false;
  }
  if (fits) {
    table.Retain(id);
    return id;
  }
  std::vector<Ref> refs = f.refs;
  for (Ref& r : refs) {
    if (r.kind == RefKind::Name || r.kind == RefKind::Invalid) continue;
    Ref own = r;
    own.sheetForm = SheetForm::Own;
    if (!Resolve(own, to)) Invalidate(r);
  }
  return table.WithRefs(id, refs);
}

}  // namespace sp::formula
